/*
 * Draws a terminal's cells, highlights and caret into a QPainter at any scale. paint() chooses
 * between two ways by device scale: row images kept by a hash of what they show, or, far out, one
 * small picture with a few pixels per cell. Both first pass a row through lookOf(), which leaves
 * final colours and characters in m_look for the render call that must follow at once. The font
 * measurements set the cell size that the rest of the geometry rests on. Whatever alters a row's
 * look without altering its cells or spans has to go through invalidate(), or stale images stay in
 * use.
 */
#include "CobaltineKit/TerminalView/TerminalPainter.h"

#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace cobaltine {

namespace {

QColor toColor(TerminalRgb rgb) { return QColor::fromRgb(rgb); }

// Cells are plain data without padding, so their bytes are their identity.
static_assert(sizeof(TerminalCell) == 20);

// Faint, reverse and conceal are left out because lookOf() has already turned them into colours or
// a blank character by the time this mask is applied.
constexpr uint16_t kDrawnAttrs = TerminalCell::bold | TerminalCell::italic | TerminalCell::underlineMask |
                                 TerminalCell::strike | TerminalCell::overline | TerminalCell::wide;
// Faint text: this much (of 256) of the foreground over the background.
constexpr int kFaintWeight = 160;
const QColor kMatch(230, 190, 60, 90);
const QColor kCurrentMatch(240, 140, 40, 150);

// Lays a translucent colour over an opaque one. With alpha 90 of 255, a channel of 100 under 230
// gives 100 × 0.647 + 230 × 0.353, rounded to 146.
TerminalRgb blend(TerminalRgb under, const QColor& over) {
    const double a = over.alphaF();
    const auto mix = [&](int u, int o) { return static_cast<int>(std::lround(u * (1 - a) + o * a)); };
    return terminalRgb(mix(terminalRed(under), over.red()), mix(terminalGreen(under), over.green()),
                       mix(terminalBlue(under), over.blue()));
}

// `weight` of 256 parts of `over` on `under`.
TerminalRgb mix(TerminalRgb under, TerminalRgb over, int weight) {
    // The two weights add up to 256, so the result stays between the two inputs. Faint white text
    // of 200 on 0 gives 200 × 160 / 256 = 125.
    const auto channel = [&](int u, int o) { return (u * (256 - weight) + o * weight) >> 8; };
    return terminalRgb(channel(terminalRed(under), terminalRed(over)),
                       channel(terminalGreen(under), terminalGreen(over)),
                       channel(terminalBlue(under), terminalBlue(over)));
}

// Zero counts as blank too: lookOf() writes it for hidden text and for a tail without its head.
bool isBlank(char32_t ch) { return ch == 0 || ch == U' '; }

}  // namespace

TerminalPainter::TerminalPainter() { setFont(TerminalFonts::defaultFont(TerminalFonts::defaultPointSize)); }

void TerminalPainter::setFont(const QFont& font) {
    m_font = font;
    measure();
}

void TerminalPainter::setLineSpacing(double factor) {
    m_lineSpacing = std::clamp(factor, 0.5, 4.0);
    measure();
}

// The selection is blended into the backgrounds of cached rows, so a new colour drops them.
void TerminalPainter::setSelectionColor(const QColor& color) {
    m_selection = color;
    invalidate();
}

// The caret is painted over the rows on each paint and is never part of a cached image, so nothing
// needs invalidating here.
void TerminalPainter::setCaretColor(const QColor& caret, const QColor& caretText) {
    m_caret = caret;
    m_caretText = caretText;
}

// Row images go back to the spare pool; a new generation makes every key stale.
void TerminalPainter::invalidate() {
    // The generation seeds the hash in rowKey(), so unchanged cells get a different key from now
    // on.
    ++m_generation;
    // Up to 16 images are kept to save allocations; the clear below frees the rest.
    for (auto it = m_rowCache.begin(); it != m_rowCache.end(); ++it)
        if (m_spareRows.size() < 16) m_spareRows.push_back(std::move(it->image));
    m_rowCache.clear();
    std::fill(m_thumbnailKeys.begin(), m_thumbnailKeys.end(), 0);
}

