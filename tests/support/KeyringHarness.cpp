/*
 * Runs a keyring test twice: the first process relaunches its own executable filtered to the
 * running test, and the second, recognised by an environment variable, does the real work. The
 * parent then turns the child's exit code and printed googletest output into its own pass, skip or
 * failure. Inside the child, a daemon object starts gnome-keyring-daemon on the session bus, waits
 * for it to own the Secret Service name and stops it again. A test has to ask whether it is the
 * child before relaunching, or it would start itself without end.
 */
#include "support/KeyringHarness.h"

#include "support/PrivateDesktop.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace testsupport {

namespace {

const char* const childVariable = "MIRVEL_KEYRING_CHILD";

// Needs a running test, since googletest has no current test info outside one. The result, such as
// Suite.Name, is the exact form the filter takes.
QString currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

}  // namespace

bool KeyringHarness::inChild() {
    if (!qEnvironmentVariableIsSet(childVariable)) return false;
    // On a bus of its own, the bus (and the keyring it may start) runs with the private desktop.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) expectPrivateSessionBus();
    return true;
}

// The assertions and skips in here return from this function only, so the calling test goes on
// after it unless it returns itself.
void KeyringHarness::runInChild(Bus bus) {
    // HOME and the XDG folders of a desktop of its own, for the bus and everything it starts too.
    const PrivateDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    QProcessEnvironment environment = desktop.environment();
    environment.insert(PrivateDesktop::rootVariable, desktop.root());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // No desktop of whoever runs the tests may steer the keyring library or show a prompt.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                             "QTKEYCHAIN_BACKEND", "GNOME_KEYRING_CONTROL"})
        environment.remove(QString::fromLatin1(name));

    const QStringList testArguments{QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_filter=") + currentTestName()};
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (bus == Bus::own) {
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runner.isEmpty()) GTEST_SKIP() << "no session bus can be started: dbus-run-session is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "no keyring can be started: gnome-keyring-daemon is not installed";
        // The "--" ends the runner's own options, so --gtest_filter reaches the test program.
        child.start(runner, QStringList{QStringLiteral("--")} + testArguments);
    } else {
        child.start(testArguments.first(), testArguments.mid(1));
    }
    ASSERT_TRUE(child.waitForFinished(100'000)) << "the child test did not end";
    const QString output = QString::fromUtf8(child.readAll());
    // Without a RUN line the test program never began a test, so the output is the runner's own
    // complaint.
    if (!output.contains(QLatin1String("[ RUN      ]")))
        GTEST_SKIP() << "no session bus can be started: " << output.toStdString();
    // Comes before the pass check because a skipped test exits with 0 but is not counted as
    // passed, so that check would report it as a failure.
    if (output.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << output.toStdString();
}

KeyringDaemon::KeyringDaemon(const QString& home, Start start) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (start == Start::unlocked) arguments << QStringLiteral("--unlock");
    m_process.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    // A failed start leaves the process not running, which makes waitUntilServing give false and
    // skipOrFail skip.
    if (!m_process.waitForStarted()) return;
    // With --unlock the daemon reads the password from standard input up to its end, so the
    // channel is closed only after this write.
    if (start == Start::unlocked) m_process.write("test-password");
    m_process.closeWriteChannel();
}

KeyringDaemon::~KeyringDaemon() { stop(); }

bool KeyringDaemon::waitUntilServing() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return false;
    const auto serving = [&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); };
    pumpUntil([&] { return m_process.state() == QProcess::NotRunning || serving(); });
    // The wait can end because the name appeared, the daemon ended or time ran out, so both
    // conditions are tested again.
    return m_process.state() == QProcess::Running && serving();
}

// Meant for after waitUntilServing gave false. The skip returns, so the failure is reached only
// while the daemon still runs.
void KeyringDaemon::skipOrFail() {
    if (m_process.state() != QProcess::Running)
        GTEST_SKIP() << "no keyring can be started: gnome-keyring-daemon ended ("
                     << m_process.errorString().toStdString() << "): " << m_process.readAll().toStdString();
    FAIL() << "gnome-keyring-daemon never took org.freedesktop.secrets";
}

// Can be called again, as the destructor does after an explicit stop: a process that is not
// running returns at once. The daemon gets ten seconds to end before it is killed.
void KeyringDaemon::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000)) m_process.kill();
    m_process.waitForFinished();
    // The next daemon must be able to take the name.
    pumpUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.secrets"));
    });
}

}  // namespace testsupport
