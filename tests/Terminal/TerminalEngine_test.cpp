/*
 * Checks what TerminalEngine makes of program output: screen text, cell attributes, scrollback,
 * wrapping, search, resizing and the cursor. Several tests write the same bytes whole, split or
 * through the output sink and require equal results; dump turns an engine's state into one string
 * for the strictest of these, and a Recorder attached before the first write gathers the reports.
 * Others compare screenText with a short expected text, which leaves out trailing blanks and empty
 * rows at the bottom. The resize tests put a resize between writes, so that saved cursors, margins
 * and double-width lines outlive the grid they were made for.
 */
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include "support/EngineRecorder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

using Recorder = testsupport::EngineRecorder;
using testsupport::base64;

// The screen with every cell's attributes, for exact comparisons.
QString dump(const TerminalEngine& engine) {
    // screenText alone would miss trailing blanks and colours, so the cells follow it one by one.
    QString out = engine.screenText() + "\n--\n";
    for (int r = 0; r < engine.rows(); ++r) {
        const TerminalCell* cells = engine.rowCells(r);
        for (int c = 0; c < engine.cols(); ++c) {
            const TerminalCell& cell = cells[c];
            // A colour is packed into one number with its kind in the top byte, so an indexed and
            // a direct colour with equal channels still differ. For 10, 20, 30 the low three bytes
            // are 0A141E. Links are compared by address, not by the number a cell holds.
            out += QStringLiteral("%1.%2.%3.%4.%5.%6|")
                       .arg(uint(cell.ch))
                       .arg(cell.attrs)
                       .arg(uint(cell.fg.kind) << 24 | uint(cell.fg.r) << 16 | uint(cell.fg.g) << 8 | cell.fg.b)
                       .arg(uint(cell.bg.kind) << 24 | uint(cell.bg.r) << 16 | uint(cell.bg.g) << 8 | cell.bg.b)
                       .arg(cell.link ? engine.linkUri(cell.link) : QString())
                       .arg(engine.isRowWrapped(r));
        }
        out += '\n';
    }
    // Only the number of scrollback lines goes in, so a difference in their text does not show in
    // this string.
    out += QStringLiteral("cursor %1,%2 title %3 sb %4")
               .arg(engine.cursor().line)
               .arg(engine.cursor().col)
               .arg(engine.title())
               .arg(engine.scrollbackCount());
    return out;
}

// Each piece is a write call of its own, so a sequence cut between two pieces has to be carried
// over inside the engine.
QByteArray feedAll(TerminalEngine& engine, const QList<QByteArray>& pieces) {
    for (const QByteArray& piece : pieces) engine.write(piece);
    return {};
}

}  // namespace

TEST(TerminalEngine, SplitAnywhereGivesTheSameScreenAndReports) {
    // Mixes strings ended by BEL and by ESC \, multi-byte and wide characters, colours, queries,
    // an unknown DCS and an APC, so that the splits below fall inside each of these forms.
    const QByteArray stream = QByteArray("\x1b]777;notify;Build;done\x07") + "plain ü 漢字 😀 text\r\n" +
                              "\x1b]9;Task finished\x1b\\" + "\x1b]9;4;1;50\x07" + "\x1b]0;first title\x07" +
                              "\x1b]2;Zweiter Titel ✓\x1b\\" +
                              "\x1b]8;;https://example.com/a\x1b\\link\x1b]8;;\x1b\\ after\r\n" +
                              "\x1b]7501;state=blocked:kind=permission:msg=" + base64("Allow rm -rf? ✓") +
                              ":app=test\x1b\\" + "\x1b[1;31mred\x1b[0m \x1b[38;2;1;2;3;48;5;200mrgb\x1b[m\r\n" +
                              "\x1b[?2031h\x1b[?996n\x1b[c\x1b]11;?\x07\x1b]4;3;?\x1b\\" + "\x07" + "\x1bPzz\x1b\\" +
                              "\x1b_apc payload\x1b\\" + "e\xcc\x81 done\x1b]7501;state=idle:id=sub\x07";

    TerminalEngine whole(6, 30, 100);
    Recorder wholeReports(whole);
    whole.write(stream);
    const QString expectedScreen = dump(whole);
    // These checks guard the reference itself: if the engine ignored the stream, all the
    // comparisons below would still agree.
    ASSERT_TRUE(whole.screenText().contains(QStringLiteral("link after")));
    ASSERT_TRUE(wholeReports.events.contains("status:/blocked/permission/Allow rm -rf? ✓"));
    ASSERT_TRUE(wholeReports.events.contains("title:Zweiter Titel ✓"));
    ASSERT_TRUE(wholeReports.events.contains("reply:%1B%5B%3F997%3B1n"));

    // Starts at 1 and stops before the end, so both pieces hold at least one byte.
    for (qsizetype split = 1; split < stream.size(); ++split) {
        TerminalEngine engine(6, 30, 100);
        Recorder reports(engine);
        feedAll(engine, {stream.left(split), stream.mid(split)});
        ASSERT_EQ(dump(engine), expectedScreen) << "split at " << split;
        ASSERT_EQ(reports.events, wholeReports.events) << "split at " << split;
    }
    // The hardest split: no sequence and no multi-byte character arrives in one piece.
    TerminalEngine bytewise(6, 30, 100);
    Recorder bytewiseReports(bytewise);
    for (char c : stream) bytewise.write(&c, 1);
    EXPECT_EQ(dump(bytewise), expectedScreen);
    EXPECT_EQ(bytewiseReports.events, wholeReports.events);
}

