/*
 * Draws the terminal's screen: paint fills the margin, then draws the rows that need it from
 * cached images, then puts the cursor on top. A row image is rendered again only when its key
 * changes, a hash of the row's cell bytes, its highlight spans and a generation counter. Whatever
 * else alters how a row looks must therefore go through invalidate. Cell size and the four font
 * variants come from measure, which runs on each font or spacing change, and all rows and columns
 * are laid out in whole-pixel cells.
 */
#include "CobaltineKit/TerminalPainter.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace cobaltine {

namespace {

QColor toColor(TerminalRgb rgb) { return QColor::fromRgb(rgb); }

// Cells are plain data without padding, so their bytes are their identity.
static_assert(sizeof(TerminalCell) == 16);

}  // namespace

// Setting a font here gives the cell size a value before gridFor or paint divides by it.
TerminalPainter::TerminalPainter() { setFont(TerminalAppearance::standard().font()); }

void TerminalPainter::setFont(const QFont& font) {
    m_font = font;
    measure();
}

void TerminalPainter::setLineSpacing(double factor) {
    m_lineSpacing = std::clamp(factor, 0.5, 4.0);
    measure();
}

void TerminalPainter::setSelectionColor(const QColor& color) {
    m_selection = color;
    invalidate();
}

// Needs no invalidate, since the caret is drawn directly and is never part of a cached row.
void TerminalPainter::setCaretColor(const QColor& caret, const QColor& caretText) {
    m_caret = caret;
    m_caretText = caretText;
}

// Drops the row images and changes the seed of the row hashes, so each row is rendered anew when
// next painted. paint sizes m_rows again before using it.
void TerminalPainter::invalidate() {
    ++m_generation;
    m_rows.clear();
}

void TerminalPainter::measure() {
    QFont base = m_font;
    // m_font may still carry the spacing of an earlier measure, as when only the line spacing
    // changes. Without this reset the advance would include it and the cell width could be off.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    base.setKerning(false);
    const QFontMetricsF metrics(base);
    const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // An advance of 7.2 gives 7-pixel cells and, further down, a letter spacing of -0.2. The lower
    // bound of 1 keeps later divisions valid for tiny fonts.
    m_cellWidth = std::max(1, static_cast<int>(std::lround(advance)));
    m_cellHeight = std::max(1, static_cast<int>(std::ceil(metrics.height() * m_lineSpacing)));
    // Extra line height is shared above and below the text.
    m_ascent = static_cast<int>(std::lround(metrics.ascent() + (m_cellHeight - metrics.height()) / 2));
    // Whole-pixel cells: the spacing makes every glyph advance exactly one cell, so runs never drift.
    base.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_font = base;
    m_bold = base;
    m_bold.setBold(true);
    m_italic = base;
    m_italic.setItalic(true);
    m_boldItalic = m_bold;
    m_boldItalic.setItalic(true);
    invalidate();
}

QSize TerminalPainter::gridFor(QSizeF pixels) const {
    // Truncates to whole cells: 805 pixels at 8 per cell give 100 columns, and paint fills the 5
    // left over as margin. The grid is never smaller than 1 by 1.
    return {std::max(1, static_cast<int>(pixels.width() / m_cellWidth)),
            std::max(1, static_cast<int>(pixels.height() / m_cellHeight))};
}

TerminalCursorStyle TerminalPainter::cursorStyleOf(const TerminalEngine& engine) {
    const bool blink = engine.cursorBlink();
    switch (engine.cursorShape()) {
    case TerminalCursorShape::Underline:
        return blink ? TerminalCursorStyle::blinkingUnderline : TerminalCursorStyle::steadyUnderline;
    case TerminalCursorShape::Bar:
        return blink ? TerminalCursorStyle::blinkingBar : TerminalCursorStyle::steadyBar;
    case TerminalCursorShape::Block:
        break;
    }
    return blink ? TerminalCursorStyle::blinkingBlock : TerminalCursorStyle::steadyBlock;
}

