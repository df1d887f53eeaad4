#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QRectF>

#include <array>
#include <optional>
#include <vector>

namespace cobaltine {

// What a frame shows besides the engine's cells.
struct TerminalFrameState {
    int scrollOffset = 0;                    // lines scrolled back from the bottom
    std::optional<TerminalMatch> selection;  // engine coordinates, start before end
    QList<TerminalMatch> matches;            // find results, engine coordinates
    int currentMatch = -1;
    bool focused = false;
    bool cursorOn = true;  // the blink phase
};

// Draws a terminal into any painter rectangle: a widget, an image, a graphics item. Rows are
// rendered into cached images keyed by their content, so an unchanged row costs one blit.
class TerminalPainter {
public:
    TerminalPainter();

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    void setLineSpacing(double factor);
    double lineSpacing() const { return m_lineSpacing; }
    void setSelectionColor(const QColor& color);
    void setCaretColor(const QColor& caret, const QColor& caretText);

    // One cell, in pixels (whole pixels so rows and columns never drift).
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // The grid that fits in a size, at least 1 x 1.
    QSize gridFor(QSizeF pixels) const;

    // The caret style the engine holds now (the look's, or what the program chose).
    static TerminalCursorStyle cursorStyleOf(const TerminalEngine& engine);

    // Paints the visible lines of `engine` at the top left of `target`.
    void paint(QPainter& painter, const QRectF& target, const TerminalEngine& engine, const TerminalFrameState& state);
    // Forgets every cached row (after a palette change the engine damages every row anyway).
    void invalidate();

private:
    struct CachedRow {
        std::size_t key = 0;
        QImage image;
    };
    struct Span {
        int from;
        int to;  // inclusive
        QColor color;
    };

    void measure();
    void renderRow(QImage& image, const TerminalEngine& engine, const TerminalCell* cells, int cols,
                   const std::vector<Span>& highlights);
    void paintCursor(QPainter& painter, QPointF origin, const TerminalEngine& engine, const TerminalFrameState& state);
    static std::vector<Span> spansOn(int line, int cols, const TerminalFrameState& state, const QColor& selection,
                                     const QColor& match, const QColor& current);

    // Every cell is a copy of a cached tile: its character drawn once per style and colour pair.
    struct TileKey {
        char32_t ch;
        TerminalRgb fg;
        TerminalRgb bg;
        uint16_t attrs;
        friend bool operator==(const TileKey&, const TileKey&) = default;
        friend size_t qHash(const TileKey& key, size_t seed = 0) {
            return qHashMulti(seed, key.ch, key.fg, key.bg, key.attrs);
        }
    };
    static constexpr qsizetype maxTiles = 8192;
    const QImage& tile(const TerminalEngine& engine, const TerminalCell& cell, const TileKey& key);
    const QFont& fontFor(uint16_t style) const;

    QHash<TileKey, QImage> m_tiles;
    QFont m_font;
    QFont m_bold;
    QFont m_italic;
    QFont m_boldItalic;
    double m_lineSpacing = 1.0;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_generation = 0;
    QColor m_selection = QColor(155, 111, 214, 77);
    QColor m_caret = QColor(245, 245, 247);
    QColor m_caretText = QColor(22, 22, 24);
    TerminalColors m_palette;
    bool m_reverseVideo = false;
    std::vector<CachedRow> m_rows;
    std::vector<TerminalCell> m_lineBuffer;
};

}  // namespace cobaltine
