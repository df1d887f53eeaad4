#include "CobaltineKit/Accounts/ClaudeAccountStore.h"

#include "CobaltineKit/Accounts/ClaudeToken.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"

#include "support/AccountPrinting.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/RefusingSecrets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

using namespace cobaltine;
using testsupport::fakeClaudeToken;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

using testsupport::RefusingSecrets;

QDateTime at(int day) { return QDateTime(QDate(2026, 3, day), QTime(9, 30, 15), Qt::UTC); }

const QString storedWorkToken = fakeClaudeToken('w');
const QString storedHomeToken = fakeClaudeToken('h');
const QString unreadableReason = QStringLiteral("claude-accounts.json can't be read");

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RefusingSecrets> secrets = std::make_shared<RefusingSecrets>();
    QDateTime now = at(4);

    QString folder() const { return dir.filePath("data"); }
    QString file() const { return folder() + "/claude-accounts.json"; }
    std::unique_ptr<ClaudeAccountStore> open(const QString& where = {}) {
        return std::make_unique<ClaudeAccountStore>(where.isEmpty() ? folder() : where, secrets,
                                                    [this] { return now; });
    }
    ClaudeAccount addWork(ClaudeAccountStore& store) {
        auto added = store.add("Work", storedWorkToken);
        EXPECT_TRUE(added.ok()) << added.error().description().toStdString();
        return added.ok() ? *added : ClaudeAccount{};
    }
    // Files set aside next to the accounts file.
    QStringList setAside() const {
        return QDir(folder()).entryList({"claude-accounts.json.bak-*"},
                                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST_F(StoreTest, WithoutAFileThereAreNoAccountsAndTheFirstChangeMakesFolderAndFile) {
    auto store = open();
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_EQ(store->defaultAccountId(), std::nullopt);
    EXPECT_FALSE(store->isCorrupt());
    EXPECT_FALSE(QFileInfo::exists(folder()));

    const ClaudeAccount work = addWork(*store);
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.addedAt, now);
    EXPECT_EQ(work.tokenSavedAt, now);
    EXPECT_TRUE(QFileInfo(file()).isFile());
    EXPECT_EQ(open()->accounts(), QList<ClaudeAccount>{work});
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(StoreTest, AnUnreadableFileShowsNoAccountsAndIsSetAsideByTheNextAdd) {
    const QUuid known = QUuid::createUuid();
    const QByteArray withoutTokenSavedAt =
        QStringLiteral(R"({"accounts":[{"id":"%1","name":"Work","addedAt":"2026-01-01T00:00:00Z"}]})")
            .arg(known.toString(QUuid::WithoutBraces))
            .toUtf8();
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"an account without tokenSavedAt", withoutTokenSavedAt},
        {"not JSON", "{\"accounts\": ["},
        {"accounts that are no list", R"({"accounts":{}})"},
        {"no accounts key", R"({"defaultAccountId":null})"},
        {"a default that is no identity", R"({"accounts":[],"defaultAccountId":"Work"})"},
        {"a date with a fraction",
         R"({"accounts":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"W","addedAt":"2026-01-01T00:00:00.5Z","tokenSavedAt":"2026-01-01T00:00:00Z"}]})"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        writeBytes(file(), c.bytes);
        auto store = open();
        EXPECT_TRUE(store->isCorrupt()) << c.name;
        EXPECT_TRUE(store->accounts().isEmpty()) << c.name;
        for (const QUuid& id : {known, QUuid::createUuid()})
            EXPECT_EQ(store->credential(id),
                      ClaudeCredentialLookup::unreadable("That Claude account", unreadableReason))
                << c.name;

        const ClaudeAccount home = store->add("Home", storedHomeToken).value();
        EXPECT_FALSE(store->isCorrupt()) << c.name;
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_TRUE(QRegularExpression(R"(^claude-accounts\.json\.bak-\d{8}-\d{6}$)").match(aside.first()).hasMatch())
            << c.name << " " << aside.first().toStdString();
        EXPECT_EQ(readBytes(folder() + "/" + aside.first()), c.bytes) << c.name;
        EXPECT_EQ(open()->accounts(), QList<ClaudeAccount>{home}) << c.name;
    }
}

TEST_F(StoreTest, NamesAreTrimmedUniqueWithoutRegardToCaseAndNeverMain) {
    auto store = open();
    addWork(*store);
    const QString bad = QStringLiteral("sk-ant-oat01-short");
    const struct Case {
        const char* name;
        QString proposed;
        QString token;
        std::optional<QString> stored;  // the name kept, or none when refused
        QString error;
    } cases[] = {
        {"spaces around", " Home ", storedHomeToken, "Home", {}},
        {"line breaks and tabs around", "\n\tTeam\r\n", fakeClaudeToken('t'), "Team", {}},
        {"another account's name in other case", "work", storedHomeToken, {}, "There is already an account named Work."},
        {"Main in capitals", "MAIN", storedHomeToken, {}, "There is already an account named Main."},
        {"main", " main ", storedHomeToken, {}, "There is already an account named Main."},
        {"blank", "   ", storedHomeToken, {}, "Give the account a name."},
        {"empty", "", storedHomeToken, {}, "Give the account a name."},
        {"a taken name with a bad token reports the name", "WORK", bad, {}, "There is already an account named Work."},
        {"a free name with a bad token", "Spare", bad, {}, "That isn't a Claude token (it starts with sk-ant-oat01-)."},
    };
    for (const Case& c : cases) {
        const QSet<QString> keysBefore = secrets->inner.storedKeys();
        const QByteArray fileBefore = readBytes(file());
        auto added = store->add(c.proposed, c.token);
        if (c.stored) {
            ASSERT_TRUE(added.ok()) << c.name << ": " << added.error().description().toStdString();
            EXPECT_EQ(added->name, *c.stored) << c.name;
        } else {
            ASSERT_FALSE(added.ok()) << c.name;
            EXPECT_EQ(added.error().description(), c.error) << c.name;
            EXPECT_EQ(secrets->inner.storedKeys(), keysBefore) << c.name;
            EXPECT_EQ(readBytes(file()), fileBefore) << c.name;
        }
    }
}

TEST_F(StoreTest, RenamingChecksTheNameAgainstTheOtherAccounts) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    const ClaudeAccount home = store->add("Home", storedHomeToken).value();
    const struct Case {
        const char* name;
        QUuid id;
        QString proposed;
        QString error;  // empty: renamed
    } cases[] = {
        {"its own name in other case", work.id, "WORK", {}},
        {"another account's name", work.id, "home", "There is already an account named Home."},
        {"Main", home.id, "Main", "There is already an account named Main."},
        {"blank", home.id, " ", "Give the account a name."},
        {"an account that is gone", QUuid::createUuid(), "Spare", "That account no longer exists."},
        {"a new name, trimmed", home.id, " House ", {}},
    };
    for (const Case& c : cases) {
        const auto error = store->rename(c.id, c.proposed);
        EXPECT_EQ(error ? error->description() : QString(), c.error) << c.name;
    }
    EXPECT_EQ(store->accountName(work.id), "WORK");
    EXPECT_EQ(store->accountName(home.id), "House");
    EXPECT_EQ(open()->accounts(), store->accounts());
}