TEST(TerminalEngine, CombiningMarkInALaterWriteJoinsTheLastColumn) {
    // On five columns the e fills the last one and the wrap is still pending when the two marks
    // arrive. They must join the e and not start a new row; only x wraps.
    const QByteArray text = "abcde\xcc\x81\xcc\x80x";
    // The splits also fall between the two bytes of a mark, which is then completed by the second
    // write.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        TerminalEngine engine(2, 5, 10);
        engine.write(text.left(split));
        engine.write(text.mid(split));
        EXPECT_EQ(engine.screenText(), "abcde\u0301\u0300\nx") << split;
        // With one row the character has already scrolled off when the mark arrives.
        TerminalEngine oneRow(1, 5, 10);
        oneRow.write(text.left(split));
        oneRow.write(text.mid(split));
        // Writing x has pushed the first row into the scrollback, so the range starts at line -1.
        // The two lines come back without a newline between them because the second continues the
        // first.
        EXPECT_EQ(oneRow.textInRange({-1, 0}, {0, 4}), "abcde\u0301\u0300x") << split;
    }
}

TEST(TerminalEngine, WrapMarksDoNotDependOnWhereWritesSplit) {
    // A wrap after a narrow and after a wide last character; a carriage return is no wrap.
    const QByteArray text =
        "abcdef"
        "gh\r\n"
        "abcd漢"
        "AB\r\n"
        "abcdef\r"
        "xy";
    for (qsizetype split = 0; split <= text.size(); ++split) {
        TerminalEngine engine(6, 6, 10);
        engine.write(text.left(split));
        engine.write(text.mid(split));
        // The wide character takes columns 4 and 5 and just fits, so AB wraps after it. After the
        // carriage return, xy overwrites the start of the same row and gives "xycdef".
        ASSERT_EQ(engine.screenText(), "abcdef\ngh\nabcd漢\nAB\nxycdef") << split;
        // The mark sits on the row that continues, not on the one that overflowed: row 1 continues
        // row 0 and row 3 continues row 2. Row 4 began with a line feed and has no mark.
        EXPECT_EQ(QList<bool>({engine.isRowWrapped(1), engine.isRowWrapped(3), engine.isRowWrapped(4)}),
                  QList<bool>({true, true, false}))
            << split;
    }
}

