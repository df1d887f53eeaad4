/*
 * Drives four card widgets without a real card: states go into the status pill, messages into the
 * notice, presses into the toast, and typed names or drags into the title bar. The checks then
 * read back text, visibility, geometry and the callbacks that fired. Pills, notices and toasts are
 * built inside each test, while the title bar tests share a fixture whose bar keeps its name from
 * one table row to the next. Exact time limits run on a hand-moved clock through hideIfDue;
 * blinking and the real hide timer are waited for with pumpUntil.
 */
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ResumeToastView.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Widgets/LabelItem.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QTextDocument>

using cobaltine::AgentKind;
using cobaltine::ConsoleState;
using namespace mirvel;
using namespace std::chrono_literals;

// The status pill, the notice, the resume toast and the title bar on their own.

TEST(StatusPill, LabelDotTintAndTooltipFollowTheState) {
    const ChromeLook look = ChromeLook::current();
    // The dot and the blink are separate columns because working and error show a steady dot,
    // while only an unpaused needsYou blinks.
    struct Case {
        const char* name;
        ConsoleState state;
        bool paused;
        const char* text;
        bool dot;
        bool blinks;
        QColor tint;
    };
    // Paused wins over the state: needsYou and working both turn into "PAUSED" with no dot, no
    // blink and the same dim tint as ready.
    const Case cases[] = {
        {"ready", ConsoleState::ready, false, "READY", false, false, look.dimText()},
        {"working", ConsoleState::working, false, "WORKING", true, false, ChromeLook::color(look.palette.accent)},
        {"needs you", ConsoleState::needsYou, false, "NEEDS YOU", true, true, ChromeLook::color(look.palette.needsYou)},
        {"error", ConsoleState::error, false, "ERROR", true, false, ChromeLook::color(look.palette.error)},
        {"exited", ConsoleState::exited, false, "EXITED", false, false, ChromeLook::color(look.palette.text, 0.35)},
        {"paused needs you", ConsoleState::needsYou, true, "PAUSED", false, false, look.dimText()},
        {"paused working", ConsoleState::working, true, "PAUSED", false, false, look.dimText()},
    };
    for (const Case& c : cases) {
        // A new pill for each row keeps one state from leaking into the next; changes on a single
        // pill are tested separately below.
        StatusPillView pill;
        pill.update(c.state, c.paused);
        EXPECT_EQ(pill.text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(pill.isDotShown(), c.dot) << c.name;
        EXPECT_EQ(pill.isBlinking(), c.blinks) << c.name;
        EXPECT_EQ(pill.tint(), c.tint) << c.name;
        EXPECT_EQ(pill.property("accessibilityValue").toString(), pill.text()) << c.name;
        // Only an unpaused needsYou fills the background. The check asks for some alpha above
        // zero, so the exact strength may change freely.
        const bool tinted = c.state == ConsoleState::needsYou && !c.paused;
        EXPECT_EQ(pill.background().alpha() > 0, tinted) << c.name;
        if (c.paused) {
            EXPECT_TRUE(pill.toolTip().contains(QStringLiteral("Paused \u2014 Resume from the card menu"))) << c.name;
        } else {
            EXPECT_TRUE(pill.toolTip().isEmpty()) << c.name;
        }
    }
}

TEST(StatusPill, BlinkStopsWhenTheConsoleNoLongerNeedsTheUser) {
    StatusPillView pill;
    pill.update(ConsoleState::needsYou, false);
    ASSERT_TRUE(pill.isBlinking());
    // Wait until the blink has really lowered the opacity. Without this, the later check for
    // exactly 1 could pass on a dot that had never faded.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pill.dotOpacity() < 1; }, 3s));
    pill.update(ConsoleState::working, false);
    EXPECT_FALSE(pill.isBlinking());
    EXPECT_EQ(pill.dotOpacity(), 1);
    EXPECT_TRUE(pill.isDotShown());
    // The second round leaves the blink for a state without a dot, so both the blink and the dot
    // have to go.
    pill.update(ConsoleState::needsYou, false);
    pill.update(ConsoleState::ready, false);
    EXPECT_FALSE(pill.isBlinking());
    EXPECT_FALSE(pill.isDotShown());
}

TEST(StatusPill, TheDotMakesThePillTenPointsWider) {
    StatusPillView pill;
    // The same text with and without the dot: a paused pill says "PAUSED" without one.
    pill.update(ConsoleState::working, false);
    // Both widths must be read before the next update changes the text. Each pill is compared with
    // its own label, so the words may differ in length: 24 around the label with a dot less 14
    // without leaves 10 for the dot.
    const qreal withDot = pill.intrinsicSize().width();
    const qreal label = pill.labelWidth();
    pill.update(ConsoleState::ready, false);
    EXPECT_EQ(withDot, label + 24);
    EXPECT_EQ(pill.intrinsicSize().width(), pill.labelWidth() + 14);
    EXPECT_EQ(pill.intrinsicSize().height(), 16);
}

TEST(StatusPill, TheDetailTooltipIsPlainText) {
    StatusPillView pill;
    pill.update(ConsoleState::error, false, QStringLiteral("<b>x</b>"));
    // Escaped: Qt would render the bare text as bold "x".
    EXPECT_TRUE(pill.toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << pill.toolTip().toStdString();
    EXPECT_FALSE(pill.toolTip().contains(QStringLiteral("<b>")));
}

namespace {

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::milliseconds now{1'000'000};
    CardNoticeView::Clock function() {
        // The lambda reads now at each call, so moving the clock takes effect at once. It holds a
        // pointer to this object, which must therefore outlive the notice; declaring the clock
        // first ensures that.
        return [this] { return now; };
    }
};

}  // namespace

TEST(CardNotice, ASecondNoticeRestartsTheWait) {
    ManualClock clock;
    CardNoticeView notice;
    notice.setClock(clock.function());
    int layouts = 0;
    notice.onLayoutChange = [&] { ++layouts; };
    notice.show(QStringLiteral("first"), 6);
    // The first notice would end 6 s after its start, which is 5 s after the second one begins.
    clock.now += 1s;
    notice.show(QStringLiteral("second"), 6);
    EXPECT_EQ(notice.text(), QStringLiteral("second"));
    EXPECT_EQ(notice.property("accessibilityValue").toString(), QStringLiteral("second"));
    struct Case {
        const char* name;
        std::chrono::milliseconds sinceSecond;
        bool shown;
    };
    // The limit is inclusive: 5999 ms after the second show the notice still stands, and at 6000
    // ms it goes.
    const Case cases[] = {{"when the first would end", 5s, true}, {"just before", 5999ms, true}, {"at 6 s", 6s, false}};
    const std::chrono::milliseconds second = clock.now;
    for (const Case& c : cases) {
        // Each time is set from the second show, not added to the row before, so the offsets don't
        // pile up.
        clock.now = second + c.sinceSecond;
        notice.hideIfDue();
        EXPECT_EQ(notice.isVisible(), c.shown) << c.name;
    }
    // The two hideIfDue calls that came too early must not report a layout change.
    EXPECT_EQ(layouts, 3);  // two shows and the hide
}

TEST(CardNotice, HideCancelsThePendingHideAndTheRealTimerHides) {
    CardNoticeView notice;
    // With 60 s to run, the timer can't be what hides this notice; only the explicit hide can.
    notice.show(QStringLiteral("gone at once"), 60);
    notice.hide();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(notice.hidePending());
    notice.show(QStringLiteral("brief"), 0.05);
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !notice.isVisible(); }, 3s));
}

