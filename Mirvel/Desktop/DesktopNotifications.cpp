/*
 * Posts one desktop notification per console over D-Bus without blocking. `notify` sends the id
 * remembered for the console, and the reply handler stores the id that comes back, so the next
 * call replaces the same notification. The pending count rises with each call sent and falls with
 * its reply, error or not.
 */
#include "Mirvel/Desktop/DesktopNotifications.h"

#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace mirvel {

namespace {

constexpr int defaultExpiry = -1;  // the server's own

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

// A single pass over the input, so the ampersand of an entity just written is not escaped again.
QString DesktopNotifications::escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

std::optional<uint> DesktopNotifications::notificationId(const QUuid& consoleId) const {
    const auto found = m_ids.constFind(consoleId);
    return found == m_ids.constEnd() ? std::nullopt : std::optional<uint>(*found);
}

void DesktopNotifications::notify(const QUuid& consoleId, const QString& summary, const QString& body) {
    if (!m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    // The icon and the desktop file are both named after the application's identifier.
    const QString application = cobaltine::WorkspaceStore::bundleIdentifier();
    const QVariantMap hints{{QStringLiteral("desktop-entry"), application}};
    // The order and types must match the service's `Notify` signature, which is why the fallback
    // id is an unsigned 0; that value asks for a new notification. The empty list means no action
    // buttons.
    call << QStringLiteral("Mirvel") << m_ids.value(consoleId, 0u) << application << summary << escaped(body)
         << QStringList() << hints << defaultExpiry;
    ++m_pending;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, consoleId] {
        watcher->deleteLater();
        --m_pending;
        const QDBusPendingReply<uint> reply = *watcher;
        // An error keeps the id known before. Count and id are both updated before `answered` goes
        // out, so its handlers see the new state.
        if (!reply.isError()) m_ids.insert(consoleId, reply.value());
        Q_EMIT answered(consoleId);
    });
}

}  // namespace mirvel
