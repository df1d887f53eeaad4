/*
 * Drives the sign-in sheet with small shell scripts in place of the agent, from the first show to
 * the end of the command. A test puts a script on a search path of its own, makes and shows the
 * sheet, then pumps events until the session reports an exit or the screen shows the expected
 * text. The script must be in place before the sheet is made. Counters in the fixture record
 * callbacks and spawns, which tells a closed sheet from an ended command. An empty search path and
 * a spawner that throws cover the runs that never get a process.
 */
#include "Mirvel/Accounts/SignInTerminalSheet.h"

#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/SignInTerminal.h"

#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/FakeAgentBin.h"
#include "support/Files.h"
#include "support/SignInFakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace std::chrono_literals;
using mirvel::SignInSession;
using mirvel::SignInTerminal;
using mirvel::SignInTerminalSheet;
using testsupport::CountingSpawner;
using testsupport::FakeAgentBin;
using testsupport::processGone;
using testsupport::pumpUntil;
using testsupport::shownTexts;

namespace {

// Reads one key from the terminal, raw, records it and ends.
const QByteArray readsOneKey = "stty raw -echo; : > \"$REC/raw\"; dd bs=1 count=1 of=\"$REC/key\" 2>/dev/null; exit 7";

// The callbacks of each sheet write to these counters through this, so no sheet may outlive the
// fixture. The counts add up over several sheets; a test that loops over cases must reset the one
// it checks.
struct SheetTest : ::testing::Test {
    FakeAgentBin bin;
    std::shared_ptr<CountingSpawner> spawner = std::make_shared<CountingSpawner>();
    int done = 0;
    int exited = 0;

    // Makes the sheet without showing it. The same path goes to the sheet and to its services, so
    // an empty directory hides a claude installed on the machine.
    std::unique_ptr<SignInTerminalSheet> sheet(const QString& searchPath) {
        auto made = std::make_unique<SignInTerminalSheet>(AgentKind::claude, searchPath,
                                                          testsupport::signInServices(searchPath, spawner));
        made->onDone = [this] { ++done; };
        made->onExited = [this] { ++exited; };
        return made;
    }
    std::unique_ptr<SignInTerminalSheet> shownWithFake(const QByteArray& behaviour) {
        bin.install("claude", behaviour, false);
        auto made = sheet(testsupport::searchPathWith(bin));
        made->show();
        // Keyboard focus is given only within an active window, and several tests wait for the
        // terminal to have it.
        made->activateWindow();
        return made;
    }
    // Compares with the view, the widget that takes the keys, not with the SignInTerminal around
    // it. The result is false while no window of the application has focus.
    static bool terminalHasKeyboard(const SignInTerminalSheet& sheet) {
        return QApplication::focusWidget() == sheet.session().host()->view();
    }
};

}  // namespace

TEST_F(SheetTest, WithoutClaudeItSaysSoAndMakesNoTerminal) {
    QTemporaryDir empty;
    auto made = sheet(empty.path());
    made->show();
    EXPECT_TRUE(shownTexts(made.get()).contains("Claude Code was not found on your PATH."));
    EXPECT_TRUE(shownTexts(made.get()).contains("Sign in to Claude Code"));
    EXPECT_EQ(made->button()->text(), "Done");
    EXPECT_EQ(made->button()->objectName(), "sign-in-done");
    // The lookup fails before the spawner is reached, so there is no pty, no terminal widget and
    // no exit code.
    EXPECT_EQ(spawner->spawns, 0);
    EXPECT_EQ(made->session().pty(), nullptr);
    EXPECT_EQ(made->findChild<SignInTerminal*>(), nullptr);
    EXPECT_FALSE(made->session().exitCode().has_value());
}

