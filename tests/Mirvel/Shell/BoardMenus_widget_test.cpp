// The Edit and Board menus of the real entry, on a real model and board (offscreen).

#include "Mirvel/Shell/CobaltineApp.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Widgets/Shortcuts.h"
#include "Mirvel/AppModel/BoardLayout.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

class BoardMenusTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ThemeStore theme{UserDefaults::open(QString()), [] { return true; }};
    std::unique_ptr<CobaltineApp> app;
    int zoomSignals = 0;
    int beeps = 0;

    void SetUp() override {
        QProcessEnvironment env;
        env.insert("TQ_DATA_DIR", dir.filePath("data"));
        env.insert("HOME", dir.filePath("home"));
        env.insert("PATH", "/usr/bin:/bin");
        AppModel::Setup setup;
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(dir.filePath("data")), theme, env,
                                             std::move(setup));
        app->delegate().terminate = [] {};
        app->launch();
        ASSERT_TRUE(pumpUntil([&] { return app->model().isBootstrapped(); }));
        app->model().onSignal = [this](const BoardSignal& signal) {
            if (signal.kind() == BoardSignal::Kind::zoomed) ++zoomSignals;
        };
        app->model().onBeep = [this] { ++beeps; };
    }
    void TearDown() override {
        app->model().prepareToQuit(false);
        app.reset();
    }

    QAction* board(ShortcutCommand command) const { return app->menus().boardAction(command); }
    double zoom() const { return app->model().board()->magnification(); }
};

QStringList titles(const QMenu* menu) {
    QStringList result;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) result << action->text();
    return result;
}

}  // namespace

TEST_F(BoardMenusTest, TheBarHoldsFileEditBoardAndHelpWithTheTablesKeys) {
    QStringList bar;
    for (const QAction* action : app->mainWindow().menuBar()->actions()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&Board", "&Help"}));
    EXPECT_EQ(titles(app->menus().boardMenu()),
              (QStringList{"Zoom In", "Zoom Out", "Actual Size", "Fit All", "Arrange in Grid", "Match Selected Size"}));
    using C = ShortcutCommand;
    for (C command : {C::zoomIn, C::zoomOut, C::actualSize, C::fitAll, C::arrangeInGrid, C::matchSelectedSize}) {
        ASSERT_NE(board(command), nullptr);
        EXPECT_EQ(board(command)->shortcuts(), Shortcuts::keys(command)) << board(command)->text().toStdString();
        EXPECT_EQ(board(command)->shortcutContext(), Qt::ApplicationShortcut);
        EXPECT_TRUE(board(command)->isEnabled());
    }
    EXPECT_EQ(app->menus().undoAction()->shortcuts(), Shortcuts::keys(C::undo));
    EXPECT_EQ(app->menus().redoAction()->shortcuts(), Shortcuts::keys(C::redo));
    EXPECT_FALSE(app->menus().undoAction()->isEnabled());
    EXPECT_FALSE(app->menus().checkForUpdatesAction()->isEnabled());
}

TEST_F(BoardMenusTest, ZoomItemsStepTheZoomAndReportIt) {
    struct Case {
        const char* name;
        double from;
        ShortcutCommand command;
        double to;
        int signals;
    };
    using C = ShortcutCommand;
    const Case cases[] = {
        {"zoom in", 1.0, C::zoomIn, 1.25, 1},
        {"zoom out", 1.0, C::zoomOut, 0.8, 1},
        {"zoom in at the maximum", 4.0, C::zoomIn, 4.0, 1},
        {"zoom out at the minimum", 0.1, C::zoomOut, 0.1, 1},
        {"actual size", 0.37, C::actualSize, 1.0, 1},
    };
    for (const Case& c : cases) {
        app->model().board()->setZoom(c.from);
        zoomSignals = 0;
        board(c.command)->trigger();
        EXPECT_NEAR(zoom(), c.to, 1e-9) << c.name;
        EXPECT_EQ(zoomSignals, c.signals) << c.name;
    }
}

TEST_F(BoardMenusTest, LayoutItemsActOnAnEmptyBoard) {
    app->model().board()->setZoom(0.5);
    board(ShortcutCommand::arrangeInGrid)->trigger();
    EXPECT_EQ(zoom(), 0.5);
    EXPECT_EQ(app->mainWindow().undoStack()->count(), 0);
    board(ShortcutCommand::matchSelectedSize)->trigger();
    EXPECT_EQ(beeps, 1);
}

TEST_F(BoardMenusTest, EditUndoAndRedoAreNamedAfterTheLayoutOnTheWindowsStack) {
    Workspace shown = Workspace::create("Main", dir.filePath("project"));
    app->model().project().setWorkspaces({shown});
    app->model().project().setActiveWorkspaceId(shown.id);
    ArrangeState state{shown.id, {}, 1.0, {}};
    app->model().layout().registerArrangeUndo(state, state, "Arrange in Grid");
    EXPECT_EQ(app->mainWindow().undoStack()->count(), 1);
    EXPECT_TRUE(app->menus().undoAction()->isEnabled());
    EXPECT_EQ(app->menus().undoAction()->text(), "Undo Arrange in Grid");
    EXPECT_EQ(titles(app->menus().editMenu()), (QStringList{"Undo Arrange in Grid", "Redo"}));
    // No console of the layout is left: undo drops it and nothing is redone.
    app->menus().undoAction()->trigger();
    EXPECT_FALSE(app->menus().undoAction()->isEnabled());
    EXPECT_FALSE(app->menus().redoAction()->isEnabled());
}
