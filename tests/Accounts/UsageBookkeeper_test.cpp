/*
 * Tests the keeper that carries status lines from consoles into the usage book. For each line it
 * looks up the console, files the snapshot under that console's account, saves usage.json if the
 * book changed and a folder was loaded, and signals listeners. The fixture passes in the console
 * lookup and the clock as callbacks, so a test changes "live" or "clock" and the keeper sees the
 * new value with the next line. Lines from other threads go through the status handler, which
 * needs the main thread's event loop to run before they are filed.
 */
#include "CobaltineKit/Accounts/UsageBookkeeper.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookFile.h"

#include "support/CriticalLog.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

using namespace cobaltine;
using testsupport::fakeClaudeToken;
using testsupport::pumpUntil;

namespace {

const QDateTime kKeeperNow = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);

// The default reset is the same two hours ahead for each call, so repeated lines describe one
// window and the higher percent stays.
StatusLineMessage line(const QUuid& console, int fiveHour, std::optional<QDateTime> resetsAt = kKeeperNow.addSecs(7200)) {
    return {console, UsageSnapshot(UsageWindow(fiveHour, std::move(resetsAt)), std::nullopt, {})};
}

// The order of the members matters: the store uses the folder, the accounts model uses the store,
// and the keeper is given the model and callbacks that read "live" and "clock". Members are
// destroyed in reverse, so the keeper goes before what it uses.
class BookkeeperTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        dir.filePath("data"), std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};
    QHash<QUuid, ConsoleRecord> live;  // the consoles running here
    QDateTime clock = kKeeperNow;
    UsageBookkeeper keeper{&accounts,
                           [this](const QUuid& id) {
                               const auto it = live.constFind(id);
                               // Points into the hash itself, so a later insert, which may move
                               // the entries, can leave it dangling.
                               return it == live.constEnd() ? nullptr : &*it;
                           },
                           [this] { return clock; }};
    int notified = 0;

    void SetUp() override {
        QObject::connect(&keeper, &UsageBookkeeper::usageChanged, [this] { ++notified; });
    }

    // Only registers a record as running; no process starts. Without an account the console
    // belongs to Main.
    QUuid console(AgentKind agent, std::optional<QUuid> account = std::nullopt) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = agent;
        record.claudeAccountId = account;
        live.insert(record.id, record);
        return record.id;
    }
    QUuid addAccount(const QString& name, char fill) {
        const QUuid id = store->add(name, fakeClaudeToken(fill)).value().id;
        // The account was added directly to the store, so the model has to read it again before
        // the keeper can list it.
        accounts.reload();
        return id;
    }
    QString usagePath() const { return dir.filePath("data/") + UsageBookFile::fileName; }
    // Gives -1 when either the account or its five-hour window is missing, so an absent value
    // fails as a plain number.
    int fiveHour(const std::optional<QUuid>& account) const {
        const AccountUsage* usage = keeper.usage().find(account);
        return usage && usage->fiveHour ? usage->fiveHour->percent : -1;
    }
};

}  // namespace

TEST_F(BookkeeperTest, LinesOfConsolesThatDontRunClaudeHereChangeNothing) {
    // With a folder loaded, a wrongly filed line would also write usage.json. Without it, the file
    // check below would pass whatever the keeper did.
    keeper.loadUsage(dir.filePath("data"));
    // Leaves out any signal sent by loading, so only the lines are counted.
    notified = 0;
    const struct Case {
        const char* name;
        QUuid console;
    } cases[] = {
        {"no live console", QUuid::createUuid()},
        {"a Codex console", console(AgentKind::codex)},
        {"a shell console", console(AgentKind::zsh)},
    };
    for (const Case& c : cases) {
        keeper.recordUsage(line(c.console, 42), kKeeperNow);
        EXPECT_EQ(keeper.usage(), UsageBook()) << c.name;
        EXPECT_EQ(notified, 0) << c.name;
        EXPECT_FALSE(QFile::exists(usagePath())) << c.name;
    }
}

