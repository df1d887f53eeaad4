/*
 * Builds the menu of a console card and checks its items, the strings they carry and what reaches
 * the card's callbacks when they are triggered. The fixture supplies a Claude card on a shown
 * board, and a test sets callbacks on it before building, since these decide which optional items
 * appear. Items are then found by position, with separators counted. The last test goes through
 * the title bar instead and checks where the menu opens.
 */
#include "Mirvel/Cards/CardMenu.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Widgets/IconItem.h"
#include "CardFixture.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using cobaltine::AgentKind;
using cardtest::CardTest;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

// A separator is listed as a dash, so positions in this list match those in the menu's actions.
QStringList titles(const QMenu& menu) {
    QStringList list;
    for (const QAction* action : menu.actions()) list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Items without data are left out, so this list can be shorter than the titles: a shell card's
// menu has five entries but three strings.
QStringList data(const QMenu& menu) {
    QStringList list;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator() && action->data().isValid()) list << action->data().toString();
    return list;
}

}  // namespace

TEST_F(CardTest, AShellCardsMenuHoldsTheNewConsolesAndPause) {
    // Replaces the card from SetUp, so callbacks have to be set after this call.
    make(AgentKind::zsh);
    card->onHandoff = [](const cobaltine::ResolvedHandoffDestination&) {};  // never shown on a shell card
    bool paused = false;
    card->isPausedProvider = [&] { return paused; };
    std::unique_ptr<QMenu> menu(CardMenu::build(*card));
    EXPECT_EQ(titles(*menu), (QStringList{"Claude Code", "Codex", "Terminal", "-", "Pause"}));
    EXPECT_EQ(data(*menu), (QStringList{"claude", "codex", "zsh"}));
    paused = true;
    // The pause state is read when a menu is built, so the new title needs a new menu. The pointer
    // owns each one and deletes the old menu here.
    menu.reset(CardMenu::build(*card));
    EXPECT_EQ(titles(*menu), (QStringList{"Claude Code", "Codex", "Terminal", "-", "Resume"}));
}

TEST_F(CardTest, MenuItemsReportThroughTheCallbacks) {
    std::vector<AgentKind> spawned;
    int toggles = 0;
    card->onSpawnRequest = [&](AgentKind agent) { spawned.push_back(agent); };
    card->onPauseToggle = [&] { ++toggles; };
    std::unique_ptr<QMenu> menu(CardMenu::build(*card));
    // Without the account and hand-off callbacks a Claude card shows only the common items.
    EXPECT_EQ(titles(*menu), (QStringList{"Claude Code", "Codex", "Terminal", "-", "Pause"}));
    menu->actions()[1]->trigger();
    // Pause is at 4 because the separator takes position 3.
    menu->actions()[4]->trigger();
    EXPECT_EQ(spawned, std::vector<AgentKind>{AgentKind::codex});
    EXPECT_EQ(toggles, 1);
    // Choice strings that are not what they should be do nothing.
    card->spawnItem(QStringLiteral("bash"));
    card->spawnItem(QVariant(3));
    // Still the one entry from triggering Codex; neither the unknown name nor the number added
    // another.
    EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(CardTest, ContinueOnAndHandOffShowOnlyWhereConnected) {
    const QUuid account = QUuid::createUuid();
    const QUuid console = QUuid::createUuid();
    // The main account has no identity. Its item carries the string "main", which has to come back
    // as an empty optional when the item is triggered.
    card->continueTargets = [&] {
        return QList<cobaltine::ClaudeAccountChoice>{{std::nullopt, QStringLiteral("Main")},
                                                     {account, QStringLiteral("Work & play")}};
    };
    std::vector<std::optional<QUuid>> continued;
    card->onContinueOn = [&](const std::optional<QUuid>& id) { continued.push_back(id); };
    std::vector<cobaltine::ResolvedHandoffDestination> handoffs;
    card->onHandoff = [&](const cobaltine::ResolvedHandoffDestination& to) { handoffs.push_back(to); };
    card->handoffTargets = [&] { return QList<ConsoleCardView::HandoffTarget>{{console, QStringLiteral("Other")}}; };
    std::unique_ptr<QMenu> menu(CardMenu::build(*card));
    EXPECT_EQ(titles(*menu), (QStringList{"Claude Code", "Codex", "Terminal", "-", "Pause", "Continue on",
                                          QStringLiteral("Hand off to\u2026")}));
    QMenu* continueOn = menu->actions()[5]->menu();
    ASSERT_NE(continueOn, nullptr);
    // A single ampersand in a menu title marks the shortcut letter, so one in an account name is
    // doubled to be shown as it is.
    EXPECT_EQ(titles(*continueOn), (QStringList{"Main", "Work && play"}));
    EXPECT_EQ(data(*continueOn), (QStringList{"main", account.toString(QUuid::WithoutBraces).toUpper()}));
    for (QAction* action : continueOn->actions()) action->trigger();
    EXPECT_EQ(continued, (std::vector<std::optional<QUuid>>{std::nullopt, account}));
    QMenu* handOff = menu->actions()[6]->menu();
    ASSERT_NE(handOff, nullptr);
    EXPECT_EQ(titles(*handOff), (QStringList{"New Claude Code", "New Codex", "-", "Other"}));
    // This triggers the separator too, and it must report nothing: four actions give three
    // hand-offs.
    for (QAction* action : handOff->actions()) action->trigger();
    EXPECT_EQ(handoffs, (std::vector<cobaltine::ResolvedHandoffDestination>{
                            cobaltine::ResolvedHandoffDestination::newConsole(AgentKind::claude),
                            cobaltine::ResolvedHandoffDestination::newConsole(AgentKind::codex),
                            cobaltine::ResolvedHandoffDestination::console(console)}));
    // Identities are read in either letter case.
    card->continueItem(account.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(continued.back(), account);
}

TEST_F(CardTest, TheChevronOpensTheMenuJustBelowIt) {
    // Brings the card to the middle of the view, so the chevron can be clicked, and makes one card
    // unit one pixel for the distance checked below.
    look(1);
    card->titleBar()->chevronButton()->click();
    QMenu* menu = nullptr;
    // The popup is looked for while events run, as it need not be open when the click returns.
    ASSERT_TRUE(pumpUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    IconItem* chevron = card->titleBar()->chevronButton();
    const QPoint expected =
        board.view.viewport()->mapToGlobal(board.at(chevron->mapToScene(QPointF(0, chevron->size().height() + 2))));
    // Leaves room for rounding on the way from card to board to screen.
    EXPECT_LE((menu->pos() - expected).manhattanLength(), 2);
    EXPECT_EQ(titles(*menu).first(), QStringLiteral("Claude Code"));
    // An open popup takes the mouse and keyboard, so it is not left for the next test.
    menu->close();
}

