// The Board menu's keys under a real X server (xvfb-run) while a terminal has the keyboard: real key events from
// the X test extension reach the actions and nothing reaches the console's child.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include "support/XvfbRun.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUndoStack>

using namespace liveconsoles;

namespace {

constexpr const char* childVariable = "MIRVEL_BOARD_KEYS_SESSION";

QString currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

// Runs the current test again inside `xvfb-run dbus-run-session --` on the X platform.
void runUnderXvfb() {
    for (const char* tool : {"xvfb-run", "dbus-run-session", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // libxkbcommon reads past the end of its strings under the sanitizer's strict string checks (as in the smoke
    // test); the rest of the suite keeps them on.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":strict_string_checks=0"));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                testsupport::xvfbRunArguments() + QStringList{QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                                                             QCoreApplication::applicationFilePath(),
                                                             QStringLiteral("--gtest_filter=") + currentTestName()});
    ASSERT_TRUE(child.waitForFinished(100'000)) << "the session did not end";
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(output.contains(QLatin1String("[ RUN      ]"))) << "no X session: " << output.toStdString();
    if (output.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << output.toStdString();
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
    if (qEnvironmentVariableIsEmpty(childVariable)) return runUnderXvfb();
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
