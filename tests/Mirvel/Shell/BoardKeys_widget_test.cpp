// The Board menu's keys under a real X server (xvfb-run) while a terminal has the keyboard: real key events from
// the X test extension reach the actions and nothing reaches the console's child.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include "support/XSession.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUndoStack>

using namespace liveconsoles;

namespace {

constexpr const char* childVariable = "MIRVEL_BOARD_KEYS_SESSION";

// Runs the current test again inside `xvfb-run dbus-run-session --` on the X platform.
void runUnderXvfb() {
    testsupport::runInXSession(childVariable, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
                               {QStringLiteral("xdotool")});
}

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

// The fake agent puts its terminal in raw mode and writes every byte it reads to a file.
class BoardKeys : public LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        testsupport::writeScript(home + QStringLiteral("/bin/claude"),
                                 "stty raw -echo\n"
                                 "printf 'keys ready\\r\\n'\n"
                                 "exec cat > \"$HOME/record/$COBALTINE_CONSOLE_ID.in\"\n");
    }
    QString typed(const QUuid& id) const {
        return home + QStringLiteral("/record/") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".in");
    }
};

}  // namespace

TEST_F(BoardKeys, FitAllAndArrangeKeysReachTheirActionsFromAFocusedTerminalAndNotItsChild) {
    if (!testsupport::inXSession(childVariable)) return runUnderXvfb();
    launch();
    const auto id = model().spawnConsole(AgentKind::claude);
    ASSERT_TRUE(id);
    app->mainWindow().raiseAndActivate();
    ASSERT_TRUE(pumpUntil([&] { return app->mainWindow().isActiveWindow() && card(*id)->terminalHasFocus(); }, 10s));
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(typed(*id)); }, 10s));

    QSignalSpy fitAll(app->menus().boardAction(ShortcutCommand::fitAll), &QAction::triggered);
    QSignalSpy arrange(app->menus().boardAction(ShortcutCommand::arrangeInGrid), &QAction::triggered);
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+1"}));
    EXPECT_TRUE(pumpUntil([&] { return fitAll.count() == 1; }, 5s));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+2"}));
    EXPECT_TRUE(pumpUntil([&] { return arrange.count() == 1; }, 5s));
    EXPECT_EQ(app->mainWindow().undoStack()->undoText(), "Arrange in Grid");

    // A marker typed after the keys: once it arrives, everything before it has.
    ASSERT_TRUE(xdotool({"type", "x"}));
    EXPECT_TRUE(pumpUntil([&] { return testsupport::readBytes(typed(*id)).contains('x'); }, 5s));
    EXPECT_EQ(testsupport::readBytes(typed(*id)), QByteArray("x"));
}