TEST(TerminalEngine, ScreenOperations) {
    struct Case {
        const char* name;
        int rows, cols;
        QByteArray input;
        QString screen;
    };
    // A wide character never splits: after "abc" on four columns it leaves the last cell blank and
    // wraps. Overwriting its second half blanks the first, hence the space before x. The first
    // repeat in "repeat" has nothing printed before it and does nothing; the next adds two b's,
    // and the last puts a second wide character on the next row because the first one filled
    // columns 4 and 5. In "scroll region" the d scrolls a out of rows 2 to 4 while the rows
    // outside stay.
    const Case cases[] = {
        {"wrap", 3, 5, "abcdefgh", "abcde\nfgh"},
        {"wide characters", 2, 5, "a漢字b", "a漢字\nb"},
        {"wide character at the last column wraps", 2, 4, "abc漢", "abc\n漢"},
        {"erase in line", 2, 8, "abcdefg\x1b[4G\x1b[K", "abc"},
        {"erase in display", 3, 8, "one\r\ntwo\r\nthree\x1b[2;1H\x1b[J", "one"},
        {"insert lines", 4, 8, "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[L", "1\n\n2\n3"},
        {"delete lines", 4, 8, "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[M", "1\n3\n4"},
        {"insert characters", 1, 8, "abcdef\x1b[3G\x1b[2@", "ab  cdef"},
        {"delete characters", 1, 8, "abcdef\x1b[3G\x1b[2P", "abef"},
        {"scroll region", 5, 8, "top\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\r\nd\x1b[r\x1b[5;1Hbottom", "top\nb\nc\nd\nbottom"},
        {"reverse index in region", 4, 8, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1bM", "1\n\n2\n4"},
        {"alternate screen", 3, 8, "main\x1b[?1049hALT\x1b[?1049l", "main"},
        {"backspace and overwrite wide", 1, 6, "漢字\x1b[2Gx", " x字"},
        {"combining character", 1, 6, "e\xcc\x81z", "e\u0301z"},
        {"repeat", 2, 6, "\x1b[3bab\x1b[2b漢\x1b[b", "abbb漢\n漢"},
        {"repeat after a cursor move does nothing", 4, 8, "F\x1b[3;5H\x1b[1b", "F"},
    };
    // A fresh engine for each case keeps margins, modes and the last printed character from
    // leaking into the next.
    for (const Case& c : cases) {
        TerminalEngine engine(c.rows, c.cols, 100);
        engine.write(c.input);
        EXPECT_EQ(engine.screenText(), c.screen) << c.name;
    }
}

TEST(TerminalEngine, AttributesAndColours) {
    TerminalEngine engine(2, 20, 10);
    // The pen is reset before B, C and D, so what the earlier letters set must not show in them.
    engine.write("\x1b[1;4;31;42mA\x1b[0;7;38;5;123mB\x1b[0;38;2;10;20;30mC\x1b[0m\x1b[9mD");
    const TerminalCell a = engine.cellAt(0, 0);
    EXPECT_TRUE(a.attrs & TerminalCell::bold);
    EXPECT_EQ(a.underline(), 1);
    EXPECT_EQ(a.fg, TerminalColor::indexed(1));
    EXPECT_EQ(a.bg, TerminalColor::indexed(2));
    const TerminalCell b = engine.cellAt(0, 1);
    EXPECT_TRUE(b.attrs & TerminalCell::reverse);
    EXPECT_FALSE(b.attrs & TerminalCell::bold);
    EXPECT_EQ(b.fg, TerminalColor::indexed(123));
    EXPECT_EQ(b.bg, TerminalColor{});
    EXPECT_EQ(engine.cellAt(0, 2).fg, TerminalColor::rgb(10, 20, 30));
    EXPECT_TRUE(engine.cellAt(0, 3).attrs & TerminalCell::strike);
    // An indexed colour comes from the palette. For the default colour the second argument decides
    // which default is meant, and false gives the background.
    EXPECT_EQ(engine.resolve(TerminalColor::indexed(1), true), engine.palette().ansi[1]);
    EXPECT_EQ(engine.resolve(TerminalColor{}, false), engine.palette().background);

    // Erase fills with the pen's background.
    engine.write("\x1b[44m\x1b[2;1H\x1b[K");
    // Column 19 was never written to, so its colour can only come from the erase.
    EXPECT_EQ(engine.cellAt(1, 19).bg, TerminalColor::indexed(4));
}

TEST(TerminalEngine, ScrollbackKeepsOrderAttributesAndLimit) {
    TerminalEngine engine(3, 10, 5);
    for (int i = 0; i < 12; ++i) engine.write(QByteArray("\x1b[32mline") + QByteArray::number(i) + "\x1b[0m 漢\r\n");
    // Twelve lines and the empty row after the last line feed make 13 rows. Three stay on the
    // screen, so 10 have scrolled off; the limit keeps the newest 5, line5 to line9, and the total
    // goes on counting the dropped ones.
    EXPECT_EQ(engine.scrollbackCount(), 5);
    EXPECT_EQ(engine.linesScrolledOff(), 10u);
    EXPECT_EQ(engine.textInRange({-5, 0}, {-1, 9}), "line5 漢\nline6 漢\nline7 漢\nline8 漢\nline9 漢");
    // Line -5 reads "line5 漢": columns 0 to 4 are green, the space at 5 comes after the reset, and
    // the wide character takes 6 and its tail 7.
    const std::vector<TerminalCell> oldest = engine.lineCells(-5);
    EXPECT_EQ(oldest[0].fg, TerminalColor::indexed(2));
    EXPECT_EQ(oldest[5].fg, TerminalColor{});
    EXPECT_TRUE(oldest[6].attrs & TerminalCell::wide);
    EXPECT_TRUE(oldest[7].attrs & TerminalCell::wideTail);
    EXPECT_EQ(engine.screenText(), "line10 漢\nline11 漢");

    // The alternate screen never feeds the scrollback.
    engine.write("\x1b[?1049h");
    for (int i = 0; i < 5; ++i) engine.write("alt\r\n");
    engine.write("\x1b[?1049l");
    EXPECT_EQ(engine.linesScrolledOff(), 10u);
}

TEST(TerminalEngine, WrappedLinesJoinInSelectionAndSearch) {
    TerminalEngine engine(4, 8, 50);
    // On eight columns this makes the rows 01234567, 89abcdef, "next Lin", "e" and an empty one,
    // five in all for a screen of four.
    engine.write("0123456789abcdef\r\nnext Line\r\n");
    // "next Line" wraps too, so the first row went to the scrollback.
    ASSERT_EQ(engine.scrollbackCount(), 1);
    EXPECT_FALSE(engine.isLineWrapped(-1));
    EXPECT_TRUE(engine.isLineWrapped(0));
    EXPECT_TRUE(engine.isLineWrapped(2));
    const int first = -engine.scrollbackCount();
    // Wrapped rows are joined without a newline, so the first two sections are whole lines as the
    // program wrote them. The section call drops the empty rest.
    EXPECT_EQ(engine.textInRange({first, 0}, {engine.rows() - 1, 7}).section('\n', 0, 1),
              "0123456789abcdef\nnext Line");

    // The second argument makes the search ignore case. The match starts at the 7 in the last
    // column of one row and ends at the b in column 3 of the next, so it is found only across the
    // wrap.
    const QList<TerminalMatch> matches = engine.search("789AB", true);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].start.col, 7);
    EXPECT_EQ(matches[0].end.col, 3);
    EXPECT_EQ(matches[0].end.line, matches[0].start.line + 1);
    EXPECT_TRUE(engine.search("789AB", false).isEmpty());
    EXPECT_EQ(engine.search("line", true).size(), 1);
}

