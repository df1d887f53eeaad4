// The keyring store against a real Secret Service. Each test runs again in a child process with a session
// bus of its own (dbus-run-session) and a gnome-keyring-daemon that keeps its keyrings in a temporary
// folder, so the user's own keyring is never touched and every test starts from a known keyring.

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/CredentialProblemText.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "Mirvel/Desktop/KeychainSecretStore.h"
#include "Mirvel/Desktop/SecretServiceCheck.h"

#include "support/AccountPrinting.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/KeyringHarness.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace cobaltine;
using mirvel::KeychainSecretStore;
using mirvel::SecretServiceCheck;
using testsupport::fakeClaudeToken;
using testsupport::KeyringDaemon;
using Bus = testsupport::KeyringHarness::Bus;

namespace {

// An item is found by service and key together, so the tests share this service name and vary the
// key.
const QString service = QStringLiteral("com.ferrolumine.Mirvel.test");

// A clock that stands still, handed to the stores so that the times they work with don't depend on
// when the test runs.
QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); }

}  // namespace

TEST(Keyring, TokenOutlivesItsStoreAndMissingItemsAreNoErrors) {
    // The parent process leaves the test on this line, and the body below runs where inChild() is
    // true. Returning the call is allowed because it gives void, as a test body does.
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::own);
    QTemporaryDir home, data;
    // Before the daemon runs, the bus can still start it on demand.
    EXPECT_TRUE(SecretServiceCheck::keyringAnswers(QDBusConnection::sessionBus()));
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    // Nothing may use the keyring before the daemon serves, or the result would depend on how fast
    // it starts. When it doesn't come up, skipOrFail() ends the test here.
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();
    // chooseStore returns the base type, so the cast tells which store was picked. A fallback
    // store would give null here, and the checks below would then say nothing about the choice.
    ASSERT_NE(std::dynamic_pointer_cast<KeychainSecretStore>(SecretServiceCheck::chooseStore(service)), nullptr);

    const QString token = fakeClaudeToken('w');
    QUuid id;
    {
        // This store goes at the end of the scope, before `again` opens the same folder. The two
        // share no objects, so the account has to come back from the folder and its token from the
        // keyring.
        ClaudeAccountStore store(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
        auto added = store.add(QStringLiteral("Work"), token);
        ASSERT_TRUE(added.ok()) << added.error().description().toStdString();
        id = added->id;
    }
    ClaudeAccountStore again(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
    // The comparison is made inside EXPECT_TRUE, so a failure prints the message and not the two
    // tokens.
    EXPECT_TRUE(again.credential(id) == ClaudeCredentialLookup::token(token)) << "the token did not come back";

    KeychainSecretStore secrets(service);
    const QString key = ClaudeAccountStore::keychainKey(id);
    const QString other = QStringLiteral("claude-account.never-written");
    // The key is the one add() stored the token under, so this write meets an existing item.
    EXPECT_EQ(secrets.write("second", key), std::nullopt);
    EXPECT_TRUE((secrets.read(key) == SecretRead{QByteArray("second"), std::nullopt}))
        << "a second write replaces the first";
    // An empty SecretRead has neither a value nor an error, which is how a missing item differs
    // from a keyring that could not be read.
    EXPECT_TRUE(KeychainSecretStore(service + QStringLiteral(".other")).read(key) == SecretRead{})
        << "another service names another item";
    EXPECT_EQ(secrets.deleteKey(key), std::nullopt);
    EXPECT_TRUE(secrets.read(key) == SecretRead{}) << "a deleted item reads as nothing";
    EXPECT_TRUE(secrets.read(other) == SecretRead{}) << "an item never written reads as nothing";
    EXPECT_EQ(secrets.deleteKey(other), std::nullopt) << "deleting nothing succeeds";
}

TEST(Keyring, LockedKeyringRefusesTheTokenAndAddsNoAccount) {
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::own);
    QTemporaryDir home, data;
    {
        // The first start creates the login keyring; the second finds it and cannot open it.
        KeyringDaemon creating(home.path(), KeyringDaemon::Start::unlocked);
        if (!creating.waitUntilServing()) return creating.skipOrFail();
    }
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::locked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();

    // A locked keyring is still chosen: the add below has to fail with error 4, where a store in
    // memory would have taken the token.
    ClaudeAccountStore store(data.path(), SecretServiceCheck::chooseStore(service), fixedNow);
    auto added = store.add(QStringLiteral("Work"), fakeClaudeToken('w'));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().description(), QStringLiteral("Keyring error 4: the keyring is locked"));
    EXPECT_TRUE(store.accounts().isEmpty());
    // The refused token leaves no trace. The folder was empty before, so an accounts file could
    // only have come from this add().
    EXPECT_FALSE(QFileInfo::exists(store.filePath()));
}

