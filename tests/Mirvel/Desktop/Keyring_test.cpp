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

namespace {

const char* const childVariable = "MIRVEL_KEYRING_CHILD";
const QString service = QStringLiteral("com.ferrolumine.Mirvel.test");

enum class Bus { own, none };

bool inChild() { return qEnvironmentVariableIsSet(childVariable); }

QString currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

// Runs the current test again in a child process, on a session bus of its own or on none, and reports
// the child's outcome as this test's. A child that could not even start means no bus can be had here.
void runInChild(Bus bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // No desktop of whoever runs the tests may steer the keyring library or show a prompt.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                             "QTKEYCHAIN_BACKEND", "GNOME_KEYRING_CONTROL", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));

    const QStringList testArguments{QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_filter=") + currentTestName()};
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (bus == Bus::own) {
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runner.isEmpty()) GTEST_SKIP() << "no session bus can be started: dbus-run-session is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "no keyring can be started: gnome-keyring-daemon is not installed";
        child.start(runner, QStringList{QStringLiteral("--")} + testArguments);
    } else {
        child.start(testArguments.first(), testArguments.mid(1));
    }
    ASSERT_TRUE(child.waitForFinished(100'000)) << "the child test did not end";
    const QString output = QString::fromUtf8(child.readAll());
    if (!output.contains(QLatin1String("[ RUN      ]")))
        GTEST_SKIP() << "no session bus can be started: " << output.toStdString();
    if (output.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << output.toStdString();
}

// A gnome-keyring-daemon on the child's session bus, with its keyrings in `home`. Unlocked, it creates
// the login keyring on first start; locked, it starts with that keyring closed and no way to prompt.
class KeyringDaemon {
public:
    enum class Start { unlocked, locked };

    KeyringDaemon(const QString& home, Start start) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (start == Start::unlocked) arguments << QStringLiteral("--unlock");
        m_process.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!m_process.waitForStarted()) return;
        if (start == Start::unlocked) m_process.write("test-password");
        m_process.closeWriteChannel();
    }

    ~KeyringDaemon() { stop(); }

    // Whether the daemon owns the Secret Service name on the bus; false as soon as it has ended.
    bool waitUntilServing() {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus) return false;
        const auto serving = [&] {
            return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        };
        testsupport::pumpUntil([&] { return m_process.state() == QProcess::NotRunning || serving(); });
        return m_process.state() == QProcess::Running && serving();
    }

    // Ends the test: skipped when the daemon could not run here, failed when it ran and never served.
    void skipOrFail() {
        if (m_process.state() != QProcess::Running)
            GTEST_SKIP() << "no keyring can be started: gnome-keyring-daemon ended ("
                         << m_process.errorString().toStdString() << "): " << m_process.readAll().toStdString();
        FAIL() << "gnome-keyring-daemon never took org.freedesktop.secrets";
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) m_process.kill();
        m_process.waitForFinished();
        // The next daemon must be able to take the name.
        testsupport::pumpUntil([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.secrets"));
        });
    }

private:
    QProcess m_process;
};

QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); }

}  // namespace