// The order matters: invalidate() moves cached row images into the spare pool, so the pool is
// emptied after it. With no thumbnail left, paintThumbnail() sees a size mismatch and sets up a
// new one with its keys.
void TerminalPainter::dropCaches() {
    invalidate();
    m_spareRows.clear();
    m_thumbnail = QImage();
    m_thumbnailKeys.clear();
    m_glyphs.setFonts({m_font, m_bold, m_italic, m_boldItalic});
}

// Derives whole-pixel cell metrics from the font. An advance of 7.8 and a height of 16.4 at
// spacing 1 give a cell of 8 × 17; an ascent of 12.6 plus half the spare 0.6 puts the baseline at
// 13, and letter spacing becomes 0.2.
void TerminalPainter::measure() {
    QFont base = m_font;
    // m_font may already carry the spacing set by an earlier call, as when only the line spacing
    // changes. Without this reset the advance would include it and the cell width would be derived
    // from a rounded value.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    base.setKerning(false);
    const QFontMetricsF metrics(base);
    const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
    m_cellWidth = std::max(1, static_cast<int>(std::lround(advance)));
    m_cellHeight = std::max(1, static_cast<int>(std::ceil(metrics.height() * m_lineSpacing)));
    // Extra line height is shared above and below the text.
    m_ascent = static_cast<int>(std::lround(metrics.ascent() + (m_cellHeight - metrics.height()) / 2));
    // The underline sits at least one pixel below the baseline but never leaves the cell, since a
    // row image ends there.
    m_underlineY = std::min(m_cellHeight - 1, m_ascent + std::max(1, static_cast<int>(metrics.underlinePos())));
    m_strikeY = m_ascent - std::max(1, static_cast<int>(metrics.strikeOutPos()));
    // Whole-pixel cells: text drawn as text (joined sequences, the caret) advances exactly one cell.
    base.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_font = base;
    m_bold = base;
    m_bold.setBold(true);
    m_italic = base;
    m_italic.setItalic(true);
    m_boldItalic = m_bold;
    m_boldItalic.setItalic(true);
    m_glyphs.setFonts({m_font, m_bold, m_italic, m_boldItalic});
    m_spareRows.clear();
    invalidate();
}

// Gives 0 for regular, 1 for bold, 2 for italic and 3 for both, which is the order in which the
// faces are handed to m_glyphs.setFonts().
int TerminalPainter::styleOf(uint16_t attrs) {
    return ((attrs & TerminalCell::bold) ? 1 : 0) | ((attrs & TerminalCell::italic) ? 2 : 0);
}

// Partial cells are cut off and the grid is never smaller than 1 × 1. With cells of 8 × 17, an
// area of 805 × 610 holds 100 columns and 35 rows; paint() fills the remaining margin.
QSize TerminalPainter::gridFor(QSizeF pixels) const {
    return {std::max(1, static_cast<int>(pixels.width() / m_cellWidth)),
            std::max(1, static_cast<int>(pixels.height() / m_cellHeight))};
}

// Reads the engine rather than m_palette, which is brought up to date only when paint() runs.
QColor TerminalPainter::background(const TerminalEngine& engine) const {
    const TerminalColors& palette = engine.palette();
    return toColor(engine.isReverseVideo() ? palette.foreground : palette.background);
}

TerminalCursorStyle TerminalPainter::cursorStyleOf(const TerminalEngine& engine) {
    return terminalCursorStyle(engine.cursorShape(), engine.cursorBlink());
}

// The length of the transformed horizontal unit vector, so rotation does not change it. A zoom of
// 0.5 on a display with two device pixels per point gives 1.
qreal TerminalPainter::deviceScale(const QPainter& painter) {
    const QTransform& t = painter.deviceTransform();
    return std::hypot(t.m11(), t.m12());
}

