/*
 * Pushes rows of cells into a TerminalScrollback and checks what it gives back: content, styles,
 * wrap marks, the line limit, replacement of a line and reuse of storage. Row builds the input and
 * the expected cells, lineAt reads a stored line at a chosen width, and describe turns both sides
 * into text for comparison. The clusters object must outlive the scrollback that is built on it,
 * so it is declared first in each test. The last test checks random lines against a plain deque
 * that follows the same limit.
 */
#include "CobaltineKit/Terminal/TerminalScrollback.h"

#include "CobaltineKit/Terminal/TerminalClusters.h"

#include <gtest/gtest.h>

#include <QString>

#include <deque>
#include <random>
#include <string>
#include <vector>

using namespace cobaltine;

namespace {

// What a cell carries besides its character. A default Style is plain text without a link.
struct Style {
    TerminalColor fg;
    TerminalColor bg;
    uint16_t attrs = 0;
    uint16_t link = 0;
};

const Style kRed{TerminalColor::indexed(1), {}, 0, 0};
const Style kBold{{}, {}, TerminalCell::bold, 0};
// A space in this style, or in kBlueBackground, is visible, so such blanks must survive at the end
// of a line, while a bold one is dropped.
const Style kReverse{{}, {}, TerminalCell::reverse, 0};
const Style kBlueBackground{{}, TerminalColor::rgb(0, 0, 200), 0, 0};
const Style kLinked{{}, {}, 0, 3};

// A row of cells written left to right, as the engine's screen holds them.
struct Row {
    // All columns start as default cells, so those never written stay blank to the full width.
    explicit Row(int cols) : cells(static_cast<std::size_t>(cols)) {}

    // Gives each code point one cell without a wide flag, even one that normally takes two
    // columns; wide() is for those. The chain returns a reference to what is often a temporary
    // Row, so callers copy the row or its cells within the same expression.
    Row& text(std::u32string_view chars, Style style = {}) {
        for (char32_t ch : chars) put(ch, style, 0);
        return *this;
    }
    // Takes two columns: the character with the wide flag, then a tail with character 0 in the
    // same style. Expected rows need the tail as well, because describe prints each cell.
    Row& wide(char32_t ch, Style style = {}) {
        put(ch, style, TerminalCell::wide);
        return put(0, style, TerminalCell::wideTail);
    }
    // A cell as it is, for the odd ones.
    Row& cell(TerminalCell c) {
        // The index isn't checked, so the caller must not write more cells than the width given to
        // the constructor.
        cells[static_cast<std::size_t>(col++)] = c;
        return *this;
    }
    // An unwritten cell, which is not the same as a written space: between a and b it goes in as a
    // blank and comes back as a space.
    Row& blank() { return cell({}); }

    Row& put(char32_t ch, Style style, uint16_t extra) {
        // The | promotes both operands to int, and the braces reject a narrowing conversion, hence
        // the cast.
        return cell({ch, style.fg, style.bg, static_cast<uint16_t>(style.attrs | extra), style.link, {}});
    }

    std::vector<TerminalCell> cells;
    // The next column to write; a wide character moves it by two.
    int col = 0;
};

// Gives one group per cell, so a failed comparison shows which cell differs and how. A colour
// becomes one number with the kind in the top byte and r, g, b below it: for rgb(0, 0, 200) the
// low 24 bits are 200. The cell's last field, which put() leaves empty, is not compared.
QString describe(const std::vector<TerminalCell>& cells) {
    QString out;
    for (const TerminalCell& c : cells)
        out += QStringLiteral("%1/%2/%3/%4/%5 ")
                   .arg(uint(c.ch), 0, 16)
                   .arg(c.attrs)
                   .arg(uint(c.fg.kind) << 24 | uint(c.fg.r) << 16 | uint(c.fg.g) << 8 | c.fg.b)
                   .arg(uint(c.bg.kind) << 24 | uint(c.bg.r) << 16 | uint(c.bg.g) << 8 | c.bg.b)
                   .arg(c.link);
    return out;
}

// Index 0 is the oldest line kept. The width is the reader's choice and need not be the one the
// line was pushed with.
std::vector<TerminalCell> lineAt(const TerminalScrollback& scrollback, std::size_t index, int cols) {
    std::vector<TerminalCell> out;
    scrollback.inflate(index, cols, out);
    return out;
}

}  // namespace

