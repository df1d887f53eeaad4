#pragma once

#include "CobaltineKit/Prefs/ThemePalette.h"
#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

namespace mirvel {

class ThemeStore;
class ThemeTileView;

// A row of theme tiles bound to a theme id: the tile whose palette has the id is selected, and clicking a tile
// sets the id through the binding. The selection ring takes the current theme's accent from the store.
// Main thread.
class ThemeTileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileSpacing = 10;
    static constexpr int verticalPadding = 4;

    ThemeTileRow(std::vector<cobaltine::ThemePalette> themes, PreferenceBinding<QString> selection, ThemeStore& theme,
                 QWidget* parent = nullptr);

    const QList<ThemeTileView*>& tiles() const { return m_tiles; }

private:
    void sync();

    PreferenceBinding<QString> m_selection;
    ThemeStore& m_theme;
    QList<ThemeTileView*> m_tiles;
};

}  // namespace mirvel