std::vector<TerminalPainter::Span> TerminalPainter::spansOn(int line, int cols, const TerminalFrameState& state) const {
    std::vector<Span> spans;
    const auto add = [&](const TerminalMatch& range, const QColor& color) {
        if (line < range.start.line || line > range.end.line) return;
        const int from = line == range.start.line ? range.start.col : 0;
        const int to = line == range.end.line ? range.end.col : cols - 1;
        if (from <= to) spans.push_back({std::clamp(from, 0, cols - 1), std::clamp(to, 0, cols - 1), color});
    };
    for (qsizetype i = 0; i < state.matches.size(); ++i)
        add(state.matches[i], i == state.currentMatch ? kCurrentMatch : kMatch);
    // The selection goes last, so lookOf() blends it over the matches.
    if (state.selection) add(*state.selection, m_selection);
    return spans;
}

// The key covers the raw cells, the generation and each span with its colour. Palette and reverse
// video are not in it, which is why paint() invalidates when they change.
std::size_t TerminalPainter::rowKey(const TerminalCell* cells, int cols, const std::vector<Span>& spans) const {
    std::size_t key =
        qHashBits(cells, sizeof(TerminalCell) * static_cast<std::size_t>(cols), static_cast<std::size_t>(m_generation));
    for (const Span& span : spans) key = qHashMulti(key, span.from, span.to, span.color.rgba());
    return key | 1;  // never 0, which marks a thumbnail row not drawn yet
}

// Screen lines are read in place in the engine, while scrollback lines (negative) are held in
// m_scrolledLines. The returned pointer then lasts until its slot is filled again, so callers that
// keep several rows at once need a slot for each.
const TerminalCell* TerminalPainter::cellsOf(const TerminalEngine& engine, int line, std::size_t slot) {
    if (line >= 0) return engine.rowCells(line);
    if (m_scrolledLines.size() <= slot) m_scrolledLines.resize(slot + 1);
    m_scrolledLines[slot] = engine.lineCells(line);
    return m_scrolledLines[slot].data();
}

// Works out what each cell finally looks like. Columns go left to right because a wide character's
// tail copies the entry before it, with width 0 so that it gets the same colours but is not drawn
// twice.
void TerminalPainter::lookOf(const TerminalEngine& engine, const TerminalCell* cells, int cols,
                             const std::vector<Span>& spans) {
    m_look.resize(static_cast<std::size_t>(cols));
    for (int col = 0; col < cols; ++col) {
        TerminalCell cell = cells[col];
        Look& look = m_look[static_cast<std::size_t>(col)];
        if ((cell.attrs & TerminalCell::wideTail) && col > 0 && m_look[static_cast<std::size_t>(col) - 1].width == 2) {
            look = m_look[static_cast<std::size_t>(col) - 1];
            look.width = 0;
            continue;
        }
        if (cell.attrs & TerminalCell::wideTail) cell.ch = 0;  // a tail without its head draws as a blank
        // The last column cannot hold both halves of a wide character.
        if ((cell.attrs & TerminalCell::wide) && col == cols - 1) cell.attrs &= ~TerminalCell::wide;
        TerminalRgb fg = engine.resolve(cell.fg, true);
        TerminalRgb bg = engine.resolve(cell.bg, false);
        // Faint is mixed before the swap below, so in a reversed cell the dimmed colour ends up as
        // the background.
        if (cell.attrs & TerminalCell::faint) fg = mix(bg, fg, kFaintWeight);
        // Cell and screen reversal cancel out: a reversed cell on a reversed screen keeps its
        // colours unswapped.
        if (((cell.attrs & TerminalCell::reverse) != 0) != m_reverseVideo) std::swap(fg, bg);
        // Highlights are blended after the swap, so they tint the background as it is seen and
        // leave the text colour alone.
        for (const Span& span : spans)
            if (col >= span.from && col <= span.to) bg = blend(bg, span.color);
        uint16_t attrs = cell.attrs & kDrawnAttrs;
        if (cell.attrs & TerminalCell::conceal) {
            // Hidden text keeps its place and its background only.
            cell.ch = 0;
            attrs &=
                static_cast<uint16_t>(~(TerminalCell::underlineMask | TerminalCell::strike | TerminalCell::overline));
        }
        // An underline without a colour of its own follows the text colour after faint and reverse
        // have been applied.
        const TerminalRgb ul = cell.ul.kind == TerminalColor::defaultKind ? fg : engine.resolve(cell.ul, true);
        look = {cell.ch, fg, bg, attrs, (cell.attrs & TerminalCell::wide) ? 2 : 1, ul};
    }
}

