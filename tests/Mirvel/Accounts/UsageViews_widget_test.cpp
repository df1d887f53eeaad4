// The usage pill, popover and meter as real widgets, drawn offscreen over a real usage bookkeeper.

#include "Mirvel/Accounts/UsageFont.h"
#include "Mirvel/Accounts/UsageMeter.h"
#include "Mirvel/Accounts/UsagePillView.h"
#include "Mirvel/Accounts/UsagePopoverView.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"

#include "support/FakeClaudeToken.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

const QTimeZone kZone(3600);
const QDateTime kNow = QDateTime(QDate(2026, 3, 4), QTime(10, 0), kZone);

ThemePalette testPalette() {
    ThemePalette palette = ThemeCatalog::palette(std::nullopt, true);
    palette.card = RGB(0x101418);
    palette.text = RGB(0xE0E0E0);
    palette.hairline = RGB(0x405060);
    palette.accent = RGB(0x3080FF);
    palette.needsYou = RGB(0xFFA000);
    palette.error = RGB(0xFF2020);
    return palette;
}

// Whether some pixel inside `area` has nearly the colour.
bool paints(const QImage& image, const QRect& area, const QColor& color) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <=
                12)
                return true;
        }
    return false;
}

QStringList texts(const QList<UsageSegment>& segments) {
    QStringList list;
    for (const UsageSegment& segment : segments) list << segment.text;
    return list;
}

class UsageViews : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        dir.path(), std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};
    ConsoleRecord claude;
    QDateTime clock = kNow;
    ThemePalette palette = testPalette();
    UsageBookkeeper keeper{&accounts, [this](const QUuid& id) { return id == claude.id ? &claude : nullptr; },
                           [this] { return clock; }};
    QWidget window;

    void SetUp() override {
        claude.id = QUuid::createUuid();
        window.resize(600, 400);
    }

    UsageViewContext context() {
        return {[this] { return clock; }, kZone, QLocale(QLocale::English, QLocale::UnitedKingdom),
                [this] { return palette; }};
    }
    UsagePillView* shownPill() {
        auto* pill = new UsagePillView(keeper, context(), &window);
        window.show();
        return pill;
    }
    void report(std::optional<UsageWindow> fiveHour, std::optional<UsageWindow> sevenDay = std::nullopt,
                std::vector<ScopedUsageWindow> scoped = {}) {
        keeper.recordUsage({claude.id, UsageSnapshot(std::move(fiveHour), std::move(sevenDay), std::move(scoped))},
                           clock);
    }
    QDateTime at(int hour, int minute) const { return QDateTime(kNow.date(), QTime(hour, minute), kZone); }
};

}  // namespace

TEST_F(UsageViews, ThePillAppearsWithTheFirstLineAndReadsOneSegmentPerAccount) {
    UsagePillView* pill = shownPill();
    EXPECT_FALSE(pill->isVisible()) << "nothing before the first status line";
    EXPECT_EQ(pill->objectName(), "usage-pill");

    const QUuid a = store->add("A", testsupport::fakeClaudeToken('a')).value().id;
    store->add("B", testsupport::fakeClaudeToken('b'));
    accounts.reload();
    EXPECT_FALSE(pill->isVisible()) << "accounts alone show nothing";

    report(UsageWindow(42, at(14, 5)), UsageWindow(7, std::nullopt));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(texts(pill->segments()), (QStringList{"Main 42% 5h · 7% wk", "A —", "B —"}));
    EXPECT_EQ(pill->accessibleName(), "Main 42% 5h · 7% wk, A —, B —");
    EXPECT_GE(pill->width(), pill->sizeHint().width() - 1);

    store->rename(a, "Alpha");
    accounts.reload();
    EXPECT_EQ(pill->segments()[1].text, "Alpha —") << "a renamed account redraws at once";
}

