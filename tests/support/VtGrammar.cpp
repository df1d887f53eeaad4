#include "support/VtGrammar.h"

#include <algorithm>
#include <string>

namespace testsupport {

namespace {

std::vector<char32_t>& narrowPool() {
    static std::vector<char32_t> pool{U'é', U'ß', U'Ж', U'─'};
    return pool;
}
std::vector<char32_t>& widePool() {
    static std::vector<char32_t> pool{U'漢', U'字', U'한', U'😀'};
    return pool;
}
std::vector<char32_t>& markPool() {
    static std::vector<char32_t> pool{0x301, 0x300, 0x308};
    return pool;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    char bytes[4];
    int n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.append(bytes, n);
}

}  // namespace

void VtGrammar::setCharacters(std::vector<char32_t> narrow, std::vector<char32_t> wide, std::vector<char32_t> marks) {
    if (!narrow.empty()) narrowPool() = std::move(narrow);
    if (!wide.empty()) widePool() = std::move(wide);
    if (!marks.empty()) markPool() = std::move(marks);
}

VtGrammar::VtGrammar(uint32_t seed, Options options) : m_random(seed), m_options(options) {}

int VtGrammar::number() {
    const int r = pick(100);
    if (r < 10) return 0;
    if (r < 80) return 1 + pick(std::max(m_model.rows, m_model.cols) + 3);
    if (r < 95) return 1 + pick(8);
    return pick(1000);
}

// `count` parameters, some omitted, some with leading zeros.
QByteArray VtGrammar::params(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i) out += ';';
        if (chance(8)) continue;
        if (chance(5)) out += QByteArray(1 + pick(6), '0');
        out += QByteArray::number(number());
    }
    return out;
}

QByteArray VtGrammar::text() {
    QByteArray out;
    m_model.printed = true;
    const int length = 1 + pick(12);
    bool base = false;
    // Under DEC graphics only ASCII: libvterm translates ASCII after other text only when the write
    // began with ASCII.
    const bool asciiOnly = m_options.libvtermSubset && (m_model.shifted ? m_model.g1Graphics : m_model.g0Graphics);
    for (int i = 0; i < length; ++i) {
        const int r = pick(100);
        if (r < 65 || asciiOnly) {
            char c = static_cast<char>(0x20 + pick(95));
            if (asciiOnly && (c == 'y' || c == 'z' || c == '_')) c = 'x';  // libvterm's table differs there
            out += c;
            // After a designation libvterm puts a mark after ASCII in the last column on the next line.
            base = c != ' ' && !(m_options.libvtermSubset && m_model.designated);
            m_model.wideLast = false;
        } else if (r < 80 || !m_model.autowrap || (m_options.libvtermSubset && m_model.insert)) {
            appendUtf8(out, narrowPool()[static_cast<std::size_t>(pick(static_cast<int>(narrowPool().size())))]);
            base = true;
            m_model.wideLast = false;
        } else if (r < 92) {
            appendUtf8(out, widePool()[static_cast<std::size_t>(pick(static_cast<int>(widePool().size())))]);
            base = true;
            m_model.wideLast = true;
        } else if (base) {
            // Marks only right after their character, and never split from it.
            for (int k = 1 + pick(2); k > 0; --k) {
                const auto start = static_cast<int>(out.size());
                appendUtf8(out, markPool()[static_cast<std::size_t>(pick(static_cast<int>(markPool().size())))]);
                for (int at = start; at < static_cast<int>(out.size()); ++at) m_noSplitBefore.push_back(at);
            }
            base = false;
        }
    }
    return out;
}

QByteArray VtGrammar::control() {
    static const char controls[] = {'\r', '\n', '\b', '\t', '\x07', '\x0b', '\x0c', '\r', '\n'};
    const char c = controls[pick(static_cast<int>(sizeof controls))];
    // A line feed that scrolls keeps a pending wrap in libvterm: a step right ends it first.
    const QByteArray settle = c == '\n' || c == '\x0b' || c == '\x0c' ? settlePending() : QByteArray();
    if (c != '\t' && c != '\x07') m_model.printed = false;
    return settle + c;
}

