#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalGlyphCache.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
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

// Draws a terminal into any painter rectangle: a widget, an image, a graphics item at any zoom. Each row is
// drawn as a few glyph runs (one per colour and font) into an image kept by its content, so a row that only
// moved, as scrolling output does, costs one blit. Where the cells are too small to read (board zoomed far
// out) the screen becomes a thumbnail of colour bars instead. GUI thread.
class TerminalPainter {
public:
    // Below this many device pixels per point the painter draws the thumbnail.
    static constexpr qreal detailScale = 0.45;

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

    // The colour behind the cells now.
    QColor background(const TerminalEngine& engine) const;

    // The caret style the engine holds now (the look's, or what the program chose).
    static TerminalCursorStyle cursorStyleOf(const TerminalEngine& engine);

    // Paints the visible lines of `engine` at the top left of `target`; rows outside the painter's clip are
    // left alone.
    void paint(QPainter& painter, const QRectF& target, const TerminalEngine& engine, const TerminalFrameState& state);
    // Forgets every drawn row (after a palette change the engine damages every row anyway).
    void invalidate();
    // Forgets the glyphs found as well: the next paint starts cold.
    void dropCaches();
    const TerminalGlyphCache& glyphs() const { return m_glyphs; }
    // How many row images are kept now, and how many rows were drawn anew since the painter was made.
    int cachedRows() const { return static_cast<int>(m_rowCache.size()); }
    qint64 rowsDrawn() const { return m_rowsDrawn; }

private:
    struct Span {
        int from;
        int to;  // inclusive
        QColor color;
    };
    // One cell as drawn: colours after inverse video and highlights.
    struct Look {
        char32_t ch;
        TerminalRgb fg;
        TerminalRgb bg;
        uint16_t attrs;
        int width;       // 0 for the tail of a wide character
        TerminalRgb ul;  // the underline's colour
    };
    void paintDecorations(QPainter& p, int col, const Look& look) const;
    struct RowImage {
        QImage image;
        quint64 used = 0;
    };
    struct GlyphGroup {
        TerminalRgb fg;
        int font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    struct RowJob {
        int row;
        std::size_t key;
        const TerminalCell* cells;
    };

    void measure();
    static qreal deviceScale(const QPainter& painter);
    std::size_t rowKey(const TerminalCell* cells, int cols, const std::vector<Span>& spans) const;
    const TerminalCell* cellsOf(const TerminalEngine& engine, int line, std::size_t slot);
    void lookOf(const TerminalEngine& engine, const TerminalCell* cells, int cols, const std::vector<Span>& spans);
    void paintRows(QPainter& painter, QPointF origin, const TerminalEngine& engine, const TerminalFrameState& state,
                   int firstRow, int lastRow, qreal scale);
    void paintThumbnail(QPainter& painter, QPointF origin, const TerminalEngine& engine,
                        const TerminalFrameState& state, int firstRow, int lastRow);
    void renderRow(QImage& image, const TerminalEngine& engine);
    void renderThumbnailRow(int row, int cols);
    QImage takeRowImage(int cols);
    void paintCursor(QPainter& painter, QPointF origin, const TerminalEngine& engine, const TerminalFrameState& state);
    std::vector<Span> spansOn(int line, int cols, const TerminalFrameState& state) const;
    static int styleOf(uint16_t attrs);

    TerminalGlyphCache m_glyphs;
    QFont m_font;
    QFont m_bold;
    QFont m_italic;
    QFont m_boldItalic;
    double m_lineSpacing = 1.0;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_underlineY = 14;
    int m_strikeY = 8;
    int m_generation = 0;
    QColor m_selection = QColor(155, 111, 214, 77);
    QColor m_caret = QColor(245, 245, 247);
    QColor m_caretText = QColor(22, 22, 24);
    TerminalColors m_palette;
    bool m_reverseVideo = false;

    // Detailed rows, by content; at most `rows` × 1.5 (+ 4) of them.
    QHash<std::size_t, RowImage> m_rowCache;
    quint64 m_useClock = 0;
    qint64 m_rowsDrawn = 0;
    qreal m_rowScale = 1;
    std::vector<Look> m_look;
    std::vector<GlyphGroup> m_groups;
    std::vector<std::vector<TerminalCell>> m_scrolledLines;
    std::vector<RowJob> m_jobs;
    std::vector<QImage> m_spareRows;

    // The thumbnail: 2 × 4 pixels per cell, one key per row.
    QImage m_thumbnail;
    std::vector<std::size_t> m_thumbnailKeys;
};

}  // namespace cobaltine