TEST_F(UsageViews, SegmentsAreColouredByLevelBetweenHairlineDividers) {
    const struct Case {
        const char* name;
        int percent;
        RGB ThemePalette::*colour;
    } cases[] = {
        {"42 % in the text colour", 42, &ThemePalette::text},
        {"85 % in the needs-you colour", 85, &ThemePalette::needsYou},
        {"95 % in the error colour", 95, &ThemePalette::error},
    };
    UsagePillView* pill = shownPill();
    store->add("A", testsupport::fakeClaudeToken('a'));
    accounts.reload();
    for (const Case& c : cases) {
        keeper.setUsage(UsageBook());
        report(UsageWindow(c.percent, at(14, 5)));
        pill->resize(pill->sizeHint());
        const QList<UsagePillView::Piece> pieces = pill->pieces();
        ASSERT_EQ(pieces.size(), 3) << c.name;
        const QColor expected = UsageViewContext::color(palette.*c.colour);
        EXPECT_EQ(pieces[0].color, expected) << c.name;
        EXPECT_EQ(pieces[1].color, UsageViewContext::color(palette.hairline)) << c.name << ": the divider";
        EXPECT_TRUE(pieces[1].text.isEmpty()) << c.name;
        EXPECT_EQ(pieces[1].rect.size(), QSizeF(1, 12)) << c.name;
        EXPECT_EQ(pieces[2].color, UsageViewContext::color(palette.text)) << c.name << ": A has no usage";
        const QImage image = pill->grab().toImage();
        EXPECT_TRUE(paints(image, pieces[0].rect.toAlignedRect(), expected)) << c.name;
        EXPECT_TRUE(paints(image, pieces[1].rect.toAlignedRect(), UsageViewContext::color(palette.hairline))) << c.name;
    }
    EXPECT_TRUE(UsageFont::hasTabularDigits(pill->font())) << pill->font().family().toStdString();
    EXPECT_EQ(pill->font().pixelSize(), 12);
    EXPECT_EQ(pill->font().weight(), QFont::DemiBold);
}

TEST_F(UsageViews, ThePillOpensThePopoverAndItsOutlineShowsIt) {
    report(UsageWindow(42, at(14, 5)));
    UsagePillView* pill = shownPill();
    ASSERT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->outlineColor(), UsageViewContext::color(palette.hairline));
    EXPECT_FALSE(pill->popover());

    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(pill->isOpen());
    QPointer<UsagePopoverView> popover = pill->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(pill->outlineColor(), UsageViewContext::color(palette.accent));
    EXPECT_TRUE(
        paints(pill->grab().toImage(), QRect(pill->width() / 2, 0, 1, 2), UsageViewContext::color(palette.accent)));
    EXPECT_GE(popover->geometry().top(), pill->mapToGlobal(QPoint(0, pill->height())).y()) << "below the pill";

    // A click elsewhere closes it.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(pill->isOpen());
    EXPECT_EQ(pill->outlineColor(), UsageViewContext::color(palette.hairline));
    EXPECT_TRUE(pumpUntil([&] { return popover.isNull(); })) << "the popover lives only while open";

    pill->toggle();
    ASSERT_TRUE(pill->isOpen());
    pill->toggle();
    EXPECT_FALSE(pill->isOpen());
}

