/*
 * Runs program output through a terminal and checks what it leaves on the grid, what it answers
 * and which modes, colours, titles and links it records. VtTerminal joins the input to a screen
 * and a VtState: bytes go in through write(), and the tests read back cells, the cursor, replies
 * or state. The drawing table condenses the result into one string with picture(), and the reply
 * table compares percent-encoded strings. Those two use a new terminal per case; the last test
 * uses one throughout, so its later checks rely on the cursor position left by earlier writes.
 */
#include "CobaltineKit/Terminal/VtState.h"

#include "support/QtPrinting.h"
#include "support/VtTerminal.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

using namespace cobaltine;
using testsupport::VtTerminal;

namespace {

// The screen's rows, trailing blanks dropped, with the cursor's place.
QString picture(const VtTerminal& t) {
    QStringList rows;
    for (int r = 0; r < t.rows(); ++r) rows << t.text({r, 0}, {r, t.screen.cols() - 1});
    while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    // Line and column count from 0. A full row with a pending wrap still shows its last column, so
    // "abcde" on 5 columns would end in "@0,4". Blank rows above text stay as empty parts between
    // bars: "X||Y" has text on rows 0 and 2.
    return rows.join('|') + QStringLiteral(" @%1,%2").arg(t.state.cursor().line).arg(t.state.cursor().col);
}

// One step is either a write or a resize. With rows set, the bytes are not used.
struct Step {
    QByteArray bytes;
    int rows = 0;  // a resize when set
    int cols = 0;
};

}  // namespace

