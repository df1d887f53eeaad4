// The sign-in sheets with the real Claude Code, offline, in a throw-away home: its token command and its own
// sign-in print an address and wait for a code; the browser part cannot be done here and is not tested.

#include "Mirvel/Accounts/ClaudeAccountSheet.h"
#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/SignInTerminalSheet.h"
#include "Mirvel/Accounts/TokenSignInSheet.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/AccountPrinting.h"
#include "support/AgentSandbox.h"
#include "support/FakeClaudeToken.h"
#include "support/RealAgentTest.h"
#include "support/SignInFakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::processGone;
using testsupport::pumpUntil;
using testsupport::shownTexts;

namespace {

constexpr auto startLimit = 90s;  // the first start of Claude Code can be slow
// The limit leaves one second after the kill, so a process that ignores the gentler signals still
// passes.
constexpr auto endLimit = 6s;     // hang-up at once, terminate at 2 s, kill at 5 s

// Member order matters: the store takes the path of data and the model takes the store, so each
// must be declared after what it uses. Secrets stay in memory, which keeps these tests off any
// keyring.
struct RealSignIn : ::testing::Test {
    testsupport::AgentPrograms programs;
    QTemporaryDir home;
    QTemporaryDir data;
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        data.path(), std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};

    void SetUp() override { testsupport::locateRealAgents(programs); }
    // The directory of the located program goes first, so it wins over another claude further
    // along PATH. With /opt/a/claude the result is /opt/a: followed by the inherited PATH. SetUp
    // must have filled programs before this is called.
    QString searchPath() const {
        return QFileInfo(programs.claude).absolutePath() + ":" + qEnvironmentVariable("PATH");
    }
    // This process's environment in a home of its own, with no browser to open.
    mirvel::SignInServices services() const {
        mirvel::SignInServices made =
            testsupport::signInServices(searchPath(), std::make_shared<testsupport::CountingSpawner>());
        // The home path is captured by value, so the function holds no reference to the fixture.
        // The inherited variables are kept except for those changed here.
        made.environment = [home = home.path()] {
            Environment environment = currentProcessEnvironment();
            environment.insert("HOME", home);
            // An inherited value would take precedence over HOME and lead the agent to the
            // configuration of whoever runs the test.
            environment.remove("CLAUDE_CONFIG_DIR");
            // An opener that honours BROWSER runs a program that succeeds and does nothing. With
            // both display variables removed as well, one that ignores it finds no desktop to open
            // a window on.
            environment.insert("BROWSER", "/bin/true");
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            return environment;
        };
        return made;
    }
    // Reads the text on the terminal's current screen. The host is used unchecked, so call this
    // only while the session has a terminal.
    static bool screenShows(mirvel::SignInSession& session, const QString& text) {
        return session.host()->view()->engine().screenText().contains(text);
    }
    static QPushButton* shownButton(const QWidget* root, const QString& text) {
        for (QPushButton* b : root->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(root->window())) return b;
        return nullptr;
    }
    // Opens the sign-in step of a new account named Work and waits for the token command's prompt.
    mirvel::TokenSignInSheet* signInStep(mirvel::ClaudeAccountsSettings& settings) {
        settings.show();
        QTest::mouseClick(shownButton(&settings, "Add account…"), Qt::LeftButton);
        QTest::keyClicks(settings.sheet()->findChild<QLineEdit*>("claude-account-name"), "Work");
        QTest::mouseClick(shownButton(settings.sheet(), "Continue"), Qt::LeftButton);
        mirvel::TokenSignInSheet* sheet = settings.sheet()->signInSheet();
        EXPECT_TRUE(pumpUntil([&] { return screenShows(sheet->session(), "Paste code here if prompted"); }, startLimit))
            << "the token command did not get to its prompt";
        return sheet;
    }
};

}  // namespace

TEST_F(RealSignIn, TheTokenCommandWaitsInTheTerminalAndCancelEndsIt) {
    mirvel::ClaudeAccountsSettings settings(&accounts, services());
    mirvel::TokenSignInSheet* sheet = signInStep(settings);
    ASSERT_NE(sheet->session().pty(), nullptr);
    // The process number is noted while the pty still exists; after the sheet has closed there is
    // no session left to ask.
    const int pid = sheet->session().pty()->pid();
    EXPECT_TRUE(screenShows(sheet->session(), "claude.ai")) << "no sign-in address";

    // No token has been saved at this point, so closing must leave the list of accounts empty. The
    // sheet goes during the click itself, while the process may take until endLimit to end.
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(settings.sheet(), nullptr) << "closed at once";
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, endLimit)) << "the token command is still running";
    EXPECT_TRUE(accounts.accounts().isEmpty());
}

TEST_F(RealSignIn, APastedTokenIsSavedWhileTheTokenCommandWaits) {
    mirvel::ClaudeAccountsSettings settings(&accounts, services());
    mirvel::TokenSignInSheet* sheet = signInStep(settings);
    ASSERT_NE(sheet->session().pty(), nullptr);
    const int pid = sheet->session().pty()->pid();
    // Switches to typing the token in by hand; the command in the terminal is not ended first and
    // still waits at its prompt.
    QTest::mouseClick(sheet->findChild<QPushButton*>("token-paste-instead"), Qt::LeftButton);
    const QString token = testsupport::fakeClaudeToken('r');
    sheet->findChild<QLineEdit*>("token-paste")->setText(token);
    QTest::mouseClick(shownButton(sheet, "Save token"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return shownTexts(sheet).contains("Token saved for Work."); }));
    ASSERT_EQ(accounts.accounts().size(), 1);
    // Asks the store directly instead of the model, which shows that the token went all the way
    // down and belongs to the new account's id.
    EXPECT_TRUE(store->credential(accounts.accounts().first().id) == ClaudeCredentialLookup::token(token))
        << "not the pasted token";

    // Saving did not need the command to finish, so closing the sheet must still end it.
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(settings.sheet(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, endLimit)) << "the token command is still running";
}

// This sheet stands alone, with no settings window and no accounts model: the agent keeps its own
// sign-in, and only onDone tells that the sheet has closed.
TEST_F(RealSignIn, TheAgentsOwnSignInStartsAndCancelEndsIt) {
    int done = 0;
    mirvel::SignInTerminalSheet sheet(AgentKind::claude, searchPath(), services());
    sheet.onDone = [&] { ++done; };
    sheet.show();
    // A null pty means the start failed, so the session's failure text is printed as the reason,
    // or nothing if there is none.
    ASSERT_NE(sheet.session().pty(), nullptr) << sheet.session().failure().value_or(QString()).toStdString();
    const int pid = sheet.session().pty()->pid();
    EXPECT_TRUE(pumpUntil([&] { return screenShows(sheet.session(), "Paste code here if prompted"); }, startLimit))
        << "claude auth login did not get to its prompt";
    EXPECT_EQ(sheet.button()->text(), "Cancel");

    QTest::mouseClick(sheet.button(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }, endLimit)) << "claude auth login is still running";
    // The exit code arrives through the event loop after the process has ended. The sheet is only
    // hidden by the click, so its session is still there to receive it.
    EXPECT_TRUE(pumpUntil([&] { return sheet.session().exitCode().has_value(); }));
}