TEST_F(UsageViews, ThePopoverShowsABlockPerAccountWithRowsMetersAndResetLines) {
    const QUuid a = store->add("A <b>bold</b>", testsupport::fakeClaudeToken('a')).value().id;
    accounts.reload();
    report(UsageWindow(85, at(14, 5)), UsageWindow(100, at(9, 0)), {{"Opus", UsageWindow(20, std::nullopt)}});
    UsagePopoverView popover(keeper, context());
    popover.show();
    EXPECT_EQ(popover.width(), 280);
    const QList<QWidget*> blocks = popover.findChildren<QWidget*>("usage-account");
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(popover.findChildren<QLabel*>().first()->text() == "Usage");
    for (QLabel* label : popover.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    const struct Row {
        const char* name;
        const char* value;
        std::optional<int> meter;
        const char* reset;  // empty: no reset line
        RGB ThemePalette::*colour;
    } rows[] = {
        {"Current session", "85%", 85, "resets 14:05 · in 4h 5m", &ThemePalette::needsYou},
        {"Current week", "reset", std::nullopt, "", &ThemePalette::text},
        {"Opus week", "20%", 20, "", &ThemePalette::text},
    };
    const QList<QLabel*> values = blocks[0]->findChildren<QLabel*>("usage-value");
    const QList<UsageMeter*> meters = blocks[0]->findChildren<UsageMeter*>();
    ASSERT_EQ(values.size(), 3);
    qsizetype meter = 0;
    for (qsizetype i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(values[i]->text(), r.value) << r.name;
        EXPECT_EQ(values[i]->palette().color(QPalette::WindowText), UsageViewContext::color(palette.*r.colour))
            << r.name;
        if (r.meter) {
            ASSERT_LT(meter, meters.size()) << r.name;
            EXPECT_EQ(meters[meter++]->percent(), *r.meter) << r.name;
        }
        const QString spoken = blocks[0]->accessibleName();
        EXPECT_TRUE(spoken.contains(QStringLiteral("%1 %2").arg(r.name, r.value))) << r.name;
        if (*r.reset) {
            EXPECT_TRUE(spoken.contains(r.reset)) << r.name;
        }
    }
    EXPECT_EQ(meters.size(), 2) << "no meter for a window that has reset";
    EXPECT_EQ(blocks[0]->findChildren<QLabel*>().size(), 1 + 3 * 2 + 1 + 1) << "one reset line only";
    EXPECT_EQ(blocks[1]->accessibleName(), "A <b>bold</b>, Current session —, Current week —, no numbers yet");
    EXPECT_EQ(popover.details()[1].account, a);
}

TEST_F(UsageViews, TheMeterFillsOneCellPerTwentyPercent) {
    const struct Case {
        const char* name;
        int percent;
        int filled;
        RGB ThemePalette::*colour;
    } cases[] = {
        {"0 %", 0, 0, &ThemePalette::text},      {"20 %", 20, 1, &ThemePalette::text},
        {"21 %", 21, 2, &ThemePalette::text},    {"85 %", 85, 5, &ThemePalette::needsYou},
        {"100 %", 100, 5, &ThemePalette::error}, {"above 100 %", 130, 5, &ThemePalette::error},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsageMeter::filledCells(c.percent), c.filled) << c.name;
        UsageMeter meter(c.percent, [this] { return palette; });
        meter.resize(248, UsageMeter::cellHeight);
        const QList<QRectF> cells = meter.cellRects();
        ASSERT_EQ(cells.size(), 5) << c.name;
        EXPECT_NEAR(cells[1].left() - cells[0].right(), 3, 0.01) << c.name;
        const QImage image = meter.grab().toImage();
        for (int i = 0; i < 5; ++i) {
            const QColor expected = UsageViewContext::color(i < c.filled ? palette.*c.colour : palette.hairline);
            const QPoint middle = cells[i].center().toPoint();
            EXPECT_TRUE(paints(image, QRect(middle, QSize(1, 1)), expected)) << c.name << " cell " << i;
        }
    }
}

TEST_F(UsageViews, TextsAdvanceOnTheThirtySecondTick) {
    report(UsageWindow(97, at(10, 1)), UsageWindow(5, std::nullopt));
    UsagePillView* pill = shownPill();
    auto* popover = new UsagePopoverView(keeper, context(), pill);
    popover->show();
    QTimer* timers[] = {pill->refreshTimer(), popover->refreshTimer()};
    for (QTimer* timer : timers) {
        EXPECT_EQ(timer->interval(), 30'000);
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(pill->segments()[0].text, "Main 97% 5h → 10:01");
    EXPECT_EQ(popover->details()[0].rows[0].reset, "resets 10:01 · in 1 min");
    EXPECT_EQ(popover->details()[0].updated, "updated just now");

    clock = kNow.addSecs(150);
    EXPECT_EQ(pill->segments()[0].text, "Main 97% 5h → 10:01") << "nothing moves before the tick";
    for (QTimer* timer : timers) ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_EQ(pill->segments()[0].text, "Main reset 5h · 5% wk");
    EXPECT_EQ(popover->details()[0].rows[0].value, "reset");
    EXPECT_EQ(popover->details()[0].updated, "updated 2 min ago");

    popover->hide();
    EXPECT_FALSE(popover->refreshTimer()->isActive()) << "no tick while hidden";
}

TEST_F(UsageViews, AThemeChangeRedrawsWithTheNewColours) {
    report(UsageWindow(42, at(14, 5)));
    UsagePillView* pill = shownPill();
    auto* meter = new UsageMeter(
        50, [this] { return palette; }, &window);
    palette.hairline = RGB(0x00FF00);
    EXPECT_NE(pill->outlineColor(), QColor(0, 255, 0));
    EXPECT_GE(ThemeApplier::apply(&window), 2);
    EXPECT_EQ(pill->outlineColor(), QColor(0, 255, 0));
    meter->resize(100, 5);
    const QPoint lastCell = meter->cellRects()[4].center().toPoint();
    EXPECT_TRUE(paints(meter->grab().toImage(), QRect(lastCell, QSize(1, 1)), QColor(0, 255, 0)));
}