TEST(TerminalScrollback, LinesComeBackAsTheyWentIn) {
    TerminalClusters clusters;
    const uint32_t accented[] = {U'e', 0x301};
    // The returned value stands in a cell for the whole sequence of e and its accent. The
    // scrollback has to resolve it through the same clusters object.
    const char32_t cluster = clusters.intern(accented, 2);
    struct Case {
        const char* name;
        std::vector<TerminalCell> in;
        bool wrapped;
        int cols;  // read back this wide
        std::vector<TerminalCell> out;
    };
    // Input and output differ where storing loses something on purpose. "ab", two spaces and a
    // bold space come back as "ab", as trailing blanks that don't show are dropped. Read at width
    // 4, abc and a wide character keep the character in column 3, but its tail would fall in
    // column 4, so it comes back without the wide flag. A width held against the width table must
    // be kept as the cell had it, not worked out again.
    const Case cases[] = {
        {"plain text in one style", Row(8).text(U"hello").cells, false, 8, Row(8).text(U"hello").cells},
        {"styles along the line", Row(8).text(U"ab", kRed).text(U"cd", kBold).text(U"e").cells, true, 8,
         Row(8).text(U"ab", kRed).text(U"cd", kBold).text(U"e").cells},
        {"wide characters", Row(8).text(U"a").wide(U'漢').wide(U'字', kRed).text(U"b").cells, false, 8,
         Row(8).text(U"a").wide(U'漢').wide(U'字', kRed).text(U"b").cells},
        {"multi-code-point character", Row(6).text(U"x").put(cluster, {}, 0).text(U"y").cells, false, 6,
         Row(6).text(U"x").put(cluster, {}, 0).text(U"y").cells},
        {"text beyond ASCII", Row(8).text(U"grün ✓").cells, false, 8, Row(8).text(U"grün ✓").cells},
        {"links", Row(6).text(U"ab").text(U"cd", kLinked).cells, false, 6,
         Row(6).text(U"ab").text(U"cd", kLinked).cells},
        {"trailing blanks are dropped", Row(8).text(U"ab  ").text(U" ", kBold).cells, false, 8,
         Row(8).text(U"ab").cells},
        {"a blank inside comes back as a space", Row(6).text(U"a").blank().text(U"b").cells, false, 6,
         Row(6).text(U"a b").cells},
        {"reverse blanks at the end stay", Row(6).text(U"a").text(U"  ", kReverse).cells, false, 6,
         Row(6).text(U"a").text(U"  ", kReverse).cells},
        {"coloured blanks at the end stay", Row(6).text(U"a ", kBlueBackground).cells, false, 6,
         Row(6).text(U"a ", kBlueBackground).cells},
        {"an empty line", Row(5).cells, true, 5, Row(5).cells},
        {"narrower: cut", Row(8).text(U"abcdefgh").cells, false, 4, Row(4).text(U"abcd").cells},
        {"narrower: a wide character at the new edge loses its tail", Row(6).text(U"abc").wide(U'漢').cells, false, 4,
         Row(4).text(U"abc漢").cells},
        {"wider: padded with blanks", Row(4).text(U"abcd").cells, false, 7, Row(7).text(U"abcd").cells},
        {"a wide character without room for its tail is stored narrow",
         Row(4).text(U"abc").put(U'漢', {}, TerminalCell::wide).cells, false, 4, Row(4).text(U"abc漢").cells},
        {"wide and narrow characters in one style",
         Row(8).text(U"a").wide(U'漢').text(U"é").wide(U'字').text(U"b").cells, false, 8,
         Row(8).text(U"a").wide(U'漢').text(U"é").wide(U'字').text(U"b").cells},
        {"a character the width table calls wide, held narrow, stays narrow",
         Row(8).text(U"a").wide(U'漢').put(U'字', {}, 0).wide(U'字').text(U"b").cells, false, 8,
         Row(8).text(U"a").wide(U'漢').put(U'字', {}, 0).wide(U'字').text(U"b").cells},
        {"characters the width table calls narrow, held wide, stay wide",
         Row(8).text(U"a").wide(U'é').wide(U'x').text(U"b").cells, false, 8,
         Row(8).text(U"a").wide(U'é').wide(U'x').text(U"b").cells},
        {"a zero-width character in a cell of its own stays there",
         Row(4).text(U"a").put(0x301, {}, 0).text(U"b").cells, false, 4,
         Row(4).text(U"a").put(0x301, {}, 0).text(U"b").cells},
        {"an unknown multi-code-point index becomes U+FFFD",
         Row(4).text(U"a").put(TerminalCell::clusterBit | 999, {}, 0).cells, false, 4, Row(4).text(U"a\uFFFD").cells},
    };
    for (const Case& c : cases) {
        TerminalScrollback scrollback(clusters, 10);
        scrollback.push(c.in.data(), static_cast<int>(c.in.size()), c.wrapped);
        ASSERT_EQ(scrollback.size(), 1u) << c.name;
        EXPECT_EQ(describe(lineAt(scrollback, 0, c.cols)), describe(c.out)) << c.name;
        EXPECT_EQ(scrollback.isWrapped(0), c.wrapped) << c.name;
    }
}

