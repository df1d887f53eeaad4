/*
 * Lays out one tile per palette and keeps their selection and ring colour in line with the bound
 * theme id. Clicks, changes to the bound value and changes of the resolved theme all end in
 * `sync`, which reads the id and the accent afresh, so the row holds no selection of its own.
 */
#include "Mirvel/Settings/ThemeTileRow.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/ThemeTileView.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QHBoxLayout>

namespace mirvel {

using namespace cobaltine;

ThemeTileRow::ThemeTileRow(std::vector<ThemePalette> themes, PreferenceBinding<QString> selection, ThemeStore& theme,
                           QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)), m_theme(theme) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(tileSpacing);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    const QString chosen = m_selection.value();
    const QColor ring = themeColor(m_theme.resolved().chrome.accent);
    for (ThemePalette& palette : themes) {
        // Copied before the palette is moved into the tile; the click handler needs it too.
        const QString id = palette.id;
        auto* tile = new ThemeTileView(std::move(palette), id == chosen, ring, this);
        tile->action = [this, id] {
            m_selection.set(id);
            // Updates all tiles from the binding right after the write, so the previously selected
            // one is cleared as well.
            sync();
        };
        layout->addWidget(tile, 0, Qt::AlignTop);
        m_tiles.append(tile);
    }
    layout->addStretch(1);
    m_selection.observe(this, [this] { sync(); });
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &ThemeTileRow::sync);
}

void ThemeTileRow::sync() {
    const QString chosen = m_selection.value();
    const QColor ring = themeColor(m_theme.resolved().chrome.accent);
    for (ThemeTileView* tile : m_tiles) {
        tile->setSelected(tile->themePalette().id == chosen);
        tile->setRingColour(ring);
    }
}

}  // namespace mirvel