TEST_F(StoreTest, OnlyTokensOfTheClaudeFormArePlausible) {
    const QString prefix = ClaudeToken::prefix;
    const struct Case {
        const char* name;
        QString text;
        bool plausible;
    } cases[] = {
        {"33 characters", prefix + QString(20, 'a'), true},
        {"32 characters", prefix + QString(19, 'a'), false},
        {"the full length", fakeClaudeToken('Z'), true},
        {"dashes and underscores", prefix + "abc-_DEF-_0123456789_", true},
        {"a trailing newline", fakeClaudeToken('a') + "\n", false},
        {"a leading space", " " + fakeClaudeToken('a'), false},
        {"a space inside", prefix + QString(10, 'a') + " " + QString(10, 'a'), false},
        {"a plus", prefix + QString(20, 'a') + "+", false},
        {"a slash", prefix + QString(20, 'a') + "/", false},
        {"the prefix in capitals", prefix.toUpper() + QString(20, 'a'), false},
        {"another prefix", "sk-ant-api03-" + QString(20, 'a'), false},
        {"a letter outside ASCII", prefix + QString(19, 'a') + QChar(0xE9), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ClaudeToken::isPlausible(c.text), c.plausible) << c.name;

    auto store = open();
    const ClaudeAccount work = addWork(*store);
    EXPECT_EQ(store->renewToken(work.id, storedWorkToken + "\n")->kind(), ClaudeAccountError::Kind::implausibleToken);
    EXPECT_EQ(store->renewToken(QUuid::createUuid(), storedHomeToken)->kind(), ClaudeAccountError::Kind::unknownAccount);
}

TEST_F(StoreTest, TheFileHoldsUpperCaseIdentitiesAndNoTokenAndTheKeyUsesLowerCase) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    ASSERT_EQ(store->setDefaultAccount(work.id), std::nullopt);
    const QByteArray bytes = readBytes(file());
    const QString upper = work.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(bytes.contains(upper.toUtf8()));
    EXPECT_FALSE(bytes.contains(storedWorkToken.toUtf8())) << "the file holds a token";
    EXPECT_FALSE(bytes.contains("sk-ant")) << "the file holds a token";
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.keys(), (QStringList{"accounts", "defaultAccountId"}));
    EXPECT_EQ(object.value("defaultAccountId").toString(), upper);

    const QString key = "claude-account." + work.id.toString(QUuid::WithoutBraces).toLower();
    EXPECT_EQ(ClaudeAccountStore::keychainKey(work.id), key);
    EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{key});
    EXPECT_TRUE(secrets->inner.read(key).value == storedWorkToken.toUtf8()) << "the stored bytes are not the token";
}

