// What a notification carries to the desktop's notification service besides its texts: the application's icon
// and its desktop entry, so that the desktop shows Mirvel's mark and groups them under Mirvel. The service is a
// fake of the test's own on a private bus.

#include "Mirvel/Desktop/DesktopNotifications.h"

#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/PrivateBus.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

using namespace mirvel;

namespace {

// Holds only the three arguments that this test checks.
struct NotifyCall {
    QString appName;
    QString icon;
    QVariantMap hints;
};

// The class info gives the D-Bus interface name under which the slots are exported, so it must
// match the one callers use. Calls arrive on the server's thread while the test reads from its
// own, hence the mutex around the list.
class IconRecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls() const {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }

public Q_SLOTS:
    // The types and order of the parameters form the method's D-Bus signature, so the unused ones
    // have to stay for a call to match.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replacesId);
        Q_UNUSED(summary);
        Q_UNUSED(body);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        QMutexLocker lock(&m_lock);
        m_calls.append({appName, icon, hints});
        // The size is taken after appending, so the first notification gets id 1 and 0 is not
        // handed out.
        return uint(m_calls.size());
    }

private:
    mutable QMutex m_lock;
    QList<NotifyCall> m_calls;
};

}  // namespace

TEST(DesktopNotifications, ANotificationCarriesTheApplicationsIconAndDesktopEntry) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    // Has no parent, because moveToThread refuses an object that has one. The test therefore
    // deletes it by hand at the end.
    auto* server = new IconRecordingNotifications;
    // With a thread of its own the service can reply even while the test's thread is waiting for
    // it.
    QThread serverThread;
    server->moveToThread(&serverThread);
    serverThread.start();
    {
        QDBusConnection serving = bus.connect(QStringLiteral("icon-server"));
        // The object is registered before the service name, so a caller that sees the name also
        // finds the object.
        ASSERT_TRUE(serving.registerObject(DesktopNotifications::objectPath, server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serving.registerService(DesktopNotifications::service));
        DesktopNotifications notifications(bus.connect(QStringLiteral("icon-client")));
        // The spy must exist before notify(), or an early answer would be missed. Once the answer
        // has arrived, the call is certain to be recorded.
        QSignalSpy answered(&notifications, &DesktopNotifications::answered);
        notifications.notify(QUuid::createUuid(), QStringLiteral("Zarnel needs you"), QStringLiteral("Allow?"));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return answered.count() == 1; }, std::chrono::seconds(10)));
    }
    const QList<NotifyCall> calls = server->calls();
    ASSERT_EQ(calls.size(), 1);
    const QString application = cobaltine::WorkspaceStore::bundleIdentifier();
    EXPECT_EQ(calls[0].appName, QStringLiteral("Mirvel"));
    EXPECT_EQ(calls[0].icon, application) << "the icon installed under the application's identifier";
    EXPECT_EQ(calls[0].hints.value(QStringLiteral("desktop-entry")).toString(), application);
    // The scope above has already destroyed the notifications object that used these connections.
    // The named connections themselves stay open until they are disconnected here.
    QDBusConnection::disconnectFromBus(QStringLiteral("icon-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("icon-client"));
    serverThread.quit();
    // After wait() no slot can still be running, so the server may be deleted from this thread. A
    // QThread must also have finished before it is destroyed.
    serverThread.wait();
    delete server;
}

#include "DesktopNotifications_test.moc"