void TerminalPainter::paint(QPainter& painter, const QRectF& target, const TerminalEngine& engine,
                            const TerminalFrameState& state) {
    // Row images hold resolved colours, and lookOf() reads m_reverseVideo, so both are brought up
    // to date before any row is looked up or drawn.
    if (engine.palette() != m_palette || engine.isReverseVideo() != m_reverseVideo) {
        m_palette = engine.palette();
        m_reverseVideo = engine.isReverseVideo();
        invalidate();
    }
    const int rows = engine.rows();
    const int cols = engine.cols();
    painter.save();
    // Intersecting keeps the caller's own clip, so the row range below can shrink to what really
    // needs repainting.
    painter.setClipRect(target, Qt::IntersectClip);
    const QPointF origin = target.topLeft();
    const QColor background = toColor(m_reverseVideo ? m_palette.foreground : m_palette.background);
    // The margin beyond the last whole cell.
    const QRectF grid(origin, QSizeF(cols * m_cellWidth, rows * m_cellHeight));
    if (target.right() > grid.right())
        painter.fillRect(QRectF(grid.right(), target.top(), target.right() - grid.right(), target.height()),
                         background);
    // This strip stops at the grid's right edge because the strip above already covers the corner.
    if (target.bottom() > grid.bottom())
        painter.fillRect(QRectF(target.left(), grid.bottom(), std::min(grid.width(), target.width()),
                                target.bottom() - grid.bottom()),
                         background);

    int firstRow = 0;
    int lastRow = rows - 1;
    if (painter.hasClipping()) {
        const QRectF dirty = painter.clipBoundingRect();
        // With rows 17 high, a dirty band from 20 to 60 below the origin gives rows 1 to 3. If
        // just the bottom margin is dirty, firstRow passes lastRow and no row is drawn.
        firstRow = std::max(0, static_cast<int>((dirty.top() - origin.y()) / m_cellHeight));
        lastRow = std::min(rows - 1, static_cast<int>((dirty.bottom() - origin.y()) / m_cellHeight));
    }
    if (firstRow <= lastRow) {
        const qreal scale = deviceScale(painter);
        if (scale < detailScale)
            paintThumbnail(painter, origin, engine, state, firstRow, lastRow);
        else
            paintRows(painter, origin, engine, state, firstRow, lastRow, scale);
    }
    // Drawn last and outside the cached images, so a moving or blinking caret costs no row redraw.
    paintCursor(painter, origin, engine, state);
    painter.restore();
}

// Returns an image for one row with undefined content, which renderRow() has to paint over. For 80
// cells of 8 × 17 at 1.5 the size is 960 × 26. Spares of another size, left from an earlier grid
// or font, are dropped on the way.
QImage TerminalPainter::takeRowImage(int cols) {
    const QSize size(static_cast<int>(std::ceil(cols * m_cellWidth * m_rowScale)),
                     static_cast<int>(std::ceil(m_cellHeight * m_rowScale)));
    while (!m_spareRows.empty()) {
        QImage image = std::move(m_spareRows.back());
        m_spareRows.pop_back();
        if (image.size() == size) return image;
    }
    QImage image(size, QImage::Format_RGB32);  // opaque: rows blit without blending
    // With the ratio set, renderRow() can draw in points whatever the resolution.
    image.setDevicePixelRatio(m_rowScale);
    return image;
}

