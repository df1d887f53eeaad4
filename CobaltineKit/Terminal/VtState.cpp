#include "CobaltineKit/Terminal/VtState.h"

#include "CobaltineKit/Terminal/TerminalWidth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cobaltine {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiStyle = 0xFE0F;

// DEC special graphics for 0x5F … 0x7E.
constexpr char16_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// Cells in the style of `pen` for `count` ASCII characters. A cell is 20 bytes: its first 16 go as one store with
// the character merged in, which halves the stores of a copy of the whole cell.
void fillAscii(TerminalCell* cells, const char* text, int count, const TerminalCell& pen) {
#if defined(__SSE2__)
    static_assert(sizeof(TerminalCell) == 20 && offsetof(TerminalCell, ch) == 0 && sizeof(char32_t) == 4);
    TerminalCell blankPen = pen;
    blankPen.ch = 0;
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&blankPen));
    unsigned char tail[4];
    std::memcpy(tail, reinterpret_cast<const unsigned char*>(&blankPen) + 16, sizeof tail);
    for (int i = 0; i < count; ++i) {
        auto* to = reinterpret_cast<unsigned char*>(cells + i);
        const __m128i cell = _mm_or_si128(head, _mm_cvtsi32_si128(static_cast<unsigned char>(text[i])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), cell);
        std::memcpy(to + 16, tail, sizeof tail);
    }
#else
    TerminalCell cell = pen;
    for (int i = 0; i < count; ++i) {
        cell.ch = static_cast<unsigned char>(text[i]);
        cells[i] = cell;
    }
#endif
}

}  // namespace

VtState::VtState(TerminalScreen& screen, Events& events) : m_screen(screen), m_events(events) {
    setPalette(m_palette);
    m_bottom = m_screen.rows() - 1;
    m_right = m_screen.cols() - 1;
    resetTabs(0);
}

void VtState::setDefaultCursorStyle(TerminalCursorShape shape, bool blink) {
    m_defaultShape = shape;
    m_defaultBlink = blink;
    m_cursorShape = shape;
    m_cursorBlink = blink;
}

// ---- text ----

char32_t VtState::translate(char32_t cp) {
    const int set = m_singleShift >= 0 ? m_singleShift : m_gl;
    m_singleShift = -1;
    switch (m_charsets[static_cast<std::size_t>(set)]) {
    case Charset::decGraphics: return cp >= 0x5F && cp <= 0x7E ? static_cast<char32_t>(kDecGraphics[cp - 0x5F]) : cp;
    case Charset::british: return cp == '#' ? U'\u00A3' : cp;
    default: return cp;
    }
}

void VtState::printAscii(const char* text, std::size_t length) {
    if (!plainAscii()) {
        for (std::size_t i = 0; i < length; ++i) {
            const char32_t cp = translate(static_cast<unsigned char>(text[i]));
            printCluster(cp, TerminalWidth::of(cp));
        }
        return;
    }
    while (length > 0) {
        const int count = static_cast<int>(std::min<std::size_t>(length, TerminalScreen::maxDimension));
        writeAscii(text, count);
        text += count;
        length -= static_cast<std::size_t>(count);
    }
}

// Plain ASCII straight into the row, one segment per row it reaches.
void VtState::writeAscii(const char* text, int count) {
    m_lastChar = static_cast<unsigned char>(text[count - 1]);
    m_lastWidth = 1;
    while (count > 0) {
        if (m_wrapPending) {
            if (m_autowrap)
                wrapLine();
            else
                m_wrapPending = false;
        }
        const int right = rightEdge();
        int room = right - m_col;
        if (room <= 0) {
            m_col = right - 1;
            room = 1;
        }
        const int take = std::min(count, room);
        // Without autowrap the last column takes every character that does not fit.
        const bool squeeze = !m_autowrap && count > room;
        TerminalCell* cells = m_screen.writableRow(m_row);
        m_screen.markUsed(m_row, squeeze ? right : m_col + take);
        if (m_insert) m_screen.insertCells(m_row, m_col, right, take, blank());
        m_screen.splitWide(m_row, m_col, m_col + take);
        fillAscii(cells + m_col, text, take, m_pen);
        if (squeeze) {
            cells[right - 1].ch = static_cast<unsigned char>(text[count - 1]);
            count = take;
        }
        m_screen.damage(m_row);
        m_col += take;
        text += take;
        count -= take;
        if (m_col >= right) {
            m_col = right - 1;
            m_wrapPending = true;
        }
    }
}

