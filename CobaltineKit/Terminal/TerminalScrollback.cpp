#include "CobaltineKit/Terminal/TerminalScrollback.h"

#include "CobaltineKit/Base/Utf8.h"
#include "CobaltineKit/Terminal/TerminalWidth.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cobaltine {

// Compaction compares a cell's style (everything after the character) as one block of bytes.
static_assert(offsetof(TerminalCell, fg) == sizeof(char32_t) &&
              offsetof(TerminalCell, ul) + sizeof(TerminalColor) == sizeof(TerminalCell));
// ... and its attributes as the low bytes of the second word.
static_assert(offsetof(TerminalCell, attrs) == sizeof(char32_t) + sizeof(uint64_t) && sizeof(TerminalCell::attrs) == 2);

TerminalScrollback::TerminalScrollback(TerminalClusters& clusters, int limit)
    : m_clusters(clusters), m_limit(static_cast<std::size_t>(std::max(0, limit))) {}

bool TerminalScrollback::isTrimmable(const TerminalCell& cell) {
    constexpr uint16_t visible = TerminalCell::reverse | TerminalCell::underlineMask | TerminalCell::strike |
                                 TerminalCell::overline | TerminalCell::wide | TerminalCell::wideTail;
    return (cell.ch == 0 || cell.ch == U' ') && cell.bg.kind == TerminalColor::defaultKind && !(cell.attrs & visible) &&
           cell.link == 0;
}

void TerminalScrollback::push(const TerminalCell* cells, int count, int used, bool wrapped) {
    if (m_limit == 0) return;
    ++m_pushed;
    compactInto(cells, count, std::clamp(used, 0, count), wrapped, pushSlot());
}

void TerminalScrollback::replace(std::size_t index, const TerminalCell* cells, int count) {
    Line& target = line(index);
    compactInto(cells, count, count, target.wrapped, target);
}

namespace {

// The first two cache lines from `at` (which may be null or end sooner: a prefetch never faults).
void prefetchForWrite(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(address + 64), 1);
}

}  // namespace

TerminalScrollback::Line& TerminalScrollback::pushSlot() {
    if (m_count == m_limit) {
        // Indices wrap by a subtraction: a division on every line scrolled off shows in the profile.
        const std::size_t size = m_lines.size();
        const auto ahead = [&](std::size_t by) { return m_start + by < size ? m_start + by : (m_start + by) % size; };
        Line& oldest = m_lines[m_start];
        m_start = ahead(1);
        // The lines reused next have long left the caches, and writing a line into storage that is not
        // at hand stalls its compaction: their records are fetched well ahead (both cache lines a record
        // may straddle), and the storage they point to once those records are here.
        const auto* record = reinterpret_cast<const char*>(&m_lines[ahead(16)]);
        __builtin_prefetch(record);
        __builtin_prefetch(record + sizeof(Line) - 1);
        const Line& soon = m_lines[ahead(8)];
        prefetchForWrite(soon.text.data());
        prefetchForWrite(soon.runs.data());
        return oldest;
    }
    if (m_count == m_lines.size()) {
        std::rotate(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(m_start), m_lines.end());
        m_start = 0;
        m_lines.emplace_back();
    }
    return line(m_count++);
}

std::size_t TerminalScrollback::memoryBytes() const {
    std::size_t bytes =
        m_lines.capacity() * sizeof(Line) + m_textScratch.capacity() + m_runScratch.capacity() * sizeof(Run);
    for (const Line& l : m_lines) {
        if (l.text.capacity() > 15) bytes += l.text.capacity() + 1;  // beyond the small-string buffer
        bytes += l.runs.capacity() * sizeof(Run);
    }
    return bytes;
}

namespace {

// A cell's style: everything after its character, 16 bytes read as two words.
struct Style {
    uint64_t low;
    uint64_t high;
    bool operator==(const Style& other) const { return low == other.low && high == other.high; }
};

Style styleOf(const TerminalCell& cell) {
    Style style;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&cell) + sizeof(char32_t);
    std::memcpy(&style.low, bytes, sizeof style.low);
    std::memcpy(&style.high, bytes + sizeof style.low, sizeof style.high);
    return style;
}