std::vector<TerminalPainter::Span> TerminalPainter::spansOn(int line, int cols, const TerminalFrameState& state,
                                                           const QColor& selection, const QColor& match,
                                                           const QColor& current) {
    std::vector<Span> spans;
    const auto add = [&](const TerminalMatch& range, const QColor& color) {
        if (line < range.start.line || line > range.end.line) return;
        const int from = line == range.start.line ? range.start.col : 0;
        const int to = line == range.end.line ? range.end.col : cols - 1;
        if (from <= to) spans.push_back({std::clamp(from, 0, cols - 1), std::clamp(to, 0, cols - 1), color});
    };
    for (qsizetype i = 0; i < state.matches.size(); ++i)
        add(state.matches[i], i == state.currentMatch ? current : match);
    // Added last, so renderRow paints the selection over any match it overlaps.
    if (state.selection) add(*state.selection, selection);
    return spans;
}

void TerminalPainter::paint(QPainter& painter, const QRectF& target, const TerminalEngine& engine,
                            const TerminalFrameState& state) {
    // Cell colours are resolved only while a row is rendered, so the row keys cannot notice a new
    // palette or a switch of reverse video; the cache has to be dropped here.
    if (engine.palette() != m_palette || engine.isReverseVideo() != m_reverseVideo) {
        m_palette = engine.palette();
        m_reverseVideo = engine.isReverseVideo();
        invalidate();
    }
    const int rows = engine.rows();
    const int cols = engine.cols();
    // Only a change in the number of rows is caught here; a change in columns shows up in the
    // image width check below.
    if (m_rows.size() != static_cast<std::size_t>(rows)) m_rows.assign(static_cast<std::size_t>(rows), {});

    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    const QPointF origin = target.topLeft();
    const QColor background = toColor(m_reverseVideo ? m_palette.foreground : m_palette.background);
    const QRectF grid(origin, QSizeF(cols * m_cellWidth, rows * m_cellHeight));
    // The margin beyond the last whole cell.
    const QRegion margin = QRegion(target.toAlignedRect()).subtracted(QRegion(grid.toAlignedRect()));
    for (const QRect& r : margin) painter.fillRect(r, background);

    int firstRow = 0;
    int lastRow = rows - 1;
    if (painter.hasClipping()) {
        const QRectF dirty = painter.clipBoundingRect();
        // Only rows the clip touches are visited: with 20-pixel cells, a clip from 45 to 85 below
        // the origin gives rows 2 to 4.
        firstRow = std::max(0, static_cast<int>((dirty.top() - origin.y()) / m_cellHeight));
        lastRow = std::min(rows - 1, static_cast<int>((dirty.bottom() - origin.y()) / m_cellHeight));
    }
    const QColor match(230, 190, 60, 90);
    const QColor current(240, 140, 40, 150);
    const int offset = std::clamp(state.scrollOffset, 0, engine.scrollbackCount());
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = row - offset;
        const TerminalCell* cells = nullptr;
        if (line >= 0) {
            cells = engine.rowCells(line);
        } else {
            // The member keeps the returned cells alive while cells points into them. They must
            // number at least cols, since the hash and renderRow read that many.
            m_lineBuffer = engine.lineCells(line);
            cells = m_lineBuffer.data();
        }
        const std::vector<Span> spans = spansOn(line, cols, state, m_selection, match, current);
        // The spans are mixed in after the cell bytes, so moving the selection renders again only
        // the rows whose spans changed.
        std::size_t key = qHashBits(cells, sizeof(TerminalCell) * static_cast<std::size_t>(cols), static_cast<std::size_t>(m_generation));
        for (const Span& span : spans) key = qHashMulti(key, span.from, span.to, span.color.rgba());
        CachedRow& cached = m_rows[static_cast<std::size_t>(row)];
        if (cached.image.isNull() || cached.key != key || cached.image.width() != cols * m_cellWidth) {
            renderRow(cached.image, engine, cells, cols, spans);
            cached.key = key;
        }
        painter.drawImage(QPointF(origin.x(), origin.y() + row * m_cellHeight), cached.image);
    }
    paintCursor(painter, origin, engine, state);
    painter.restore();
}