void VtState::print(const char32_t* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        i += putInside(text + i, length - i);
        if (i == length) break;
        char32_t cp = text[i++];
        if (cp < 0x80) cp = translate(cp);
        const uint8_t properties = cp < 0x300 ? 1 : TerminalWidth::properties(cp);
        const int width = properties & TerminalWidth::widthMask;
        if (width == 0) {
            combine(cp, properties);
            continue;
        }
        // An emoji after a zero-width joiner, or the second regional indicator of a flag, joins the
        // character before it.
        if (properties & (TerminalWidth::pictographic | TerminalWidth::regional)) {
            const int col = m_wrapPending ? m_col : m_col - 1;
            if (col >= 0) {
                const TerminalCell* cells = std::as_const(m_screen).row(m_row);
                const int base = (cells[col].attrs & TerminalCell::wideTail) && col > 0 ? col - 1 : col;
                // A joiner is only ever inside a cluster; a lone regional indicator never is.
                const char32_t before = cells[base].ch;
                const bool cluster = before & TerminalCell::clusterBit;
                const bool joins =
                    before != 0 && (((properties & TerminalWidth::pictographic) && cluster &&
                                     m_screen.clusters().clusterText(before).back() == kZeroWidthJoiner) ||
                                    ((properties & TerminalWidth::regional) && !cluster &&
                                     (TerminalWidth::properties(before) & TerminalWidth::regional)));
                if (joins) {
                    combine(cp, properties);
                    continue;
                }
            }
        }
        printCluster(cp, width);
    }
}

// The common case, a run of characters that fit before the right edge (outside insert mode, with no
// wrap pending and no character set to translate, none joining the one before): written straight
// into the row, without the edge and wrap handling of printCluster. Returns how many it wrote.
std::size_t VtState::putInside(const char32_t* text, std::size_t length) {
    if (m_wrapPending || m_insert || !plainAscii()) return 0;
    const int right = rightEdge();
    TerminalCell* cells = m_screen.writableRow(m_row);
    // Cells from here on are untouched: nothing there to split, and no need to read them.
    const int untouched = m_screen.usedCols(m_row);
    const uint16_t narrow = m_pen.attrs;
    TerminalCell cell = m_pen;
    int col = m_col;
    // What an emoji or a regional indicator would join: a cluster (it may end in a zero-width
    // joiner) or a lone regional indicator before the cursor. Those cases go to print.
    bool afterCluster = false;
    bool afterRegional = false;
    if (col > 0) {
        const int before = (cells[col - 1].attrs & TerminalCell::wideTail) && col > 1 ? col - 2 : col - 1;
        const char32_t ch = cells[before].ch;
        afterCluster = ch & TerminalCell::clusterBit;
        afterRegional = !afterCluster && ch >= 0x300 && (TerminalWidth::properties(ch) & TerminalWidth::regional);
    }
    // The property bits by which the next character would join the one before.
    unsigned joining = (afterCluster ? unsigned(TerminalWidth::pictographic) : 0u) |
                       (afterRegional ? unsigned(TerminalWidth::regional) : 0u);
    // Text that mixes scripts changes width at every word: the loop decides nothing by width with a
    // branch. A narrow character's second half goes to `spare`, a wide one's to the next cell.
    static_assert(TerminalCell::wide == 1 << 8);
    TerminalCell spare;
    std::size_t i = 0;
    for (; i < length; ++i) {
        const char32_t cp = text[i];
        const unsigned latin = 0u - static_cast<unsigned>(cp < 0x300);  // all ones below U+0300: narrow, no table
        const unsigned properties = (TerminalWidth::properties(cp) & ~latin) | (1u & latin);
        const int width = static_cast<int>(properties & TerminalWidth::widthMask);
        if ((width == 0) | (col + width >= right) | ((properties & joining) != 0)) break;
        joining = properties & TerminalWidth::regional;
        // A wide character is cut only where a tail lies at either end of what is overwritten.
        if (col < untouched && ((cells[col].attrs | cells[col + width].attrs) & TerminalCell::wideTail))
            m_screen.splitWide(m_row, col, col + width);
        const int wide = width >> 1;
        cell.ch = cp;
        cell.attrs = static_cast<uint16_t>(narrow | (wide << 8));
        cells[col] = cell;
        cell.ch = 0;
        cell.attrs = static_cast<uint16_t>(narrow | TerminalCell::wideTail);
        *(wide ? &cells[col + 1] : &spare) = cell;
        col += width;
    }
    if (i > 0) {
        m_lastChar = text[i - 1];
        m_lastWidth = col - m_col >= 2 && (cells[col - 1].attrs & TerminalCell::wideTail) ? 2 : 1;
        m_col = col;
        m_screen.markUsed(m_row, col);
        m_screen.damage(m_row);
    }
    return i;
}

