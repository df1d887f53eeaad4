/*
 * Runs escape sequences and resizes through a terminal and checks two rules of its screen: cells
 * at or past a row's used extent equal a default cell, and rows pushed into the scrollback read
 * the same as they did on the screen. Each case replays its steps on a new VtTerminal, with
 * firstTouchedPastUsed checking the first rule after every step. Once the steps are done,
 * screenLines takes the text, the whole screen is scrolled out, and the two texts are compared.
 */
#include "CobaltineKit/Terminal/TerminalScreen.h"

#include "support/VtTerminal.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

using namespace cobaltine;
using testsupport::VtTerminal;

namespace {

// One action on the terminal: with rows above 0 it is a resize and bytes is ignored, otherwise
// bytes is written and cols is ignored.
struct Step {
    QByteArray bytes;
    int rows = 0;  // a resize when set
    int cols = 0;
};

// The first row, and its first column, where a cell at or past the row's used extent holds anything.
QString firstTouchedPastUsed(const VtTerminal& t) {
    // Starts each row at its used extent, so a row used to its full width has nothing to check.
    // The comparison is with a whole default cell, not just its character: a blank with a
    // background colour past the extent counts as touched.
    for (int r = 0; r < t.screen.rows(); ++r) {
        const TerminalCell* cells = t.screen.row(r);
        for (int c = t.screen.usedCols(r); c < t.screen.cols(); ++c)
            if (!(cells[c] == TerminalCell{}))
                return QStringLiteral("row %1 col %2 (used %3)").arg(r).arg(c).arg(t.screen.usedCols(r));
    }
    // An empty result means that no row broke the rule.
    return {};
}

// Reads the full width of each row, the end column being inclusive, and joins the rows with a bar
// so that a row out of place changes the result.
QString screenLines(const VtTerminal& t) {
    QStringList lines;
    for (int r = 0; r < t.rows(); ++r) lines << t.text({r, 0}, {r, t.screen.cols() - 1});
    return lines.join('|');
}

}  // namespace

