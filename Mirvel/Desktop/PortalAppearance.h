#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace mirvel {

// Whether the desktop wants a dark or a light look: the desktop portal's "color-scheme" setting on the session
// bus, followed through its change signal. Without a portal (or a bus), or while the portal states no
// preference, the style's own palette decides (window lightness below 128 is dark), followed through the
// application's palette changes. `changed` fires when the answer changes; the shell runs the theme store's
// refresh on it. Main thread.
class PortalAppearance : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    // The portal's values: 0 no preference, 1 dark, 2 light.
    enum class ColorScheme : uint { noPreference = 0, dark = 1, light = 2 };

    explicit PortalAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalAppearance() override;

    // Asks the portal once, waiting at most `wait` (a later answer is still taken), and follows its changes.
    void start(std::chrono::milliseconds wait = std::chrono::milliseconds(250));

    bool isDark() const;
    // The portal's last answer, none while it has given none.
    std::optional<ColorScheme> colorScheme() const { return m_scheme; }

    // The first number inside any nesting of D-Bus variants, as the portal's Read wraps its value.
    static std::optional<uint> unwrapNumber(const QVariant& value);
    // The fallback: the style's standard palette.
    static bool styleIsDark();

Q_SIGNALS:
    void changed();

public Q_SLOTS:
    // The portal's SettingChanged signal (a public slot: the bus delivers only to those).
    void settingChanged(const QDBusMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void take(std::optional<uint> value);
    void readLater();
    void announceIfChanged(bool before);

    QDBusConnection m_bus;
    std::optional<ColorScheme> m_scheme;
    bool m_fallbackDark = false;
    bool m_started = false;
};

}  // namespace mirvel