void TerminalPainter::paintRows(QPainter& painter, QPointF origin, const TerminalEngine& engine,
                                const TerminalFrameState& state, int firstRow, int lastRow, qreal scale) {
    // Rows are drawn for the device: at 1× when shown at or below their size, else at the next half step up.
    const qreal rowScale = scale <= 1.0 ? 1.0 : std::min(8.0, std::ceil(scale * 2) / 2);
    // A scale of 1.2 uses images at 1.5, 0.7 uses 1, and anything above 8 stays at 8. Half steps
    // let the cached rows survive small zoom changes.
    if (rowScale != m_rowScale) {
        m_rowScale = rowScale;
        invalidate();
        // A spare image keeps the pixel ratio it was made with, so none may outlive a change of
        // scale. This comes after invalidate(), which has just refilled the pool.
        m_spareRows.clear();
    }
    if (!m_thumbnail.isNull()) {
        m_thumbnail = QImage();
        m_thumbnailKeys.clear();
    }
    const int cols = engine.cols();
    // Scrolled back by 8, row 5 shows line -3, the third line up into the scrollback. The clamp
    // covers an offset larger than the scrollback now held.
    const int offset = std::clamp(state.scrollOffset, 0, engine.scrollbackCount());
    // Rows touched in this frame carry the new clock value, which protects them from eviction
    // below until they are drawn.
    ++m_useClock;
    std::vector<std::size_t> keys(static_cast<std::size_t>(lastRow + 1), 0);
    m_jobs.clear();
    // First the rows to draw and the characters they need, so unknown characters are looked up together.
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = row - offset;
        // Each row gets its own slot because the jobs keep these pointers until the second loop
        // renders them.
        const TerminalCell* cells = cellsOf(engine, line, static_cast<std::size_t>(row));
        const std::size_t key = rowKey(cells, cols, spansOn(line, cols, state));
        keys[static_cast<std::size_t>(row)] = key;
        if (const auto found = m_rowCache.find(key); found != m_rowCache.end()) {
            found->used = m_useClock;
            continue;
        }
        m_jobs.push_back({row, key, cells});
        for (int col = 0; col < cols; ++col) {
            // Blanks and tails draw no glyph, and joined sequences are drawn as text, so none of
            // them needs a lookup.
            const TerminalCell& cell = cells[col];
            if (isBlank(cell.ch) || (cell.ch & TerminalCell::clusterBit) || (cell.attrs & TerminalCell::wideTail))
                continue;
            m_glyphs.find(cell.ch, styleOf(cell.attrs));
        }
    }
    // Has to come between the find() calls above and renderRow(), which asks for the glyphs of the
    // same characters.
    m_glyphs.resolveRequested();
    // For a last row of 34 this is 35 × 3 / 2 + 4 = 56. A frame uses at most lastRow + 1 rows,
    // which is always less, so a full cache holds at least one row from an earlier frame to evict.
    const int capacity = (lastRow + 1) * 3 / 2 + 4;
    for (const RowJob& job : m_jobs) {
        if (m_rowCache.contains(job.key)) continue;  // the same row twice on screen
        // m_look is shared by the rows, so it is filled just before the row that reads it is
        // rendered.
        lookOf(engine, job.cells, cols, spansOn(job.row - offset, cols, state));
        QImage image = takeRowImage(cols);
        renderRow(image, engine);
        if (m_rowCache.size() >= capacity) {
            // The least recently used row not shown in this frame makes room.
            auto oldest = m_rowCache.end();
            for (auto it = m_rowCache.begin(); it != m_rowCache.end(); ++it)
                if (it->used < m_useClock && (oldest == m_rowCache.end() || it->used < oldest->used)) oldest = it;
            if (oldest != m_rowCache.end()) {
                m_spareRows.push_back(std::move(oldest->image));
                m_rowCache.erase(oldest);
            }
        }
        m_rowCache.insert(job.key, RowImage{std::move(image), m_useClock});
    }
    painter.save();
    // At equal scales the pixels map one to one and filtering would gain nothing. At 1.2 the
    // images made at 1.5 are shrunk to 0.8 of their size, which needs smoothing.
    if (scale != rowScale) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = firstRow; row <= lastRow; ++row) {
        const auto found = m_rowCache.constFind(keys[static_cast<std::size_t>(row)]);
        if (found != m_rowCache.constEnd())
            painter.drawImage(QPointF(origin.x(), origin.y() + row * m_cellHeight), found->image);
    }
    painter.restore();
}