TEST_F(StoreTest, ATokenReadOnceIsKeptForTheRun) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    // Deleted outside the application: this run still has it, the next one does not.
    ASSERT_EQ(secrets->inner.deleteKey(ClaudeAccountStore::keychainKey(work.id)), std::nullopt);
    EXPECT_TRUE(store->credential(work.id) == ClaudeCredentialLookup::token(storedWorkToken)) << "the cached token is gone";
    EXPECT_EQ(open()->credential(work.id), ClaudeCredentialLookup::missing("Work"));

    // A later run reads the keyring once, then no more.
    ASSERT_EQ(secrets->inner.write(storedWorkToken.toUtf8(), ClaudeAccountStore::keychainKey(work.id)), std::nullopt);
    auto later = open();
    EXPECT_TRUE(later->credential(work.id) == ClaudeCredentialLookup::token(storedWorkToken)) << "the keyring's token";
    secrets->readError = KeychainError(KeychainError::accessDenied);
    EXPECT_TRUE(later->credential(work.id) == ClaudeCredentialLookup::token(storedWorkToken)) << "the keyring was read again";
}

TEST_F(StoreTest, LookupsAnswerForEveryKindOfStoredValue) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    const QString key = ClaudeAccountStore::keychainKey(work.id);
    const struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        std::optional<KeychainError> readError;
        ClaudeCredentialLookup expected;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, ClaudeCredentialLookup::missing("Work")},
        {"empty bytes", QByteArray(), std::nullopt, ClaudeCredentialLookup::missing("Work")},
        {"bytes that are not UTF-8", QByteArray("\xff\xfe\x80", 3), std::nullopt,
         ClaudeCredentialLookup::missing("Work")},
        {"a locked keyring", std::nullopt, KeychainError(4),
         ClaudeCredentialLookup::unreadable("Work", "Keyring error 4: the keyring is locked")},
        {"no keyring", std::nullopt, KeychainError(5),
         ClaudeCredentialLookup::unreadable("Work", "Keyring error 5: no keyring is running")},
        {"another keyring failure", std::nullopt, KeychainError(7),
         ClaudeCredentialLookup::unreadable("Work", "Keyring error 7")},
        {"a token of another form is still passed on", QByteArray("legacy-token"), std::nullopt,
         ClaudeCredentialLookup::token("legacy-token")},
    };
    for (const Case& c : cases) {
        secrets->readError = c.readError;
        secrets->inner.deleteKey(key);
        if (c.stored) secrets->inner.write(*c.stored, key);
        EXPECT_EQ(open()->credential(work.id), c.expected) << c.name;
    }
    EXPECT_EQ(open()->credential(QUuid::createUuid()), ClaudeCredentialLookup::removed());
}

TEST_F(StoreTest, AFailedKeyringWriteChangesNothing) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    const QByteArray fileBefore = readBytes(file());
    secrets->writeError = KeychainError(4);
    auto added = store->add("Home", storedHomeToken);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().description(), "Keyring error 4: the keyring is locked");
    const auto renewed = store->renewToken(work.id, storedHomeToken);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(renewed->keychainError(), KeychainError(4));
    EXPECT_EQ(store->accounts(), QList<ClaudeAccount>{work});
    EXPECT_EQ(readBytes(file()), fileBefore);
    EXPECT_TRUE(store->credential(work.id) == ClaudeCredentialLookup::token(storedWorkToken)) << "the old token changed";
}