// A cell as a blank screen has it: no character, no style.
bool isEmpty(const TerminalCell& cell) {
    const Style style = styleOf(cell);
    return cell.ch == 0 && style.low == 0 && style.high == 0;
}

// A cell whose character is neither a cluster nor the second half of a wide one and takes as many
// cells as the width table says: its character (a blank as a space), its span, and its style as a run
// of such characters has it (the wide bits replaced by the mark for natural widths). Not for the last
// cell of a row, where a cell marked wide spans one. Without a branch on the character's width: text
// that mixes scripts changes width at every word.
inline bool naturalCell(const TerminalCell& cell, char32_t& ch, int& span, Style& key) {
    constexpr uint64_t wideBits = TerminalCell::wide | TerminalCell::wideTail;
    static_assert(TerminalCell::wide == 1 << 8);
    const char32_t raw = cell.ch;
    const uint16_t attrs = cell.attrs;
    if (raw >= 0x110000 || (attrs & TerminalCell::wideTail)) return false;  // clusters are past 0x110000 too
    ch = raw ? raw : U' ';
    span = 1 + ((attrs >> 8) & 1);
    const int tableWidth = TerminalWidth::properties(ch) & TerminalWidth::widthMask;
    const int width = ch < 0x300 ? 1 : tableWidth;
    key = styleOf(cell);
    key.high = (key.high & ~wideBits) | TerminalCell::wideTail;  // the natural-width mark, see naturalWidths
    return width == span;
}

// The bytes of a code point (up to U+10FFFF) as one word to store whole, and how many of them count.
struct Encoding {
    uint8_t length;
    uint8_t leadShift;
    uint8_t continuationShift;
    uint8_t lead;
};
constexpr std::array<Encoding, 33> kEncodings = [] {
    std::array<Encoding, 33> table{};
    for (int bits = 0; bits <= 32; ++bits) {
        const int length = bits <= 7 ? 1 : bits <= 11 ? 2 : bits <= 16 ? 3 : 4;
        constexpr uint8_t leads[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        table[static_cast<std::size_t>(bits)] = {static_cast<uint8_t>(length), static_cast<uint8_t>(6 * (length - 1)),
                                                 static_cast<uint8_t>(8 * (4 - length)), leads[length]};
    }
    return table;
}();
inline uint32_t encodedWord(char32_t cp, int& length) {
    const Encoding& e = kEncodings[static_cast<std::size_t>(32 - __builtin_clz(cp | 1))];
    length = e.length;
    // The continuation bytes of a four-byte form; a shorter form takes the last of them.
    const uint32_t continuation = 0x808080 | ((cp >> 12) & 0x3F) | ((cp << 2) & 0x3F00) | ((cp << 16) & 0x3F0000);
    return (e.lead | (cp >> e.leadShift)) | ((continuation >> e.continuationShift) << 8);
}

}  // namespace

// Inline: built in place in the run table, not returned through the stack.
inline TerminalScrollback::Run TerminalScrollback::runOf(const TerminalCell& cell, uint16_t attrs, int cells,
                                                         uint16_t clusterBytes) {
    return {static_cast<uint16_t>(cells), attrs, cell.link, clusterBytes, cell.fg, cell.bg, cell.ul};
}

// Where a row's text ends: trailing cells that show nothing are dropped, blocks of untouched cells
// (all bytes zero) four at a time.
int TerminalScrollback::usedCells(const TerminalCell* cells, int count) {
    int used = count;
    while (used >= 4) {
        uint64_t words[4 * sizeof(TerminalCell) / sizeof(uint64_t)];
        std::memcpy(words, cells + used - 4, sizeof words);
        uint64_t any = 0;
        for (uint64_t word : words) any |= word;
        if (any != 0) break;
        used -= 4;
    }
    while (used > 0 && (isEmpty(cells[used - 1]) || isTrimmable(cells[used - 1]))) --used;
    return used;
}

