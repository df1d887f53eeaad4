/*
 * Keeps two sources for one yes-or-no answer, the portal's last value and the darkness of the
 * style's palette, and lets the portal win when it says dark or light. start() subscribes before
 * it asks, so a change between the two steps isn't missed. Later updates note isDark() first,
 * change their source and hand the old answer to announceIfChanged(), which stays quiet when
 * nothing differs. The answer that start() waits for is not announced, so the caller reads
 * isDark() afterwards.
 */
#include "Mirvel/Desktop/PortalAppearance.h"

#include "CobaltineKit/Base/Log.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QStyle>

#include <climits>

namespace mirvel {

namespace {

QDBusMessage readMessage() {
    QDBusMessage message = QDBusMessage::createMethodCall(PortalAppearance::service, PortalAppearance::objectPath,
                                                          PortalAppearance::settingsInterface, QStringLiteral("Read"));
    message << PortalAppearance::appearanceNamespace << PortalAppearance::colorSchemeKey;
    return message;
}

}  // namespace

// The fallback is read here, so isDark() has an answer before start() and without a bus.
PortalAppearance::PortalAppearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_fallbackDark(styleIsDark()) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

PortalAppearance::~PortalAppearance() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void PortalAppearance::start(std::chrono::milliseconds wait) {
    // A disconnected bus leaves m_started false, so a later call can still do the work; once it is
    // true, further calls return at once.
    if (m_started || !m_bus.isConnected()) return;
    m_started = true;
    // A bus that cannot deliver the signal still gives the first answer.
    if (!m_bus.connect(service, objectPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QDBusMessage))))
        qCWarning(logApp) << "Couldn't follow the desktop's colour scheme:" << m_bus.lastError().message();
    // QDBus::Block waits without running an event loop, so the main thread handles nothing else
    // for up to `wait`.
    const QDBusMessage reply = m_bus.call(readMessage(), QDBus::Block, int(wait.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        take(reply.arguments().isEmpty() ? std::nullopt : unwrapNumber(reply.arguments().first()));
    } else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        // The portal may still be starting: take its answer when it comes.
        readLater();
    }
}

// The watcher is a child of this object, so a reply that comes after destruction is dropped. An
// error or empty reply leaves m_scheme alone, as SettingChanged may have filled it meanwhile.
void PortalAppearance::readLater() {
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(readMessage()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const bool before = isDark();
        take(unwrapNumber(reply.arguments().first()));
        announceIfChanged(before);
    });
}

// No answer and noPreference both fall through to the palette.
bool PortalAppearance::isDark() const {
    if (m_scheme == ColorScheme::dark) return true;
    if (m_scheme == ColorScheme::light) return false;
    return m_fallbackDark;
}

std::optional<uint> PortalAppearance::unwrapNumber(const QVariant& value) {
    QVariant inner = value;
    // A hostile or odd peer cannot make this loop forever: each step removes one layer.
    for (int depth = 0; depth < 8 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    // Only integer types pass. Without this check toLongLong() would also accept a bool or a
    // string such as "1".
    switch (inner.typeId()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong: break;
    default: return std::nullopt;
    }
    bool ok = false;
    const qlonglong number = inner.toLongLong(&ok);
    // Refuses what the cast would wrap: -1 would become 4294967295, and 4294967296 would become 0,
    // a valid scheme.
    if (!ok || number < 0 || number > qlonglong(UINT_MAX)) return std::nullopt;
    return uint(number);
}

bool PortalAppearance::styleIsDark() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QApplication::style()) return false;
    return QApplication::style()->standardPalette().color(QPalette::Window).lightness() < 128;
}

// 2 is stored as light, while 3 or no value clears an earlier answer, so the palette decides
// again.
void PortalAppearance::take(std::optional<uint> value) {
    // Values the portal does not define count as no answer.
    if (value && *value <= uint(ColorScheme::light))
        m_scheme = ColorScheme(*value);
    else
        m_scheme.reset();
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != appearanceNamespace ||
        arguments[1].toString() != colorSchemeKey)
        return;
    const bool before = isDark();
    take(unwrapNumber(arguments[2]));
    announceIfChanged(before);
}

// Only watches: the event always goes on to the base class and is not consumed here.
bool PortalAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const bool before = isDark();
        m_fallbackDark = styleIsDark();
        announceIfChanged(before);
    }
    return QObject::eventFilter(watched, event);
}

void PortalAppearance::announceIfChanged(bool before) {
    // If the portal moves from dark to no preference while the style is dark too, the answer stays
    // true and no signal is sent.
    if (isDark() == before) return;
    // Queued: a palette change is delivered while the application sets a palette, and the listener may set one.
    QMetaObject::invokeMethod(this, &PortalAppearance::changed, Qt::QueuedConnection);
}

}  // namespace mirvel
