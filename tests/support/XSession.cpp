/*
 * Runs one test in two processes: the parent starts its own executable again under an X server and
 * a session bus, filtered to the current test, and turns the child's output into its own result. A
 * variable in the child's environment tells the two apart, so a test must ask `inXSession` first
 * and call `runInXSession` only when that is false, or each child would start another.
 */
#include "support/XSession.h"

#include "support/PrivateDesktop.h"
#include "support/XvfbRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace testsupport {

namespace {

QString currentTestName() {
    // gtest gives null here outside a running test, so the helpers must be called from within one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

}  // namespace

void expectPrivateSessionBus() {
    const QString root = qEnvironmentVariable(qPrintable(PrivateDesktop::rootVariable));
    // A failed ASSERT leaves this function only: `inXSession` still returns true and the test
    // carries on, marked as failed.
    ASSERT_FALSE(root.isEmpty()) << "started without a private desktop";
    const QProcessEnvironment bus = sessionBusEnvironment();
    ASSERT_FALSE(bus.isEmpty()) << "no session bus daemon beside this process";
    const QStringList outside = outsideOf(bus, root);
    EXPECT_TRUE(outside.isEmpty()) << "the session bus runs with folders outside " << root.toStdString() << ": "
                                   << outside.join(QStringLiteral(", ")).toStdString();
}

bool inXSession(const char* childVariable) {
    if (!qEnvironmentVariableIsSet(childVariable)) return false;
    expectPrivateSessionBus();
    return true;
}

void runInXSession(const char* childVariable, const QMap<QString, QString>& extra, const QStringList& tools) {
    for (const QString& tool : QStringList{QStringLiteral("xvfb-run"), QStringLiteral("dbus-run-session")} + tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup.sh installs it)";
    // Must outlive the child, whose home folder and server log lie inside it.
    const PrivateDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    QProcessEnvironment environment = desktop.environment();
    environment.insert(PrivateDesktop::rootVariable, desktop.root());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // The outer display and bus must not leak in; xvfb-run and dbus-run-session set addresses of
    // their own.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "AT_SPI_BUS"})
        environment.remove(QString::fromLatin1(name));
    // libxkbcommon reads past the end of its strings under the sanitizer's strict string checks; the rest of the
    // suite keeps them on.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":strict_string_checks=0"));
    // Applied last, so the caller's values win over those set above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) environment.insert(it.key(), it.value());
    // What the X server itself says, shown when the test fails.
    const QString xvfbLog = desktop.root() + QStringLiteral("/xvfb.log");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                QStringList{QStringLiteral("-e"), xvfbLog} + xvfbRunArguments() +
                    QStringList{QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                                                 QCoreApplication::applicationFilePath(),
                                                 QStringLiteral("--gtest_filter=") + currentTestName()});
    ASSERT_TRUE(child.waitForFinished(110'000)) << "the session did not end";
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(output.contains(QLatin1String("[ RUN      ]"))) << "no X session could be started: " << output.toStdString();
    // A skipped test also ends with exit code 0, so it is recognised before the outcome is judged.
    if (output.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
    // Both signs are needed: a crash while the process shuts down comes after the "PASSED" line
    // and shows only in the exit code.
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains(QLatin1String("[  PASSED  ] 1 test"));
    EXPECT_TRUE(passed) << output.toStdString();
    if (!passed) {
        QFile xvfb(xvfbLog);
        if (xvfb.open(QIODevice::ReadOnly)) ADD_FAILURE() << "the X server said: " << xvfb.readAll().toStdString();
    }
}

}  // namespace testsupport
