#pragma once

#include "Mirvel/Settings/SettingsForm.h"

class QLabel;

namespace mirvel {

class SettingsToggle;
class ThemeStore;
class ThemeTileRow;

// The appearance pane of the settings window: light, dark or the system's; the dark and the light theme, each
// a row of tiles; and whether terminals stay dark in a light theme, with a hint while terminals are light.
// Every control is bound to the theme store. Main thread.
class AppearanceSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(ThemeStore& theme, QWidget* parent = nullptr);

    SegmentedPicker* modePicker() const { return m_mode; }
    ThemeTileRow* darkThemes() const { return m_dark; }
    ThemeTileRow* lightThemes() const { return m_light; }
    SettingsToggle* keepTerminalsDark() const { return m_keepDark; }
    QLabel* lightTerminalHint() const { return m_hint; }

private:
    void showResolved();

    ThemeStore& m_theme;
    SegmentedPicker* m_mode;
    ThemeTileRow* m_dark;
    ThemeTileRow* m_light;
    SettingsToggle* m_keepDark;
    QLabel* m_hint;
};

}  // namespace mirvel
