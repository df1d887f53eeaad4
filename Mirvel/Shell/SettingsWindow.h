#pragma once

#include "Mirvel/Accounts/SignInServices.h"
#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QWidget>

#include <optional>

namespace cobaltine {
class ClaudeAccountsModel;
}

namespace mirvel {

class SettingsView;
class ThemeStore;

// The settings window ("settings", titled "Settings", 720 × 540): the settings view on the pane remembered from
// last time, with the panes of the features that have one. Made once by the entry and kept; the Settings…
// command opens it. Main thread.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(ThemeStore& theme, QWidget* parent = nullptr);

    SettingsView* view() const { return m_view; }
    // The Agents pane: the Claude accounts of `accounts`, whose sheets get what they need from `services`;
    // "Show tips" bound to `showTips` (left out without one).
    void addAgentsPane(cobaltine::ClaudeAccountsModel* accounts, SignInServices services,
                       std::optional<PreferenceBinding<bool>> showTips = std::nullopt);
    // Shows the window in front, with the keyboard focus.
    void open();
    // The same, and a window that was not showing opens centred over `over` (the main window), on its screen.
    void openOver(const QWidget* over);

private:
    ThemeStore& m_theme;
    SettingsView* m_view;
};

}  // namespace mirvel