TEST_F(SheetTest, TheEndOfTheRunShowsInTheFooter) {
    struct Case {
        const char* name;
        QByteArray behaviour;
        int code;
        QString status;
    };
    const QList<Case> cases = {
        {"success", "echo signed in; exit 0", 0, "Finished."},
        {"failure", "echo no luck; exit 1", 1, "Ended with code 1."},
        {"ended by a signal", "kill -TERM $$", 143, "Ended with code 143."},
    };
    for (const Case& c : cases) {
        // Only this counter starts afresh for each case. The spawner's count runs on, which is why
        // it is 3 after the loop.
        exited = 0;
        auto made = shownWithFake(c.behaviour);
        EXPECT_EQ(made->button()->text(), "Cancel") << c.name;
        ASSERT_TRUE(pumpUntil([&] { return made->session().exitCode().has_value(); })) << c.name;
        EXPECT_EQ(made->session().exitCode(), c.code) << c.name;
        EXPECT_EQ(made->statusLabel()->text(), c.status) << c.name;
        EXPECT_EQ(made->button()->text(), "Done") << c.name;
        EXPECT_EQ(exited, 1) << c.name;
        // The pty is given up at the end of the run, while the exit code stays readable.
        EXPECT_EQ(made->session().pty(), nullptr) << c.name;
        EXPECT_EQ(bin.arguments(), (QStringList{"auth", "login"})) << c.name;
        EXPECT_EQ(bin.environment().value("TERM"), "xterm-256color") << c.name;
    }
    EXPECT_EQ(spawner->spawns, 3);
}

TEST_F(SheetTest, TheRunShowsInTheTerminalWhichGetsTheKeyboard) {
    auto made = shownWithFake("printf 'Paste code here if prompted > '; exec sleep 600");
    EXPECT_TRUE(pumpUntil(
        [&] { return made->session().host()->view()->engine().screenText().contains("Paste code here if prompted"); }));
    // Window activation comes from the window system, so the focus may arrive only after some
    // events.
    EXPECT_TRUE(pumpUntil([&] { return terminalHasKeyboard(*made); }));
    const SignInTerminal* terminal = made->findChild<SignInTerminal*>();
    ASSERT_NE(terminal, nullptr);
    EXPECT_GE(terminal->minimumWidth(), 640);
    EXPECT_GE(terminal->minimumHeight(), 360);
    EXPECT_EQ(made->button()->text(), "Cancel");
}

// Each key is tried in both places. In the terminal, Escape must reach the command as the byte
// 0x1b and leave the sheet open; on the button it closes the sheet. Return on the button must do
// nothing, so a stray Return cannot cancel a sign-in.
TEST_F(SheetTest, KeysInTheTerminalGoToTheCommandAndEscapeElsewherePressesTheButton) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool focusButton;
        QByteArray received;  // what the command read; empty: nothing
        bool closes;
    };
    const QList<Case> cases = {
        {"Escape in the terminal", Qt::Key_Escape, false, "\x1b", false},
        {"Return in the terminal", Qt::Key_Return, false, "\r", false},
        {"Escape on the button", Qt::Key_Escape, true, {}, true},
        {"Return on the button", Qt::Key_Return, true, {}, false},
    };
    for (const Case& c : cases) {
        done = 0;
        auto made = shownWithFake(readsOneKey);
        // Without the wait for focus, the key below could go to another widget, or to none.
        ASSERT_TRUE(pumpUntil([&] { return bin.ran() && terminalHasKeyboard(*made); })) << c.name;
        ASSERT_NE(made->session().pty(), nullptr) << c.name;
        const int pid = made->session().pty()->pid();
        // A key sent before the terminal is raw would be cooked (Return read as a line feed).
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(bin.recordDir() + "/raw"); })) << c.name;
        // The record directory is shared by all cases. A marker left behind would let the next
        // case pass its wait at once and send the key before its terminal is raw.
        QFile::remove(bin.recordDir() + "/raw");
        if (c.focusButton) made->button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        if (!c.received.isEmpty()) {
            // The script ends only after dd has read its one byte, so once there is an exit code
            // the key file is complete.
            EXPECT_TRUE(pumpUntil([&] { return made->session().exitCode().has_value(); })) << c.name;
            EXPECT_EQ(bin.recorded("key"), c.received) << c.name;
        }
        // In the first two cases the command has ended by now, with code 7, and the sheet must
        // still be open: the end of a run does not close it.
        EXPECT_EQ(made->isVisible(), !c.closes) << c.name;
        EXPECT_EQ(done, c.closes ? 1 : 0) << c.name;
        if (c.closes) {
            EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, 5s)) << c.name << ": still running";
        }
    }
}

