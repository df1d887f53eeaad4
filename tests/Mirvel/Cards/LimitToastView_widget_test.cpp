// The usage-limit toast: its buttons and their ids, its geometry, its colours, and what its buttons report.

#include "Mirvel/Cards/LimitToastView.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "support/BoardScene.h"

#include <gtest/gtest.h>

#include <QPushButton>

using cobaltine::ClaudeAccountChoice;
using namespace mirvel;

namespace {

// An empty account id stands for the main account. The button's object name then ends in "main"
// instead of an id.
ClaudeAccountChoice mainChoice() { return {std::nullopt, QStringLiteral("Main")}; }
// Every call draws a new random id, so two accounts of the same name still differ. A test that
// compares ids has to keep the list it passed in.
ClaudeAccountChoice account(const QString& name) { return {QUuid::createUuid(), name}; }

// The default look again after a test that changed it.
struct LookReset {
    // The look's source is shared by the whole process, so it must be put back even when a failed
    // assertion leaves the test early. A destructor covers that exit too.
    ~LookReset() { ChromeLook::setSource({}); }
};

}  // namespace

TEST(LimitToastView, OneChoiceIsTheNarrowestToastWithItsButtonLaidOutByTheTable) {
    LimitToastView toast(QStringLiteral("Work"), {mainChoice()});
    EXPECT_EQ(toast.objectName(), "limit-toast");
    EXPECT_EQ(toast.title(), "Limit reached on Work");
    // 240 is the least width, used while the buttons need less. The height adds up from the frames
    // below: the button row starts at 26, is 22 high and leaves 6 under it, which makes 54.
    EXPECT_EQ(toast.preferredSize(), QSizeF(240, 54));
    EXPECT_EQ(toast.boundingRect(), QRectF(0, 0, 240, 54));
    ASSERT_EQ(toast.buttons().size(), 1);
    const QPushButton* button = toast.buttons()[0];
    EXPECT_EQ(button->text(), "Continue on Main");
    EXPECT_EQ(button->objectName(), "limit-continue-main");
    EXPECT_EQ(button->property("tag").toInt(), 0);
    EXPECT_EQ(button->font().pixelSize(), 11);
    EXPECT_EQ(toast.targets(), QList<std::optional<QUuid>>{std::nullopt});

    struct Case {
        const char* name;
        QRectF frame;
        QRectF expected;
    };
    // The close button ends at 234, 6 short of the right edge, and the title ends at 216, 4 before
    // the close button. The button's width is taken from its own size hint because it depends on
    // the font installed.
    const Case cases[] = {
        {"title", toast.titleFrame(), {10, 6, 206, 14}},
        {"close", toast.closeFrame(), {220, 6, 14, 14}},
        {"close item", QRectF(toast.closeButton()->pos(), toast.closeButton()->size()), {220, 6, 14, 14}},
        {"button", toast.buttonFrame(0), {8, 26, qreal(button->sizeHint().width()), 22}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
    EXPECT_EQ(toast.closeButton()->objectName(), "limit-toast-dismiss");
    EXPECT_EQ(toast.closeButton()->property("accessibilityLabel").toString(), "Dismiss");
}

TEST(LimitToastView, FourChoicesShowTheFirstThreeWithTagsAndUpperCaseIds) {
    // Four choices are one more than the toast shows, so "D" must get neither a button nor a
    // target.
    const QList<ClaudeAccountChoice> choices{mainChoice(), account("B"), account("C"), account("D")};
    LimitToastView toast(QStringLiteral("A"), choices);
    ASSERT_EQ(toast.buttons().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QPushButton* button = toast.buttons()[i];
        // The tag is the index into targets(), so buttons, tags and targets have to stay in the
        // same order.
        EXPECT_EQ(button->property("tag").toInt(), i);
        EXPECT_EQ(button->text(), "Continue on " + choices[i].name);
        EXPECT_EQ(toast.targets()[i], choices[i].accountId);
    }
    // QUuid writes its hex digits in lower case, so the expected name needs toUpper() as well as
    // the form without braces.
    const QString id = choices[1].accountId->toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(toast.buttons()[1]->objectName(), "limit-continue-" + id);
}

TEST(LimitToastView, LongNamesWidenTheToastToItsButtonsWithEightPointMargins) {
    const QString longName = QStringLiteral("The research group's shared subscription");
    LimitToastView toast(QStringLiteral("Main"),
                         {account(longName + " 1"), account(longName + " 2"), account(longName + " 3")});
    // The widths are measured rather than written down, since text widths vary with the font.
    qreal sum = 0;
    for (const QPushButton* button : toast.buttons()) sum += button->width();
    const qreal width = toast.preferredSize().width();
    EXPECT_GT(width, 240);
    // Three buttons have two gaps of 6 between them and a margin of 8 at either side. Buttons of
    // 250 each would give 750 + 12 + 16 = 778, with the last one ending at 770.
    EXPECT_EQ(width, sum + 2 * 6 + 16);
    EXPECT_EQ(toast.buttonFrame(0).left(), 8);
    EXPECT_EQ(toast.buttonFrame(1).left(), toast.buttonFrame(0).right() + 6);
    EXPECT_EQ(toast.buttonFrame(2).right(), width - 8);
    // The close button stays tied to the right edge: 14 wide plus a margin of 6 is 20, as in the
    // narrow toast, where 240 - 20 is 220.
    EXPECT_EQ(toast.closeFrame().left(), width - 20);
}

TEST(LimitToastView, ButtonsReportTheirChoiceAndTheCloseButtonOnlyDismisses) {
    const QList<ClaudeAccountChoice> choices{mainChoice(), account("Work"), account("Home")};
    LimitToastView toast(QStringLiteral("Team"), choices);
    std::vector<std::optional<QUuid>> continued;
    int dismissals = 0;
    toast.onContinue = [&](const std::optional<QUuid>& id) { continued.push_back(id); };
    toast.onDismiss = [&] { ++dismissals; };

    // click() emits its signal before it returns, so the results can be checked without running
    // the event loop.
    toast.buttons()[1]->click();
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_EQ(continued[0], choices[1].accountId);
    EXPECT_EQ(dismissals, 0);

    toast.closeButton()->click();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(continued.size(), 1u);

    // Three choices have the tags 0 to 2, so 3 is the first value past the end and -1 the first
    // before the start.
    toast.continueTapped(3);
    toast.continueTapped(-1);
    EXPECT_EQ(continued.size(), 1u) << "a tag outside the targets is ignored";
}

TEST(LimitToastView, UnsetActionsDoNothing) {
    LimitToastView toast(QStringLiteral("Team"), {mainChoice()});
    // Neither onContinue nor onDismiss has been set here, so both clicks reach the view with
    // nothing to call.
    toast.buttons()[0]->click();
    toast.closeButton()->click();
    SUCCEED() << "no action, no crash";
}

TEST(LimitToastView, ThemeChangeRecoloursBackgroundBorderTitleAndCloseIcon) {
    LookReset guard;
    const auto dark = cobaltine::ThemeCatalog::palette(std::nullopt, true);
    const auto light = cobaltine::ThemeCatalog::palette(std::nullopt, false);
    ChromeLook look = ChromeLook::current();
    look.palette = dark;
    // The lambda holds a copy of the look. Changing look.palette further down has no effect until
    // setSource is called again with a new copy.
    ChromeLook::setSource([look] { return look; });
    LimitToastView toast(QStringLiteral("Work"), {mainChoice()});
    EXPECT_EQ(toast.backgroundColor(), ChromeLook::color(dark.card));
    EXPECT_EQ(toast.borderColor(), ChromeLook::color(dark.hairline));
    EXPECT_EQ(toast.titleColor(), ChromeLook::color(dark.text));
    EXPECT_EQ(toast.closeButton()->tint(), ChromeLook::color(dark.text, dark.textDimAlpha));

    look.palette = light;
    ChromeLook::setSource([look] { return look; });
    // The new source has to be in place before this call, which makes the existing toast take its
    // colours again.
    toast.applyTheme();
    EXPECT_EQ(toast.backgroundColor(), ChromeLook::color(light.card));
    EXPECT_EQ(toast.borderColor(), ChromeLook::color(light.hairline));
    EXPECT_EQ(toast.titleColor(), ChromeLook::color(light.text));
    EXPECT_EQ(toast.closeButton()->tint(), ChromeLook::color(light.text, light.textDimAlpha));
    // Were the card colour the same in both palettes, the checks above would pass without any
    // recolouring. This one rules that out.
    EXPECT_NE(toast.backgroundColor(), ChromeLook::color(dark.card));
}

TEST(LimitToastView, TheCardCentresItBelowTheTerminalsFirstRowsWithTheNoticeSixBelow) {
    testsupport::BoardScene board;
    cobaltine::TerminalHost host{cobaltine::TerminalFront::boardItem, cobaltine::TerminalHost::defaultFont(12), 500,
                                 cobaltine::TerminalCursorStyle::steadyBlock};
    auto* card = new ConsoleCardView(&host, QStringLiteral("Builder"), cobaltine::AgentKind::claude, Qt::red);
    board.scene.addItem(card);
    card->setBoardFrame(QRectF(100, 200, 640, 420));
    auto* toast = new LimitToastView(QStringLiteral("Main"), {account("Work")});
    card->setLimitToast(toast);
    card->showNotice(QStringLiteral("Now on Work — type to continue"), 6);
    const qreal top = card->overlayStart();
    // The overlay must start no higher than 30 plus two terminal rows. The row height comes from
    // the host's painter because it follows the font.
    EXPECT_GE(top, 30 + 2 * host.item()->painter().cellHeight());
    // A single choice gives the narrowest toast, so on a card 640 wide it starts at (640 - 240) /
    // 2 = 200.
    EXPECT_EQ(card->mapRectFromItem(toast, toast->boundingRect()), QRectF(200, top, 240, 54));
    EXPECT_EQ(card->notice()->pos().y(), top + 54 + 6);
    // Locals are destroyed in reverse order, so the host would go before the board and its scene.
    // Deleting the card here keeps it from outliving the host it was built on.
    delete card;
}
