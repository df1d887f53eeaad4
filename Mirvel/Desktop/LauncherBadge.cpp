/*
 * Clamps the count, compares it with the last one sent and, on a change, writes it to the window
 * title and then to a D-Bus signal.
 */
#include "Mirvel/Desktop/LauncherBadge.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>

namespace mirvel {

LauncherBadge::LauncherBadge(QDBusConnection bus, QWidget* window, QString desktopFile, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_window(window), m_desktopFile(std::move(desktopFile)) {}

QString LauncherBadge::applicationUri() const {
    const QString name = m_desktopFile.isEmpty() ? QGuiApplication::desktopFileName() : m_desktopFile;
    return QStringLiteral("application://") + name + QStringLiteral(".desktop");
}

QString LauncherBadge::windowTitle(int count) {
    return count > 0 ? QStringLiteral("(%1) Mirvel").arg(count) : QStringLiteral("Mirvel");
}

void LauncherBadge::setCount(int count) {
    count = std::max(count, 0);
    // m_count starts at -1, which the clamp can't produce, so a first call with 0 still goes out.
    // After that, -3 becomes 0, equals m_count and stops here.
    if (count == m_count) return;
    m_count = count;
    if (m_window) m_window->setWindowTitle(windowTitle(count));
    QDBusMessage update = QDBusMessage::createSignal(objectPath, interface, QStringLiteral("Update"));
    QVariantMap properties;
    // The cast fixes the D-Bus type inside the variant at a 64-bit integer; a plain int would
    // travel as a 32-bit one.
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << applicationUri() << properties;
    // No bus: the title still shows the count.
    if (m_bus.isConnected()) m_bus.send(update);
}

}  // namespace mirvel