TEST(TerminalScrollback, KeepsTheNewestLinesUpToItsLimit) {
    struct Case {
        const char* name;
        int limit;
        const char* steps;  // a digit pushes a line of that text, "p" takes the newest line back
        // The lines expected at the end, oldest first.
        std::vector<std::u32string> lines;
    };
    // Tracing "0123p45" at limit 3: pushing 3 drops 0 and leaves 1 2 3, p takes 3 back, 4 gives 1
    // 2 4, and 5 drops 1 and leaves 2 4 5. Taking a line back doesn't return one that has already
    // fallen out, so "01234567pp" ends with 5 alone.
    const Case cases[] = {
        {"under the limit", 5, "012", {U"0", U"1", U"2"}},
        {"at the limit", 3, "012", {U"0", U"1", U"2"}},
        {"past the limit the oldest go", 3, "01234567", {U"5", U"6", U"7"}},
        {"taken back from the newest end", 3, "01234567pp", {U"5"}},
        {"pushed again after taking back", 3, "0123p45", {U"2", U"4", U"5"}},
        {"taken back below the limit, then pushed", 5, "012pp34", {U"0", U"3", U"4"}},
        {"a limit of zero keeps nothing", 0, "0123", {}},
        {"a negative limit keeps nothing", -2, "0123", {}},
    };
    TerminalClusters clusters;
    for (const Case& c : cases) {
        TerminalScrollback scrollback(clusters, c.limit);
        // Counts pushes only; taking a line back doesn't lower it.
        std::uint64_t pushes = 0;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'p') {
                scrollback.popNewest();
                continue;
            }
            const Row row = Row(4).text(std::u32string(1, static_cast<char32_t>(*step)));
            scrollback.push(row.cells.data(), 4, false);
            ++pushes;
        }
        ASSERT_EQ(scrollback.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(describe(lineAt(scrollback, i, 4)), describe(Row(4).text(c.lines[i]).cells)) << c.name;
        // The count covers lines since dropped or taken back: "0123p45" ends with 3 lines but a
        // count of 6. With a limit of zero or less nothing is stored and the count stays 0.
        EXPECT_EQ(scrollback.pushedCount(), c.limit > 0 ? pushes : 0u) << c.name;
        // A negative limit is reported as 0, not as it was passed.
        EXPECT_EQ(scrollback.limit(), std::max(0, c.limit)) << c.name;
    }
}

TEST(TerminalScrollback, ReplacingALineKeepsItsWrapMark) {
    TerminalClusters clusters;
    TerminalScrollback scrollback(clusters, 4);
    const Row first = Row(6).text(U"first");
    const Row second = Row(6).text(U"second", kRed);
    scrollback.push(first.cells.data(), 6, false);
    scrollback.push(first.cells.data(), 6, true);
    // Takes cells and a width but no wrap flag, so the mark has to come from the line being
    // replaced.
    scrollback.replace(1, second.cells.data(), 6);
    EXPECT_EQ(describe(lineAt(scrollback, 1, 6)), describe(second.cells));
    EXPECT_TRUE(scrollback.isWrapped(1));
    // The neighbour must keep its text, though the new content is longer than the old: "second"
    // has six characters, "first" five.
    EXPECT_EQ(describe(lineAt(scrollback, 0, 6)), describe(first.cells));
    EXPECT_FALSE(scrollback.isWrapped(0));
}