void TerminalPainter::renderRow(QImage& image, const TerminalEngine& engine, const TerminalCell* cells, int cols,
                                const std::vector<Span>& highlights) {
    const QSize size(cols * m_cellWidth, m_cellHeight);
    // A new image has uninitialised pixels and a reused one still shows the old row. The
    // background runs below cover every column, so neither needs clearing.
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    const bool reverseScreen = m_reverseVideo;
    const auto colorsOf = [&](const TerminalCell& cell, TerminalRgb& fg, TerminalRgb& bg) {
        fg = engine.resolve(cell.fg, true);
        bg = engine.resolve(cell.bg, false);
        // Two reversals cancel out: a reversed cell on a reversed screen shows its normal colours.
        // Swapping after resolve lets default colours be looked up in their original roles first.
        if (((cell.attrs & TerminalCell::Reverse) != 0) != reverseScreen) std::swap(fg, bg);
    };

    QPainter p(&image);
    // Backgrounds, merged into runs.
    for (int col = 0; col < cols;) {
        TerminalRgb fg, bg;
        colorsOf(cells[col], fg, bg);
        int end = col + 1;
        for (; end < cols; ++end) {
            TerminalRgb fg2, bg2;
            colorsOf(cells[end], fg2, bg2);
            if (bg2 != bg) break;
        }
        p.fillRect(QRect(col * m_cellWidth, 0, (end - col) * m_cellWidth, m_cellHeight), toColor(bg));
        col = end;
    }
    // Painted after the backgrounds and before the text, so translucent highlights tint the cells
    // without dulling the glyphs.
    for (const Span& span : highlights)
        p.fillRect(QRect(span.from * m_cellWidth, 0, (span.to - span.from + 1) * m_cellWidth, m_cellHeight), span.color);

    // Text, in runs of one style; characters outside ASCII and wide ones are placed one by one.
    const QFontMetricsF metrics(m_font);
    // At least one pixel below the baseline, but held inside the cell: an ascent of 12 and an
    // offset of 2.6 put the line at 14, or at 13 if the cell is only 14 pixels high.
    const int underlineY = std::min(m_cellHeight - 1, m_ascent + std::max(1, static_cast<int>(metrics.underlinePos())));
    const int strikeY = m_ascent - std::max(1, static_cast<int>(metrics.strikeOutPos()));
    QString run;
    int runStart = 0;
    TerminalRgb runColor = 0;
    uint16_t runStyle = 0;
    // Draws the collected run from its first column in one call. The letter spacing set in measure
    // is what puts each further character in its own cell.
    const auto flush = [&] {
        if (run.isEmpty()) return;
        const bool bold = runStyle & TerminalCell::Bold;
        const bool italic = runStyle & TerminalCell::Italic;
        p.setFont(bold ? (italic ? m_boldItalic : m_bold) : (italic ? m_italic : m_font));
        p.setPen(toColor(runColor));
        p.drawText(QPointF(runStart * m_cellWidth, m_ascent), run);
        run.clear();
    };
    constexpr uint16_t kStyle = TerminalCell::Bold | TerminalCell::Italic;
    for (int col = 0; col < cols; ++col) {
        const TerminalCell& cell = cells[col];
        // The head of a wide character has already drawn across both cells.
        if (cell.attrs & TerminalCell::WideTail) continue;
        TerminalRgb fg, bg;
        colorsOf(cell, fg, bg);
        const int width = (cell.attrs & TerminalCell::Wide) ? 2 : 1;
        if (const int underline = cell.underline()) {
            p.fillRect(QRect(col * m_cellWidth, underlineY, width * m_cellWidth, 1), toColor(fg));
            // Style 2 adds a second line two pixels higher if there is room; any other non-zero
            // style is drawn as a single line.
            if (underline == 2 && underlineY >= 2)
                p.fillRect(QRect(col * m_cellWidth, underlineY - 2, width * m_cellWidth, 1), toColor(fg));
        }
        if (cell.attrs & TerminalCell::Strike)
            p.fillRect(QRect(col * m_cellWidth, strikeY, width * m_cellWidth, 1), toColor(fg));
        const char32_t ch = cell.ch;
        // Underline and strike are already drawn at this point, so blanks keep theirs although
        // they end the run.
        if (ch == 0 || ch == U' ') {
            flush();
            continue;
        }
        const uint16_t style = cell.attrs & kStyle;
        const bool simple = ch < 0x7F && width == 1 && !(ch & TerminalCell::kClusterBit);
        if (simple) {
            // Blanks, wide and non-ASCII characters all flush, so a run has no gaps and its start
            // column is enough to place it. A red "ab" followed by a blue "c" becomes two runs, at
            // columns 0 and 2.
            if (!run.isEmpty() && (fg != runColor || style != runStyle)) flush();
            if (run.isEmpty()) {
                runStart = col;
                runColor = fg;
                runStyle = style;
            }
            run.append(QChar(static_cast<char16_t>(ch)));
            continue;
        }
        // Drawn alone at its own column, so a glyph from a fallback font with another advance
        // cannot shift its neighbours. The cell's text may hold several code points.
        flush();
        const std::u32string text = engine.cellText(cell);
        runStart = col;
        runColor = fg;
        runStyle = style;
        run = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
        flush();
    }
    // Draws a run that reaches the last column, which nothing in the loop has flushed.
    flush();
}