// Paints one row from m_look in layers: backgrounds, glyph runs, text, decorations. Finishing the
// backgrounds first keeps a neighbour's fill from cutting off a glyph that reaches beyond its
// cell, and covers what a reused image still shows.
void TerminalPainter::renderRow(QImage& image, const TerminalEngine& engine) {
    ++m_rowsDrawn;
    const int cols = static_cast<int>(m_look.size());
    QPainter p(&image);
    for (int col = 0; col < cols;) {
        const TerminalRgb bg = m_look[static_cast<std::size_t>(col)].bg;
        int end = col + 1;
        while (end < cols && m_look[static_cast<std::size_t>(end)].bg == bg) ++end;
        p.fillRect(QRect(col * m_cellWidth, 0, (end - col) * m_cellWidth, m_cellHeight), toColor(bg));
        col = end;
    }
    // Glyphs go out in one run per colour and font.
    std::size_t groups = 0;
    // Columns that cannot go into a glyph run: joined sequences and characters the glyph cache has
    // no font for. QPainter lays these out as text.
    std::vector<int> asText;
    for (int col = 0; col < cols; ++col) {
        const Look& look = m_look[static_cast<std::size_t>(col)];
        if (look.width == 0 || isBlank(look.ch)) continue;
        if (look.ch & TerminalCell::clusterBit) {
            asText.push_back(col);
            continue;
        }
        const TerminalGlyphCache::Glyph glyph = m_glyphs.glyph(look.ch, styleOf(look.attrs));
        if (glyph.font < 0) {
            asText.push_back(col);
            continue;
        }
        qreal x = col * m_cellWidth;
        // A fallback font's glyph is centred in its cells.
        const qreal box = look.width * m_cellWidth;
        // A fallback glyph 13 wide in a two-cell box of 16 moves right by 1.5. Glyphs from the
        // terminal's own four faces stay at the cell's left edge.
        if (glyph.font >= TerminalGlyphCache::styleCount && glyph.advance < box) x += (box - glyph.advance) / 2;
        std::size_t g = 0;
        while (g < groups && (m_groups[g].fg != look.fg || m_groups[g].font != glyph.font)) ++g;
        if (g == groups) {
            // m_groups outlives the row so that its lists can be reused. Just the first `groups`
            // entries belong to this row, and an entry is cleared when it is taken.
            if (groups == m_groups.size()) m_groups.push_back({});
            m_groups[g].fg = look.fg;
            m_groups[g].font = glyph.font;
            m_groups[g].glyphs.clear();
            m_groups[g].positions.clear();
            ++groups;
        }
        m_groups[g].glyphs.append(glyph.index);
        m_groups[g].positions.append(QPointF(x, m_ascent));
    }
    for (std::size_t g = 0; g < groups; ++g) {
        QGlyphRun run;
        run.setRawFont(m_glyphs.font(m_groups[g].font));
        run.setGlyphIndexes(m_groups[g].glyphs);
        run.setPositions(m_groups[g].positions);
        p.setPen(toColor(m_groups[g].fg));
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    for (int col : asText) {
        const Look& look = m_look[static_cast<std::size_t>(col)];
        // Look keeps only the character value, so a bare cell is built around it to ask the engine
        // for the full text of a joined sequence.
        const std::u32string text = engine.cellText(TerminalCell{look.ch, {}, {}, 0, 0, {}});
        p.setFont(m_glyphs.face(styleOf(look.attrs)));
        p.setPen(toColor(look.fg));
        p.drawText(QPointF(col * m_cellWidth, m_ascent),
                   QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
    }
    for (int col = 0; col < cols; ++col) {
        const Look& look = m_look[static_cast<std::size_t>(col)];
        // A tail is skipped because its head draws the lines across both cells.
        if (look.width != 0) paintDecorations(p, col, look);
    }
}

// Underline (single, double, curly, dotted, dashed, in its own colour), strikethrough and overline.
void TerminalPainter::paintDecorations(QPainter& p, int col, const Look& look) const {
    const int x = col * m_cellWidth;
    const int width = look.width * m_cellWidth;
    const QColor fg = toColor(look.fg);
    const QColor ul = toColor(look.ul);
    switch ((look.attrs & TerminalCell::underlineMask) >> TerminalCell::underlineShift) {
    case TerminalCell::single: p.fillRect(QRect(x, m_underlineY, width, 1), ul); break;
    case TerminalCell::doubled:
        p.fillRect(QRect(x, m_underlineY, width, 1), ul);
        // Two pixels up leaves a gap of one between the lines; the upper line is left out where it
        // would fall above the cell.
        if (m_underlineY >= 2) p.fillRect(QRect(x, m_underlineY - 2, width, 1), ul);
        break;
    case TerminalCell::curly: {
        // A wave of period four pixels, one pixel either side of the underline.
        const int top = std::max(0, m_underlineY - 1);
        for (int i = 0; i < width; ++i) {
            // The phase counts from the row's start, not the cell's, so the wave runs on unbroken:
            // with cells 7 wide, the second cell begins at phase 3.
            const int phase = (x + i) % 4;
            p.fillRect(QRect(x + i, phase == 0 ? top : phase == 2 ? m_underlineY + 1 : m_underlineY, 1, 1), ul);
        }
        break;
    }
    case TerminalCell::dotted:
        // Starting at x % 2 keeps the dots on even pixels of the row. A cell at 7 starts with i =
        // 1, which is pixel 8, so the spacing holds across cells of odd width.
        for (int i = (x % 2); i < width; i += 2) p.fillRect(QRect(x + i, m_underlineY, 1, 1), ul);
        break;
    case TerminalCell::dashed:
        // Three pixels on, one off, starting anew in each cell. In a width of 10 the last dash
        // begins at 8 and is cut to two pixels.
        for (int i = 0; i < width; i += 4) p.fillRect(QRect(x + i, m_underlineY, std::min(3, width - i), 1), ul);
        break;
    default: break;
    }
    if (look.attrs & TerminalCell::strike) p.fillRect(QRect(x, m_strikeY, width, 1), fg);
    if (look.attrs & TerminalCell::overline) p.fillRect(QRect(x, 0, width, 1), fg);
}

void TerminalPainter::paintThumbnail(QPainter& painter, QPointF origin, const TerminalEngine& engine,
                                     const TerminalFrameState& state, int firstRow, int lastRow) {
    const int rows = engine.rows();
    const int cols = engine.cols();
    // Detailed rows are not needed this far out: their memory goes.
    if (!m_rowCache.isEmpty() || !m_spareRows.empty()) {
        invalidate();
        m_spareRows.clear();
    }
    // A grid of 80 × 35 needs 160 × 140 pixels. The new image has undefined content, and the zero
    // keys force each row to be drawn before it is first shown.
    if (m_thumbnail.size() != QSize(cols * 2, rows * 4)) {
        m_thumbnail = QImage(cols * 2, rows * 4, QImage::Format_RGB32);
        m_thumbnailKeys.assign(static_cast<std::size_t>(rows), 0);
    }
    const int offset = std::clamp(state.scrollOffset, 0, engine.scrollbackCount());
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = row - offset;
        // One slot is enough here, since each row is rendered before the next one is read.
        const TerminalCell* cells = cellsOf(engine, line, 0);
        const std::vector<Span> spans = spansOn(line, cols, state);
        const std::size_t key = rowKey(cells, cols, spans);
        if (m_thumbnailKeys[static_cast<std::size_t>(row)] == key) continue;
        lookOf(engine, cells, cols, spans);
        renderThumbnailRow(row, cols);
        m_thumbnailKeys[static_cast<std::size_t>(row)] = key;
    }
    const int count = lastRow - firstRow + 1;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRectF(origin.x(), origin.y() + firstRow * m_cellHeight, cols * m_cellWidth, count * m_cellHeight), m_thumbnail,
        QRectF(0, firstRow * 4, cols * 2, count * 4));
    painter.restore();
}