TEST(TerminalScrollback, AFullScrollbackReusesItsStorage) {
    TerminalClusters clusters;
    TerminalScrollback scrollback(clusters, 100);
    const Row plain = Row(120).text(std::u32string(120, U'x'));
    // Fills just 16 of the 120 columns but has several styles, so its storage needs differ from
    // those of the plain line.
    const Row styled = Row(120).text(U"some", kRed).text(U" text ", kBold).wide(U'漢').text(U"more");
    auto fill = [&](int lines) {
        // Even numbers push the plain line, odd ones the styled line. Both fills push an even
        // number of lines, so the pattern runs on across them, and a full ring of 100 holds 50 of
        // each.
        for (int i = 0; i < lines; ++i) scrollback.push((i % 2 ? styled : plain).cells.data(), 120, false);
    };
    fill(100);
    // Measured when the ring has just filled, before any line has been dropped.
    const std::size_t full = scrollback.memoryBytes();
    // A lower bound: 50 plain lines of 120 characters, at one byte each or more, make 6000 bytes.
    EXPECT_GT(full, 50u * 120u);  // the plain lines' text alone
    fill(1000);
    // The second fill goes round the ring ten times. Equality, not a bound, shows that a dropped
    // line's storage serves the new one without growth.
    EXPECT_EQ(scrollback.memoryBytes(), full);
    EXPECT_EQ(scrollback.size(), 100u);
}

TEST(TerminalScrollback, RandomLinesSurviveTheRing) {
    TerminalClusters clusters;
    const uint32_t marks[][2] = {{U'a', 0x301}, {U'n', 0x303}, {0x1F44D, 0x1F3FD}};
    std::vector<char32_t> clusterChars;
    for (const auto& m : marks) clusterChars.push_back(clusters.intern(m, 2));
    const Style styles[] = {{}, kRed, kBold, kReverse, kBlueBackground, kLinked, {{}, {}, 2 << 1, 0}};
    const std::u32string narrow = U"abcxyz019 ü€✓";

    constexpr int cols = 30;
    constexpr int limit = 20;
    TerminalScrollback scrollback(clusters, limit);
    // The reference: cells and wrap mark of the lines that should still be held, oldest first.
    std::deque<std::pair<std::vector<TerminalCell>, bool>> expected;
    // The fixed seed gives the same lines on each run, so a failure reported with its line number
    // can be repeated.
    std::mt19937 random(15);
    for (int n = 0; n < 300; ++n) {
        // Lines as the screen holds them: characters up to a random length, blanks after; no blank inside
        // and no space at the end, which the scrollback stores as a space or drops.
        Row row(cols);
        // Ranges from 0 to 30, so both empty and completely full lines occur.
        const int used = static_cast<int>(random() % (cols + 1));
        while (row.col < used) {
            const Style& style = styles[random() % std::size(styles)];
            // Kinds 0, 1, 8 and 9 pick the special cells and the rest plain narrow text. When one
            // column is left, 0 and 8 fall through to narrow text too, so a wide character never
            // loses its tail at the used end.
            const unsigned kind = random() % 10;
            if (kind == 0 && row.col + 1 < used) {
                row.wide(U'漢', style);
            } else if (kind == 8 && row.col + 1 < used) {
                row.wide(U"xé"[random() % 2], style);  // held wider than the width table says
            } else if (kind == 9) {
                row.put(U'字', style, 0);  // held narrower
            } else if (kind == 1) {
                row.put(clusterChars[random() % clusterChars.size()], style, 0);
            } else {
                char32_t ch = narrow[random() % narrow.size()];
                // A space in the last used column could be dropped as a trailing blank, and the
                // line would no longer match the reference, so a full stop takes its place.
                if (ch == U' ' && row.col == used - 1) ch = U'.';
                row.put(ch, style, 0);
            }
        }
        const bool wrapped = random() % 2;
        scrollback.push(row.cells.data(), cols, wrapped);
        expected.emplace_back(row.cells, wrapped);
        // Drops the oldest line from the reference as the scrollback should: from the 21st push
        // on, one goes for each that comes in.
        if (expected.size() > limit) expected.pop_front();
        ASSERT_EQ(scrollback.size(), expected.size()) << "line " << n;
        const std::size_t newest = expected.size() - 1;
        // Reading the newest line at once ties a storing error to the push that caused it.
        ASSERT_EQ(describe(lineAt(scrollback, newest, cols)), describe(expected[newest].first)) << "line " << n;
    }
    // By now 280 of the 300 lines have been dropped. Reading the remaining 20 again shows that
    // later pushes didn't overwrite storage still in use, which the check of the newest line can't
    // see.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(describe(lineAt(scrollback, i, cols)), describe(expected[i].first)) << "line " << i;
        EXPECT_EQ(scrollback.isWrapped(i), expected[i].second) << "line " << i;
    }
}
