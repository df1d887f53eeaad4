/*
 * Raises real signals in the test process and checks that QuitSignals reports them as
 * quitRequested, refuses a second instance while one is installed and restores the default actions
 * when it goes. A request arrives through the event loop, so the tests pump until it is there.
 */
#include "Mirvel/Desktop/QuitSignals.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

#include <csignal>

using mirvel::QuitSignals;
using testsupport::pumpUntil;

namespace {

// With a null new action sigaction only reports the current one and changes nothing.
bool handlerIsDefault(int signalNumber) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

}  // namespace

TEST(QuitSignals, TermAndIntArriveAsQuitRequestsOnTheMainThread) {
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isInstalled());
    QList<int> received;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&](int number) { received << number; });
    for (int number : {SIGTERM, SIGINT}) {
        const qsizetype before = received.size();
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(pumpUntil([&] { return received.size() > before; })) << number;
        EXPECT_EQ(received.last(), number);
    }
    EXPECT_EQ(received.size(), 2);
}

TEST(QuitSignals, TheDefaultActionsComeBackWhenItGoes) {
    {
        QuitSignals quitSignals;
        EXPECT_FALSE(handlerIsDefault(SIGTERM));
        EXPECT_FALSE(handlerIsDefault(SIGINT));
        QuitSignals second;
        EXPECT_FALSE(second.isInstalled()) << "one per process";
    }
    EXPECT_TRUE(handlerIsDefault(SIGTERM));
    EXPECT_TRUE(handlerIsDefault(SIGINT));
}

TEST(QuitSignals, ChildrenEndOnSigtermAsUsual) {
    QuitSignals quitSignals;
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(5000));
    // A death by signal reads as CrashExit. A child that had inherited an ignored or blocked
    // SIGTERM would sleep on past the 5 seconds.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}
