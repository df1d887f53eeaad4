#include "CobaltineKit/Accounts/MemorySecretStore.h"

#include "CobaltineKit/Accounts/CredentialProblemText.h"

#include "support/AccountPrinting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cobaltine;

TEST(MemorySecretStore, KeepsOneValuePerKeyAndAbsentKeysAreNoErrors) {
    MemorySecretStore store({{"seeded", "first"}});
    EXPECT_EQ(store.read("never"), SecretRead{});
    EXPECT_EQ(store.deleteKey("never"), std::nullopt);
    EXPECT_EQ(store.read("seeded").value, QByteArray("first"));
    EXPECT_EQ(store.write("one", "key"), std::nullopt);
    EXPECT_EQ(store.write("two", "key"), std::nullopt);
    EXPECT_EQ(store.read("key").value, QByteArray("two"));
    EXPECT_EQ(store.storedKeys(), (QSet<QString>{"seeded", "key"}));
    EXPECT_EQ(store.deleteKey("key"), std::nullopt);
    EXPECT_EQ(store.storedKeys(), QSet<QString>{"seeded"});
    EXPECT_FALSE(store.keepsValuesAfterQuit());
}

TEST(MemorySecretStore, WithoutAKeyringAKeyItDoesNotHoldCannotBeRead) {
    auto store = MemorySecretStore::withoutKeyring();
    const SecretRead unheld = store->read("claude-account.x");
    EXPECT_EQ(unheld.value, std::nullopt);
    EXPECT_EQ(unheld.error, KeychainError(5));
    ASSERT_EQ(store->write("kept", "claude-account.x"), std::nullopt);
    EXPECT_EQ(store->read("claude-account.x"), (SecretRead{QByteArray("kept"), std::nullopt}));
    EXPECT_EQ(store->deleteKey("claude-account.y"), std::nullopt);
}

TEST(MemorySecretStore, ThreadsShareItSafely) {
    MemorySecretStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 500; ++i) {
                const QString key = QStringLiteral("k%1-%2").arg(t).arg(i % 10);
                store.write(QByteArray::number(i), key);
                store.read(key);
                if (i % 3 == 0) store.deleteKey(key);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(store.storedKeys().size(), 40);
}

TEST(KeychainError, NamesTheCausesUsersMeet) {
    const struct Case {
        const char* name;
        int code;
        QString text;
    } cases[] = {
        {"no keyring", 5, "Keyring error 5: no keyring is running"},
        {"access denied by the user", 3, "Keyring error 3: the keyring is locked"},
        {"access denied, a locked collection", 4, "Keyring error 4: the keyring is locked"},
        {"another failure", 7, "Keyring error 7"},
        {"a code the library may add", 42, "Keyring error 42"},
        {"a negative code", -25293, "Keyring error -25293"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeychainError(c.code).description(), c.text) << c.name;
}

TEST(CredentialProblemText, WordsEveryLookupWithoutAToken) {
    const struct Case {
        const char* name;
        ClaudeCredentialLookup lookup;
        std::optional<QString> text;
    } cases[] = {
        {"a token", ClaudeCredentialLookup::token("sk-ant-oat01-x"), std::nullopt},
        {"missing", ClaudeCredentialLookup::missing("Work"),
         "Work has no token on this computer — Settings ▸ Agents ▸ Renew token"},
        {"unreadable", ClaudeCredentialLookup::unreadable("Work", "Keyring error 5: no keyring is running"),
         "Couldn't read the token for Work (Keyring error 5: no keyring is running)"},
        {"removed", ClaudeCredentialLookup::removed(), "That Claude account was removed."},
    };
    for (const Case& c : cases) EXPECT_EQ(problemText(c.lookup), c.text) << c.name;
}