QByteArray VtGrammar::sgr() {
    static const char* const codes[] = {"0",  "1",  "3",  "4",  "4:0", "4:1", "4:2", "4:3", "7",  "9", "21", "22", "23",
                                        "24", "27", "29", "39", "49",  "5",   "25",  "2",   "53", "8", "55", "28"};
    QByteArray out = "\x1b[";
    const int count = pick(4);
    for (int i = 0; i < count; ++i) {
        if (i) out += ';';
        const int r = pick(100);
        if (r < 40) {
            out += codes[pick(static_cast<int>(std::size(codes)))];
        } else if (r < 70) {
            const int base = std::vector<int>{30, 40, 90, 100}[static_cast<std::size_t>(pick(4))];
            out += QByteArray::number(base + pick(8));
        } else if (r < 85) {
            out += (chance(50) ? "38;5;" : "48;5;") + QByteArray::number(pick(256));
        } else {
            out += (chance(50) ? "38;2;" : "48;2;") + QByteArray::number(pick(256)) + ';' +
                   QByteArray::number(pick(256)) + ';' + QByteArray::number(pick(256));
        }
    }
    return out + 'm';
}

QByteArray VtGrammar::mode() {
    struct Mode {
        const char* name;
        int which;  // 0: no model change, 1: autowrap, 2: origin, 3: alt screen (1049), 4: left/right mode
    };
    static const Mode modes[] = {{"4", 5},     {"?1", 0},    {"?6", 2},    {"?7", 1},  {"?25", 0},   {"?1049", 3},
                                 {"?2004", 0}, {"?1000", 0}, {"?1006", 0}, {"?12", 0}, {"?1004", 0}, {"?69", 4}};
    const Mode& m = modes[pick(static_cast<int>(std::size(modes)))];
    const bool on = chance(50);
    switch (m.which) {
    case 1: m_model.autowrap = on; break;
    case 2: m_model.origin = on; break;
    case 3:
        if (on == m_model.alt || (!on && !restorable())) return {};
        m_model.alt = on;
        break;
    case 4:
        if (on) m_model.margins = true;
        break;
    case 5: m_model.insert = on; break;
    default: break;
    }
    // Entering the alternate screen saves the cursor: never with a wrap pending (see ESC 7).
    const QByteArray lead = m.which == 3 && on && m_options.libvtermSubset ? "\r" : "";
    if (m.which == 3 && on) saveCharsets();
    // Turning autowrap off ends a pending wrap here; libvterm still wraps at the next character.
    const QByteArray settle = (m.which == 1 && !on) || (m.which == 3 && !on) ? settlePending() : QByteArray();
    const QByteArray sequence = settle + lead + "\x1b[" + m.name + (on ? 'h' : 'l');
    if (m.which != 3 || on) return sequence;
    // A cursor saved before a resize was kept inside the grid here; libvterm keeps it anywhere.
    const QByteArray home = m_options.libvtermSubset && m_model.resizedSinceSave ? "\x1b[H" : "";
    for (qsizetype k = 0; k < home.size(); ++k) m_noSplitBefore.push_back(static_cast<int>(sequence.size() + k));
    return sequence + home + restoreCharsets();
}

QByteArray VtGrammar::csi() {
    const int r = pick(100);
    const QByteArray cup =
        "\x1b[" + QByteArray::number(1 + pick(m_model.rows)) + ';' + QByteArray::number(1 + pick(m_model.cols)) + 'H';
    if (r < 25) {
        // Cursor movement; those that stop at margins only while there are none.
        static const char moves[] = "GHf`adIZ";
        static const char bounded[] = "ABCDEFe";
        const bool bound = !m_model.margins && chance(50);
        const char f = bound ? bounded[pick(7)] : moves[pick(8)];
        if (f != 'I') m_model.printed = false;  // CHT at the last column leaves a wrap pending
        return "\x1b[" + params(bound ? pick(2) : pick(3)) + f;
    }
    if (r < 45) {
        // ICH and DCH only without margins: libvterm ignores them outside the top and bottom margins.
        // ICH and DCH from the line's start: libvterm keeps a pending wrap through them, and the first
        // half of a wide character whose second half they move.
        static const char edits[] = "XJKST@P";
        const char f = edits[pick(m_model.margins ? 5 : 7)];
        const bool fromStart = m_options.libvtermSubset && (f == '@' || f == 'P');
        if (fromStart) m_model.printed = false;
        return (fromStart ? "\r\x1b[" : "\x1b[") + params(pick(2)) + f;
    }
    if (r < 50) {
        // The column is addressed right after IL and DL, in the same write.
        const QByteArray lines = "\x1b[" + params(1) + (chance(50) ? 'L' : 'M');
        const QByteArray column = "\x1b[" + params(1) + 'G';
        for (qsizetype k = 0; k < column.size(); ++k) m_noSplitBefore.push_back(static_cast<int>(lines.size() + k));
        return lines + column;
    }
    if (r < 57) {
        if (chance(30)) {
            m_model.margins = false;
            return "\x1b[r";
        }
        // Valid margins only: libvterm resets and homes on invalid ones, a VT ignores them.
        if (m_model.rows < 2) return {};
        m_model.margins = true;
        const int top = 1 + pick(m_model.rows - 1);
        const int bottom = top + 1 + pick(m_model.rows - top);
        return "\x1b[" + QByteArray::number(top) +
               (chance(20) && bottom == m_model.rows ? QByteArray() : ';' + QByteArray::number(bottom)) + 'r';
    }
    if (r < 75) return sgr();
    if (r < 87) return mode();
    if (r < 90)
        return "\x1b[" + QByteArray(chance(50) && !(m_options.libvtermSubset && m_model.origin) ? "6" : "5") + 'n';
    if (r < 92) return "\x1b[c";
    if (r < 95) return "\x1b[" + QByteArray(chance(50) ? "0" : "3") + 'g';
    if (r < 97 && !m_model.alt && !m_model.margins) {
        m_model.saved = true;
        saveCharsets();
        return cup + (m_options.libvtermSubset || chance(50) ? "\x1b"
                                                               "7"
                                                             : "\x1b[s");
    }
    if (!m_model.alt && !m_model.margins && m_model.saved && restorable())
        return settlePending() +
               (m_options.libvtermSubset || chance(50) ? "\x1b"
                                                         "8"
                                                       : "\x1b[u") +
               restoreCharsets();
    return cup;
}

