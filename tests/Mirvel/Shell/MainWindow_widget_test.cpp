/*
 * Checks the main window, its menus and its root widget in-process, with real Qt widgets and a
 * preferences file in a temporary directory. Each test gets a fresh fixture that builds the
 * window, attaches the menus to its menu bar and installs the root view as its central widget.
 * Tests that depend on visibility or geometry first show the window and wait for exposure, since a
 * child of a hidden window never counts as visible. Results that arrive through the event loop are
 * pumped for rather than read at once.
 */
#include "Mirvel/Shell/MainWindow.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

// Member order matters: the preferences path needs dir, the theme needs defaults, and the menus
// need the window's menu bar. Destruction runs in reverse, so the menus go before the window, and
// the theme is still alive when the window deletes the root view.
class ShellWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};
    UpdateController updates;
    MainWindow window;
    MainMenus menus{window.menuBar(), updates};
    RootView* root = new RootView(theme);

    // The window takes ownership of root here, which is why the fixture never deletes it.
    void SetUp() override { window.setCentralWidget(root); }
};

}  // namespace

TEST_F(ShellWindowTest, TheMainWindowIsNamedTitledAndNeverSmallerThan900By600) {
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mirvel"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(300, 200);
    QTest::qWait(10);
    // The root is measured as well as the window: a menu bar inside the window takes some of its
    // height, so a 600 minimum on the window alone would leave the root shorter.
    EXPECT_GE(root->width(), 900);
    EXPECT_GE(root->height(), 600);
    EXPECT_GE(window.width(), 900);
    EXPECT_GE(window.height(), 600);
}

TEST_F(ShellWindowTest, ClosingIsRefusedAndReportedOnceShownItSaysSoOnce) {
    QSignalSpy closes(&window, &MainWindow::closeRequested);
    QSignalSpy firstShown(&window, &MainWindow::firstShown);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pumpUntil([&] { return firstShown.count() == 1; }));
    // close() returns false when the close event is ignored, so the window stays up and the
    // request is only reported through the signal.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(pumpUntil([&] { return closes.count() == 1; }));
    window.hide();
    window.show();
    // Gives a second firstShown time to arrive; counting straight after show() could miss a late
    // one.
    QTest::qWait(20);
    EXPECT_EQ(firstShown.count(), 1);
}

TEST_F(ShellWindowTest, MenusComeFromTheShortcutsTable) {
    struct Case {
        const char* name;
        QAction* action;
        QMenu* menu;
        std::optional<ShortcutCommand> command;
        const char* title;
        bool enabled;
    };
    const Case cases[] = {
        {"settings", menus.settingsAction(), menus.fileMenu(), ShortcutCommand::settings, "Settings\u2026", true},
        {"quit", menus.quitAction(), menus.fileMenu(), ShortcutCommand::quit, "Quit", true},
        {"about", menus.aboutAction(), menus.helpMenu(), std::nullopt, "About Mirvel", true},
        {"updates", menus.checkForUpdatesAction(), menus.helpMenu(), std::nullopt, "Check for Updates\u2026", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_TRUE(c.menu->actions().contains(c.action)) << c.name;
        EXPECT_EQ(c.action->isEnabled(), c.enabled) << c.name;
        // About and the update check carry no command, so their shortcuts are not compared.
        if (c.command) {
            EXPECT_EQ(c.action->shortcuts(), Shortcuts::keys(*c.command)) << c.name;
            EXPECT_EQ(c.action->shortcutContext(), Qt::ApplicationShortcut) << c.name;
        }
    }
    const QList<QAction*> top = window.menuBar()->actions();
    // Must stop the test on failure, because the next lines index both entries.
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->menu(), menus.fileMenu());
    EXPECT_EQ(top[1]->menu(), menus.helpMenu());
    EXPECT_FALSE(updates.isEnabled());
    EXPECT_FALSE(updates.isRestartingToUpdate());
}

TEST_F(ShellWindowTest, TheRootShowsTheStartScreenUntilAProjectIsOpen) {
    auto* board = new QWidget;
    board->setObjectName(QStringLiteral("board"));
    root->setBoard(board);
    // Setting a board is not enough to show it; the project flag decides.
    EXPECT_FALSE(root->showsBoard());
    EXPECT_NE(root->findChild<QWidget*>(QStringLiteral("start-screen")), nullptr);
    root->setHasProject(true);
    EXPECT_TRUE(root->showsBoard());
    EXPECT_NE(root->toastSlot(), nullptr);
    root->setHasProject(false);
    EXPECT_FALSE(root->showsBoard());
}

TEST_F(ShellWindowTest, TheNoticeLineIsPlainTextAndHiddenWithoutANotice) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(root->noticeLabel()->isVisible());
    const QString notice = QStringLiteral("Status hooks are off: <b>path</b> is too long");
    root->setNotice(notice);
    EXPECT_TRUE(root->noticeLabel()->isVisible());
    EXPECT_EQ(root->noticeLabel()->text(), notice);
    // text() returns the raw string even when a label renders markup, so only the format proves
    // that <b> is shown literally.
    EXPECT_EQ(root->noticeLabel()->textFormat(), Qt::PlainText);
    root->setNotice(std::nullopt);
    EXPECT_FALSE(root->noticeLabel()->isVisible());
}

TEST_F(ShellWindowTest, TheResumeToastHasABandBelowTheBoardAndCoversNoneOfIt) {
    auto* board = new QWidget;
    root->setBoard(board);
    root->setHasProject(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before any toast exists, as the baseline for the height the band takes away.
    const QSize boardSize = board->size();
    EXPECT_FALSE(root->toastSlot()->isVisible()) << "no band without a toast";
    auto* toast = new QLabel(QStringLiteral("Resume all conversations?"));
    toast->setFixedSize(320, 60);
    root->toastSlot()->layout()->addWidget(toast);
    ASSERT_TRUE(pumpUntil([&] { return root->toastSlot()->isVisible() && toast->isVisible(); }));
    // The band costs the toast's fixed 60 plus two gaps: with a gap of 12, a board 700 high would
    // shrink to 616.
    ASSERT_TRUE(pumpUntil([&] { return board->height() == boardSize.height() - 60 - 2 * RootView::toastGap; }))
        << board->height();
    const QRect slot = root->toastSlot()->geometry();
    const QWidget* page = root->toastSlot()->parentWidget();
    EXPECT_EQ(slot.center().x(), page->rect().center().x());
    EXPECT_FALSE(board->geometry().intersects(slot)) << "below the board, never over it";
    // QRect::bottom() is the last row inside the rectangle, so a board covering rows 0 to 539 puts
    // the slot's top at 540, with no row between them.
    EXPECT_EQ(slot.top(), board->geometry().bottom() + 1);

    // It follows the window's size, and its band goes with it.
    window.resize(window.width() + 200, window.height() + 100);
    ASSERT_TRUE(pumpUntil([&] { return root->toastSlot()->geometry().center().x() == page->rect().center().x(); }));
    toast->hide();
    ASSERT_TRUE(pumpUntil([&] { return !root->toastSlot()->isVisible(); }));
    // With its toast hidden, the band gives back its whole height, gaps included.
    ASSERT_TRUE(pumpUntil([&] { return board->height() == page->height(); }));
    // The same toast, still in the slot's layout, brings the band back without being added again.
    toast->show();
    EXPECT_TRUE(pumpUntil([&] { return root->toastSlot()->isVisible(); }));
}
