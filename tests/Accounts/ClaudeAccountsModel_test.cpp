#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"

#include "support/AccountPrinting.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace cobaltine;
using testsupport::fakeClaudeToken;

namespace {

using Choices = QList<ClaudeAccountChoice>;

class ModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        dir.path(), std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });

    ClaudeAccount add(const QString& name, char fill) { return store->add(name, fakeClaudeToken(fill)).value(); }
};

// How often each change signal and onChange fired.
struct Counts {
    int accounts = 0, defaultAccount = 0, unreadable = 0, onChange = 0;
    bool operator==(const Counts&) const = default;
};

}  // namespace

TEST_F(ModelTest, ChoicesPutMainFirstAndLeaveOutTheCurrentAccount) {
    ClaudeAccountsModel empty(store);
    EXPECT_EQ(empty.choices(), (Choices{{std::nullopt, "Main"}}));
    for (const std::optional<QUuid>& current : {std::optional<QUuid>(), std::optional<QUuid>(QUuid::createUuid())})
        EXPECT_TRUE(empty.otherChoices(current).isEmpty());

    const ClaudeAccount a = add("A", 'a');
    const ClaudeAccount b = add("B", 'b');
    ClaudeAccountsModel model(store);
    const ClaudeAccountChoice main{std::nullopt, "Main"}, onA{a.id, "A"}, onB{b.id, "B"};
    EXPECT_EQ(model.choices(), (Choices{main, onA, onB}));
    const struct Case {
        const char* name;
        std::optional<QUuid> current;
        Choices others;
    } cases[] = {
        {"a console on A", a.id, {main, onB}},
        {"a console on Main", std::nullopt, {onA, onB}},
        {"a console on an account that is gone", QUuid::createUuid(), {main, onA, onB}},
    };
    for (const Case& c : cases) EXPECT_EQ(model.otherChoices(c.current), c.others) << c.name;

    EXPECT_EQ(main.id(), "main");
    EXPECT_EQ(onA.id(), a.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(ModelTest, ReloadSignalsOnlyRealChangesAndAlwaysCallsOnChange) {
    const ClaudeAccount work = add("Work", 'w');
    ClaudeAccountsModel model(store);
    EXPECT_EQ(model.accounts(), QList<ClaudeAccount>{work});
    EXPECT_TRUE(model.tokensAreTemporary()) << "a memory store keeps tokens until quit";

    Counts counts;
    QObject::connect(&model, &ClaudeAccountsModel::accountsChanged, [&] { ++counts.accounts; });
    QObject::connect(&model, &ClaudeAccountsModel::defaultAccountIdChanged, [&] { ++counts.defaultAccount; });
    QObject::connect(&model, &ClaudeAccountsModel::listUnreadableChanged, [&] { ++counts.unreadable; });
    model.onChange = [&] { ++counts.onChange; };

    const struct Case {
        const char* name;
        std::function<void()> change;
        Counts after;
    } cases[] = {
        {"nothing changed", [] {}, {0, 0, 0, 1}},
        {"a default was set", [&] { ASSERT_EQ(store->setDefaultAccount(work.id), std::nullopt); }, {0, 1, 0, 2}},
        {"the same default again", [&] { ASSERT_EQ(store->setDefaultAccount(work.id), std::nullopt); }, {0, 1, 0, 3}},
        {"a rename", [&] { ASSERT_EQ(store->rename(work.id, "Job"), std::nullopt); }, {1, 1, 0, 4}},
        {"the account removed with the default",
         [&] { ASSERT_EQ(store->remove(work.id), std::nullopt); },
         {2, 2, 0, 5}},
    };
    for (const Case& c : cases) {
        c.change();
        model.reload();
        EXPECT_EQ(counts, c.after) << c.name;
        EXPECT_EQ(model.accounts(), store->accounts()) << c.name;
        EXPECT_EQ(model.defaultAccountId(), store->defaultAccountId()) << c.name;
    }
}

TEST_F(ModelTest, AnUnreadableFileShowsAsAnEmptyUnreadableList) {
    testsupport::writeBytes(dir.filePath("claude-accounts.json"), "{ not json");
    auto damaged = std::make_shared<ClaudeAccountStore>(dir.path(), std::make_shared<MemorySecretStore>(),
                                                        [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel model(damaged);
    EXPECT_TRUE(model.listUnreadable());
    EXPECT_TRUE(model.accounts().isEmpty());
    int unreadableChanges = 0;
    QObject::connect(&model, &ClaudeAccountsModel::listUnreadableChanged, [&] { ++unreadableChanges; });
    ASSERT_TRUE(damaged->add("Home", fakeClaudeToken('h')).ok());
    model.reload();
    EXPECT_FALSE(model.listUnreadable());
    EXPECT_EQ(unreadableChanges, 1);
}
