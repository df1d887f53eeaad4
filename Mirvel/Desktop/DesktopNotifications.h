#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace mirvel {

// Needs-you notifications through the desktop's notification service (`org.freedesktop.Notifications.Notify`,
// app name "Mirvel", with the application's icon and desktop entry): one per console, replaced when the console needs the user again. The call is asynchronous
// and its answer only remembers the id the console's notification got; without a service nothing happens and
// nothing is said. The body is escaped, since servers may read it as markup. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // `&`, `<` and `>` as entities.
    static QString escaped(const QString& text);

    // Posts (or replaces) the console's notification.
    void notify(const QUuid& consoleId, const QString& summary, const QString& body);
    // The id the console's last notification got, once the service answered.
    std::optional<uint> notificationId(const QUuid& consoleId) const;
    // Answers still awaited.
    int pending() const { return m_pending; }

Q_SIGNALS:
    // A notification request was answered (with an id, or an error).
    void answered(const QUuid& consoleId);

private:
    QDBusConnection m_bus;
    QHash<QUuid, uint> m_ids;
    int m_pending = 0;
};

}  // namespace mirvel