TEST(TerminalEngine, ResizeKeepsText) {
    TerminalEngine engine(5, 10, 100);
    engine.write("one\r\ntwo\r\nthree\r\nfour\r\nfive");
    engine.resize(3, 10);
    EXPECT_EQ(engine.screenText(), "three\nfour\nfive");
    EXPECT_EQ(engine.cursor(), (TerminalPoint{2, 4}));
    EXPECT_EQ(engine.scrollbackCount(), 2);
    // Growing by two rows takes both lines back from the scrollback. Lines are cut to the new
    // width and not wrapped again, so "three" loses its last letter.
    engine.resize(5, 4);
    EXPECT_EQ(engine.screenText(), "one\ntwo\nthre\nfour\nfive");
    EXPECT_EQ(engine.scrollbackCount(), 0);
    // The cursor stood at column 4, which four columns no longer have. It is held to column 3, so
    // the mark replaces the e.
    engine.write("!");
    EXPECT_EQ(engine.screenText(), "one\ntwo\nthre\nfour\nfiv!");
    // Letters cut off by the narrower screen do not come back when it widens.
    engine.resize(5, 12);
    EXPECT_EQ(engine.screenText(), "one\ntwo\nthre\nfour\nfiv!");

    // Shrinking under the alternate screen keeps the main screen's last rows.
    engine.write("\x1b[?1049hfull screen app");
    engine.resize(2, 12);
    engine.write("\x1b[?1049l");
    EXPECT_EQ(engine.screenText(), "four\nfiv!");
    EXPECT_EQ(engine.textInRange({-3, 0}, {-1, 11}), "one\ntwo\nthre");

    // Margins that no longer fit are reset (libvterm would corrupt memory with them); the
    // cursor stays where it was.
    TerminalEngine margins(6, 12, 10);
    margins.write("\x1b[4;5r\x1b[?69h\x1b[8;12s\x1b[2;3H");
    // Six columns cannot hold the left and right margins at 8 and 12.
    margins.resize(5, 6);
    EXPECT_EQ(margins.cursor(), (TerminalPoint{1, 2}));
    // Two rows cannot hold a scroll region at rows 4 and 5 either. The write that follows runs
    // insert, delete and scroll operations, then fills all eight cells from the top left, so only
    // leftover margins or modes could change the final text.
    margins.resize(2, 4);
    margins.write(
        "\x1b[4h\x1b[@\nx\x1b[L\x1b[M\x1bM\x1b[P\x1b[4l\x1b[H"
        "abcdefgh");
    EXPECT_EQ(margins.screenText(), "abcd\nefgh");
}