TEST(ResumeToast, ThePressAcceptsAndTheCloseButtonOnlyDismisses) {
    QGraphicsScene scene;
    // The scene owns the toast once it is added, so nothing here deletes it.
    auto* toast = new ResumeToastView();
    scene.addItem(toast);
    int accepted = 0;
    int dismissed = 0;
    toast->onAccept = [&] { ++accepted; };
    toast->onDismiss = [&] { ++dismissed; };
    EXPECT_EQ(toast->objectName(), QStringLiteral("resume-toast"));
    EXPECT_EQ(toast->closeButton()->objectName(), QStringLiteral("resume-toast-dismiss"));
    EXPECT_EQ(toast->boundingRect().size(), QSizeF(284, 38));
    toast->closeButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(accepted, 0);
    // The toast still accepts after a dismissal, and this press must leave the dismissed count at
    // 1.
    EXPECT_TRUE(toast->accessibilityPerformPress());
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(dismissed, 1);
}

namespace {

// A title bar on a stand-in card: drags count only for a bar that lies on a card on the board.
struct TitleBarTest : ::testing::Test {
    QGraphicsScene scene;
    QGraphicsRectItem* card = new QGraphicsRectItem(0, 0, 640, 420);
    // Members are initialised in the order they are declared, so card has to stand before bar,
    // which takes it as its parent. Once the scene holds the card, it deletes both.
    CardTitleBar* bar = new CardTitleBar(AgentKind::claude, Qt::red, card);
    QStringList renames;

    void SetUp() override {
        scene.addItem(card);
        bar->setWidth(640);
        bar->setName(QStringLiteral("Builder"));
        bar->onRename = [this](const QString& name) { renames << name; };
    }

    // Goes through a whole edit: open the field, replace its text, commit. No key or focus events
    // are involved.
    void renameTo(const QString& typed) {
        bar->beginRename();
        bar->nameField()->setPlainText(typed);
        bar->commitRename();
    }
};

}  // namespace