TEST(VtState, WhatProgramsDrawLandsWhereATerminalPutsIt) {
    struct Case {
        const char* name;
        int rows;
        int cols;
        // Steps run in order on one terminal, so splitting a write in two also tests state held
        // between writes, such as a combining mark that arrives after its base.
        std::vector<Step> steps;
        QString expected;
    };
    const Case cases[] = {
        {"a full row wraps at the next character", 3, 5, {{"abcdefg"}}, "abcde|fg @1,2"},
        {"a pending wrap ends at CR", 3, 5, {{"abcde\rX"}}, "Xbcde @0,1"},
        {"a tab that cannot move keeps the wrap pending", 3, 5, {{"abcde\tX"}}, "abcde|X @1,1"},
        {"CBT that cannot move keeps it too", 3, 1, {{"a\x1b[ZX"}}, "a|X @1,0"},
        {"a wider grid turns a pending wrap into the next column", 3, 5, {{"abcde"}, {"", 3, 8}, {"X"}}, "abcdeX @0,6"},
        {"a narrower grid drops it: the last cell is overwritten", 3, 5, {{"abcde"}, {"", 3, 3}, {"X"}}, "abX @0,2"},
        {"without autowrap the last column takes the overflow", 3, 5, {{"\x1b[?7labcdefg"}}, "abcdg @0,4"},
        {"autowrap back on does not wrap what was squeezed", 3, 5, {{"\x1b[?7labcdefg\x1b[?7hX"}}, "abcdX @0,4"},
        {"a wide character that does not fit wraps whole", 3, 5, {{"abcd漢"}}, "abcd|漢 @1,2"},
        {"a wide character cut by DCH loses both halves", 3, 6, {{"a漢bc\x1b[3G\x1b[P"}}, "a bc @0,2"},
        {"ICH on the second half of a wide character", 3, 6, {{"a漢b\x1b[3G\x1b[@"}}, "a   b @0,2"},
        {"a combining mark after an escape sequence joins its base", 3, 6, {{"e\x1b[1m\xcc\x81x"}}, "e\u0301x @0,2"},
        {"a combining mark in the next write joins its base", 3, 6, {{"e"}, {"\xcc\x81"}}, "e\u0301 @0,1"},
        {"a flag is one cluster of two columns", 3, 6, {{"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax"}}, "🇩🇪x @0,3"},
        {"ZWJ emoji join", 3, 6, {{"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbbx"}}, "👩‍💻x @0,3"},
        {"REP repeats the last character, bounded by the line", 2, 5, {{"a\x1b[65535b"}}, "aaaaa|a @1,1"},
        {"REP with nothing printed does nothing", 2, 5, {{"\x1b[3b"}}, " @0,0"},
        {"REP after a cursor move repeats nothing", 4, 8, {{"F\x1b[3;5H\x1b[1b"}}, "F @2,4"},
        {"REP after a control character repeats nothing", 2, 6, {{"ab\r\x1b[2b"}}, "ab @0,0"},
        {"REP after SGR repeats nothing", 2, 6, {{"a\x1b[1m\x1b[2b"}}, "a @0,1"},
        {"REP after a string repeats nothing", 2, 6, {{"a\x1b]0;t\x07\x1b[2b"}}, "a @0,1"},
        {"REP after a sequence that is dropped repeats nothing", 2, 6, {{"a\x1b_x\x1b\\\x1b[2b"}}, "a @0,1"},
        {"REP after REP repeats nothing", 2, 6, {{"a\x1b[1b\x1b[1b"}}, "aa @0,2"},
        {"REP split from its character still repeats it", 2, 6, {{"a"}, {"\x1b["}, {"2b"}}, "aaa @0,3"},
        {"REP ignores NUL and DEL before it", 2, 6, {{QByteArray("a\x00\x7f\x1b[2b", 7)}}, "aaa @0,3"},
        {"a diagonal of two per row", 4, 6, {{"\x1b[1;1H+\x1b[1b\x1b[2;2H+\x1b[1b\x1b[3;3H+\x1b[1b"}},
         "++| ++|  ++ @2,4"},
        {"leading zeros", 3, 6, {{"\x1b[00000000000000000000002;0000003HX"}}, "|  X @1,3"},
        {"VPR stops at the bottom margin", 6, 4, {{"\x1b[2;4r\x1b[2H\x1b[9eX"}}, "|||X @3,1"},
        {"DECSTBM on a one-row screen homes the cursor", 1, 6, {{"abc\x1b[rX"}}, "Xbc @0,1"},
        {"invalid margins are ignored", 4, 6, {{"\x1b[2;2H\x1b[3;2rX"}}, "| X @1,2"},
        {"origin mode addresses inside the margins", 5, 4, {{"\x1b[2;4r\x1b[?6h\x1b[9;1HX"}}, "|||X @3,1"},
        {"IL moves the cursor to the left margin", 3, 6, {{"ab\x1b[LX"}}, "X|ab @0,1"},
        {"DEC special graphics", 2, 6, {{"\x1b(0lqk\x1b(Bq"}}, "┌─┐q @0,4"},
        {"single shift", 2, 6, {{"\x1b*0\x1bNqq"}}, "─q @0,2"},
        {"locking shift SO and SI", 2, 6, {{"\x1b)0\x0eq\x0fq"}}, "─q @0,2"},
        {"DECSC saves the character sets and DECRC brings them back",
         2,
         6,
         {{"\x1b(0\x1b"
           "7\x1b(B\x1b"
           "8q"}},
         "─ @0,1"},
        {"DECRC brings back a pending wrap",
         2,
         3,
         {{"abc\x1b"
           "7\r\x1b"
           "8X"}},
         "abc|X @1,1"},
        {"DECRC with nothing saved homes",
         2,
         6,
         {{"abc\x1b"
           "8X"}},
         "Xbc @0,1"},
        {"each screen has its saved cursor",
         3,
         6,
         {{"\x1b[2;2H\x1b"
           "7\x1b[?1049h\x1b[3;3H\x1b"
           "7\x1b[H\x1b"
           "8X\x1b[?1049l\x1b"
           "8Y"}},
         "| Y @1,2"},
        {"1049 keeps the main screen", 2, 6, {{"main\x1b[?1049halt\x1b[?1049l"}}, "main @0,4"},
        {"DECALN", 2, 3, {{"\x1b#8"}}, "EEE|EEE @0,0"},
        {"DECCOLM clears, homes and ends the margins but keeps the grid",
         3,
         6,
         {{"abc\x1b[2;3r\x1b[?3hX\x1b[3;1HY"}},
         "X||Y @2,1"},
        {"RIS",
         2,
         6,
         {{"\x1b[1mabc\x1b"
           "cX"}},
         "X @0,1"},
        {"ECH", 2, 6, {{"abcdef\x1b[3G\x1b[2X"}}, "ab  ef @0,2"},
        {"EL from the cursor", 2, 6, {{"abcdef\x1b[3G\x1b[K"}}, "ab @0,2"},
        {"selective erase spares protected cells", 2, 6, {{"a\x1b[1\"qb\x1b[0\"qc\x1b[?2K"}}, " b @0,3"},
        {"HTS and TBC", 2, 12, {{"\x1b[3g\x1b[4GX\x1bH\r\tY"}}, "   XY @0,5"},
        {"the cursor stays inside after a resize",
         10,
         30,
         {{"\x1b[9;20H\x1b"
           "7"},
          {"", 2, 10},
          {"\x1b"
           "8\x1b#6X"}},
         "|         X @1,9"},
    };
    for (const Case& c : cases) {
        VtTerminal t(c.rows, c.cols);
        for (const Step& s : c.steps) {
            // Zero rows marks a write, so a resize step must give a nonzero row count along with
            // its columns.
            if (s.rows)
                t.resize(s.rows, s.cols);
            else
                t.write(s.bytes);
        }
        EXPECT_EQ(picture(t), c.expected) << c.name;
    }
}