TEST(TerminalEngine, OverlongSequencesAfterAnyLeadInNeitherCrashNorHang) {
    // Lead-ins after which libvterm still waits for the rest of an escape sequence; a CSI of more
    // arguments than libvterm holds, or a repeat, then follows.
    struct LeadIn {
        const char* name;
        QByteArray bytes;
    };
    // The length is given because without it the array would end at the NUL.
    const LeadIn leadIns[] = {
        {"ESC DEL", QByteArray("\x1b\x7f", 2)},
        {"ESC NUL", QByteArray("\x1b\x00", 2)},
        {"ESC ( ESC é", QByteArray("\x1b(\x1b\xc3\xa9")},
        {"ESC $ ESC 0x8C", QByteArray("\x1b$\x1b\x8c")},
    };
    for (const LeadIn& leadIn : leadIns) {
        for (int arguments : {17, 18, 100, 1000}) {
            for (char final : {'m', 'b'}) {
                QByteArray stream = leadIn.bytes + '[';
                for (int i = 0; i < arguments; ++i) stream += "1;";
                stream += final;
                stream += "after";
                const QString name = QStringLiteral("%1 [%2 arguments %3").arg(leadIn.name).arg(arguments).arg(final);

                TerminalEngine whole(4, 30, 10);
                whole.write(stream);
                // The text may wrap in the middle of "after", so newlines are removed first. Only
                // the end is compared, since a lead-in or the arguments may leave text before it.
                ASSERT_TRUE(whole.screenText().remove('\n').endsWith("after")) << qPrintable(name);
                // A thousand arguments make a stream of about 2,000 bytes, and each split parses
                // all of it again; trying every seventh split keeps that to some 290 runs.
                const qsizetype step = arguments > 100 ? 7 : 1;
                for (qsizetype split = 1; split < stream.size(); split += step) {
                    TerminalEngine engine(4, 30, 10);
                    engine.write(stream.left(split));
                    engine.write(stream.mid(split));
                    ASSERT_TRUE(engine.screenText().remove('\n').endsWith("after"))
                        << qPrintable(name) << " split at " << split;
                }
            }
        }
    }
}

TEST(TerminalEngine, RestoredCursorLiesInsideTheGridAfterAResize) {
    struct Case {
        const char* name;
        QByteArray save;
        QByteArray restore;
    };
    // ESC and the digit are separate literals because a hex escape would read the 7 or 8 as
    // another of its digits.
    const Case cases[] = {
        {"ESC 7, ESC 8",
         "\x1b"
         "7",
         "\x1b"
         "8"},
        {"ESC 7, CSI u",
         "\x1b"
         "7",
         "\x1b[u"},
        {"ESC 7, CSI ? 1048 l",
         "\x1b"
         "7",
         "\x1b[?1048l"},
        {"CSI ? 1048 h, CSI ? 1048 l", "\x1b[?1048h", "\x1b[?1048l"},
        {"CSI ? 1049 h, CSI ? 1049 l", "\x1b[?1049h", "\x1b[?1049l"},
    };
    const auto inside = [](const TerminalEngine& e) {
        return e.cursor().line >= 0 && e.cursor().line < e.rows() && e.cursor().col >= 0 && e.cursor().col < e.cols();
    };
    for (const Case& c : cases) {
        // The text after the restore runs on a double-width line, on a plain one, and on a
        // double-height one with erases, since a double-width line has only half as many usable
        // columns.
        for (const QByteArray& after : {QByteArray("\x1b#6X"), QByteArray("X"), QByteArray("\x1b#3\x1b[2J\x1b[KX")}) {
            TerminalEngine engine(10, 30, 30);
            // The saved position is row 8, column 19 counted from zero, which lies outside the
            // grid of 2 by 10 it is restored into.
            engine.write("\x1b[9;20H" + c.save);
            engine.resize(2, 10);
            ASSERT_TRUE(inside(engine)) << c.name;
            // The restore is written alone so that the cursor is checked before a printed
            // character can move it back inside.
            engine.write(c.restore);
            EXPECT_TRUE(inside(engine)) << c.name << " at " << engine.cursor().line << "," << engine.cursor().col;
            engine.write(after);
            EXPECT_TRUE(inside(engine)) << c.name;
            EXPECT_TRUE(engine.screenText().contains('X')) << c.name;
            // Split right after the restore, too.
            TerminalEngine split(10, 30, 30);
            split.write("\x1b[9;20H" + c.save);
            split.resize(2, 10);
            split.write(c.restore + after);
            EXPECT_TRUE(inside(split)) << c.name;
            // Whether the restore and the text arrive together or apart must make no difference to
            // the screen.
            EXPECT_EQ(split.screenText(), engine.screenText()) << c.name;
        }
    }
}

