#include "support/AtSpi.h"

#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace testsupport {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

struct Reference {
    QString service;
    QString path;
};

QDBusMessage call(const QDBusConnection& bus, const Reference& at, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(at.service, at.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 2000);
}

QList<Reference> children(const QDBusConnection& bus, const Reference& node) {
    const QDBusMessage reply = call(bus, node, accessibleInterface, QStringLiteral("GetChildren"));
    QList<Reference> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        found.append({service, path.path()});
    }
    list.endArray();
    return found;
}

QString text(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariant value = reply.arguments().first();
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString() : value.toString();
}

QRect extentsOf(const QDBusConnection& bus, const Reference& node) {
    const QDBusMessage reply = call(bus, node, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

void collect(const QDBusConnection& bus, const Reference& node, int depth, QList<AtSpi::Node>& into) {
    if (depth > 40) return;
    for (const Reference& child : children(bus, node)) {
        if (child.path == QLatin1String("/org/a11y/atspi/null")) continue;
        AtSpi::Node found;
        found.service = child.service;
        found.path = child.path;
        found.role = text(call(bus, child, accessibleInterface, QStringLiteral("GetRoleName")));
        found.name = text(call(bus, child, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                               {accessibleInterface, QStringLiteral("Name")}));
        found.extents = extentsOf(bus, child);
        into.append(found);
        collect(bus, child, depth + 1, into);
    }
}

}  // namespace

AtSpi::AtSpi() : m_connection(QStringLiteral("mirvel-test-a11y")) {
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    const QString address = reply.arguments().first().toString();
    if (QDBusConnection::connectToBus(address, m_connection).isConnected()) m_address = address;
}

AtSpi::~AtSpi() { QDBusConnection::disconnectFromBus(m_connection); }

QList<AtSpi::Node> AtSpi::nodes() const {
    QList<Node> found;
    if (!isConnected()) return found;
    const QDBusConnection bus(m_connection);
    collect(bus, {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}, 0,
            found);
    return found;
}

std::optional<AtSpi::Node> AtSpi::waitFor(const QString& role, const QString& name,
                                          std::chrono::milliseconds timeout) const {
    std::optional<Node> result;
    pumpUntil(
        [&] {
            for (const Node& node : nodes()) {
                if ((role.isEmpty() || node.role == role) && node.name == name) {
                    result = node;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return result;
}

bool AtSpi::press(const Node& node) const {
    const QDBusConnection bus(m_connection);
    const QDBusMessage reply = call(bus, {node.service, node.path}, QStringLiteral("org.a11y.atspi.Action"),
                                    QStringLiteral("DoAction"), {QVariant::fromValue(0)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace testsupport
