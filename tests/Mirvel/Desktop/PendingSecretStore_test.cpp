/*
 * Builds a PendingSecretStore on a future that isn't finished and checks that a caller blocks
 * until a store is chosen, after which reads, writes and deletes reach that store. The test holds
 * the QPromise, so it decides when the choice is made.
 */
#include "Mirvel/Desktop/PendingSecretStore.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <chrono>
#include <future>

using namespace std::chrono_literals;
using namespace cobaltine;
using mirvel::PendingSecretStore;

TEST(PendingSecretStore, CallsWaitForTheChoiceThenGoToTheChosenStore) {
    QPromise<std::shared_ptr<SecretStore>> choice;
    choice.start();
    PendingSecretStore pending(choice.future());
    const QString key = QStringLiteral("claude-account.one");

    // The read blocks, so it runs on a thread of its own. This thread has to stay free to make the
    // choice the read waits for.
    std::future<SecretRead> read = std::async(std::launch::async, [&] { return pending.read(key); });
    EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout) << "answered before the store was chosen";

    auto chosen = std::make_shared<MemorySecretStore>(QHash<QString, QByteArray>{{key, "secret"}});
    choice.addResult(chosen);
    choice.finish();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE((read.get() == SecretRead{QByteArray("secret"), std::nullopt}));

    EXPECT_EQ(pending.write("other", QStringLiteral("claude-account.two")), std::nullopt);
    EXPECT_TRUE((chosen->read(QStringLiteral("claude-account.two")) == SecretRead{QByteArray("other"), std::nullopt}));
    EXPECT_EQ(pending.deleteKey(key), std::nullopt);
    EXPECT_TRUE((chosen->read(key) == SecretRead{}));
    EXPECT_EQ(pending.keepsValuesAfterQuit(), chosen->keepsValuesAfterQuit());
}