void VtState::printCluster(char32_t ch, int width) {
    if (m_wrapPending) {
        if (m_autowrap)
            wrapLine();
        else
            m_wrapPending = false;
    }
    int right = rightEdge();
    const int left = leftEdge();
    if (width == 2 && right - left < 2) width = 1;  // a region one column wide shows it narrow
    if (width == 2 && m_col + 2 > right) {
        if (m_autowrap) {
            wrapLine();
            right = rightEdge();
        } else {
            m_col = right - 2;
        }
    }
    if (m_insert) m_screen.insertCells(m_row, m_col, right, width, blank());
    m_screen.splitWide(m_row, m_col, m_col + width);
    TerminalCell* cells = m_screen.writableRow(m_row);
    m_screen.markUsed(m_row, m_col + width);
    TerminalCell cell = m_pen;
    cell.ch = ch;
    if (width == 2) {
        cell.attrs |= TerminalCell::wide;
        TerminalCell tail = cell;
        tail.ch = 0;
        tail.attrs = static_cast<uint16_t>((cell.attrs & ~TerminalCell::wide) | TerminalCell::wideTail);
        cells[m_col + 1] = tail;
    }
    cells[m_col] = cell;
    m_screen.damage(m_row);
    m_lastChar = ch;
    m_lastWidth = width;
    m_col += width;
    if (m_col >= right) {
        m_col = right - 1;
        m_wrapPending = true;
    }
}

// A zero-width character joins the character before the cursor; with nothing there it is dropped.
void VtState::combine(char32_t mark, uint8_t properties) {
    (void)properties;
    int col = m_wrapPending ? m_col : m_col - 1;
    if (col < 0) return;
    TerminalCell* cells = m_screen.writableRow(m_row);
    if ((cells[col].attrs & TerminalCell::wideTail) && col > 0) --col;
    TerminalCell& base = cells[col];
    if (base.ch == 0 || (base.attrs & TerminalCell::wideTail)) return;
    TerminalClusters& clusters = m_screen.clusters();
    const std::u32string_view text =
        base.ch & TerminalCell::clusterBit ? clusters.clusterText(base.ch) : std::u32string_view(&base.ch, 1);
    if (static_cast<int>(text.size()) >= maxClusterCodePoints) return;
    const char32_t first = text[0];
    base.ch = clusters.append(base.ch, mark);
    m_lastChar = base.ch;
    m_screen.damage(m_row);
    // The emoji presentation selector makes a narrow emoji wide, where there is room for it.
    if (mark == kEmojiStyle && !(base.attrs & TerminalCell::wide) && !m_wrapPending && col + 1 == m_col &&
        (TerminalWidth::properties(first) & TerminalWidth::emojiStyleBase) && col + 2 <= rightEdge()) {
        m_screen.splitWide(m_row, col + 1, col + 2);
        m_screen.markUsed(m_row, col + 2);
        base.attrs |= TerminalCell::wide;
        TerminalCell tail = base;
        tail.ch = 0;
        tail.attrs = static_cast<uint16_t>((base.attrs & ~TerminalCell::wide) | TerminalCell::wideTail);
        cells[col + 1] = tail;
        m_lastWidth = 2;
        ++m_col;
        if (m_col >= rightEdge()) {
            m_col = rightEdge() - 1;
            m_wrapPending = true;
        }
    }
}

void VtState::wrapLine() {
    const bool inside = insideMargins();
    lineFeed();
    m_col = inside ? m_left : 0;
    m_screen.setRowWrapped(m_row, true);
}

// ---- cursor and scrolling ----

TerminalCell VtState::blank() const {
    TerminalCell cell;
    cell.bg = m_pen.bg;
    return cell;
}

void VtState::clampCursor() {
    m_row = std::clamp(m_row, 0, m_screen.rows() - 1);
    m_col = std::clamp(m_col, 0, m_screen.cols() - 1);
}