TEST(VtState, ProgramsGetTheirAnswersInOrder) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Order and number both count: a missing, extra or swapped reply fails, and an empty list
        // demands silence.
        QStringList replies;  // percent-encoded
    };
    // Builds an entry in the form repliesOnly() returns, so expected replies can be written as raw
    // bytes.
    const auto r = [](const QByteArray& bytes) { return "reply:" + QString::fromLatin1(bytes.toPercentEncoding()); };
    // DECRQM answers 1 for set, 2 for reset and 0 for an unknown mode. Colour replies use four hex
    // digits per channel, made by doubling two: 31 becomes 3131. Palette entry 196 is 16 + 5*36 +
    // 0*6 + 0, full red without green or blue. In "10;?;?" the second question moves on to colour
    // 11, which gives two replies. Colour replies end with the terminator of their query. In
    // origin mode the position report counts from the top margin, so 2;3 is given although the
    // cursor is on screen row 3.
    const Case cases[] = {
        {"DA1, DA2, DA3", "\x1b[c\x1b[>c\x1b[=c", {r("\x1b[?1;2c"), r("\x1b[>0;100;0c"), r("\x1bP!|00000000\x1b\\")}},
        {"DSR 5 and 6", "\x1b[3;4H\x1b[5n\x1b[6n", {r("\x1b[0n"), r("\x1b[3;4R")}},
        {"CPR in origin mode counts from the margins", "\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b[6n", {r("\x1b[2;3R")}},
        {"XTVERSION", "\x1b[>q", {r("\x1bP>|Mirvel\x1b\\")}},
        {"DECRQM",
         "\x1b[?2004h\x1b[?2004$p\x1b[?25$p\x1b[?9999$p\x1b[4$p",
         {r("\x1b[?2004;1$y"), r("\x1b[?25;1$y"), r("\x1b[?9999;0$y"), r("\x1b[4;2$y")}},
        {"DECRQSS SGR",
         "\x1b[1;4:3;38;5;100;48;2;1;2;3m\x1bP$qm\x1b\\",
         {r("\x1bP1$r0;1;4:3;38;5;100;48;2;1;2;3m\x1b\\")}},
        {"DECRQSS margins and caret",
         "\x1b[2;4r\x1b[6 q\x1bP$qr\x1b\\\x1bP$q q\x1b\\",
         {r("\x1bP1$r2;4r\x1b\\"), r("\x1bP1$r6 q\x1b\\")}},
        {"DECRQSS of something unknown", "\x1bP$qx\x1b\\", {r("\x1bP0$r\x1b\\")}},
        {"OSC 4, 10 and 11 queries",
         "\x1b]4;1;?\x07\x1b]10;?;?\x1b\\",
         {r("\x1b]4;1;rgb:cdcd/3131/3131\x07"), r("\x1b]10;rgb:f5f5/f5f5/f7f7\x1b\\"),
          r("\x1b]11;rgb:1616/1616/1818\x1b\\")}},
        {"the colour cube", "\x1b]4;196;?\x07", {r("\x1b]4;196;rgb:ffff/0000/0000\x07")}},
        {"the program-status probe", "\x1b]7501;?\x07", {r("\x1b]7501;?\x1b\\")}},
        {"colour scheme on request", "\x1b[?996n", {r("\x1b[?997;1n")}},
        {"OSC 52 is never answered nor applied", "\x1b]52;c;aGVsbG8=\x07\x1b]52;c;?\x07", {}},
    };
    for (const Case& c : cases) {
        VtTerminal t(6, 20);
        t.write(c.bytes);
        EXPECT_EQ(t.repliesOnly(), c.replies) << c.name;
    }
}

