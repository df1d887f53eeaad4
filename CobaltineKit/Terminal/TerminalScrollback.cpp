#include "CobaltineKit/Terminal/TerminalScrollback.h"

#include "CobaltineKit/Base/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace cobaltine {

// Compaction compares a cell's style (everything after the character) as one block of bytes.
static_assert(offsetof(TerminalCell, fg) == sizeof(char32_t) &&
              offsetof(TerminalCell, link) + sizeof(uint16_t) == sizeof(TerminalCell));

TerminalScrollback::TerminalScrollback(TerminalClusters& clusters, int limit)
    : m_clusters(clusters), m_limit(static_cast<std::size_t>(std::max(0, limit))) {}

bool TerminalScrollback::isTrimmable(const TerminalCell& cell) {
    constexpr uint16_t visible = TerminalCell::reverse | TerminalCell::underlineMask | TerminalCell::strike |
                                 TerminalCell::wide | TerminalCell::wideTail;
    return (cell.ch == 0 || cell.ch == U' ') && cell.bg.kind == TerminalColor::defaultKind && !(cell.attrs & visible) &&
           cell.link == 0;
}

void TerminalScrollback::push(const TerminalCell* cells, int count, bool wrapped) {
    if (m_limit == 0) return;
    ++m_pushed;
    compactInto(cells, count, wrapped, pushSlot());
}

void TerminalScrollback::replace(std::size_t index, const TerminalCell* cells, int count) {
    Line& target = line(index);
    compactInto(cells, count, target.wrapped, target);
}

TerminalScrollback::Line& TerminalScrollback::pushSlot() {
    if (m_count == m_limit) {
        Line& oldest = m_lines[m_start];
        m_start = (m_start + 1) % m_lines.size();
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
    std::size_t bytes = m_lines.capacity() * sizeof(Line);
    for (const Line& l : m_lines) {
        if (l.text.capacity() > 15) bytes += l.text.capacity() + 1;  // beyond the small-string buffer
        bytes += l.runs.capacity() * sizeof(Run);
    }
    return bytes;
}

void TerminalScrollback::compactInto(const TerminalCell* cells, int count, bool wrapped, Line& out) const {
    out.runs.clear();
    out.wrapped = wrapped;
    int used = count;
    while (used > 0 && (cells[used - 1] == TerminalCell{} || isTrimmable(cells[used - 1]))) --used;

    // Plain narrow text in one style, the bulk of any scrollback: one byte per cell and one run.
    constexpr uint16_t wideBits = TerminalCell::wide | TerminalCell::wideTail;
    if (used > 0 && !(cells[0].attrs & wideBits)) {
        uint64_t colours0;
        uint32_t rest0;
        std::memcpy(&colours0, &cells[0].fg, sizeof colours0);
        std::memcpy(&rest0, &cells[0].attrs, sizeof rest0);
        out.text.resize(static_cast<std::size_t>(used));
        char* text = out.text.data();
        uint32_t differs = 0;
        for (int c = 0; c < used; ++c) {
            uint64_t colours;
            uint32_t rest;
            std::memcpy(&colours, &cells[c].fg, sizeof colours);
            std::memcpy(&rest, &cells[c].attrs, sizeof rest);
            const char32_t ch = cells[c].ch;
            differs |= static_cast<uint32_t>(colours != colours0) | static_cast<uint32_t>(rest != rest0) |
                       static_cast<uint32_t>(ch >= 0x80);
            text[c] = ch ? static_cast<char>(ch) : ' ';
        }
        if (!differs) {
            out.runs.push_back(
                {static_cast<uint16_t>(used), cells[0].attrs, cells[0].link, 0, cells[0].fg, cells[0].bg});
            return;
        }
    }

    out.text.clear();
    for (int c = 0; c < used;) {
        const TerminalCell& cell = cells[c];
        const bool wide = (cell.attrs & TerminalCell::wide) && c + 1 < count;
        const int span = wide ? 2 : 1;
        const auto attrs =
            static_cast<uint16_t>(cell.attrs & ~(TerminalCell::wideTail | (wide ? 0 : TerminalCell::wide)));
        const std::size_t before = out.text.size();
        const bool cluster = cell.ch & TerminalCell::clusterBit;
        if (cluster) {
            for (char32_t cp : m_clusters.text(cell)) Utf8::append(out.text, cp);
        } else {
            Utf8::append(out.text, cell.ch ? cell.ch : U' ');
        }
        Run* last = out.runs.empty() ? nullptr : &out.runs.back();
        if (!cluster && last && last->clusterBytes == 0 && last->attrs == attrs && last->fg == cell.fg &&
            last->bg == cell.bg && last->link == cell.link) {
            last->cells = static_cast<uint16_t>(last->cells + span);
        } else {
            out.runs.push_back({static_cast<uint16_t>(span), attrs, cell.link,
                                static_cast<uint16_t>(cluster ? out.text.size() - before : 0), cell.fg, cell.bg});
        }
        c += span;
    }
}

void TerminalScrollback::inflate(std::size_t index, int cols, std::vector<TerminalCell>& out) const {
    const Line& from = line(index);
    out.assign(static_cast<std::size_t>(cols), TerminalCell{});
    std::size_t pos = 0;
    int col = 0;
    auto place = [&](char32_t ch, const Run& run, int span) {
        if (col < cols) {
            TerminalCell cell{ch, run.fg, run.bg, run.attrs, run.link};
            if (span == 2 && col + 1 < cols) {
                TerminalCell tail = cell;
                tail.ch = 0;
                tail.attrs = static_cast<uint16_t>((cell.attrs & ~TerminalCell::wide) | TerminalCell::wideTail);
                out[static_cast<std::size_t>(col + 1)] = tail;
            } else {
                cell.attrs &= static_cast<uint16_t>(~TerminalCell::wide);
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
        for (int k = 0; k < run.cells && pos < from.text.size(); k += span)
            place(Utf8::decode(from.text, pos), run, span);
    }
}

}  // namespace cobaltine
