// Consoles that need the user reach them through the desktop: a notification naming the console while the
// application is not active (one per console, replaced next time), and the launcher badge with the count.
// The desktop is a private bus with a fake notification service of the test's own.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/Desktop/DesktopNotifications.h"
#include "Mirvel/Desktop/LauncherBadge.h"

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

using namespace liveconsoles;

namespace {

// One recorded Notify call. replacesId is what the client asked to replace and id is what the
// service answered, so comparing the two across calls tells a replacement from a new notification.
struct Posted {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    uint id = 0;
    QString icon;
    QVariantMap hints;
};

// The notification service, answering from a thread of its own as a real server answers from its process.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Returns a copy made under the lock, because the test thread polls this while Notify may be
    // appending on the server's thread.
    QList<Posted> posted() const {
        QMutexLocker lock(&m_lock);
        return m_posted;
    }

public Q_SLOTS:
    // The parameter types and their order form the D-Bus signature susssasa{sv}i of the standard
    // Notify method. Callers send exactly that, so changing a type here would stop their calls
    // from matching this slot.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        QMutexLocker lock(&m_lock);
        // A nonzero replacesId comes back as the id and leaves m_next alone; zero takes a new
        // number. With m_next starting at 40, the first new notification gets 41, and replacing it
        // answers 41 again.
        const uint id = replacesId ? replacesId : ++m_next;
        // The values follow the field order of Posted, not the parameter order: icon comes after
        // id. Several are strings, so swapping two of them would still compile.
        m_posted.append({appName, replacesId, summary, body, id, icon, hints});
        return id;
    }

private:
    mutable QMutex m_lock;
    QList<Posted> m_posted;
    uint m_next = 40;
};

// Records the launcher entry's updates.
class BadgeListener : public QObject {
    Q_OBJECT
public:
    QList<std::pair<QString, QVariantMap>> updates;

public Q_SLOTS:
    // Connected by its text signature in SetUp, so the parameter types must stay in step with the
    // SLOT() there. The listener lives on the test thread and is called while that thread pumps
    // events, so updates needs no lock.
    void update(const QString& uri, const QVariantMap& properties) { updates.append({uri, properties}); }
};

class AttentionTest : public LiveConsoleTest {
protected:
    testsupport::PrivateBus bus;
    // Connection names are global to the process, so each carries the fixture's address. Three
    // separate connections make the service, the application and the listener distinct peers on
    // the bus.
    QString serverName = QStringLiteral("fake-notifications-") + QString::number(quintptr(this));
    QString clientName = QStringLiteral("mirvel-client-") + QString::number(quintptr(this));
    QString listenerName = QStringLiteral("badge-listener-") + QString::number(quintptr(this));
    QThread serverThread;
    // Stays null unless serveNotifications() ran; TearDown uses that to know whether there is a
    // thread to stop.
    FakeNotifications* server = nullptr;
    BadgeListener listener;
    // Read by the isApplicationActive callback at each call, so a test can switch it in the middle
    // of a run.
    bool active = false;