TEST_F(TitleBarTest, RenameReportsTheTrimmedNameAndBlankRestoresTheOld) {
    struct Case {
        const char* name;
        const char* typed;
        const char* shown;
        QStringList reported;
    };
    // The rows build on each other. "Only spaces" and "unchanged" expect "Reviewer" because the
    // first row left that name, so moving them changes what they should show.
    const Case cases[] = {
        {"spaces and a newline", "  Reviewer \n", "Reviewer", {QStringLiteral("Reviewer")}},
        {"only spaces", "   \n ", "Reviewer", {}},
        {"unchanged", "Reviewer", "Reviewer", {}},
        {"a pasted line break becomes a space", "Code\nReviewer", "Code Reviewer", {QStringLiteral("Code Reviewer")}},
        {"CR LF is one space", "Lead\r\nWriter", "Lead Writer", {QStringLiteral("Lead Writer")}},
        {"line and paragraph separators too", "A\u2028B\u2029C\rD", "A B C D", {QStringLiteral("A B C D")}},
        {"markup stays text", "<b>x</b>", "<b>x</b>", {QStringLiteral("<b>x</b>")}},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so an empty expected list means the callback did not fire at all.
        renames.clear();
        renameTo(QString::fromUtf8(c.typed));
        EXPECT_FALSE(bar->isRenaming()) << c.name;
        EXPECT_EQ(bar->name(), QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(renames, c.reported) << c.name;
    }
    // Plain text: the markup shows literally.
    EXPECT_EQ(bar->nameField()->toPlainText(), QStringLiteral("<b>x</b>"));
    // A name set from code takes a different path from a typed one, and must stay plain text too.
    bar->setName(QStringLiteral("<i>y</i>"));
    EXPECT_EQ(bar->nameField()->toPlainText(), QStringLiteral("<i>y</i>"));
}

TEST_F(TitleBarTest, TheAccountHidesWhileRenamingAndTheNameKeepsItsRoom) {
    bar->setAccountName(QStringLiteral("work"));
    EXPECT_EQ(bar->accountField()->text(), QStringLiteral("\u00B7 work"));
    EXPECT_TRUE(bar->accountField()->isVisible());
    bar->beginRename();
    EXPECT_FALSE(bar->accountField()->isVisible());
    // The text was not changed, yet committing still has to end the edit and bring the account
    // back.
    bar->commitRename();
    EXPECT_TRUE(bar->accountField()->isVisible());
    bar->setAccountName(std::nullopt);
    EXPECT_FALSE(bar->accountField()->isVisible());

    // Very narrow: the name is still 40 wide.
    bar->setAccountName(QStringLiteral("an account with a long name"));
    // At 120 the long account can't fit beside the name, so it is the account that has to give
    // way.
    bar->setWidth(120);
    EXPECT_GE(bar->nameField()->boundingRect().width(), 40);
}

TEST_F(TitleBarTest, PressDragAndClickReachTheCallbacks) {
    QStringList calls;
    // These callbacks refer to a local list that is gone before the fixture is torn down, so each
    // press is released within the test.
    bar->onDragBegan = [&] { calls << QStringLiteral("began"); };
    bar->onDrag = [&](QPointF delta) { calls << QStringLiteral("drag %1,%2").arg(delta.x()).arg(delta.y()); };
    bar->onDragEnded = [&] { calls << QStringLiteral("ended"); };
    bar->onClick = [&] { calls << QStringLiteral("click"); };
    bar->pressAt(QPointF(300, 10));
    bar->releasePress();
    // A press that never moves gives "began" and then "click", without "ended", so code that
    // prepares a drag on "began" can't count on "ended" to follow.
    EXPECT_EQ(calls, (QStringList{"began", "click"}));
    calls.clear();
    bar->pressAt(QPointF(300, 10));
    bar->dragTo(QPointF(305, 12));
    bar->dragTo(QPointF(310, 20));
    bar->releasePress();
    // Each delta runs from the previous point, not from the press: (310, 20) less (305, 12) is
    // 5,8. After a drag no click follows.
    EXPECT_EQ(calls, (QStringList{"began", "drag 5,2", "drag 5,8", "ended"}));
}

TEST_F(TitleBarTest, IdsAndGlyphs) {
    EXPECT_EQ(bar->objectName(), QStringLiteral("card-titlebar"));
    EXPECT_EQ(bar->nameField()->objectName(), QStringLiteral("card-name"));
    EXPECT_EQ(bar->accountField()->objectName(), QStringLiteral("card-account"));
    EXPECT_EQ(bar->chevronButton()->objectName(), QStringLiteral("card-chevron"));
    EXPECT_EQ(bar->chevronButton()->property("accessibilityLabel").toString(), QStringLiteral("New console"));
    // A wider pill moves the focus marker to the left.
    const qreal before = bar->focusIcon()->pos().x();
    // The pill is changed directly, so layout is called by hand to place the marker against the
    // new width.
    bar->pill()->update(ConsoleState::needsYou, false);
    bar->layout();
    EXPECT_LT(bar->focusIcon()->pos().x(), before);
}