TEST(TerminalEngine, ADoubleWidthLineOnAOneColumnScreenKeepsTheCursorInside) {
    // A double-width line has half the columns, and half of one is zero in whole numbers, so a
    // limit taken from that would put the last column at -1.
    const auto inside = [](const TerminalEngine& e) {
        return e.cursor().line >= 0 && e.cursor().line < e.rows() && e.cursor().col >= 0 && e.cursor().col < e.cols();
    };
    // Made double width on one column, and made double width before a resize to one column.
    TerminalEngine narrow(4, 1, 10);
    narrow.write("\x1b#6\x1b[?1hX\x1b#4\tY");
    EXPECT_TRUE(inside(narrow));
    EXPECT_TRUE(narrow.screenText().contains('Y'));
    TerminalEngine shrunk(9, 13, 10);
    shrunk.write("\x1b[3H\x1b#4\x1b[1H\x1b#6");
    // The double-size lines were made at 13 columns, so here the resize has to bring the cursor
    // inside, not the sequence that made them.
    shrunk.resize(9, 1);
    EXPECT_TRUE(inside(shrunk));
    shrunk.write("\x1b[?1h\x1b[3HZ");
    EXPECT_TRUE(inside(shrunk));
    EXPECT_TRUE(shrunk.screenText().contains('Z'));
}

// Backlogs parsed a slice at a time, several engines sharing each interval's parse budget, end exactly as the
// same bytes written at once.
TEST(TerminalEngine, BacklogsSharingTheParseBudgetEndAsIfWrittenAtOnce) {
    QByteArray output;
    std::uint32_t seed = 7;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The product
    // wraps at 32 bits, which is defined for unsigned numbers.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Three slices or more, so that no engine can finish its backlog in a single one.
    while (output.size() < 3 * qsizetype(TerminalEngine::sliceBytes)) {
        output +=
            "\x1b[3" + QByteArray::number(next() % 8) + "m" + QByteArray(int(next() % 30), char('a' + next() % 26));
        output += (next() % 4 == 0) ? "\x1b[0m\r\n" : " ";
    }
    std::vector<std::unique_ptr<TerminalEngine>> engines;
    for (int i = 0; i < 6; ++i) engines.push_back(std::make_unique<TerminalEngine>(12, 50, 200));
    // Sends 1000 bytes to each engine in turn, so the backlogs grow side by side and the cuts fall
    // inside escape sequences.
    std::thread producer([&] {
        for (qsizetype at = 0; at < output.size(); at += 1000)
            for (auto& engine : engines) engine->outputSink()->send(output.mid(at, 1000));
    });
    producer.join();
    // The backlogs are parsed while this thread pumps, and all six must be empty before any screen
    // is compared.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            return std::all_of(engines.begin(), engines.end(),
                               [](const auto& engine) { return engine->outputSink()->backlog() == 0; });
        },
        60s));
    TerminalEngine direct(12, 50, 200);
    direct.write(output);
    // The result must not depend on how the budget was shared, so each engine is compared with the
    // one written directly.
    for (std::size_t i = 0; i < engines.size(); ++i) EXPECT_EQ(dump(*engines[i]), dump(direct)) << "engine " << i;
}
