#include "CobaltineKit/TerminalView/TerminalPainter.h"

#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace cobaltine {

namespace {

QColor toColor(TerminalRgb rgb) { return QColor::fromRgb(rgb); }

// Cells are plain data without padding, so their bytes are their identity.
static_assert(sizeof(TerminalCell) == 16);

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

void TerminalPainter::setSelectionColor(const QColor& color) {
    m_selection = color;
    invalidate();
}

void TerminalPainter::setCaretColor(const QColor& caret, const QColor& caretText) {
    m_caret = caret;
    m_caretText = caretText;
}

// Row images stay allocated; a new generation makes every row's key stale.
void TerminalPainter::invalidate() { ++m_generation; }

void TerminalPainter::measure() {
    QFont base = m_font;
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    base.setKerning(false);
    const QFontMetricsF metrics(base);
    const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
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
    m_tiles.clear();
    invalidate();
}

const QFont& TerminalPainter::fontFor(uint16_t style) const {
    const bool bold = style & TerminalCell::bold;
    const bool italic = style & TerminalCell::italic;
    return bold ? (italic ? m_boldItalic : m_bold) : (italic ? m_italic : m_font);
}

QSize TerminalPainter::gridFor(QSizeF pixels) const {
    return {std::max(1, static_cast<int>(pixels.width() / m_cellWidth)),
            std::max(1, static_cast<int>(pixels.height() / m_cellHeight))};
}

TerminalCursorStyle TerminalPainter::cursorStyleOf(const TerminalEngine& engine) {
    return terminalCursorStyle(engine.cursorShape(), engine.cursorBlink());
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
    if (state.selection) add(*state.selection, selection);
    return spans;
}

void TerminalPainter::paint(QPainter& painter, const QRectF& target, const TerminalEngine& engine,
                            const TerminalFrameState& state) {
    if (engine.palette() != m_palette || engine.isReverseVideo() != m_reverseVideo) {
        m_palette = engine.palette();
        m_reverseVideo = engine.isReverseVideo();
        invalidate();
    }
    const int rows = engine.rows();
    const int cols = engine.cols();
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
            m_lineBuffer = engine.lineCells(line);
            cells = m_lineBuffer.data();
        }
        const std::vector<Span> spans = spansOn(line, cols, state, m_selection, match, current);
        std::size_t key = qHashBits(cells, sizeof(TerminalCell) * static_cast<std::size_t>(cols),
                                    static_cast<std::size_t>(m_generation));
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

namespace {

TerminalRgb blend(TerminalRgb under, const QColor& over) {
    const double a = over.alphaF();
    const auto mix = [&](int u, int o) { return static_cast<int>(std::lround(u * (1 - a) + o * a)); };
    return terminalRgb(mix(terminalRed(under), over.red()), mix(terminalGreen(under), over.green()),
                       mix(terminalBlue(under), over.blue()));
}

}  // namespace

const QImage& TerminalPainter::tile(const TerminalEngine& engine, const TerminalCell& cell, const TileKey& key) {
    if (const auto found = m_tiles.constFind(key); found != m_tiles.constEnd()) return *found;
    if (m_tiles.size() >= maxTiles) m_tiles.clear();
    const int width = (key.attrs & TerminalCell::wide) ? 2 : 1;
    QImage image(width * m_cellWidth, m_cellHeight, QImage::Format_RGB32);
    image.fill(toColor(key.bg));
    QPainter p(&image);
    const QColor fg = toColor(key.fg);
    if (key.ch != 0 && key.ch != U' ') {
        const std::u32string text = engine.cellText(cell);
        p.setFont(fontFor(key.attrs));
        p.setPen(fg);
        p.drawText(QPointF(0, m_ascent), QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
    }
    const QFontMetricsF metrics(m_font);
    if (const int underline = (key.attrs & TerminalCell::underlineMask) >> TerminalCell::underlineShift) {
        const int y = std::min(m_cellHeight - 1, m_ascent + std::max(1, static_cast<int>(metrics.underlinePos())));
        p.fillRect(QRect(0, y, image.width(), 1), fg);
        if (underline == 2 && y >= 2) p.fillRect(QRect(0, y - 2, image.width(), 1), fg);
    }
    if (key.attrs & TerminalCell::strike)
        p.fillRect(QRect(0, m_ascent - std::max(1, static_cast<int>(metrics.strikeOutPos())), image.width(), 1), fg);
    p.end();
    return *m_tiles.insert(key, std::move(image));
}

void TerminalPainter::renderRow(QImage& image, const TerminalEngine& engine, const TerminalCell* cells, int cols,
                                const std::vector<Span>& highlights) {
    const QSize size(cols * m_cellWidth, m_cellHeight);
    if (image.size() != size) image = QImage(size, QImage::Format_RGB32);  // opaque: rows blit without blending
    constexpr uint16_t kTileAttrs = TerminalCell::bold | TerminalCell::italic | TerminalCell::underlineMask |
                                    TerminalCell::strike | TerminalCell::wide;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int col = 0; col < cols; ++col) {
        TerminalCell cell = cells[col];
        if (cell.attrs & TerminalCell::wideTail) {
            if (col > 0 && (cells[col - 1].attrs & TerminalCell::wide)) continue;
            cell.ch = 0;  // a tail without its head draws as a blank
        }
        // The last column cannot hold both halves of a wide character.
        if ((cell.attrs & TerminalCell::wide) && col == cols - 1) cell.attrs &= ~TerminalCell::wide;
        TerminalRgb fg = engine.resolve(cell.fg, true);
        TerminalRgb bg = engine.resolve(cell.bg, false);
        if (((cell.attrs & TerminalCell::reverse) != 0) != m_reverseVideo) std::swap(fg, bg);
        for (const Span& span : highlights)
            if (col >= span.from && col <= span.to) bg = blend(bg, span.color);
        const TileKey key{cell.ch, fg, bg, static_cast<uint16_t>(cell.attrs & kTileAttrs)};
        const QImage& source = tile(engine, cell, key);
        const uchar* from = source.constBits();
        const qsizetype sourceStride = source.bytesPerLine();
        const std::size_t bytes = static_cast<std::size_t>(source.width()) * 4;
        uchar* target = bits + static_cast<qsizetype>(col) * m_cellWidth * 4;
        const auto copy = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
            for (int y = 0; y < m_cellHeight; ++y) std::memcpy(target + y * stride, from + y * sourceStride, N);
        };
        // Common cell widths get fixed-size copies, which compile to plain moves.
        switch (bytes) {
        case 28: copy(std::integral_constant<std::size_t, 28>{}); break;
        case 32: copy(std::integral_constant<std::size_t, 32>{}); break;
        case 36: copy(std::integral_constant<std::size_t, 36>{}); break;
        case 40: copy(std::integral_constant<std::size_t, 40>{}); break;
        case 44: copy(std::integral_constant<std::size_t, 44>{}); break;
        case 48: copy(std::integral_constant<std::size_t, 48>{}); break;
        default:
            for (int y = 0; y < m_cellHeight; ++y) std::memcpy(target + y * stride, from + y * sourceStride, bytes);
        }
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
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        painter.fillRect(box, m_caret);
        if (cell.ch != 0 && cell.ch != U' ') {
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