    void SetUp() override {
        // Skipping returns before the base fixture is set up. TearDown is still called afterwards
        // and finds server null.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.isUp()) << "the private bus did not start";
        LiveConsoleTest::SetUp();
        QDBusConnection listening = bus.connect(listenerName);
        // The empty service and path match any sender and any object, so only the interface and
        // the signal name select. Connecting before the application launches keeps its first
        // update from being missed.
        ASSERT_TRUE(listening.connect(QString(), QString(), LauncherBadge::interface, QStringLiteral("Update"),
                                      &listener, SLOT(update(QString, QVariantMap))));
    }
    void TearDown() override {
        LiveConsoleTest::TearDown();
        if (server) {
            // The order matters: leave the bus so no new call comes in, end and join the thread,
            // and only then delete the object that lived on it.
            QDBusConnection::disconnectFromBus(serverName);
            serverThread.quit();
            serverThread.wait();
            delete server;
        }
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(listenerName);
    }
    void serveNotifications() {
        server = new FakeNotifications;
        // Slots called over D-Bus run on the object's own thread, so after the move Notify runs on
        // serverThread.
        server->moveToThread(&serverThread);
        serverThread.start();
        QDBusConnection connection = bus.connect(serverName);
        ASSERT_TRUE(
            connection.registerObject(DesktopNotifications::objectPath, server, QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so a client that finds the service
        // also finds the object behind it.
        ASSERT_TRUE(connection.registerService(DesktopNotifications::service));
    }
    // The application with its desktop on the private bus, and in front or not as the test says.
    void launchOnBus(int boards = 1) {
        AppModel::Setup setup;
        setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
        app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(data), theme, environment(),
                                             std::move(setup));
        // The bus and the two callbacks are set before launch(), so whatever starts there already
        // uses them.
        app->useDesktopBus(bus.connect(clientName));
        app->model().isApplicationActive = [this] { return active; };
        app->delegate().terminate = [this] { ++ended; };
        app->launch();
        ASSERT_TRUE(pumpUntil([&] { return app->model().isBootstrapped(); }));
        ASSERT_TRUE(pumpUntil([&] { return app->model().searchPath().has_value(); }, 20s));
        QList<Workspace> list;
        // Two boards give "Board 1" and "Board 2", with the first active. At least one is needed,
        // since list.first() is read below.
        for (int i = 0; i < boards; ++i) list << Workspace::create(QStringLiteral("Board %1").arg(i + 1), project);
        model().project().setProjectPath(project);
        model().project().setWorkspaces(list);
        model().project().setActiveWorkspaceId(list.first().id);
    }
    // The message is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    std::string permission(const char* message) const {
        return std::string(R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":")") +
               message + "\"}";
    }
    QString uri() const { return QStringLiteral("application://") + QGuiApplication::desktopFileName() + ".desktop"; }
    // Searches from the newest update back and skips other URIs. It is empty until the first
    // update arrives, so callers test it before reading.
    std::optional<QVariantMap> lastBadge() const {
        for (auto it = listener.updates.crbegin(); it != listener.updates.crend(); ++it)
            if (it->first == uri()) return it->second;
        return std::nullopt;
    }
};

}  // namespace

TEST_F(AttentionTest, NeedsYouWhileInactivePostsOneNotificationPerConsoleAndNothingWhileActive) {
    ASSERT_NO_FATAL_FAILURE(serveNotifications());
    ASSERT_NO_FATAL_FAILURE(launchOnBus());
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id.has_value());
    ASSERT_FALSE(childEnvironment(*id).isEmpty());

    ASSERT_NO_FATAL_FAILURE(sendHook(*id, permission("Allow <rm -rf> & go?")));
    ASSERT_TRUE(pumpUntil([&] { return server->posted().size() == 1; }, 5s));
    Posted first = server->posted().first();
    EXPECT_EQ(first.appName, QStringLiteral("Mirvel"));
    EXPECT_EQ(first.summary, QStringLiteral("Zarnel needs you"));
    EXPECT_EQ(first.body, QStringLiteral("Allow &lt;rm -rf&gt; &amp; go?"));
    EXPECT_EQ(first.replacesId, 0u);
    // The desktop shows the application's mark and groups it under the application.
    EXPECT_EQ(first.icon, WorkspaceStore::bundleIdentifier());
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), WorkspaceStore::bundleIdentifier());
    // The service records the call before its answer gets back. The next prompt can only name this
    // id once the answer is in, so wait for it here.
    ASSERT_TRUE(pumpUntil([&] { return app->notifications()->notificationId(*id) == first.id; }));

    // Again: the same notification is replaced.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, R"({"hook_event_name":"Stop"})"));
    // Back to READY first, so that the next prompt is again a change to NEEDS YOU.
    ASSERT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String("READY"); }));
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, permission("Run the tests?")));
    ASSERT_TRUE(pumpUntil([&] { return server->posted().size() == 2; }, 5s));
    EXPECT_EQ(server->posted().at(1).replacesId, first.id);
    EXPECT_EQ(server->posted().at(1).body, QStringLiteral("Run the tests?"));

    // In front, the card and the badge are enough.
    active = true;
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, R"({"hook_event_name":"Stop"})"));
    ASSERT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String("READY"); }));
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, permission("Once more?")));
    ASSERT_TRUE(pumpUntil([&] { return pill(*id) == QLatin1String("NEEDS YOU"); }));
    // Checked before the count, so that the unchanged 2 is not read while a call is still on its
    // way.
    EXPECT_EQ(app->notifications()->pending(), 0);
    EXPECT_EQ(server->posted().size(), 2);
}