void TerminalPainter::paintCursor(QPainter& painter, QPointF origin, const TerminalEngine& engine,
                                  const TerminalFrameState& state) {
    if (!engine.cursorVisible()) return;
    const TerminalPoint cursor = engine.cursor();
    const int row = cursor.line + std::clamp(state.scrollOffset, 0, engine.scrollbackCount());
    if (row < 0 || row >= engine.rows() || cursor.col < 0 || cursor.col >= engine.cols()) return;
    const TerminalCursorStyle style = cursorStyleOf(engine);
    const bool blinks = style == TerminalCursorStyle::blinkingBlock || style == TerminalCursorStyle::blinkingUnderline ||
                        style == TerminalCursorStyle::blinkingBar;
    // Blinking only while focused; the off phase hides the caret.
    if (blinks && state.focused && !state.cursorOn) return;
    const TerminalCell cell = engine.cellAt(cursor.line, cursor.col);
    const int width = (cell.attrs & TerminalCell::Wide) ? 2 : 1;
    const QRectF box(origin.x() + cursor.col * m_cellWidth, origin.y() + row * m_cellHeight, width * m_cellWidth, m_cellHeight);
    switch (style) {
    case TerminalCursorStyle::blinkingBlock:
    case TerminalCursorStyle::steadyBlock:
        if (!state.focused) {
            painter.setPen(QPen(m_caret, 1));
            painter.setBrush(Qt::NoBrush);
            // Without focus the block becomes an outline; the half-pixel inset keeps its one-pixel
            // stroke inside the cell.
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        painter.fillRect(box, m_caret);
        // The filled block has just covered the character, so it is drawn again in the caret text
        // colour.
        if (cell.ch != 0 && cell.ch != U' ') {
            const std::u32string text = engine.cellText(cell);
            painter.setFont(cell.attrs & TerminalCell::Bold ? m_bold : m_font);
            painter.setPen(m_caretText);
            painter.drawText(QPointF(box.left(), box.top() + m_ascent),
                             QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
        }
        return;
    case TerminalCursorStyle::blinkingUnderline:
    case TerminalCursorStyle::steadyUnderline:
        // QRectF's bottom is the edge itself, so the two-pixel line ends flush with the cell.
        painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), m_caret);
        return;
    case TerminalCursorStyle::blinkingBar:
    case TerminalCursorStyle::steadyBar:
        painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), m_caret);
        return;
    }
}

}  // namespace cobaltine
