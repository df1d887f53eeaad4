// The Claude accounts on an open project alone: the account name a card shows, the accounts a console can continue
// on, the stop failures reacted to once, and nothing of it on the practice board.

#include "SatelliteFixture.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"

namespace {

const QString accountToken = "sk-ant-oat01-" + QString(95, 'A');

class ConsoleAccountsTest : public SatelliteTest {
protected:
    int questions = 0;

    std::unique_ptr<ConsoleAccounts> accounts(bool practice) {
        ConsoleAccounts::Calls calls;
        calls.practice = practice;
        calls.transcriptExists = [](AgentKind, const QString&) { return false; };
        calls.confirm = [this](const QString&, const QString&) {
            ++questions;
            return true;
        };
        calls.hasResumeOffer = [](const QUuid&) { return false; };
        calls.acceptResumeOffer = [](const QUuid&) {};
        return std::make_unique<ConsoleAccounts>(project, slots, std::make_shared<MemorySecretStore>(), nullptr,
                                                 std::move(calls));
    }
};

}  // namespace

TEST_F(ConsoleAccountsTest, CardsNameTheAccountOfClaudeConsolesOnceTheUserHasOne) {
    open({Workspace::create(QStringLiteral("Main"), projectPath)});
    const QUuid board = project.workspaces().first().id;
    const ConsoleRecord claude = addConsole(board, AgentKind::claude, QRectF(0, 0, 640, 420));
    const ConsoleRecord codex = addConsole(board, AgentKind::codex, QRectF(700, 0, 640, 420));
    auto model = accounts(false);
    EXPECT_EQ(model->claudeAccountName(claude), std::nullopt) << "no account of the user's yet";

    const auto work = model->claudeAccountStore()->add(QStringLiteral("Work"), accountToken);
    ASSERT_TRUE(work.ok());
    model->claudeAccounts().reload();
    EXPECT_EQ(model->claudeAccountName(claude), QStringLiteral("Main"));
    EXPECT_EQ(model->claudeAccountName(codex), std::nullopt);
    ConsoleRecord onWork = claude;
    onWork.claudeAccountId = work->id;
    EXPECT_EQ(model->claudeAccountName(onWork), QStringLiteral("Work"));

    // The accounts model's change relabelled every card.
    EXPECT_EQ(cards[0]->accountName, QStringLiteral("Main"));
    EXPECT_EQ(cards[1]->accountName, std::nullopt);
    const QList<ClaudeAccountChoice> targets = model->continueTargets(claude.id);
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().accountId, work->id);
    EXPECT_TRUE(model->continueTargets(codex.id).isEmpty());
    EXPECT_TRUE(model->continueTargets(QUuid::createUuid()).isEmpty());
}

TEST_F(ConsoleAccountsTest, ThePracticeBoardShowsNoAccountAndMovesNothing) {
    open({Workspace::create(QStringLiteral("Main"), projectPath)});
    const ConsoleRecord claude =
        addConsole(project.workspaces().first().id, AgentKind::claude, QRectF(0, 0, 640, 420));
    auto model = accounts(true);
    const auto work = model->claudeAccountStore()->add(QStringLiteral("Work"), accountToken);
    ASSERT_TRUE(work.ok());
    model->claudeAccounts().reload();
    EXPECT_EQ(model->claudeAccountName(claude), std::nullopt);
    EXPECT_TRUE(model->continueTargets(claude.id).isEmpty());
    model->switchClaudeAccount(claude.id, work->id);
    EXPECT_EQ(slots.at(claude.id).controller->record().claudeAccountId, std::nullopt);
    EXPECT_EQ(questions, 0);
    model->loadUsage();
    EXPECT_EQ(model->usageRoot(), std::nullopt);
}

TEST_F(ConsoleAccountsTest, TheUsageBookLivesInTheProjectStoresDataFolder) {
    auto model = accounts(false);
    EXPECT_EQ(model->claudeAccountStore()->filePath(), store->root() + "/claude-accounts.json");
    EXPECT_EQ(model->usageRoot(), std::nullopt);
    model->loadUsage();
    EXPECT_EQ(model->usageRoot(), store->root());
}