void TerminalScrollback::compactInto(const TerminalCell* cells, int count, int untouchedFrom, bool wrapped,
                                     Line& out) const {
    out.wrapped = wrapped;
    const int used = usedCells(cells, untouchedFrom);
    if (used == 0) {
        out.runs.clear();
        out.text.clear();
        return;
    }

    // Plain narrow text in one style, the bulk of any scrollback: one byte per cell and one run.
    constexpr uint16_t wideBits = TerminalCell::wide | TerminalCell::wideTail;
    const Style first = styleOf(cells[0]);
    int plain = 0;
    if (!(cells[0].attrs & wideBits)) {
        out.text.resize(static_cast<std::size_t>(used));
        char* text = out.text.data();
        while (plain < used && cells[plain].ch < 0x80 && styleOf(cells[plain]) == first) {
            const char32_t ch = cells[plain].ch;
            text[plain++] = ch ? static_cast<char>(ch) : ' ';
        }
        if (plain == used) {
            out.runs.assign(1, runOf(cells[0], static_cast<uint16_t>(cells[0].attrs | naturalWidths), used, 0));
            return;
        }
    }

    // Otherwise one pass from where the plain text ended, into scratch room for the longest encoding
    // and the most runs; a run starts only where the style changes. A character as wide as the width
    // table says joins the run around it whatever its width, so CJK mixed with ASCII stays one run.
    // The line takes copies of exactly what was written.
    const std::size_t room = static_cast<std::size_t>(used) * 4 + 4;
    if (m_textScratch.size() < room) m_textScratch.resize(room);
    if (m_runScratch.size() < static_cast<std::size_t>(used)) m_runScratch.resize(static_cast<std::size_t>(used));
    char* text = m_textScratch.data();
    Run* runs = m_runScratch.data();
    std::memcpy(text, out.text.data(), static_cast<std::size_t>(plain));
    std::size_t at = static_cast<std::size_t>(plain);
    std::size_t runCount = 0;
    if (plain > 0) runs[runCount++] = runOf(cells[0], static_cast<uint16_t>(cells[0].attrs | naturalWidths), plain, 0);
    Style last = first;
    last.high |= naturalWidths;
    bool open = plain > 0;
    const int naturalEnd = std::min(used, count - 1);  // the last cell takes the general path
    for (int c = plain; c < used;) {
        // The style is read from the row as it is and the wide bits changed in a register: a copy of the
        // cell changed in memory and read back as words stalls the processor on every cell.
        const TerminalCell& cell = cells[c];
        if (cell.ch < 0x80 && !(cell.attrs & wideBits)) {
            // Narrow ASCII: the run goes on, or a new one starts, and takes every following ASCII cell of
            // exactly this style in one tight loop.
            const Style style = styleOf(cell);
            Style key = style;
            key.high |= naturalWidths;
            if (!open || !(key == last)) {
                runs[runCount++] = runOf(cell, static_cast<uint16_t>(cell.attrs | naturalWidths), 0, 0);
                last = key;
                open = true;
            }
            const int from = c;
            do {
                const char32_t ch = cells[c].ch;
                text[at++] = ch ? static_cast<char>(ch) : ' ';
                ++c;
            } while (c < used && cells[c].ch < 0x80 && styleOf(cells[c]) == style);
            runs[runCount - 1].cells = static_cast<uint16_t>(runs[runCount - 1].cells + (c - from));
            continue;
        }
        char32_t natural;
        int naturalSpan;
        Style key;
        if (c < naturalEnd && naturalCell(cell, natural, naturalSpan, key)) {
            // Characters as wide as the width table says, narrow or wide, ASCII among them: the run goes
            // on, or a new one starts, and takes every following such character of this style in one
            // loop, without a branch on a character's width or length (mixed scripts change both at
            // every word). Each is stored as four bytes, of which as many count as it has: the scratch
            // room has four per cell.
            if (!open || !(key == last)) {
                runs[runCount++] = runOf(cell, static_cast<uint16_t>(key.high), 0, 0);
                last = key;
                open = true;
            }
            int runCells = runs[runCount - 1].cells;
            Style next;
            do {
                int length;
                const uint32_t word = encodedWord(natural, length);
                std::memcpy(text + at, &word, sizeof word);
                at += static_cast<std::size_t>(length);
                runCells += naturalSpan;
                c += naturalSpan;
            } while (c < naturalEnd && naturalCell(cells[c], natural, naturalSpan, next) && next == last);
            runs[runCount - 1].cells = static_cast<uint16_t>(runCells);
            continue;
        }
        const bool wide = (cell.attrs & TerminalCell::wide) && c + 1 < count;
        const int span = wide ? 2 : 1;
        if (cell.ch & TerminalCell::clusterBit) {
            const auto attrs =
                static_cast<uint16_t>(cell.attrs & ~(TerminalCell::wideTail | (wide ? 0 : TerminalCell::wide)));
            const std::u32string_view cps = m_clusters.clusterText(cell.ch);
            const std::size_t need = at + cps.size() * 4 + static_cast<std::size_t>(used - c) * 4 + 4;
            if (m_textScratch.size() < need) {
                m_textScratch.resize(need);
                text = m_textScratch.data();
            }
            const std::size_t before = at;
            for (char32_t cp : cps) at += static_cast<std::size_t>(Utf8::encode(text + at, cp));
            runs[runCount++] = runOf(cell, attrs, span, static_cast<uint16_t>(at - before));
            open = false;
            c += span;
            continue;
        }
        const char32_t ch = cell.ch ? cell.ch : U' ';
        const uint16_t explicitWidth = wide ? uint16_t(TerminalCell::wide) : uint16_t(0);
        auto attrs = static_cast<uint16_t>(cell.attrs & ~wideBits);
        if (ch < 0x80) {
            // An ASCII cell marked wide or as a second half.
            text[at++] = static_cast<char>(ch);
            attrs = static_cast<uint16_t>(attrs | (wide ? explicitWidth : naturalWidths));
        } else {
            at += static_cast<std::size_t>(Utf8::encode(text + at, ch));
            attrs = static_cast<uint16_t>(attrs | (span == TerminalWidth::of(ch) ? naturalWidths : explicitWidth));
        }
        Style style = styleOf(cell);
        style.high = (style.high & ~uint64_t(0xFFFF)) | attrs;  // the attributes are its first two bytes
        if (open && style == last) {
            runs[runCount - 1].cells = static_cast<uint16_t>(runs[runCount - 1].cells + span);
        } else {
            runs[runCount++] = runOf(cell, attrs, span, 0);
            last = style;
            open = true;
        }
        c += span;
    }
    out.text.assign(text, at);
    out.runs.assign(runs, runs + runCount);
}

