// The application model's side of the usage meters and the Claude accounts it owns: the store on the data
// folder with the injected secret store, the usage book loaded at start-up, status lines through the relay.

#include "AppModelFixture.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookFile.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"

namespace {

const QString workToken = "sk-ant-oat01-" + QString(95, 'W');
const QString homeToken = "sk-ant-oat01-" + QString(95, 'H');

StatusLineMessage statusLine(const QUuid& console, int fiveHour) {
    StatusLineMessage message;
    message.consoleId = console;
    message.snapshot.fiveHour = UsageWindow(fiveHour, std::nullopt);
    return message;
}

class AppModelUsageTest : public AppModelTest {
protected:
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    std::unique_ptr<AppModel> makeAccountModel() {
        AppModelSetup setup = setupIn(temp.filePath("home"));
        setup.secrets = secrets;
        return std::make_unique<AppModel>(store, std::move(setup));
    }
};

}  // namespace

TEST_F(AppModelUsageTest, TheAccountStoreLivesInTheDataFolderAndKeepsTokensInTheGivenSecretStore) {
    auto model = makeAccountModel();
    ClaudeAccountsModel& accounts = model->accounts().claudeAccounts();
    EXPECT_EQ(accounts.store(), model->accounts().claudeAccountStore());
    EXPECT_EQ(model->accounts().claudeAccountStore()->filePath(), store->root() + "/claude-accounts.json");
    EXPECT_TRUE(accounts.accounts().isEmpty());
    EXPECT_TRUE(accounts.tokensAreTemporary());
    EXPECT_EQ(model->accounts().usageAccountIds(), std::vector<std::optional<QUuid>>{std::nullopt});

    const auto work = model->accounts().claudeAccountStore()->add("Work", workToken);
    ASSERT_TRUE(work.ok());
    const auto home = model->accounts().claudeAccountStore()->add("Home", homeToken);
    ASSERT_TRUE(home.ok());
    accounts.reload();
    ASSERT_EQ(accounts.accounts().size(), 2);
    EXPECT_EQ(secrets->storedKeys(),
              (QSet<QString>{ClaudeAccountStore::keychainKey(work->id), ClaudeAccountStore::keychainKey(home->id)}));
    EXPECT_FALSE(readBytes(model->accounts().claudeAccountStore()->filePath()).contains(workToken.toUtf8()));
    EXPECT_EQ(model->accounts().usageAccountIds(),
              (std::vector<std::optional<QUuid>>{std::nullopt, work->id, home->id}));

    // A new model on the same folder and keyring finds both, and the credential through its store.
    model.reset();
    auto again = makeAccountModel();
    ASSERT_EQ(again->accounts().claudeAccounts().accounts().size(), 2);
    const ClaudeCredentialLookup lookup = again->accounts().claudeAccountStore()->credential(work->id);
    // Compared, never printed.
    EXPECT_TRUE(lookup == ClaudeCredentialLookup::token(workToken));
}

TEST_F(AppModelUsageTest, StartLoadsTheStoredBookSoItShowsBeforeAnyStatusLine) {
    UsageBook stored;
    stored.record(statusLine({}, 42).snapshot, std::nullopt, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(QDir().mkpath(store->root()));
    ASSERT_EQ(UsageBookFile::save(stored, store->root()), std::nullopt);

    auto model = makeAccountModel();
    EXPECT_TRUE(model->accounts().usage().order.empty()) << "nothing is read before the start";
    EXPECT_EQ(model->accounts().usageRoot(), std::nullopt);
    int changes = 0;
    QObject::connect(&model->accounts().usageBookkeeper(), &UsageBookkeeper::usageChanged, [&] { ++changes; });
    model->start();
    EXPECT_EQ(model->accounts().usageRoot(), store->root());
    const AccountUsage* main = model->accounts().usage().find(std::nullopt);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->fiveHour.has_value());
    EXPECT_EQ(main->fiveHour->percent, 42);
    EXPECT_EQ(changes, 1);
    model->stopRelay();
}

TEST_F(AppModelUsageTest, StatusLinesOfNoLiveConsoleChangeNothingAndALateLineForAGoneModelIsDropped) {
    auto model = makeAccountModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);
    const auto files = snapshot(store->root());
    int changes = 0;
    QObject::connect(&model->accounts().usageBookkeeper(), &UsageBookkeeper::usageChanged, [&] { ++changes; });

    // Through the real helper and the relay, as Claude Code runs its status line.
    const QUuid stranger = QUuid::createUuid();
    const hooktest::RunResult run =
        hooktest::runProgram({MIRVEL_TQ_HOOK, "claude", "statusline"},
                             {{"COBALTINE_CONSOLE_ID", stranger.toString(QUuid::WithoutBraces).toStdString()},
                              {"COBALTINE_SOCKET", store->socketURL().toStdString()},
                              {"COBALTINE_STATUSLINE_COMMAND", std::nullopt}},
                             R"({"rate_limits":{"five_hour":{"used_percentage":42}}})");
    ASSERT_EQ(run.exitStatus, 0);
    model->receiveStatusLine(statusLine(stranger, 50));
    pumpFor(200ms);
    EXPECT_TRUE(model->accounts().usage().order.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(snapshot(store->root()), files);

    // A line handed over just before the model goes finds nobody when it runs.
    model->receiveStatusLine(statusLine(stranger, 60));
    model.reset();
    pumpFor(50ms);
}

TEST_F(AppModelUsageTest, ThePracticeBoardLoadsAndSavesNoUsage) {
    UsageBook stored;
    stored.record(statusLine({}, 42).snapshot, std::nullopt, QDateTime::currentDateTimeUtc());
    const QString sandbox = temp.filePath("practice");
    store = std::make_shared<WorkspaceStore>(sandbox + "/data");
    ASSERT_TRUE(QDir().mkpath(store->root()));
    ASSERT_EQ(UsageBookFile::save(stored, store->root()), std::nullopt);

    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.practice = PracticeSandbox{sandbox, {}};
    AppModel model(store, std::move(setup));
    model.start();
    model.accounts().loadUsage();
    EXPECT_EQ(model.accounts().usageRoot(), std::nullopt);
    EXPECT_TRUE(model.accounts().usage().order.empty());
}
