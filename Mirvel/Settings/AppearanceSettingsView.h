#pragma once

#include <QWidget>

namespace mirvel {

class ThemeStore;
class ThemeTileRow;

// The appearance pane of the settings window: the dark and the light theme, each a row of tiles bound to the
// theme store. Main thread.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(ThemeStore& theme, QWidget* parent = nullptr);

    ThemeTileRow* darkThemes() const { return m_dark; }
    ThemeTileRow* lightThemes() const { return m_light; }

private:
    ThemeTileRow* m_dark;
    ThemeTileRow* m_light;
};

}  // namespace mirvel