// A cell is 2 × 4 pixels: a blank line, two lines of ink where the cell has a character, and its underline.
void TerminalPainter::renderThumbnailRow(int row, int cols) {
    std::array<QRgb*, 4> lines{};
    for (int i = 0; i < 4; ++i)
        lines[static_cast<std::size_t>(i)] = reinterpret_cast<QRgb*>(m_thumbnail.scanLine(row * 4 + i));
    bool inked = false;
    for (int col = 0; col < cols; ++col) {
        const Look& look = m_look[static_cast<std::size_t>(col)];
        // A tail keeps the flag of its head, so a wide character gives one continuous bar.
        if (look.width != 0) inked = !isBlank(look.ch);
        // Ink is 150 parts of 256 text colour over the background, since real glyphs cover only
        // part of a cell and full colour would look too heavy.
        const QRgb ink = inked ? mix(look.bg, look.fg, 150) : look.bg;
        const QRgb under = (look.attrs & TerminalCell::underlineMask) ? look.fg : look.bg;
        const std::array<QRgb, 4> column{look.bg, ink, ink, under};
        for (std::size_t i = 0; i < 4; ++i) lines[i][col * 2] = lines[i][col * 2 + 1] = column[i];
    }
}

void TerminalPainter::paintCursor(QPainter& painter, QPointF origin, const TerminalEngine& engine,
                                  const TerminalFrameState& state) {
    if (!engine.cursorVisible()) return;
    const TerminalPoint cursor = engine.cursor();
    const int row = cursor.line + std::clamp(state.scrollOffset, 0, engine.scrollbackCount());
    if (row < 0 || row >= engine.rows() || cursor.col < 0 || cursor.col >= engine.cols()) return;
    // Blinking only while focused; the off phase hides the caret.
    if (engine.cursorBlink() && state.focused && !state.cursorOn) return;
    const TerminalCell cell = engine.cellAt(cursor.line, cursor.col);
    const int width = (cell.attrs & TerminalCell::wide) ? 2 : 1;
    const QRectF box(origin.x() + cursor.col * m_cellWidth, origin.y() + row * m_cellHeight, width * m_cellWidth,
                     m_cellHeight);
    switch (engine.cursorShape()) {
    case TerminalCursorShape::block:
        if (!state.focused) {
            painter.setPen(QPen(m_caret, 1));
            painter.setBrush(Qt::NoBrush);
            // The half-point inset keeps the one-point outline inside the cell, so it does not
            // spill into neighbouring cells.
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        // The solid block hides the character beneath it, so the character is drawn again on top
        // in the caret's text colour.
        painter.fillRect(box, m_caret);
        if (!isBlank(cell.ch)) {
            const std::u32string text = engine.cellText(cell);
            painter.setFont(cell.attrs & TerminalCell::bold ? m_bold : m_font);
            painter.setPen(m_caretText);
            painter.drawText(QPointF(box.left(), box.top() + m_ascent),
                             QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
        }
        return;
    case TerminalCursorShape::underline:
        painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), m_caret);
        return;
    case TerminalCursorShape::bar: painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), m_caret); return;
    }
}

}  // namespace cobaltine