QByteArray VtGrammar::escape() {
    const int r = pick(100);
    if (r < 20)
        return settlePending() +
               "\x1b"
               "D";
    if (r < 35)
        return settlePending() +
               "\x1b"
               "M";
    if (r < 45)
        return "\x1b"
               "E";
    if (r < 55)
        return "\x1b"
               "H";
    if (r < 70) {
        m_model.g0Graphics = chance(50);
        m_model.designated = true;
        return m_model.g0Graphics ? "\x1b(0" : "\x1b(B";
    }
    if (r < 75) {
        if (chance(50)) {
            m_model.g1Graphics = true;
            m_model.designated = true;
            return "\x1b)0";
        }
        m_model.shifted = true;
        return "\x0e";
    }
    if (r < 80) {
        m_model.shifted = false;
        return "\x0f";
    }
    if (r < 90) return chance(50) ? "\x1b=" : "\x1b>";
    if (r < 95 && !m_model.alt) {
        m_model.saved = true;
        saveCharsets();
        return "\x1b[" + QByteArray::number(1 + pick(m_model.rows)) +
               "H\x1b"
               "7";
    }
    if (r < 98 && !m_model.alt && m_model.saved && restorable())
        return settlePending() +
               "\x1b"
               "8" +
               restoreCharsets();
    // A reset ends a link here; the previous engine kept it. A reset on the alternate screen returns
    // to the main one here; libvterm goes on drawing into the alternate one.
    const QByteArray before = !m_options.libvtermSubset ? "" : m_model.alt ? "\x1b]8;;\x07\x1b[?1049l" : "\x1b]8;;\x07";
    // Nothing between leaving the alternate screen and the reset: the restored cursor may differ.
    for (qsizetype k = 1; k <= 2 && m_model.alt && m_options.libvtermSubset; ++k)
        m_noSplitBefore.push_back(static_cast<int>(before.size() + k - 1));
    m_model = Model{m_model.rows, m_model.cols};
    return before +
           "\x1b"
           "c";
}

QByteArray VtGrammar::osc() {
    const QByteArray end = chance(50) ? "\x07" : "\x1b\\";
    const int r = pick(100);
    if (r < 40) return "\x1b]" + QByteArray(chance(50) ? "0" : "2") + ";t" + QByteArray::number(pick(100)) + "é" + end;
    if (r < 60) return "\x1b]8;;https://example.com/" + QByteArray::number(pick(5)) + end;
    if (r < 75) return "\x1b]8;;" + end;
    if (r < 90) return "\x1b]1" + QByteArray::number(pick(2)) + ";?" + end;
    return "\x1b]4;" + QByteArray::number(pick(m_options.libvtermSubset ? 16 : 256)) + ";?" + end;
}

void VtGrammar::saveCharsets() {
    m_model.savedG0Graphics = m_model.g0Graphics;
    m_model.savedG1Graphics = m_model.g1Graphics;
    m_model.savedShifted = m_model.shifted;
    m_model.savedOrigin = m_model.origin;
    m_model.resizedSinceSave = false;
}