TEST(Keyring, TokenOutlivesItsStoreAndMissingItemsAreNoErrors) {
    if (!inChild()) return runInChild(Bus::own);
    QTemporaryDir home, data;
    // Before the daemon runs, the bus can still start it on demand.
    EXPECT_TRUE(SecretServiceCheck::keyringAnswers(QDBusConnection::sessionBus()));
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();
    ASSERT_NE(std::dynamic_pointer_cast<KeychainSecretStore>(SecretServiceCheck::chooseStore(service)), nullptr);

    const QString token = fakeClaudeToken('w');
    QUuid id;
    {
        ClaudeAccountStore store(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
        auto added = store.add(QStringLiteral("Work"), token);
        ASSERT_TRUE(added.ok()) << added.error().description().toStdString();
        id = added->id;
    }
    ClaudeAccountStore again(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
    EXPECT_TRUE(again.credential(id) == ClaudeCredentialLookup::token(token)) << "the token did not come back";

    KeychainSecretStore secrets(service);
    const QString key = ClaudeAccountStore::keychainKey(id);
    const QString other = QStringLiteral("claude-account.never-written");
    EXPECT_EQ(secrets.write("second", key), std::nullopt);
    EXPECT_TRUE((secrets.read(key) == SecretRead{QByteArray("second"), std::nullopt}))
        << "a second write replaces the first";
    EXPECT_TRUE(KeychainSecretStore(service + QStringLiteral(".other")).read(key) == SecretRead{})
        << "another service names another item";
    EXPECT_EQ(secrets.deleteKey(key), std::nullopt);
    EXPECT_TRUE(secrets.read(key) == SecretRead{}) << "a deleted item reads as nothing";
    EXPECT_TRUE(secrets.read(other) == SecretRead{}) << "an item never written reads as nothing";
    EXPECT_EQ(secrets.deleteKey(other), std::nullopt) << "deleting nothing succeeds";
}

TEST(Keyring, LockedKeyringRefusesTheTokenAndAddsNoAccount) {
    if (!inChild()) return runInChild(Bus::own);
    QTemporaryDir home, data;
    {
        // The first start creates the login keyring; the second finds it and cannot open it.
        KeyringDaemon creating(home.path(), KeyringDaemon::Start::unlocked);
        if (!creating.waitUntilServing()) return creating.skipOrFail();
    }
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::locked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();

    ClaudeAccountStore store(data.path(), SecretServiceCheck::chooseStore(service), fixedNow);
    auto added = store.add(QStringLiteral("Work"), fakeClaudeToken('w'));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().description(), QStringLiteral("Keyring error 4: the keyring is locked"));
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.filePath()));
}

TEST(Keyring, WithoutASessionBusTokensLastUntilQuit) {
    if (!inChild()) return runInChild(Bus::none);
    QTemporaryDir data;
    const QUuid work = QUuid::createUuid();
    testsupport::writeBytes(data.filePath(ClaudeAccountStore::fileName),
                            QStringLiteral(R"({"accounts":[{"id":"%1","name":"Work","addedAt":"2026-01-01T00:00:00Z",)"
                                           R"("tokenSavedAt":"2026-01-01T00:00:00Z"}]})")
                                .arg(work.toString(QUuid::WithoutBraces))
                                .toUtf8());

    auto store = std::make_shared<ClaudeAccountStore>(data.path(), SecretServiceCheck::chooseStore(service), fixedNow);
    ClaudeAccountsModel model(store);
    EXPECT_TRUE(model.tokensAreTemporary());
    const ClaudeCredentialLookup lookup = store->credential(work);
    EXPECT_EQ(problemText(lookup),
              QStringLiteral("Couldn't read the token for Work (Keyring error 5: no keyring is running)"));

    const QString token = fakeClaudeToken('p');
    auto added = store->add(QStringLiteral("Personal"), token);
    ASSERT_TRUE(added.ok()) << added.error().description().toStdString();
    EXPECT_TRUE(store->credential(added->id) == ClaudeCredentialLookup::token(token)) << "a token of this run";
}

TEST(Keyring, RemovingWhileTheKeyringIsLockedSaysTheTokenStayed) {
    if (!inChild()) return runInChild(Bus::own);
    QTemporaryDir home, data;
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();
    ClaudeAccountStore store(data.path(), std::make_shared<KeychainSecretStore>(service), fixedNow);
    auto added = store.add(QStringLiteral("Work"), fakeClaudeToken('w'));
    ASSERT_TRUE(added.ok()) << added.error().description().toStdString();

    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

    const auto error = store.remove(added->id);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(),
              QStringLiteral(
                  "Work was removed, but its token is still in the keyring (Keyring error 4: the keyring is locked)."));
    EXPECT_TRUE(store.accounts().isEmpty());
}