TEST_F(AttentionTest, WithoutANotificationServiceNothingIsSaid) {
    ASSERT_NO_FATAL_FAILURE(launchOnBus());
    const std::optional<QUuid> id = app->newClaudeConsole();
    ASSERT_TRUE(id.has_value());
    ASSERT_FALSE(childEnvironment(*id).isEmpty());
    // Compared with its earlier value below, so a notice that was already there does not matter.
    const std::optional<QString> notice = model().notice();
    // No service owns the name in this test, so the call can only fail; answered is still expected
    // once. The spy exists before the hook is sent, so the signal cannot slip past.
    QSignalSpy answered(app->notifications(), &DesktopNotifications::answered);
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, permission("Anyone?")));
    ASSERT_TRUE(pumpUntil([&] { return answered.count() == 1; }, 10s));
    EXPECT_FALSE(app->notifications()->notificationId(*id).has_value());
    EXPECT_EQ(model().notice(), notice);
    EXPECT_EQ(pill(*id), QStringLiteral("NEEDS YOU"));
}

TEST_F(AttentionTest, TheBadgeCountsConsolesThatNeedTheUserAcrossBoards) {
    ASSERT_NO_FATAL_FAILURE(serveNotifications());
    ASSERT_NO_FATAL_FAILURE(launchOnBus(2));
    active = true;
    QList<QUuid> ids;
    // Two consoles on the first board and one on the second: counting the active board alone would
    // give 2, not 3.
    for (int board : {0, 0, 1}) {
        const std::optional<QUuid> id = model().spawnConsole(AgentKind::claude, std::nullopt, workspaceId(board));
        ASSERT_TRUE(id.has_value());
        ids << *id;
    }
    for (const QUuid& id : ids) ASSERT_FALSE(childEnvironment(id).isEmpty());
    for (const QUuid& id : ids) ASSERT_NO_FATAL_FAILURE(sendHook(id, permission("Waiting")));
    ASSERT_TRUE(pumpUntil([&] { return model().needsYouCount() == 3; }, 5s));
    // The badge travels over the bus after the model has counted, so it needs a wait of its own.
    ASSERT_TRUE(pumpUntil([&] { return lastBadge() && lastBadge()->value("count").toLongLong() == 3; }, 5s));
    EXPECT_TRUE(lastBadge()->value("count-visible").toBool());
    EXPECT_EQ(app->mainWindow().windowTitle(), QStringLiteral("(3) Mirvel"));

    for (const QUuid& id : ids) ASSERT_NO_FATAL_FAILURE(sendHook(id, R"({"hook_event_name":"Stop"})"));
    ASSERT_TRUE(pumpUntil([&] { return lastBadge() && lastBadge()->value("count").toLongLong() == 0; }, 5s));
    EXPECT_FALSE(lastBadge()->value("count-visible").toBool());
    EXPECT_EQ(app->mainWindow().windowTitle(), QStringLiteral("Mirvel"));
    EXPECT_TRUE(server->posted().isEmpty()) << "in front: no notification";
}

TEST(DesktopNotifications, BodiesAreEscapedForServersThatReadMarkup) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The ampersand has to be replaced before the brackets. Otherwise "<" would become "&lt;" and
    // then "&amp;lt;", which is the right result only for text that already read "&lt;".
    const Case cases[] = {
        {"plain", "Run the tests?", "Run the tests?"},
        {"angle brackets", "<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"ampersand first", "&lt;", "&amp;lt;"},
        {"quotes stay", "\"it's\"", "\"it's\""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopNotifications::escaped(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.name;
    EXPECT_EQ(LauncherBadge::windowTitle(0), QStringLiteral("Mirvel"));
    EXPECT_EQ(LauncherBadge::windowTitle(12), QStringLiteral("(12) Mirvel"));
}

#include "LiveConsoleAttention_widget_test.moc"