void VtState::moveTo(int row, int col) {
    m_row = std::clamp(row, 0, m_screen.rows() - 1);
    m_col = std::clamp(col, 0, m_screen.cols() - 1);
    m_wrapPending = false;
}

void VtState::moveToAddressed(int row, int col) {
    if (m_origin) {
        m_row = std::clamp(row + m_top, m_top, m_bottom);
        m_col = std::clamp(col + m_left, m_left, m_right);
        m_wrapPending = false;
        return;
    }
    moveTo(row, col);
}

void VtState::scrollRegionUp(int top, int count) {
    if (fullWidthMargins())
        m_screen.scrollUp(top, m_bottom + 1, count, blank());
    else
        m_screen.scrollRectUp(top, m_bottom + 1, m_left, m_right + 1, count, blank());
}

void VtState::scrollRegionDown(int top, int count) {
    if (fullWidthMargins())
        m_screen.scrollDown(top, m_bottom + 1, count, blank());
    else
        m_screen.scrollRectDown(top, m_bottom + 1, m_left, m_right + 1, count, blank());
}

void VtState::lineFeed() {
    m_wrapPending = false;
    if (m_row == m_bottom) {
        if (insideMargins()) scrollRegionUp(m_top, 1);
    } else if (m_row < m_screen.rows() - 1) {
        ++m_row;
    }
}

void VtState::reverseIndex() {
    m_wrapPending = false;
    if (m_row == m_top) {
        if (insideMargins()) scrollRegionDown(m_top, 1);
    } else if (m_row > 0) {
        --m_row;
    }
}

void VtState::carriageReturn() {
    m_wrapPending = false;
    m_col = m_col >= m_left ? m_left : 0;
}

void VtState::resetTabs(int from) {
    const auto cols = static_cast<std::size_t>(m_screen.cols());
    m_tabs.resize(cols, 0);
    for (std::size_t c = static_cast<std::size_t>(std::max(0, from)); c < cols; ++c) m_tabs[c] = c % 8 == 0 && c > 0;
}

void VtState::tabForward(int count) {
    // A tab that does not move the cursor leaves a pending wrap pending.
    const int right = m_col <= m_right ? m_right : m_screen.cols() - 1;
    while (count-- > 0 && m_col < right) {
        m_wrapPending = false;
        do {
            ++m_col;
        } while (m_col < right && !m_tabs[static_cast<std::size_t>(m_col)]);
    }
}

void VtState::tabBackward(int count) {
    const int left = leftEdge();
    while (count-- > 0 && m_col > left) {
        m_wrapPending = false;
        do {
            --m_col;
        } while (m_col > left && !m_tabs[static_cast<std::size_t>(m_col)]);
    }
}

void VtState::execute(char32_t control) {
    switch (control) {
    case 0x07: m_events.bell(); break;
    case 0x08:
        m_wrapPending = false;
        if (m_col > leftEdge()) --m_col;
        break;
    case 0x09: tabForward(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        lineFeed();
        if (m_modes.newLine) carriageReturn();
        break;
    case 0x0D: carriageReturn(); break;
    case 0x0E: m_gl = 1; break;
    case 0x0F: m_gl = 0; break;
    default: break;
    }
}

// ---- resize ----

void VtState::resize(int rows, int cols) {
    const int oldCols = m_screen.cols();
    const int shift = m_screen.resize(rows, cols, m_row);
    m_row -= shift;
    // A wrap pending at the old edge becomes a step to the next column where the row now has room
    // (without autowrap the cursor stays on the last character, which the next one replaces); where
    // the row lost its end, the cursor lands on a cell that was not just written, and nothing is pending.
    if (m_wrapPending && m_autowrap && m_col + 1 < m_screen.cols()) {
        ++m_col;
        m_wrapPending = false;
    } else if (m_col >= m_screen.cols()) {
        m_wrapPending = false;
    }
    clampCursor();
    for (SavedCursor& saved : m_saved) {
        if (&saved == &m_saved[0] && !m_screen.isAltActive()) saved.row -= shift;
        saved.row = std::clamp(saved.row, 0, m_screen.rows() - 1);
        saved.col = std::clamp(saved.col, 0, m_screen.cols() - 1);
    }
    // Margins go back to the whole screen, as a resize does in other terminals.
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_left = 0;
    m_right = m_screen.cols() - 1;
    resetTabs(oldCols);
}

}  // namespace cobaltine
