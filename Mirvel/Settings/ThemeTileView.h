#pragma once

#include "CobaltineKit/Prefs/ThemePalette.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QStringList>

#include <functional>

namespace mirvel {

// One theme tile: a 74 × 46 miniature of the board in the palette's own colours (canvas, a card with an accent
// bar and a text bar) with the palette's name under it, and a ring in the current theme's accent when selected.
// A button that reports clicks; its checked state (for accessibility too) is the selection, set by its row.
// Main thread.
class ThemeTileView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tileWidth = 80;
    static constexpr int previewWidth = 74;
    static constexpr int previewHeight = 46;
    // The ring reaches this far beyond the preview.
    static constexpr int ringOverhang = 3;
    static constexpr int nameSpacing = 5;
    static constexpr int nameHeight = 26;
    static constexpr int maxNameLines = 2;

    ThemeTileView(cobaltine::ThemePalette palette, bool isSelected, QColor ringColour, QWidget* parent = nullptr);

    const cobaltine::ThemePalette& themePalette() const { return m_palette; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    void setRingColour(const QColor& colour);
    // The preview's top-left corner inside the tile.
    static QPoint previewOrigin() { return {(tileWidth - previewWidth) / 2, ringOverhang}; }

    // The name as the tile shows it: wrapped to `width`, at most two lines, the second cut with an ellipsis.
    static QStringList nameLines(const QString& name, const QFont& font, int width);

    QSize sizeHint() const override;
    std::function<void()> action;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Clicking never toggles: the row decides what is selected.
    void nextCheckState() override {}

private:
    cobaltine::ThemePalette m_palette;
    QColor m_ring;
};

}  // namespace mirvel