TEST_F(SheetTest, EscapeWithoutATerminalIsDone) {
    QTemporaryDir empty;
    auto made = sheet(empty.path());
    made->show();
    made->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return made->isActiveWindow(); }));
    // With no terminal there may be no focused widget, in which case the key is sent to the sheet
    // itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : made.get(), Qt::Key_Escape);
    EXPECT_FALSE(made->isVisible());
    EXPECT_EQ(done, 1);
}

TEST_F(SheetTest, CancelClosesAtOnceAndTheCommandIsGoneSoonAfter) {
    auto made = shownWithFake("exec sleep 600");
    ASSERT_TRUE(pumpUntil([&] { return bin.ran(); }));
    // Taken before the click, because the session drops its pty on closing.
    const int pid = made->session().pty()->pid();
    // A QPointer turns null when its object is deleted, so it can prove the deletion where a plain
    // pointer would dangle.
    QPointer<TerminalHost> host = made->session().host();
    QTest::mouseClick(made->button(), Qt::LeftButton);
    EXPECT_FALSE(made->isVisible()) << "closed without waiting for the command";
    EXPECT_EQ(done, 1);
    EXPECT_EQ(made->session().pty(), nullptr);
    EXPECT_TRUE(host.isNull()) << "the terminal, its screen and scrollback outlived the closing";
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, 5s)) << "still running";
    // The exit is still recorded although the pty and the terminal have already gone.
    EXPECT_TRUE(pumpUntil([&] { return made->session().exitCode().has_value(); }));
}

TEST_F(SheetTest, ShowingItAgainAfterTheEndStartsNothing) {
    const QString count = bin.root() + "/count";
    // Each run appends a line, so a second start would leave "run" twice in the file. This counts
    // real runs, next to the spawner's own count.
    auto made = shownWithFake("echo run >> '" + count.toUtf8() + "'; exit 0");
    ASSERT_TRUE(pumpUntil([&] { return made->session().exitCode().has_value(); }));
    made->hide();
    made->show();
    // Gives a wrongly started second command time to write its line before the file is read.
    testsupport::pumpFor(100ms);
    EXPECT_EQ(testsupport::readBytes(count), "run\n");
    EXPECT_EQ(spawner->spawns, 1);
    EXPECT_EQ(made->statusLabel()->text(), "Finished.");
    EXPECT_EQ(made->button()->text(), "Done");
}

TEST_F(SheetTest, AFailedStartNamesTheError) {
    // Throws as a failed fork would, so the error path is tested without exhausting the machine's
    // processes.
    struct Refusing : PTYSpawning {
        std::shared_ptr<PTYHandle> spawn(const LaunchSpec&, PTYSize, PTYOutputHandler, PTYExitHandler) override {
            throw PTYError::forkFailed(EAGAIN);
        }
    };
    // The program has to exist, or the lookup would fail first and the spawner would never be
    // asked.
    bin.install("codex", "exit 0", false);
    mirvel::SignInServices services;
    services.spawner = std::make_shared<Refusing>();
    SignInTerminalSheet made(AgentKind::codex, testsupport::searchPathWith(bin), services);
    made.show();
    // The expected text is built with the same system message for EAGAIN, so the test does not
    // depend on its wording or language.
    EXPECT_TRUE(shownTexts(&made).contains("Couldn't start Codex: " + qt_error_string(EAGAIN)));
    // The advice for Codex must stay visible beside the error.
    EXPECT_TRUE(
        shownTexts(&made).contains("Follow the steps below and sign in with your ChatGPT account, not an API key."));
    EXPECT_EQ(made.button()->text(), "Done");
}