TEST(VtState, RenditionModesAndTitles) {
    VtTerminal t(3, 20);
    // A takes the attributes on and B follows after they are switched off one by one rather than
    // with SGR 0, so B shows whether the individual off codes work. Code 22 has to end both bold
    // and faint.
    t.write("\x1b[1;2;3;4:3;5;7;8;9;53;58:2::1:2:3;38:5:42;48;2;10;20;30mA\x1b[22;23;24;25;27;28;29;55;59;39;49mB");
    const TerminalCell a = t.cell(0, 0);
    // Underline is left out of the mask because it has several styles and is checked through
    // underline() instead.
    const uint16_t all = TerminalCell::bold | TerminalCell::faint | TerminalCell::italic | TerminalCell::blink |
                         TerminalCell::reverse | TerminalCell::conceal | TerminalCell::strike | TerminalCell::overline;
    EXPECT_EQ(a.attrs & all, all);
    EXPECT_EQ(a.underline(), TerminalCell::curly);
    // The empty field in "58:2::1:2:3" is the colour-space slot. Reading it as red would shift the
    // channels and give 0, 1, 2.
    EXPECT_EQ(a.ul, TerminalColor::rgb(1, 2, 3));
    EXPECT_EQ(a.fg, TerminalColor::indexed(42));
    EXPECT_EQ(a.bg, TerminalColor::rgb(10, 20, 30));
    // Comparing the whole cell catches a leftover colour, underline or link as well as attributes.
    EXPECT_EQ(t.cell(0, 1), (TerminalCell{U'B', {}, {}, 0, 0, {}}));

    // None of these sequences prints or moves the cursor, which stays at column 2 for the link
    // check further down.
    t.write(
        "\x1b[?1h\x1b=\x1b[?2004h\x1b[?1004h\x1b[?1002h\x1b[?1006h\x1b[?25l\x1b[4 q\x1b]2;title\x07\x1b]1;icon\x07");
    EXPECT_TRUE(t.state.modes().applicationCursor);
    EXPECT_TRUE(t.state.modes().applicationKeypad);
    EXPECT_TRUE(t.state.modes().bracketedPaste);
    EXPECT_TRUE(t.state.modes().focusReports);
    EXPECT_EQ(t.state.modes().mouseTracking, TerminalMouseTracking::buttons);
    EXPECT_EQ(t.state.modes().mouseEncoding, TerminalMouseEncoding::sgr);
    EXPECT_FALSE(t.state.cursorVisible());
    // Cursor style 4 is the steady underline and 3 the blinking one, so one parameter sets both
    // the shape and the blink flag.
    EXPECT_EQ(t.state.cursorShape(), TerminalCursorShape::underline);
    EXPECT_FALSE(t.state.cursorBlink());
    // OSC 2 sets the title and OSC 1 the icon name. The icon name is written second, so this also
    // shows that it leaves the title alone.
    EXPECT_EQ(t.state.title(), "title");
    EXPECT_EQ(t.state.iconName(), "icon");

    t.write("\x1b[?2026h");
    EXPECT_TRUE(t.state.isSynchronized());
    t.write("\x1b[?2026l");
    EXPECT_FALSE(t.state.isSynchronized());

    // L lands in column 2, after A and B, and N in column 3. The OSC 8 with an empty address ends
    // the link before N is printed.
    t.write("\x1b]8;id=1;https://example.com\x1b\\L\x1b]8;;\x1b\\N");
    // A cell stores a link number, which the state resolves to the address; 0 means no link.
    EXPECT_EQ(t.state.linkUri(t.cell(0, 2).link), "https://example.com");
    EXPECT_EQ(t.cell(0, 3).link, 0);
}