// Clearing and compacting a row stop at its used extent: every edit must keep the cells past it
// untouched, and what scrolls into the scrollback must be what the screen showed.
TEST(TerminalScreen, CellsPastARowsUsedExtentStayUntouchedThroughEveryEdit) {
    struct Case {
        const char* name;
        int rows;
        int cols;
        std::vector<Step> steps;
    };
    // The coloured cases matter because an erase that leaves coloured blanks writes cells without
    // text. After abc and a coloured erase to the end on ten columns, such blanks would fill
    // columns 3 to 9, and the used extent has to cover them.
    const Case cases[] = {
        {"text, then erase to the end from the middle", 4, 10, {{"abcdefgh\x1b[1;4H\x1b[K"}, {"xy"}}},
        {"erase to the end in a colour", 4, 10, {{"abc\x1b[41m\x1b[K\x1b[0m"}}},
        {"erase to the start and the whole line in a colour", 4, 10, {{"abcdef\x1b[44m\x1b[1K\x1b[2;3H\x1b[2K"}}},
        {"ECH plain and coloured", 4, 10, {{"abcdef\x1b[1;2H\x1b[2X\x1b[2;8H\x1b[42m\x1b[5X"}}},
        {"ICH in used text, past it, and coloured",
         4,
         10,
         {{"abcd\x1b[1;2H\x1b[3@\x1b[2;5H\x1b[2@\x1b[43m\x1b[3;1H\x1b[2@"}}},
        {"DCH plain and coloured", 4, 10, {{"abcdefgh\x1b[1;2H\x1b[3P\x1b[45m\x1b[2P"}}},
        {"insert mode writes", 4, 8, {{"abcdef\r\x1b[4hXYZ\x1b[4l"}}},
        {"autowrap off squeezes into the last column", 4, 6, {{"\x1b[?7labcdefghij"}}},
        {"REP to the end of the line", 3, 8, {{"a\x1b[20b"}}},
        {"IL and DL inside a scroll region", 6, 8, {{"1\r\n2\r\n3\r\n4\r\n5\x1b[2;5r\x1b[3H\x1b[2L\x1b[2M"}}},
        {"IL and DL in a colour", 5, 8, {{"1\r\n2\r\n3\x1b[46m\x1b[2H\x1b[L\x1b[M"}}},
        {"LF and RI scroll the region", 5, 8, {{"a\r\nb\r\nc\x1b[2;4r\x1b[4H\n\n\x1b[2H\x1bM\x1bMx"}}},
        {"SU and SD in a colour", 5, 8, {{"abc\r\ndef\x1b[47m\x1b[2S\x1b[T"}}},
        {"left and right margins: scroll, insert and delete inside them",
         6,
         10,
         {{"0123456789\r\nabcdefghij\r\nklmnopqrst\x1b[?69h\x1b[3;7s\x1b[1;3r\x1b[3;3H\n\n\x1b[1;4H\x1b[2@\x1b[2P"
           "\x1b[1;4H\x1b[L\x1b[M\x1b[S\x1b[T\x1b[?69l"}}},
        {"wide characters overwritten by halves", 4, 10, {{"漢字かな\x1b[1;2Hx\x1b[1;5Hyz"}}},
        {"a wide character cut by ICH and DCH", 4, 10, {{"a漢b字\x1b[1;3H\x1b[@\x1b[1;5H\x1b[P"}}},
        {"the emoji presentation selector widens the character before it", 4, 10, {{"\xe2\x98\xba\xef\xb8\x8fx"}}},
        {"clusters and flags", 4, 10, {{"e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}}},
        {"selective erase spares protected cells",
         4,
         10,
         {{"ab\x1b[1\"qcd\x1b[0\"qef\x1b[?K\r\n\x1b[41mgh\x1b[1\"qij\x1b[0\"q\x1b[?2J"}}},
        {"erase in display, every mode", 5, 8, {{"abc\r\ndef\r\nghi\x1b[2;2H\x1b[J\x1b[1J\x1b[44m\x1b[2J\x1b[3J"}}},
        {"DECALN fills every row", 3, 6, {{"\x1b#8"}}},
        {"DECCOLM clears", 3, 6, {{"abcdef\x1b[?3h"}}},
        {"RIS clears",
         3,
         6,
         {{"abc\x1b[41m\x1b[K\x1b"
           "c"}}},
        {"the alternate screen, written and left", 4, 8, {{"main\x1b[?1049halt\x1b[42m\x1b[K\x1b[?1049l"}}},
        {"narrower cuts rows, wider leaves them",
         4,
         10,
         {{"abcdefghij\r\n漢字かなab"}, {"", 4, 5}, {"xy"}, {"", 4, 12}, {"z"}}},
        {"shorter pushes rows out, taller brings them back",
         4,
         8,
         {{"1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[41m\x1b[K"}, {"", 2, 8}, {"", 6, 8}, {"x"}}},
        {"a resize behind the alternate screen",
         5,
         8,
         {{"a\r\nb\r\nc\x1b[?1049hxyz"}, {"", 3, 6}, {"\x1b[?1049l"}, {"", 5, 9}}},
    };
    for (const Case& c : cases) {
        // A new terminal per case, so modes, margins and colours set by one case don't reach the
        // next.
        VtTerminal t(c.rows, c.cols, 100);
        for (const Step& step : c.steps) {
            if (step.rows > 0)
                t.resize(step.rows, step.cols);
            else
                t.write(step.bytes);
            // Checked after each step, since a later edit or resize could clear a stray cell and
            // hide the step that left it.
            EXPECT_EQ(firstTouchedPastUsed(t).toStdString(), "") << c.name;
        }
        // Every row scrolls into the scrollback as it was shown.
        ASSERT_FALSE(t.screen.isAltActive()) << c.name;
        // Taken before the scroll below, which pushes these rows off the screen.
        const QString shown = screenLines(t);
        // Resets the colour, so rows scrolled in are plain, and the scroll region, so the whole
        // screen moves. The cursor then goes to the last row, where each line feed pushes one row
        // out: four rows need ESC [ 4 H and four line feeds.
        t.write("\x1b[0m\x1b[r\x1b[" + QByteArray::number(t.rows()) + "H" + QByteArray(t.rows(), '\n'));
        QStringList scrolled;
        // Negative lines count back into the scrollback, -1 being the newest. On four rows, line
        // -4 holds what was row 0 and line -1 what was row 3, the same order as in the screen
        // text.
        for (int line = -t.rows(); line < 0; ++line) scrolled << t.text({line, 0}, {line, t.screen.cols() - 1});
        EXPECT_EQ(scrolled.join('|').toStdString(), shown.toStdString()) << c.name;
    }
}
