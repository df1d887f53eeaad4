#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Pty/PTYProcess.h"

#include "support/AccountPrinting.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

using namespace cobaltine;
using testsupport::fakeClaudeToken;

namespace {

class NoticeOutput : public ConsoleOutput {
public:
    void feed(QByteArrayView) override {}
    void printNotice(const QString& text) override {
        std::lock_guard guard(m_lock);
        m_notices << text;
    }
    QStringList notices() {
        std::lock_guard guard(m_lock);
        return m_notices;
    }

private:
    std::mutex m_lock;
    QStringList m_notices;
};

const QString workToken = fakeClaudeToken('w');
const QString homeToken = fakeClaudeToken('h');

}  // namespace

TEST(ClaudeAccountSelection, ANewConsoleGetsTheAccountOfItsSelection) {
    const QUuid work = QUuid::createUuid(), home = QUuid::createUuid();
    using Selection = ClaudeAccountSelection;
    const struct Case {
        const char* name;
        Selection selection;
        AgentKind agent;
        bool practice;
        std::optional<QUuid> currentDefault;
        std::optional<QUuid> account;
    } cases[] = {
        {"the default of this moment", Selection::defaultAccount(), AgentKind::claude, false, home, home},
        {"no default: Main", Selection::defaultAccount(), AgentKind::claude, false, std::nullopt, std::nullopt},
        {"a given account over the default", Selection::specific(work), AgentKind::claude, false, home, work},
        {"Main given over the default", Selection::specific(std::nullopt), AgentKind::claude, false, home,
         std::nullopt},
        {"an account not checked against the list", Selection::specific(home), AgentKind::claude, false, std::nullopt,
         home},
        {"a Codex console", Selection::defaultAccount(), AgentKind::codex, false, home, std::nullopt},
        {"a Terminal given an account", Selection::specific(work), AgentKind::zsh, false, home, std::nullopt},
        {"the practice board", Selection::defaultAccount(), AgentKind::claude, true, home, std::nullopt},
        {"the practice board given an account", Selection::specific(work), AgentKind::claude, true, home, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.selection.accountFor(c.agent, c.practice, c.currentDefault), c.account) << c.name;
}

// A console whose record was made from a selection starts its fake Claude Code with the account's token,
// asked of the account store through the console environment's credential callback.
TEST(ClaudeAccountSelection, ConsolesStartWithTheTokenOfTheirAccount) {
    QTemporaryDir dir;
    for (const char* folder : {"bin", "record", "project", "data"}) ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    testsupport::writeBytes(dir.filePath("bin/claude"),
                            "#!/bin/sh\nn=$(ls \"$RECORD_DIR\" | grep -c '^env\\.')\n"
                            "env > \"$RECORD_DIR/.env\" && mv \"$RECORD_DIR/.env\" \"$RECORD_DIR/env.$((n + 1))\"\n"
                            "exec sleep 30\n");
    QFile::setPermissions(dir.filePath("bin/claude"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    auto store = std::make_shared<ClaudeAccountStore>(dir.filePath("data"), std::make_shared<MemorySecretStore>(),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel model(store);
    const QUuid work = store->add("Work", workToken)->id;
    const QUuid home = store->add("Home", homeToken)->id;
    const QUuid gone = store->add("Gone", fakeClaudeToken('g'))->id;
    ASSERT_EQ(store->setDefaultAccount(home), std::nullopt);
    model.reload();

    ConsoleEnvironment environment;
    environment.claudeSettingsPath = dir.filePath("tq-claude-settings.json");
    environment.baseEnvironment = {{"HOME", dir.path()}, {"RECORD_DIR", dir.filePath("record")}, {"SHELL", "/bin/sh"}};
    environment.searchPath = dir.filePath("bin") + ":/usr/bin:/bin";
    environment.allowsAutoApprove = ConsoleEnvironment::neverAutoApprove;
    environment.ownerStatusLine = ConsoleEnvironment::noOwnerStatusLine;
    environment.claudeCredential = ClaudeAccountStore::credentialLookup(store);

    auto output = std::make_shared<NoticeOutput>();
    auto retiring = std::make_shared<ConsoleController::RetiringSet>();
    const struct Case {
        const char* name;
        ClaudeAccountSelection selection;
        std::function<void()> meanwhile;
        std::optional<QString> token;  // CLAUDE_CODE_OAUTH_TOKEN, none when absent
        bool removedNotice;
    } cases[] = {
        {"Work given", ClaudeAccountSelection::specific(work), [] {}, workToken, false},
        {"the model's default", ClaudeAccountSelection::defaultAccount(), [] {}, homeToken, false},
        {"Main given", ClaudeAccountSelection::specific(std::nullopt), [] {}, std::nullopt, false},
        {"an account removed meanwhile", ClaudeAccountSelection::specific(gone),
         [&] { ASSERT_EQ(store->remove(gone), std::nullopt); }, std::nullopt, true},
    };
    int started = 0;
    for (const Case& c : cases) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = AgentKind::claude;
        record.name = "Zarnel";
        record.cwd = dir.filePath("project");
        record.createdAt = QDateTime::currentDateTimeUtc();
        record.claudeAccountId = c.selection.accountFor(record.agent, false, model.defaultAccountId());
        c.meanwhile();
        ConsoleController console(record, environment, std::make_shared<RealPTYSpawner>(), output,
                                  std::make_shared<RolloutMatcher>(), retiring);
        console.start(ConsoleController::StartMode::fresh);
        ASSERT_TRUE(console.isRunning()) << c.name;
        const QString written = dir.filePath(QStringLiteral("record/env.%1").arg(++started));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(written); })) << c.name;
        std::optional<QString> token;
        for (const QByteArray& line : testsupport::readBytes(written).split('\n'))
            if (line.startsWith("CLAUDE_CODE_OAUTH_TOKEN=")) token = QString::fromUtf8(line.mid(24));
        EXPECT_TRUE(token == c.token) << c.name << ": not the account's token";
        EXPECT_EQ(output->notices().contains("That Claude account was removed — this console now uses Main."),
                  c.removedNotice)
            << c.name;
        EXPECT_EQ(console.record().claudeAccountId.has_value(), c.token.has_value()) << c.name;
        console.stop();
    }
    retiring->killAll(std::chrono::duration<double>(1.5));
}