TEST_F(BookkeeperTest, FilesEachLineUnderTheConsolesAccountAtTheMomentItIsHandled) {
    const QUuid work = addAccount("Work", 'w');
    const QUuid first = console(AgentKind::claude), second = console(AgentKind::claude);
    keeper.recordUsage(line(first, 30, kKeeperNow.addSecs(7200)), kKeeperNow);
    // The resets are 3 s apart and count as one window, so 45 beats 30.
    keeper.recordUsage(line(second, 45, kKeeperNow.addSecs(7203)), kKeeperNow.addSecs(1));
    EXPECT_EQ(fiveHour(std::nullopt), 45) << "two consoles on one account: the higher percent";

    live[first].claudeAccountId = work;  // switched to Work
    keeper.recordUsage(line(first, 12), kKeeperNow.addSecs(2));
    EXPECT_EQ(fiveHour(work), 12);
    EXPECT_EQ(fiveHour(std::nullopt), 45) << "Main keeps its values";
    EXPECT_EQ(keeper.usage().order, (std::vector<UsageBook::AccountKey>{std::nullopt, work}));
    // One notice for each line, although no folder was loaded and nothing could be saved.
    EXPECT_EQ(notified, 3);
}

// Filing always signals, but the file is written only for a real change. An empty snapshot counts
// as one the first time, because it adds the account; 40 after 42 doesn't, because the window
// keeps 42.
TEST_F(BookkeeperTest, SavesOnlyWhenTheBookChangedAndNotifiesEveryLine) {
    keeper.loadUsage(dir.filePath("data"));
    const QUuid claude = console(AgentKind::claude);
    const struct Step {
        const char* name;
        StatusLineMessage message;
        bool writes;
    } steps[] = {
        {"a new account without windows", {claude, UsageSnapshot()}, true},
        {"first windows", line(claude, 42), true},
        {"the same line again", line(claude, 42), false},
        {"a lower percent of the same window", line(claude, 40), false},
        {"a higher percent", line(claude, 43), true},
    };
    int expectedNotices = 0;
    for (const Step& s : steps) {
        // With the old file gone, its presence afterwards shows whether this very line was saved.
        QFile::remove(usagePath());
        keeper.recordUsage(s.message, kKeeperNow);
        EXPECT_EQ(QFile::exists(usagePath()), s.writes) << s.name;
        EXPECT_EQ(notified, ++expectedNotices) << s.name;
    }
    // Relies on the last step being one that writes; otherwise there would be no file to compare.
    EXPECT_EQ(UsageBookFile::load(dir.filePath("data"), kKeeperNow), keeper.usage());
}

// Replacing the whole book signals only on a difference, unlike filing a line.
TEST_F(BookkeeperTest, WholeBooksNotifyOnlyWhenTheyDiffer) {
    UsageBook book;
    // Only the snapshot is used, so a null console id will do.
    book.record(line(QUuid(), 5).snapshot, std::nullopt, kKeeperNow);
    keeper.setUsage(book);
    keeper.setUsage(book);
    EXPECT_EQ(notified, 1);
    keeper.setUsage(UsageBook());
    EXPECT_EQ(notified, 2);
}

TEST_F(BookkeeperTest, LoadingReadsTheFileOnlyIntoAnEmptyBook) {
    UsageBook stored;
    stored.record(line(QUuid(), 77).snapshot, std::nullopt, kKeeperNow);
    // save returns an error on failure, so a false result means the file was written.
    ASSERT_FALSE(UsageBookFile::save(stored, dir.filePath("data")));

    EXPECT_FALSE(keeper.usageRoot());
    keeper.recordUsage(line(console(AgentKind::claude), 20), kKeeperNow);
    EXPECT_EQ(UsageBookFile::load(dir.filePath("data"), kKeeperNow), stored) << "nothing is saved before loading";
    keeper.loadUsage(dir.filePath("data"));
    // The folder is adopted for saving even though the file's 77 % was passed over.
    EXPECT_EQ(keeper.usageRoot(), dir.filePath("data"));
    EXPECT_EQ(fiveHour(std::nullopt), 20) << "lines filed before loading win over the file";

    UsageBookkeeper fresh(&accounts, [](const QUuid&) { return nullptr; });
    fresh.loadUsage(dir.filePath("data"));
    // Also shows that the first keeper's load left the 77 % on disk as it was.
    EXPECT_EQ(fresh.usage(), stored);
}