void TerminalScrollback::inflate(std::size_t index, int cols, std::vector<TerminalCell>& out) const {
    const Line& from = line(index);
    out.assign(static_cast<std::size_t>(cols), TerminalCell{});
    std::size_t pos = 0;
    int col = 0;
    auto place = [&](char32_t ch, const Run& run, int span) {
        if (col < cols) {
            const auto attrs = static_cast<uint16_t>(run.attrs & ~(TerminalCell::wide | naturalWidths));
            TerminalCell cell{ch, run.fg, run.bg, attrs, run.link, run.ul};
            if (span == 2 && col + 1 < cols) {
                TerminalCell tail = cell;
                tail.ch = 0;
                tail.attrs = static_cast<uint16_t>(attrs | TerminalCell::wideTail);
                out[static_cast<std::size_t>(col + 1)] = tail;
                cell.attrs = static_cast<uint16_t>(attrs | TerminalCell::wide);
            }
            out[static_cast<std::size_t>(col)] = cell;
        }
        col += span;
    };
    for (const Run& run : from.runs) {
        const int span = (run.attrs & TerminalCell::wide) ? 2 : 1;
        if (run.clusterBytes) {
            const std::size_t stop = std::min(from.text.size(), pos + run.clusterBytes);
            std::vector<uint32_t> cps;
            while (pos < stop) cps.push_back(Utf8::decode(from.text, pos));
            if (!cps.empty())
                place(cps.size() > 1 ? m_clusters.intern(cps.data(), static_cast<int>(cps.size())) : cps[0], run, span);
            continue;
        }
        if (run.attrs & naturalWidths) {
            for (int k = 0; k < run.cells && pos < from.text.size();) {
                const char32_t ch = Utf8::decode(from.text, pos);
                const int width = TerminalWidth::of(ch) == 2 ? 2 : 1;
                place(ch, run, width);
                k += width;
            }
            continue;
        }
        for (int k = 0; k < run.cells && pos < from.text.size(); k += span)
            place(Utf8::decode(from.text, pos), run, span);
    }
}

}  // namespace cobaltine
