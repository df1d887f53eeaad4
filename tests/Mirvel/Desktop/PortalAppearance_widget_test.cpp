// The desktop's light or dark setting, read from a desktop portal on a private session bus that each test
// starts for itself (a dbus-daemon of its own, with no services to activate), so the machine's own desktop
// never answers.

#include "Mirvel/Desktop/PortalAppearance.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using namespace cobaltine;
using mirvel::PortalAppearance;
using mirvel::ThemeStore;
using testsupport::pumpUntil;

namespace {

// The portal's settings interface, answering from a thread of its own as a real portal answers from its process.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the test thread sets it while Read loads it on the portal's thread. The tests
    // use 0 for no preference, 1 for dark and 2 for light.
    std::atomic<uint> scheme{1};

public Q_SLOTS:
    // The real portal wraps the value in one more variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        // A setting this portal doesn't have is answered with empty text in the same double
        // wrapping, which can't be taken for a colour scheme number.
        if (group != PortalAppearance::appearanceNamespace || key != PortalAppearance::colorSchemeKey)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme.load())));
    }
};

// A dbus-daemon on a socket in a temporary folder, for the life of the fixture.
class PrivateBus {
public:
    PrivateBus() {
        testsupport::writeBytes(m_dir.filePath(QStringLiteral("bus.conf")),
                                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:tmpdir=" +
                                    m_dir.path().toUtf8() +
                                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n");
        // The address is printed on descriptor 1, the standard output QProcess reads, so the first
        // line that arrives is where clients connect. With --nofork the started process is the bus
        // itself, and killing it ends the bus.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A daemon that doesn't start, or prints nothing within 5 seconds, leaves m_address empty.
        // The constructor reports nothing itself, because the fixture's members are built before
        // SetUp can skip or fail the test.
        if (m_daemon.waitForStarted(5000) && pumpUntil([&] { return m_daemon.canReadLine(); }, std::chrono::seconds(5)))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Waiting after the kill ensures that the daemon gets its chance to end before the members
        // go, the temporary folder last of them.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool isUp() const { return !m_address.isEmpty(); }
    // Qt keeps connections by name and hands back the existing one when a name is used again. The
    // portal and its client therefore need different names to be two parties on the bus.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

class PortalTest : public ::testing::Test {
protected:
    PrivateBus bus;
    // The fixture's own address makes the name differ from that of another fixture alive at the
    // same time.
    QString fakeName = QStringLiteral("fake-portal-") + QString::number(quintptr(this));
    QString clientName = QStringLiteral("portal-client-") + QString::number(quintptr(this));
    QThread portalThread;
    FakePortal* fake = nullptr;
    QTemporaryDir dir;

    void SetUp() override {
        // A machine without dbus-daemon skips these tests, but one that has it and can't bring up
        // the bus fails them.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.isUp()) << "the private bus did not start";
    }
    void TearDown() override {
        // The order matters: the connection goes first so that no more calls are sent to the
        // object, then the thread ends, and only then can this thread delete an object that lived
        // in the other. Tests that never called servePortal have no fake and skip these steps.
        if (fake) {
            QDBusConnection::disconnectFromBus(fakeName);
            portalThread.quit();
            portalThread.wait();
            delete fake;
        }
        QDBusConnection::disconnectFromBus(clientName);
    }
    void servePortal(uint scheme) {
        fake = new FakePortal;
        fake->scheme = scheme;
        // D-Bus calls are delivered in the thread the object lives in, so the portal can answer
        // even while the test thread is blocked. The move comes before registration, so no call
        // can find the object in the test thread.
        fake->moveToThread(&portalThread);
        portalThread.start();
        QDBusConnection server = bus.connect(fakeName);
        // The object is registered before the service name, so a client that sees the name also
        // finds the object behind it.
        ASSERT_TRUE(server.registerObject(PortalAppearance::objectPath, fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(PortalAppearance::service));
    }
    void announce(uint scheme) {
        // The stored value changes before the signal goes out, so a Read made in response to the
        // signal agrees with it.
        fake->scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(
            PortalAppearance::objectPath, PortalAppearance::settingsInterface, QStringLiteral("SettingChanged"));
        // The signal wraps the number in one variant, where Read wraps it in two.
        signal << PortalAppearance::appearanceNamespace << PortalAppearance::colorSchemeKey
               << QVariant::fromValue(QDBusVariant(scheme));
        // Constructing a QDBusConnection from a name looks up the open connection. The signal thus
        // comes from the connection that owns the portal's service name.
        ASSERT_TRUE(QDBusConnection(fakeName).send(signal));
    }
    // A store that follows the portal as the running application does.
    std::unique_ptr<ThemeStore> followingStore(PortalAppearance& portal) {
        auto defaults = UserDefaults::open(dir.filePath(QStringLiteral("preferences.json")));
        // Mode "system" makes the theme depend on the desktop's answer. From then on `changed`
        // triggers refresh(), and the attached function supplies the current isDark().
        defaults->set(QString::fromLatin1(MirvelPreferences::Key::mode), QStringLiteral("system"));
        auto store = std::make_unique<ThemeStore>(defaults);
        QObject::connect(&portal, &PortalAppearance::changed, store.get(), &ThemeStore::refresh);
        // The function keeps a reference to the portal, so the portal must outlive the store. The
        // tests declare the portal first, which destroys it last.
        store->attach([&portal] { return portal.isDark(); });
        return store;
    }
};

}  // namespace

TEST_F(PortalTest, ThePortalsAnswerDecidesAndItsSignalIsFollowed) {
    servePortal(1);
    PortalAppearance portal(bus.connect(clientName));
    portal.start(std::chrono::seconds(5));
    EXPECT_EQ(portal.colorScheme(), PortalAppearance::ColorScheme::dark);
    EXPECT_TRUE(portal.isDark());
    auto store = followingStore(portal);
    EXPECT_TRUE(store->resolved().chrome.isDark);

    announce(2);
    EXPECT_TRUE(pumpUntil([&] { return !store->resolved().chrome.isDark; }));
    EXPECT_EQ(portal.colorScheme(), PortalAppearance::ColorScheme::light);

    // Other settings of the portal change nothing.
    QDBusMessage other = QDBusMessage::createSignal(PortalAppearance::objectPath, PortalAppearance::settingsInterface,
                                                    QStringLiteral("SettingChanged"));
    other << QStringLiteral("org.gnome.desktop.interface") << PortalAppearance::colorSchemeKey
          << QVariant::fromValue(QDBusVariant(uint(1)));
    QDBusConnection(fakeName).send(other);
    announce(2);
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(store->resolved().chrome.isDark);
}

TEST_F(PortalTest, NoPreferenceLeavesItToTheStyle) {
    servePortal(0);
    PortalAppearance portal(bus.connect(clientName));
    portal.start(std::chrono::seconds(5));
    EXPECT_EQ(portal.colorScheme(), PortalAppearance::ColorScheme::noPreference);
    EXPECT_EQ(portal.isDark(), PortalAppearance::styleIsDark());
}

TEST_F(PortalTest, WithoutAPortalOrABusTheStyleDecidesAndNothingFails) {
    struct Case {
        const char* name;
        QDBusConnection connection;
    };
    const std::vector<Case> cases = {
        {"no portal on the bus", bus.connect(clientName)},
        {"no session bus at all",
         QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus-here")),
                                       QStringLiteral("no-bus"))},
    };
    for (const Case& c : cases) {
        PortalAppearance portal(c.connection);
        portal.start(std::chrono::seconds(5));
        // An absent value means that no portal answered, and it is kept apart from noPreference,
        // which is an answer. Both leave the decision to the style.
        EXPECT_EQ(portal.colorScheme(), std::nullopt) << c.name;
        EXPECT_EQ(portal.isDark(), PortalAppearance::styleIsDark()) << c.name;
        auto store = followingStore(portal);
        EXPECT_EQ(store->resolved().chrome.isDark, PortalAppearance::styleIsDark()) << c.name;
    }
    // This connection was opened under a name TearDown doesn't know, so the test closes it itself.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST_F(PortalTest, TheFallbackFollowsTheStylesPalette) {
    // A style whose own palette is dark, as a dark desktop theme gives.
    struct DarkStyle : QProxyStyle {
        DarkStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
        QPalette standardPalette() const override { return ThemeStore::standardPalette(true); }
    };
    PortalAppearance portal(bus.connect(clientName));
    portal.start(std::chrono::seconds(5));
    // The counting below needs a light start: going to dark and back to light then makes exactly
    // two changes.
    ASSERT_FALSE(portal.isDark());
    int changes = 0;
    QObject::connect(&portal, &PortalAppearance::changed, [&] { ++changes; });
    // QApplication takes ownership of the style and deletes the one it replaces, so nothing is
    // deleted here. Setting Fusion again further down also restores the style for tests that share
    // this application.
    QApplication::setStyle(new DarkStyle);
    EXPECT_TRUE(pumpUntil([&] { return changes == 1; }));
    EXPECT_TRUE(portal.isDark());
    QApplication::setStyle(QStringLiteral("Fusion"));
    EXPECT_TRUE(pumpUntil([&] { return changes == 2; }));
    EXPECT_FALSE(portal.isDark());
}

TEST(PortalAppearance, ReadsTheNumberInsideAnyWrapping) {
    struct Case {
        const char* name;
        QVariant value;
        std::optional<uint> number;
    };
    const auto wrap = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    // Nine wrappings around a valid 1: the number is there, but it lies deeper than unwrapNumber
    // looks.
    QVariant tooDeep(uint(1));
    for (int i = 0; i < 9; ++i) tooDeep = wrap(tooDeep);
    // The number must be a real non-negative integer. QVariant's own conversion would turn both
    // the text "1" and true into 1, so the text and Boolean rows fail if the type isn't checked
    // first.
    const std::vector<Case> cases = {
        {"plain", QVariant(uint(1)), 1},
        {"wrapped once", wrap(QVariant(uint(2))), 2},
        {"wrapped twice", wrap(wrap(QVariant(uint(0)))), 0},
        {"signed", wrap(QVariant(int(1))), 1},
        {"negative", wrap(QVariant(int(-1))), std::nullopt},
        {"text", wrap(QVariant(QStringLiteral("1"))), std::nullopt},
        {"Boolean", wrap(QVariant(true)), std::nullopt},
        {"empty", QVariant(), std::nullopt},
        {"nested too deep", tooDeep, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PortalAppearance::unwrapNumber(c.value), c.number) << c.name;
}

#include "PortalAppearance_widget_test.moc"