// Accounts keep the order in which they were added, B before A, and an unknown id is named "Main".
TEST_F(BookkeeperTest, UsageAccountIdsAreMainThenTheAccountsInOrder) {
    EXPECT_EQ(keeper.usageAccountIds(), (std::vector<std::optional<QUuid>>{std::nullopt}));
    int accountNotices = 0;
    QObject::connect(&keeper, &UsageBookkeeper::accountsChanged, [&] { ++accountNotices; });
    const QUuid b = addAccount("B", 'b');
    const QUuid a = addAccount("A", 'a');
    EXPECT_EQ(keeper.usageAccountIds(), (std::vector<std::optional<QUuid>>{std::nullopt, b, a}));
    EXPECT_EQ(accountNotices, 2);
    const struct Case {
        const char* name;
        std::optional<QUuid> account;
        const char* shown;
    } cases[] = {
        {"Main", std::nullopt, "Main"}, {"an account", a, "A"}, {"a removed account", QUuid::createUuid(), "Main"}};
    for (const Case& c : cases) EXPECT_EQ(keeper.accountName(c.account), c.shown) << c.name;
}

TEST_F(BookkeeperTest, AFolderThatCantBeWrittenLogsEachChangingLineAndTheBookStillUpdates) {
    // A plain file where the parent folder should be makes creating the folder fail even for root,
    // which permissions wouldn't.
    testsupport::writeBytes(dir.filePath("plain"), "not a folder");
    keeper.loadUsage(dir.filePath("plain/data"));
    const QUuid claude = console(AgentKind::claude);
    testsupport::CriticalLog log("mirvel.usage");
    // The first 10 and the 20 change the book and each try to save; the repeated 10 doesn't, hence
    // two log entries.
    for (int percent : {10, 10, 20}) keeper.recordUsage(line(claude, percent), kKeeperNow);
    EXPECT_EQ(fiveHour(std::nullopt), 20);
    ASSERT_EQ(log.entries().size(), 2) << log.entries().join('\n').toStdString();
    EXPECT_TRUE(log.entries()[0].startsWith("Couldn't save usage.json: ")) << log.entries()[0].toStdString();
}

TEST_F(BookkeeperTest, TheStatusHandlerFilesOnTheMainThreadAndDropsLinesOfAGoneBookkeeper) {
    const QUuid claude = console(AgentKind::claude);
    QThread* filedOn = nullptr;
    auto owner = std::make_unique<UsageBookkeeper>(
        &accounts,
        [&](const QUuid& id) {
            // The lookup runs while a line is being filed, so the thread seen here is the filing
            // thread.
            filedOn = QThread::currentThread();
            return live.contains(id) ? &live[id] : nullptr;
        },
        [this] { return clock; });
    const std::function<void(const StatusLineMessage&)> handler = owner->statusHandler();
    clock = kKeeperNow.addSecs(90);  // the time is read when the line is handled
    // Joining before any events are pumped requires the handler to post and return: if it waited
    // for the main thread, join would never end.
    std::thread([&] { handler(line(claude, 33)); }).join();
    ASSERT_TRUE(pumpUntil([&] { return owner->usage().find(std::nullopt); }));
    EXPECT_EQ(filedOn, QThread::currentThread());
    EXPECT_EQ(owner->usage().find(std::nullopt)->updatedAt, kKeeperNow.addSecs(90));

    std::thread([&] { handler(line(claude, 50)); }).join();
    // The second line is already queued but not yet handled, so its task meets a keeper that is
    // gone.
    owner.reset();
    filedOn = nullptr;
    // Posted after the line's task, so it runs after it.
    bool drained = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
    // Without waiting for this marker, a null filedOn could just mean that the line's task hadn't
    // run yet.
    ASSERT_TRUE(pumpUntil([&] { return drained; }));
    EXPECT_EQ(filedOn, nullptr);
}