TEST(Keyring, WithoutASessionBusTokensLastUntilQuit) {
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::none);
    QTemporaryDir data;
    const QUuid work = QUuid::createUuid();
    // The account list is written by hand with an id and a name but no token, as if the account
    // came from an earlier run whose keyring can't be reached now.
    testsupport::writeBytes(data.filePath(ClaudeAccountStore::fileName),
                            QStringLiteral(R"({"accounts":[{"id":"%1","name":"Work","addedAt":"2026-01-01T00:00:00Z",)"
                                           R"("tokenSavedAt":"2026-01-01T00:00:00Z"}]})")
                                .arg(work.toString(QUuid::WithoutBraces))
                                .toUtf8());

    auto store = std::make_shared<ClaudeAccountStore>(data.path(), SecretServiceCheck::chooseStore(service), fixedNow);
    ClaudeAccountsModel model(store);
    EXPECT_TRUE(model.tokensAreTemporary());
    // The account is known but its token isn't held by this run. The lookup has to name the
    // missing keyring as the reason, not report the account as one without a token.
    const ClaudeCredentialLookup lookup = store->credential(work);
    EXPECT_EQ(problemText(lookup),
              QStringLiteral("Couldn't read the token for Work (Keyring error 5: no keyring is running)"));

    const QString token = fakeClaudeToken('p');
    auto added = store->add(QStringLiteral("Personal"), token);
    ASSERT_TRUE(added.ok()) << added.error().description().toStdString();
    EXPECT_TRUE(store->credential(added->id) == ClaudeCredentialLookup::token(token)) << "a token of this run";
}

TEST(Keyring, RemovingWhileTheKeyringIsLockedSaysTheTokenStayed) {
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::own);
    QTemporaryDir home, data;
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();
    ClaudeAccountStore store(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
    auto added = store.add(QStringLiteral("Work"), fakeClaudeToken('w'));
    ASSERT_TRUE(added.ok()) << added.error().description().toStdString();

    // The keyring is locked through the service's own D-Bus method and only after add(), so the
    // token is already stored and then can't be deleted.
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes an array of object paths as its one argument, so the list is put into a single
    // QVariant. The default alias stands for whichever collection is the default one.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

    // An error from remove() doesn't mean that the account is still there. Here the account is
    // gone and the error tells what stayed behind.
    const auto error = store.remove(added->id);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(),
              QStringLiteral(
                  "Work was removed, but its token is still in the keyring (Keyring error 4: the keyring is locked)."));
    EXPECT_TRUE(store.accounts().isEmpty());
}

TEST(Keyring, TheChoiceMadeAsideIsTheKeyringWhenOneServes) {
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::own);
    QTemporaryDir home;
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();
    const std::shared_ptr<SecretStore> aside = SecretServiceCheck::chooseStoreAside(service);
    EXPECT_TRUE(aside->keepsValuesAfterQuit());
    const QString key = QStringLiteral("claude-account.aside");
    EXPECT_EQ(aside->write("aside", key), std::nullopt);
    // The value is read back through a second store object, which shares no memory with `aside`,
    // so it must have passed through the keyring. The delete below is checked in the same way.
    EXPECT_TRUE((KeychainSecretStore(service).read(key) == SecretRead{QByteArray("aside"), std::nullopt}))
        << "written to the keyring";
    EXPECT_EQ(aside->deleteKey(key), std::nullopt);
    EXPECT_TRUE((KeychainSecretStore(service).read(key) == SecretRead{}));
}

TEST(Keyring, WithoutASessionBusTheChoiceMadeAsideKeepsTokensUntilQuit) {
    if (!testsupport::KeyringHarness::inChild()) return testsupport::KeyringHarness::runInChild(Bus::none);
    const std::shared_ptr<SecretStore> aside = SecretServiceCheck::chooseStoreAside(service);
    EXPECT_FALSE(aside->keepsValuesAfterQuit());
    const QString key = QStringLiteral("claude-account.aside");
    // This read has to come before the write. With nothing held for the key the store answers with
    // an error, and once the value is written the same key reads without one.
    EXPECT_TRUE(aside->read(key).error.has_value()) << "nothing held: no keyring is running";
    EXPECT_EQ(aside->write("aside", key), std::nullopt);
    EXPECT_TRUE((aside->read(key) == SecretRead{QByteArray("aside"), std::nullopt}));
}
