#include "CobaltineKit/Terminal/TerminalEngine.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

// Everything an engine reports, in order, as text.
struct Recorder {
    explicit Recorder(TerminalEngine& engine) {
        QObject::connect(&engine, &TerminalEngine::titleChanged, [this](const QString& t) { events << "title:" + t; });
        QObject::connect(&engine, &TerminalEngine::bell, [this] { events << "bell"; });
        QObject::connect(&engine, &TerminalEngine::reply, [this](const QByteArray& b) {
            events << "reply:" + QString::fromLatin1(b.toPercentEncoding());
        });
        QObject::connect(&engine, &TerminalEngine::oscSequence, [this](int code, const QByteArray& p) {
            events << QStringLiteral("osc%1:").arg(code) + QString::fromUtf8(p);
        });
        QObject::connect(
            &engine, &TerminalEngine::programStatusesChanged, [this](const QList<ProgramStatusRecord>& list) {
                QStringList parts;
                for (const auto& r : list)
                    parts << r.id + "/" + r.state + "/" + r.kind.value_or("-") + "/" + r.message.value_or("-");
                events << "status:" + parts.join(',');
            });
    }
    QStringList events;
};

// The screen with every cell's attributes, for exact comparisons.
QString dump(const TerminalEngine& engine) {
    QString out = engine.screenText() + "\n--\n";
    for (int r = 0; r < engine.rows(); ++r) {
        const TerminalCell* cells = engine.rowCells(r);
        for (int c = 0; c < engine.cols(); ++c) {
            const TerminalCell& cell = cells[c];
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
    out += QStringLiteral("cursor %1,%2 title %3 sb %4")
               .arg(engine.cursor().line)
               .arg(engine.cursor().col)
               .arg(engine.title())
               .arg(engine.scrollbackCount());
    return out;
}

QByteArray feedAll(TerminalEngine& engine, const QList<QByteArray>& pieces) {
    for (const QByteArray& piece : pieces) engine.write(piece);
    return {};
}

QByteArray b64(const char* text) { return QByteArray(text).toBase64(); }

}  // namespace

TEST(TerminalEngine, SplitAnywhereGivesTheSameScreenAndReports) {
    const QByteArray stream = QByteArray("\x1b]777;notify;Build;done\x07") + "plain ü 漢字 😀 text\r\n" +
                              "\x1b]9;Task finished\x1b\\" + "\x1b]9;4;1;50\x07" + "\x1b]0;first title\x07" +
                              "\x1b]2;Zweiter Titel ✓\x1b\\" +
                              "\x1b]8;;https://example.com/a\x1b\\link\x1b]8;;\x1b\\ after\r\n" +
                              "\x1b]7501;state=blocked:kind=permission:msg=" + b64("Allow rm -rf? ✓") +
                              ":app=test\x1b\\" + "\x1b[1;31mred\x1b[0m \x1b[38;2;1;2;3;48;5;200mrgb\x1b[m\r\n" +
                              "\x1b[?2031h\x1b[?996n\x1b[c\x1b]11;?\x07\x1b]4;3;?\x1b\\" + "\x07" + "\x1bPzz\x1b\\" +
                              "\x1b_apc payload\x1b\\" + "e\xcc\x81 done\x1b]7501;state=idle:id=sub\x07";

    TerminalEngine whole(6, 30, 100);
    Recorder wholeReports(whole);
    whole.write(stream);
    const QString expectedScreen = dump(whole);
    ASSERT_TRUE(whole.screenText().contains(QStringLiteral("link after")));
    ASSERT_TRUE(wholeReports.events.contains("status:/blocked/permission/Allow rm -rf? ✓"));
    ASSERT_TRUE(wholeReports.events.contains("title:Zweiter Titel ✓"));
    ASSERT_TRUE(wholeReports.events.contains("reply:%1B%5B%3F997%3B1n"));

    for (qsizetype split = 1; split < stream.size(); ++split) {
        TerminalEngine engine(6, 30, 100);
        Recorder reports(engine);
        feedAll(engine, {stream.left(split), stream.mid(split)});
        ASSERT_EQ(dump(engine), expectedScreen) << "split at " << split;
        ASSERT_EQ(reports.events, wholeReports.events) << "split at " << split;
    }
    TerminalEngine bytewise(6, 30, 100);
    Recorder bytewiseReports(bytewise);
    for (char c : stream) bytewise.write(&c, 1);
    EXPECT_EQ(dump(bytewise), expectedScreen);
    EXPECT_EQ(bytewiseReports.events, wholeReports.events);
}

TEST(TerminalEngine, CombiningMarkInALaterWriteJoinsTheLastColumn) {
    const QByteArray text = "abcde\xcc\x81\xcc\x80x";
    for (qsizetype split = 0; split <= text.size(); ++split) {
        TerminalEngine engine(2, 5, 10);
        engine.write(text.left(split));
        engine.write(text.mid(split));
        EXPECT_EQ(engine.screenText(), "abcde\u0301\u0300\nx") << split;
        // With one row the character has already scrolled off when the mark arrives.
        TerminalEngine oneRow(1, 5, 10);
        oneRow.write(text.left(split));
        oneRow.write(text.mid(split));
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
        ASSERT_EQ(engine.screenText(), "abcdef\ngh\nabcd漢\nAB\nxycdef") << split;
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
    };
    for (const Case& c : cases) {
        TerminalEngine engine(c.rows, c.cols, 100);
        engine.write(c.input);
        EXPECT_EQ(engine.screenText(), c.screen) << c.name;
    }
}

TEST(TerminalEngine, AttributesAndColours) {
    TerminalEngine engine(2, 20, 10);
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
    EXPECT_EQ(engine.resolve(TerminalColor::indexed(1), true), engine.palette().ansi[1]);
    EXPECT_EQ(engine.resolve(TerminalColor{}, false), engine.palette().background);

    // Erase fills with the pen's background.
    engine.write("\x1b[44m\x1b[2;1H\x1b[K");
    EXPECT_EQ(engine.cellAt(1, 19).bg, TerminalColor::indexed(4));
}

TEST(TerminalEngine, ScrollbackKeepsOrderAttributesAndLimit) {
    TerminalEngine engine(3, 10, 5);
    for (int i = 0; i < 12; ++i) engine.write(QByteArray("\x1b[32mline") + QByteArray::number(i) + "\x1b[0m 漢\r\n");
    EXPECT_EQ(engine.scrollbackCount(), 5);
    EXPECT_EQ(engine.linesScrolledOff(), 10u);
    EXPECT_EQ(engine.textInRange({-5, 0}, {-1, 9}), "line5 漢\nline6 漢\nline7 漢\nline8 漢\nline9 漢");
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
    engine.write("0123456789abcdef\r\nnext Line\r\n");
    // "next Line" wraps too, so the first row went to the scrollback.
    ASSERT_EQ(engine.scrollbackCount(), 1);
    EXPECT_FALSE(engine.isLineWrapped(-1));
    EXPECT_TRUE(engine.isLineWrapped(0));
    EXPECT_TRUE(engine.isLineWrapped(2));
    const int first = -engine.scrollbackCount();
    EXPECT_EQ(engine.textInRange({first, 0}, {engine.rows() - 1, 7}).section('\n', 0, 1),
              "0123456789abcdef\nnext Line");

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
    engine.resize(5, 4);
    EXPECT_EQ(engine.screenText(), "one\ntwo\nthre\nfour\nfive");
    EXPECT_EQ(engine.scrollbackCount(), 0);
    engine.write("!");
    EXPECT_EQ(engine.screenText(), "one\ntwo\nthre\nfour\nfiv!");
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
    margins.resize(5, 6);
    EXPECT_EQ(margins.cursor(), (TerminalPoint{1, 2}));
    margins.resize(2, 4);
    margins.write(
        "\x1b[4h\x1b[@\nx\x1b[L\x1b[M\x1bM\x1b[P\x1b[4l\x1b[H"
        "abcdefgh");
    EXPECT_EQ(margins.screenText(), "abcd\nefgh");
}

TEST(TerminalEngine, RepliesComeBackInOrder) {
    TerminalEngine engine(4, 20, 10);
    Recorder reports(engine);
    engine.write("\x1b[6n\x1b[?996n\x1b]10;?;?\x1b\\\x1b[5n");
    reports.events = reports.events.filter("reply:");
    ASSERT_EQ(reports.events.size(), 5);
    EXPECT_EQ(reports.events[0], "reply:%1B%5B1%3B1R");
    EXPECT_EQ(reports.events[1], "reply:%1B%5B%3F997%3B1n");
    EXPECT_EQ(reports.events[2], "reply:%1B%5D10%3Brgb%3Af5f5%2Ff5f5%2Ff7f7%1B%5C");
    EXPECT_EQ(reports.events[3], "reply:%1B%5D11%3Brgb%3A1616%2F1616%2F1818%1B%5C");
    EXPECT_EQ(reports.events[4], "reply:%1B%5B0n");

    // A look that turns light is reported only to programs that asked.
    reports.events.clear();
    TerminalColors light = engine.palette();
    light.dark = false;
    light.background = terminalRgb(255, 255, 255);
    engine.setPalette(light);
    EXPECT_TRUE(reports.events.isEmpty());
    engine.write("\x1b[?2031h");
    light.dark = true;
    engine.setPalette(light);
    light.dark = false;
    engine.setPalette(light);
    EXPECT_EQ(reports.events, QStringList({"reply:%1B%5B%3F997%3B1n", "reply:%1B%5B%3F997%3B2n"}));
    reports.events.clear();
    engine.write("\x1b]4;1;?\x07");
    EXPECT_EQ(reports.events.filter("reply:"), QStringList({"reply:%1B%5D4%3B1%3Brgb%3Acdcd%2F3131%2F3131%07"}));
}

TEST(TerminalEngine, StatusStringRequests) {
    TerminalEngine engine(4, 20, 10);
    Recorder reports(engine);
    // The answered ones, and one libvterm would crash on.
    engine.write("\x1b[1;31m\x1bP$qm\x1b\\\x1b[2;3r\x1bP$qr\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x1b\\\x1bP$qzz\x1b\\");
    const QStringList replies = reports.events.filter("reply:");
    ASSERT_EQ(replies.size(), 4);
    EXPECT_EQ(replies[0], "reply:%1BP1%24r1%3B31m%1B%5C");
    EXPECT_EQ(replies[1], "reply:%1BP1%24r2%3B3r%1B%5C");
}

TEST(TerminalEngine, OversizedStringsAreDroppedWhole) {
    TerminalEngine engine(2, 20, 10);
    Recorder reports(engine);
    QByteArray huge = "\x1b]2;" + QByteArray(TerminalEscapeGuard::maxStringBytes + 10, 'x') +
                      "\x07"
                      "after";
    for (qsizetype at = 0; at < huge.size(); at += 4093) engine.write(huge.mid(at, 4093));
    EXPECT_EQ(engine.screenText(), "after");
    EXPECT_TRUE(reports.events.isEmpty());
    EXPECT_EQ(engine.title(), QString());
    // An unterminated string is held, not shown.
    engine.write("\x1b]2;pending");
    EXPECT_EQ(engine.screenText(), "after");
    engine.write("\x18more");
    EXPECT_EQ(engine.screenText(), "aftermore");
}

TEST(TerminalEngine, HugeWritesAreParsedInPieces) {
    TerminalEngine engine(3, 10, 10);
    QByteArray text;
    for (int i = 0; i < 400000; ++i) text += "ab漢";
    engine.write(text + "\r\nend");
    // No character was cut at a piece boundary.
    const QString screen = engine.screenText();
    EXPECT_TRUE(screen.endsWith("\nend"));
    EXPECT_FALSE(screen.contains(QChar(0xFFFD)));
    EXPECT_EQ(engine.textInRange({-10, 0}, {1, 9}).remove('\n').remove("ab漢"), "");
}

TEST(TerminalEngine, ProgramStatusRecords) {
    TerminalEngine engine(2, 20, 10);
    Recorder reports(engine);
    const auto status = [&](const QByteArray& parts) { engine.write("\x1b]7501;" + parts + "\x1b\\"); };
    status("state=working:msg=" + b64("Compiling") + ":app=x");
    status("state=working:msg=" + b64("Compiling") + ":app=x");  // unchanged: no report
    status("state=blocked:kind=question:id=task-1");
    status("state=done:msg=%%%bad");  // bad Base64: no message
    status("state=bogus");            // unknown state: ignored
    status("id=task-1");              // no state: removed
    status("state=cleared");
    status("state=cleared");
    EXPECT_EQ(reports.events.filter("status:"),
              QStringList({"status:/working/-/Compiling", "status:/working/-/Compiling,task-1/blocked/question/-",
                           "status:/done/-/-,task-1/blocked/question/-", "status:/done/-/-", "status:"}));
    EXPECT_TRUE(engine.programStatuses().isEmpty());
}

TEST(TerminalEngine, LinksAndKeys) {
    TerminalEngine engine(2, 20, 10);
    engine.write("\x1b]8;id=1;https://example.com\x07go\x1b]8;;\x07 no");
    EXPECT_EQ(engine.linkUri(engine.cellAt(0, 0).link), "https://example.com");
    EXPECT_EQ(engine.cellAt(0, 3).link, 0);

    EXPECT_EQ(engine.encodeChar('a', VTERM_MOD_NONE), "a");
    EXPECT_EQ(engine.encodeChar('c', VTERM_MOD_CTRL), "\x03");
    EXPECT_EQ(engine.encodeKey(VTERM_KEY_UP, VTERM_MOD_NONE), "\x1b[A");
    engine.write("\x1b[?1h");
    EXPECT_EQ(engine.encodeKey(VTERM_KEY_UP, VTERM_MOD_NONE), "\x1bOA");
    EXPECT_EQ(engine.encodePaste("x"), "x");
    engine.write("\x1b[?2004h");
    EXPECT_EQ(engine.encodePaste("a\x1b[201~b"), "\x1b[200~ab\x1b[201~");
    EXPECT_EQ(engine.encodeMouseButton(1, true, VTERM_MOD_NONE), QByteArray());
    engine.write("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(engine.encodeMouseButton(1, true, VTERM_MOD_NONE), "\x1b[<0;1;1M");
    EXPECT_EQ(engine.encodeMouseButton(1, false, VTERM_MOD_NONE), "\x1b[<0;1;1m");
    // Enhanced keyboard reporting requests are not honoured.
    engine.write("\x1b[>1u");
    EXPECT_FALSE(engine.enhancedKeyboardReporting());
    EXPECT_EQ(engine.encodeKey(VTERM_KEY_ENTER, VTERM_MOD_SHIFT), "\r");
    EXPECT_EQ(engine.encodeKey(VTERM_KEY_ENTER, VTERM_MOD_CTRL), "\r");
    EXPECT_EQ(engine.encodeKey(VTERM_KEY_ENTER, VTERM_MOD_ALT), "\x1b\r");
}

TEST(TerminalEngine, DamageAndCursor) {
    TerminalEngine engine(4, 10, 10);
    engine.takeDamagedRows();
    engine.write("\x1b[3;1Hx");
    EXPECT_EQ(engine.takeDamagedRows(), (std::vector<int>{0, 2}));
    EXPECT_FALSE(engine.hasDamage());
    engine.write("\x1b[?25l\x1b[4 q");
    EXPECT_FALSE(engine.cursorVisible());
    EXPECT_EQ(engine.cursorShape(), TerminalCursorShape::underline);
    EXPECT_FALSE(engine.cursorBlink());
}

TEST(TerminalEngine, SinkParsesInOrderAcrossThreadsWithBackpressure) {
    auto engine = std::make_unique<TerminalEngine>(5, 40, 100);
    Recorder reports(*engine);
    const auto sink = engine->outputSink();
    std::atomic<int> pauses = 0;
    std::atomic<int> resumes = 0;
    sink->setBackpressureHandler([&](bool paused) { (paused ? pauses : resumes)++; });

    // A flood well past the high-water mark, then a title: it must come after all of it.
    const QByteArray line = QByteArray(70, 'y') + "\r\n";
    std::thread producer([&] {
        for (std::size_t sent = 0; sent < TerminalOutputSink::highWater + 512 * 1024; sent += line.size())
            sink->send(line);
        sink->send("\x1b]2;done\x07");
    });
    producer.join();
    EXPECT_EQ(pauses.load(), 1);
    sink->sendText(QStringLiteral("notice ✓\r\n"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sink->backlog() == 0; }, 60s));
    EXPECT_EQ(resumes.load(), 1);
    EXPECT_EQ(reports.events, QStringList({"osc2:done", "title:done"}));
    EXPECT_TRUE(engine->screenText().contains(QStringLiteral("notice ✓")));

    // The sink outlives the engine; feeding it afterwards is harmless.
    engine.reset();
    sink->send("late");
    testsupport::pumpFor(20ms);
}