// DECRC restores origin mode too; libvterm keeps the current one, so the subset restores only where
// the two are the same. A cursor restored outside the margins in origin mode stays there (xterm);
// libvterm pulls it inside them at the next control sequence, so the subset restores origin mode only
// without margins.
bool VtGrammar::restorable() const {
    return !m_options.libvtermSubset ||
           (m_model.origin == m_model.savedOrigin && !(m_model.savedOrigin && m_model.margins));
}

// After a restore the character sets are the saved ones; libvterm keeps the current ones, so in the
// subset they are designated again.
QByteArray VtGrammar::restoreCharsets() {
    m_model.g0Graphics = m_model.savedG0Graphics;
    m_model.g1Graphics = m_model.savedG1Graphics;
    m_model.shifted = m_model.savedShifted;
    if (!m_options.libvtermSubset) return {};
    m_model.designated = true;
    return QByteArray(m_model.g0Graphics ? "\x1b(0" : "\x1b(B") + (m_model.g1Graphics ? "\x1b)0" : "\x1b)B") +
           (m_model.shifted ? "\x0e" : "\x0f");
}

// With a wide character at the margin libvterm puts the cursor on its first cell, a terminal on its
// last; a step right puts both on the last cell with no wrap pending, anywhere else it moves both alike.
QByteArray VtGrammar::settleWide() {
    if (!m_options.libvtermSubset || !m_model.wideLast) return {};
    m_model.wideLast = false;
    return "\x1b[C";
}

// Where a wrap may be pending and libvterm would keep it, a step right ends it in both.
QByteArray VtGrammar::settlePending() {
    if (!m_options.libvtermSubset || !m_model.printed) return {};
    m_model.printed = false;
    return "\x1b[C";
}

QByteArray VtGrammar::token() {
    const int r = pick(100);
    if (r < 35) return text();
    const QByteArray settle = settleWide();
    const std::size_t marksBefore = m_noSplitBefore.size();
    QByteArray piece = r < 50 ? control() : r < 85 ? csi() : r < 95 ? escape() : osc();
    for (std::size_t k = marksBefore; k < m_noSplitBefore.size(); ++k)
        m_noSplitBefore[k] += static_cast<int>(settle.size());
    return settle + piece;
}

std::vector<VtStep> VtGrammar::makeCase() {
    m_model = Model{m_options.rows, m_options.cols};
    std::vector<VtStep> steps;
    QByteArray stream;
    m_noSplitBefore.clear();
    const auto flush = [&] {
        // The stream goes out in writes split at random offsets.
        qsizetype at = 0;
        while (at < stream.size()) {
            qsizetype length =
                1 + static_cast<qsizetype>(pick(static_cast<int>(std::min<qsizetype>(stream.size(), 48))));
            length = std::min(length, stream.size() - at);
            while (at + length < stream.size() && std::find(m_noSplitBefore.begin(), m_noSplitBefore.end(),
                                                            static_cast<int>(at + length)) != m_noSplitBefore.end())
                ++length;
            steps.push_back({false, stream.mid(at, length), 0, 0});
            at += length;
        }
        stream.clear();
        m_noSplitBefore.clear();
    };
    const int tokens = m_options.minTokens + pick(m_options.maxTokens - m_options.minTokens + 1);
    for (int i = 0; i < tokens; ++i) {
        if (m_options.resizes && chance(3)) {
            stream += settleWide();
            const int rows = 1 + pick(m_options.rows + 4);
            // The previous engine drops a pending wrap in a resize, or keeps it, depending on the rows;
            // here it stays (or becomes a step right where the row grew).
            stream += settlePending();
            flush();
            m_model.rows = rows;
            // One column only outside the subset: libvterm keeps a wrap pending there through CR and BS.
            const int fewest = m_options.libvtermSubset ? 2 : 1;
            m_model.cols = fewest + pick(m_options.cols + 11 - fewest);
            m_model.saved = false;  // a saved cursor is kept inside the grid; libvterm keeps it anywhere
            m_model.resizedSinceSave = true;
            steps.push_back({true, {}, m_model.rows, m_model.cols});
            // A resize ends the margins (xterm); libvterm keeps them, so they are reset in so many words.
            if (m_model.margins && m_options.libvtermSubset) stream += "\x1b[r";
            m_model.margins = false;
            continue;
        }
        const int offset = static_cast<int>(stream.size());
        const std::size_t marksBefore = m_noSplitBefore.size();
        const QByteArray piece = token();
        for (std::size_t k = marksBefore; k < m_noSplitBefore.size(); ++k) m_noSplitBefore[k] += offset;
        stream += piece;
    }
    flush();
    return steps;
}

}  // namespace testsupport