// Each operation against a file that can't be written: root as well as anyone else is refused when a
// folder stands where the file is replaced, and the data folder can't be made below a plain file.
TEST_F(StoreTest, AFailedFileWriteLeavesTheAccountsAsTheyWere) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    const QString workKey = ClaudeAccountStore::keychainKey(work.id);
    ASSERT_TRUE(QFile::remove(file()));
    writeBytes(file() + "/blocker", "x");

    auto added = store->add("Home", storedHomeToken);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind(), ClaudeAccountError::Kind::storage);
    EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{workKey}) << "the new token stayed behind";

    const struct Case {
        const char* name;
        std::function<std::optional<ClaudeAccountError>()> change;
    } cases[] = {
        {"rename", [&] { return store->rename(work.id, "Job"); }},
        {"set the default", [&] { return store->setDefaultAccount(work.id); }},
        {"remove", [&] { return store->remove(work.id); }},
    };
    for (const Case& c : cases) {
        const auto error = c.change();
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->kind(), ClaudeAccountError::Kind::storage) << c.name;
        EXPECT_EQ(store->accounts(), QList<ClaudeAccount>{work}) << c.name;
        EXPECT_EQ(store->defaultAccountId(), std::nullopt) << c.name;
        EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{workKey}) << c.name;
    }

    // A renewal keeps the new token, in the keyring and for this run, and the old date.
    now = at(20);
    ASSERT_TRUE(store->renewToken(work.id, storedHomeToken).has_value());
    EXPECT_TRUE(secrets->inner.read(workKey).value == storedHomeToken.toUtf8()) << "the keyring lost the new token";
    EXPECT_TRUE(store->credential(work.id) == ClaudeCredentialLookup::token(storedHomeToken)) << "the run lost it";
    EXPECT_EQ(store->accounts().first().tokenSavedAt, at(4));

    writeBytes(dir.filePath("plain"), "x");
    auto below = open(dir.filePath("plain/data"));
    auto refused = below->add("Home", storedHomeToken);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().storeError()->kind(), StoreError::Kind::createFolder);
    EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{workKey});

    if (::geteuid() == 0) return;  // root writes whatever the mode says
    QTemporaryDir readOnly;
    auto locked = open(readOnly.path());
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    auto denied = locked->add("Home", storedHomeToken);
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{workKey});
}

TEST_F(StoreTest, RemovingDropsAccountTokenAndDefault) {
    auto store = open();
    const ClaudeAccount work = addWork(*store);
    const ClaudeAccount home = store->add("Home", storedHomeToken).value();
    ASSERT_EQ(store->setDefaultAccount(work.id), std::nullopt);

    ASSERT_EQ(store->remove(work.id), std::nullopt);
    EXPECT_EQ(store->accounts(), QList<ClaudeAccount>{home});
    EXPECT_EQ(store->defaultAccountId(), std::nullopt);
    EXPECT_EQ(secrets->inner.storedKeys(), QSet<QString>{ClaudeAccountStore::keychainKey(home.id)});
    EXPECT_EQ(store->credential(work.id), ClaudeCredentialLookup::removed());
    EXPECT_EQ(store->accountName(work.id), "Main");
    EXPECT_EQ(store->accountName(std::nullopt), "Main");
    EXPECT_EQ(store->setDefaultAccount(work.id)->description(), "That account no longer exists.");
    EXPECT_EQ(store->remove(work.id)->description(), "That account no longer exists.");
    EXPECT_EQ(open()->accounts(), QList<ClaudeAccount>{home});

    // The account is gone even when its token can't be deleted, and the user hears that it stayed.
    secrets->deleteError = KeychainError(4);
    const auto stayed = store->remove(home.id);
    ASSERT_TRUE(stayed.has_value());
    EXPECT_EQ(stayed->description(),
              "Home was removed, but its token is still in the keyring (Keyring error 4: the keyring is locked).");
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_TRUE(open()->accounts().isEmpty());
    EXPECT_EQ(store->credential(home.id), ClaudeCredentialLookup::removed());
}

TEST_F(StoreTest, TheDefaultIsWrittenEvenWhenItStaysTheSame) {
    auto store = open();
    ASSERT_EQ(store->setDefaultAccount(std::nullopt), std::nullopt);
    EXPECT_EQ(readBytes(file()), QByteArray("{\n    \"accounts\": [\n    ]\n}\n"));
    const ClaudeAccount work = addWork(*store);
    ASSERT_EQ(store->setDefaultAccount(work.id), std::nullopt);
    EXPECT_EQ(open()->defaultAccountId(), work.id);
}

TEST(ClaudeAccount, RenewByIsOneYearAfterTheTokenWasSaved) {
    const struct Case {
        const char* name;
        QDateTime saved;
        QDateTime renewBy;
    } cases[] = {
        {"an ordinary day", at(4), QDateTime(QDate(2027, 3, 4), QTime(9, 30, 15), Qt::UTC)},
        {"a leap day", QDateTime(QDate(2028, 2, 29), QTime(8, 0), Qt::UTC),
         QDateTime(QDate(2029, 2, 28), QTime(8, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        const ClaudeAccount account{QUuid::createUuid(), "Work", c.saved, c.saved};
        EXPECT_EQ(account.renewBy(), c.renewBy) << c.name;
    }
}
