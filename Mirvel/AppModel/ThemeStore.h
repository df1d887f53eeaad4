#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"
#include "CobaltineKit/TerminalHost/TerminalAppearance.h"
#include "CobaltineKit/TerminalHost/TerminalFanout.h"
#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {
class TerminalHost;
class UserDefaults;
}  // namespace cobaltine

namespace mirvel {

// The one store of the look: the appearance, terminal and board preferences and the theme resolved from them
// and the desktop's light or dark setting. Every change goes through `update`, is compared first, saved, and
// pushed only where it matters: windows and board items re-theme, board canvases repaint, terminals get the new
// look through the fan-out. It also makes the terminal hosts, so each starts with the current look.
// Main thread; `shared()` is the process's store, tests make their own.
class ThemeStore : public QObject {
    Q_OBJECT
public:
    // Whether the desktop is dark now; asked at every re-resolve.
    using SystemDarkness = std::function<bool()>;

    // Without `systemIsDark` the desktop counts as dark when the style's standard palette is.
    explicit ThemeStore(std::shared_ptr<cobaltine::UserDefaults> defaults, SystemDarkness systemIsDark = {},
                        QObject* parent = nullptr);
    ~ThemeStore() override;

    // Made on first use on the preferences of the process environment (the isolated file, emptied and seeded,
    // when TQ_DATA_DIR is set); lives until the process ends.
    static ThemeStore& shared();

    const cobaltine::MirvelPreferences& prefs() const { return m_prefs; }
    const cobaltine::ResolvedTheme& resolved() const { return m_resolved; }
    const std::shared_ptr<cobaltine::UserDefaults>& defaults() const { return m_defaults; }
    cobaltine::TerminalFanout& terminals() { return m_terminals; }
    // The terminal look of the current theme and terminal preferences.
    cobaltine::TerminalAppearance terminalLook() const;

    // The only way to change preferences: `change` edits a copy.
    void update(const std::function<void(cobaltine::MirvelPreferences&)>& change);
    void setBoardBackground(cobaltine::BoardBackground background);
    // Re-reads every preference from `defaults`, after something wrote there directly.
    void reload();

    // A binding to one preference: `store.binding(&MirvelPreferences::board, &BoardPrefs::snapToGrid)`.
    template <typename Group, typename T>
    PreferenceBinding<T> binding(Group cobaltine::MirvelPreferences::*group, T Group::*field) {
        QPointer<ThemeStore> self(this);
        return PreferenceBinding<T>(
            [self, group, field] { return self ? self->m_prefs.*group.*field : T(); },
            [self, group, field](const T& value) {
                if (self) self->update([&](cobaltine::MirvelPreferences& prefs) { prefs.*group.*field = value; });
            },
            [self](QObject* context, std::function<void()> changed) {
                return self ? connect(self.data(), &ThemeStore::prefsChanged, context, std::move(changed))
                            : QMetaObject::Connection();
            });
    }

    // Once, when the application is about to show its windows: follows `systemIsDark` from now on (when given),
    // re-resolves, re-themes every window and gives every terminal the look at once.
    void attach(SystemDarkness systemIsDark = {});
    // After the desktop's light or dark setting changed: re-themes and pushes only when the theme changed.
    void refresh();

    // A new console or sign-in terminal with the current look, registered with the fan-out; the caller owns it.
    std::unique_ptr<cobaltine::TerminalHost> makeTerminalHost();

    // Board background views, held weakly: a transparency change repaints them and nothing else.
    void registerCanvas(QWidget* canvas);
    int canvasCount() const;

    bool systemIsDark() const;
    // Whether the store has put a light or dark palette on the application, and which.
    std::optional<bool> forcedDark() const { return m_forcedDark; }

    // The palettes forced on the application in light and dark mode.
    static QPalette standardPalette(bool dark);
    // Whether a palette's window colour is dark (lightness below 128).
    static bool isDark(const QPalette& palette);

Q_SIGNALS:
    void prefsChanged();
    void resolvedChanged();

private:
    bool reresolve();
    void rethemeWindows();
    void pushTerminalLook();
    void forceAppearance(bool dark);
    void clearForcedAppearance();

    std::shared_ptr<cobaltine::UserDefaults> m_defaults;
    SystemDarkness m_systemIsDark;
    cobaltine::MirvelPreferences m_prefs;
    cobaltine::ResolvedTheme m_resolved;
    cobaltine::TerminalFanout m_terminals;
    QList<QPointer<QWidget>> m_canvases;
    std::optional<bool> m_forcedDark;
};

}  // namespace mirvel
