/*
 * Drives a TerminalEngine with raw escape sequences and checks what it sends back or signals:
 * query replies, program status records, key, mouse and paste bytes, damaged rows and the output
 * sink. Where replies or records matter, a Recorder is attached before the first write and gathers
 * the reports in order as prefixed strings, with reply bytes percent-encoded, so %1B%5B stands for
 * ESC [. The tests filter these by prefix and compare them with the expected list, which catches
 * wrong order and missing or extra reports alike. The sink and synchronized output tests also pump
 * the event loop, because they wait for work that finishes after the call returns.
 */
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include "support/EngineRecorder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

using Recorder = testsupport::EngineRecorder;
using testsupport::base64;

}  // namespace

TEST(TerminalEngine, RepliesComeBackInOrder) {
    TerminalEngine engine(4, 20, 10);
    Recorder reports(engine);
    // Four requests make five replies: cursor position, colour scheme, one OSC 10 with two
    // question marks, and device status. The second question mark moves on to the next colour, so
    // it is answered as OSC 11, the background.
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
    // The palette is light at this point, so going dark and back makes two real changes, reported
    // as 1 for dark and 2 for light.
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
    // The answered ones, and one libvterm crashed on.
    engine.write("\x1b[1;31m\x1bP$qm\x1b\\\x1b[2;3r\x1bP$qr\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x1b\\\x1bP$qzz\x1b\\");
    const QStringList replies = reports.events.filter("reply:");
    // The cursor style and protection requests are covered by this count alone; the text of their
    // replies is not compared.
    ASSERT_EQ(replies.size(), 5);
    // The rendition from a reset on, as xterm reports it.
    EXPECT_EQ(replies[0], "reply:%1BP1%24r0%3B1%3B31m%1B%5C");
    // The 1 after ESC P marks a request that was understood. The rest repeats the setting in the
    // form that would set it again, here margins from row 2 to row 3.
    EXPECT_EQ(replies[1], "reply:%1BP1%24r2%3B3r%1B%5C");
    // A setting the terminal does not know is answered as invalid, as xterm does.
    EXPECT_EQ(replies[4], "reply:%1BP0%24r%1B%5C");
}

TEST(TerminalEngine, OversizedStringsAreDroppedWhole) {
    TerminalEngine engine(2, 20, 10);
    Recorder reports(engine);
    // The literal is broken after \x07 because a hex escape takes in all the hex digits that
    // follow, and would swallow the first letters of "after".
    QByteArray huge = "\x1b]2;" + QByteArray(VtParser::maxStringBytes + 10, 'x') +
                      "\x07"
                      "after";
    // Writes that end inside the string make the engine keep its count from one call to the next.
    // The rest of the string must still be swallowed once the limit is passed, or x characters
    // would reach the screen.
    for (qsizetype at = 0; at < huge.size(); at += 4093) engine.write(huge.mid(at, 4093));
    EXPECT_EQ(engine.screenText(), "after");
    EXPECT_TRUE(reports.events.isEmpty());
    EXPECT_EQ(engine.title(), QString());
    // An unterminated string is held, not shown.
    engine.write("\x1b]2;pending");
    EXPECT_EQ(engine.screenText(), "after");
    // CAN (0x18) ends the string without acting on it, so "pending" is lost and the text behind it
    // prints where the cursor stood.
    engine.write("\x18more");
    EXPECT_EQ(engine.screenText(), "aftermore");
}

TEST(TerminalEngine, HugeWritesAreParsedInPieces) {
    TerminalEngine engine(3, 10, 10);
    QByteArray text;
    // Each unit is 5 bytes and 4 columns, so this makes 2,000,000 bytes that fill 160,000 rows of
    // ten columns. Five units take exactly two rows, and the wide character never has to leave a
    // gap at the right edge.
    for (int i = 0; i < 400000; ++i) text += "ab漢";
    engine.write(text + "\r\nend");
    // No character was cut at a piece boundary.
    const QString screen = engine.screenText();
    EXPECT_TRUE(screen.endsWith("\nend"));
    EXPECT_FALSE(screen.contains(QChar(0xFFFD)));
    // The range holds ten scrollback lines and the top two screen rows: 120 columns, or 30 whole
    // units. It starts on a unit boundary, so nothing is left after the removals unless a
    // character was lost or changed. A range one row shorter would leave part of a unit over.
    EXPECT_EQ(engine.textInRange({-10, 0}, {1, 9}).remove('\n').remove("ab漢"), "");
}

TEST(TerminalEngine, ProgramStatusRecords) {
    TerminalEngine engine(2, 20, 10);
    Recorder reports(engine);
    const auto status = [&](const QByteArray& parts) { engine.write("\x1b]7501;" + parts + "\x1b\\"); };
    status("state=working:msg=" + base64("Compiling") + ":app=x");
    status("state=working:msg=" + base64("Compiling") + ":app=x");  // unchanged: no report
    // A report with an id has a record of its own beside the one without an id, so both are listed
    // from here on.
    status("state=blocked:kind=question:id=task-1");
    // A new report replaces the record as a whole: the earlier "Compiling" message does not
    // survive into the done state.
    status("state=done:msg=%%%bad");  // bad Base64: no message
    status("state=bogus");            // unknown state: ignored
    status("id=task-1");              // no state: removed
    status("state=cleared");
    status("state=cleared");
    // Each event lists the records left after a change as id/state/kind/message, with a dash for
    // what is absent; the record without an id starts with a bare slash. Eight reports give five
    // events, because the repeat, the unknown state and the second cleared change nothing.
    EXPECT_EQ(reports.events.filter("status:"),
              QStringList({"status:/working/-/Compiling", "status:/working/-/Compiling,task-1/blocked/question/-",
                           "status:/done/-/-,task-1/blocked/question/-", "status:/done/-/-", "status:"}));
    EXPECT_TRUE(engine.programStatuses().isEmpty());
}

TEST(TerminalEngine, ProgramStatusRecordsLeaveOnClear) {
    struct Case {
        const char* name;
        QList<QByteArray> reports;
        QStringList expected;  // the records after each report that changed them
    };
    const QByteArray title = ":title=" + base64("Explore the code");
    // In the second case a new state follows each removal, so that the next way of clearing has a
    // record to remove. The last case expects no event at all, which differs from one event with
    // an empty list.
    const Case cases[] = {
        {"a subagent's record leaves on clear",
         {"state=working:app=claude-code", "state=working:app=claude-code:id=agent-1" + title,
          "state=clear:app=claude-code:id=agent-1" + title},
         {"/working/-/-", "/working/-/-,agent-1/working/-/-", "/working/-/-"}},
        {"the root record leaves on clear, cleared or no state",
         {"state=idle", "state=clear", "state=done", "state=cleared", "state=blocked:kind=question", "app=x"},
         {"/idle/-/-", "", "/done/-/-", "", "/blocked/question/-", ""}},
        {"clearing what is not there changes nothing", {"state=clear:id=x", "state=clear"}, {}},
    };
    for (const Case& c : cases) {
        TerminalEngine engine(2, 20, 10);
        Recorder reports(engine);
        for (const QByteArray& report : c.reports) engine.write("\x1b]7501;" + report + "\x07");
        QStringList changes = reports.events.filter("status:");
        // When the last record goes, the event is the bare prefix. Stripping it leaves an empty
        // string, which stands for "no records left" in the expected lists.
        changes.replaceInStrings("status:", "");
        EXPECT_EQ(changes, c.expected) << c.name;
    }
}

TEST(TerminalEngine, ProgramStatusProbeIsEchoedInOrderWithTheOtherReplies) {
    for (const QByteArray& terminator : {QByteArray("\x07"), QByteArray("\x1b\\")}) {
        // The form with two question marks gets no reply, so four requests give three. The
        // ordinary queries in between show that the echo keeps its place among the other replies.
        const QByteArray stream = "\x1b]7501;?" + terminator + "\x1b[c\x1b]7501;??" + terminator + "\x1b[5n";
        // Both ends are included, so an empty first write and an empty second write are tried as
        // well.
        for (qsizetype split = 0; split <= stream.size(); ++split) {
            TerminalEngine engine(2, 20, 10);
            Recorder reports(engine);
            engine.write(stream.left(split));
            engine.write(stream.mid(split));
            EXPECT_EQ(reports.events.filter("reply:"),
                      QStringList({"reply:%1B%5D7501%3B%3F%1B%5C", "reply:%1B%5B%3F1%3B2c", "reply:%1B%5B0n"}))
                << "split at " << split;
            // The probe names no state and must leave no record behind.
            EXPECT_TRUE(engine.programStatuses().isEmpty());
        }
    }
}

TEST(TerminalEngine, LinksAndKeys) {
    TerminalEngine engine(2, 20, 10);
    engine.write("\x1b]8;id=1;https://example.com\x07go\x1b]8;;\x07 no");
    // A cell holds a link number that linkUri turns into the address, and 0 means no link. The
    // link covers "go" in columns 0 and 1; column 3, checked next, is the first letter after the
    // space.
    EXPECT_EQ(engine.linkUri(engine.cellAt(0, 0).link), "https://example.com");
    EXPECT_EQ(engine.cellAt(0, 3).link, 0);

    EXPECT_EQ(engine.encodeChar('a', noModifier), "a");
    EXPECT_EQ(engine.encodeChar('c', ctrlModifier), "\x03");
    EXPECT_EQ(engine.encodeKey(TerminalKey::up, noModifier), "\x1b[A");
    engine.write("\x1b[?1h");
    // Application cursor mode changes the lead from ESC [ to ESC O, so the same key gives other
    // bytes depending on what the program wrote before.
    EXPECT_EQ(engine.encodeKey(TerminalKey::up, noModifier), "\x1bOA");
    EXPECT_EQ(engine.encodePaste("x"), "x");
    engine.write("\x1b[?2004h");
    // The end marker inside the pasted text is taken out. Otherwise the program would see the
    // paste end after "a" and treat "b" as typed.
    EXPECT_EQ(engine.encodePaste("a\x1b[201~b"), "\x1b[200~ab\x1b[201~");
    const auto left = [&](TerminalMouseAction action) {
        return engine.encodeMouse(action, TerminalMouseButton::left, 0, 0, noModifier);
    };
    EXPECT_EQ(left(TerminalMouseAction::press), QByteArray());
    // Mode 1000 asks for press and release reports and 1006 for the decimal form, where a final M
    // is a press and m a release. Cell 0, 0 is sent as 1;1.
    engine.write("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(left(TerminalMouseAction::press), "\x1b[<0;1;1M");
    EXPECT_EQ(left(TerminalMouseAction::release), "\x1b[<0;1;1m");
    // Enhanced keyboard reporting requests are not honoured.
    engine.write("\x1b[>1u");
    EXPECT_FALSE(engine.enhancedKeyboardReporting());
    EXPECT_EQ(engine.encodeKey(TerminalKey::enter, shiftModifier), "\n");
    EXPECT_EQ(engine.encodeKey(TerminalKey::enter, ctrlModifier), "\r");
    EXPECT_EQ(engine.encodeKey(TerminalKey::enter, altModifier), "\x1b\r");
}

TEST(TerminalEngine, KeysSendTheLegacyBytesNeverEnhancedSequences) {
    constexpr int shift = shiftModifier;
    constexpr int ctrl = ctrlModifier;
    constexpr int alt = altModifier;
    // Joining modifiers with | gives an int, so the table stores ints and they are cast back at
    // the call.
    const auto mods = [](int m) { return static_cast<TerminalModifiers>(m); };
    struct Case {
        const char* name;
        std::optional<TerminalKey> key;  // else the character
        uint32_t character;
        int mod;
        QByteArray before;  // modes the program set first
        QByteArray bytes;
    };
    // Ctrl keeps the low five bits of a letter, so c (0x63) becomes 0x03 and i becomes a tab,
    // while 1 has no control form and is sent as it is. Alt puts an ESC in front: Ctrl+Alt+A gives
    // ESC 0x01. Ctrl+Space needs an explicit length, because an array made from a literal NUL
    // would be empty.
    const Case cases[] = {
        {"keypad Enter", TerminalKey::keypadEnter, 0, noModifier, {}, "\r"},
        {"keypad Enter in application keypad mode", TerminalKey::keypadEnter, 0, noModifier, "\x1b=", "\x1bOM"},
        {"Ctrl+keypad Enter", TerminalKey::keypadEnter, 0, ctrl, {}, "\r"},
        {"Ctrl+keypad Enter in application keypad mode", TerminalKey::keypadEnter, 0, ctrl, "\x1b=", "\r"},
        {"Shift+keypad Enter", TerminalKey::keypadEnter, 0, shift, {}, "\r"},
        {"Alt+keypad Enter", TerminalKey::keypadEnter, 0, alt, {}, "\x1b\r"},
        {"keypad Enter in new-line mode", TerminalKey::keypadEnter, 0, noModifier, "\x1b[20h", "\r\n"},
        {"Return", TerminalKey::enter, 0, noModifier, {}, "\r"},
        {"Ctrl+Return", TerminalKey::enter, 0, ctrl, {}, "\r"},
        {"Shift+Return is a line feed", TerminalKey::enter, 0, shift, {}, "\n"},
        {"Alt+Return", TerminalKey::enter, 0, alt, {}, "\x1b\r"},
        {"Backspace", TerminalKey::backspace, 0, noModifier, {}, "\x7f"},
        {"Shift+Backspace", TerminalKey::backspace, 0, shift, {}, "\x7f"},
        {"Ctrl+Backspace", TerminalKey::backspace, 0, ctrl, {}, "\x08"},
        {"Ctrl+Shift+Backspace", TerminalKey::backspace, 0, ctrl | shift, {}, "\x08"},
        {"Alt+Backspace", TerminalKey::backspace, 0, alt, {}, "\x1b\x7f"},
        {"Escape", TerminalKey::escape, 0, noModifier, {}, "\x1b"},
        {"Shift+Escape", TerminalKey::escape, 0, shift, {}, "\x1b"},
        {"Ctrl+Escape", TerminalKey::escape, 0, ctrl, {}, "\x1b"},
        {"Alt+Escape", TerminalKey::escape, 0, alt, {}, "\x1b\x1b"},
        {"Tab", TerminalKey::tab, 0, noModifier, {}, "\t"},
        {"Ctrl+Tab", TerminalKey::tab, 0, ctrl, {}, "\t"},
        {"Shift+Tab", TerminalKey::tab, 0, shift, {}, "\x1b[Z"},
        {"Alt+Tab", TerminalKey::tab, 0, alt, {}, "\x1b\t"},
        {"Up", TerminalKey::up, 0, noModifier, {}, "\x1b[A"},
        {"Ctrl+Right", TerminalKey::right, 0, ctrl, {}, "\x1b[1;5C"},
        {"keypad 5 in application keypad mode", TerminalKey::keypad5, 0, noModifier, "\x1b=", "\x1bOu"},
        {"Ctrl+C", std::nullopt, 'c', ctrl, {}, "\x03"},
        {"Ctrl+I", std::nullopt, 'i', ctrl, {}, "\t"},
        {"Ctrl+M", std::nullopt, 'm', ctrl, {}, "\r"},
        {"Ctrl+[", std::nullopt, '[', ctrl, {}, "\x1b"},
        {"Ctrl+Space", std::nullopt, ' ', ctrl, {}, QByteArray(1, '\0')},
        {"Shift+Space", std::nullopt, ' ', shift, {}, " "},
        {"Ctrl+/", std::nullopt, '/', ctrl, {}, "\x1f"},
        {"Ctrl+1", std::nullopt, '1', ctrl, {}, "1"},
        {"Ctrl+Alt+A", std::nullopt, 'a', ctrl | alt, {}, "\x1b\x01"},
        {"Alt+x", std::nullopt, 'x', alt, {}, "\x1bx"},
        {"é", std::nullopt, 0xE9, noModifier, {}, "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        // Modes outlast the write that sets them, so each case gets its own engine; a shared one
        // would carry application keypad mode into later rows.
        TerminalEngine engine(2, 20, 10);
        engine.write(c.before);
        const QByteArray bytes =
            c.key ? engine.encodeKey(*c.key, mods(c.mod)) : engine.encodeChar(c.character, mods(c.mod));
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(TerminalEngine, DamageAndCursor) {
    TerminalEngine engine(4, 10, 10);
    // Takes whatever damage a new engine starts with, so that the next call returns only what the
    // write causes.
    engine.takeDamagedRows();
    engine.write("\x1b[3;1Hx");
    // Row 0 gets no text; it is listed because the cursor left it. Taking the rows also empties
    // the set, which the next line checks.
    EXPECT_EQ(engine.takeDamagedRows(), (std::vector<int>{0, 2}));
    EXPECT_FALSE(engine.hasDamage());
    // Cursor styles come in pairs of blinking and steady, and 4 is the steady underline.
    engine.write("\x1b[?25l\x1b[4 q");
    EXPECT_FALSE(engine.cursorVisible());
    EXPECT_EQ(engine.cursorShape(), TerminalCursorShape::underline);
    EXPECT_FALSE(engine.cursorBlink());
}

TEST(TerminalEngine, SinkParsesInOrderAcrossThreadsWithBackpressure) {
    // Held by pointer so that the engine can be destroyed before its sink at the end of the test.
    auto engine = std::make_unique<TerminalEngine>(5, 40, 100);
    Recorder reports(*engine);
    const auto sink = engine->outputSink();
    std::atomic<int> pauses = 0;
    std::atomic<int> resumes = 0;
    // The pause is counted while the producer sends and the resume while this thread pumps, so the
    // counters are atomic.
    sink->setBackpressureHandler([&](bool paused) { (paused ? pauses : resumes)++; });

    // A flood well past the high-water mark, then a title: it must come after all of it.
    const QByteArray line = QByteArray(70, 'y') + "\r\n";
    std::thread producer([&] {
        for (std::size_t sent = 0; sent < TerminalOutputSink::highWater + 512 * 1024; sent += line.size())
            sink->send(line);
        sink->send("\x1b]2;done\x07");
    });
    // Nothing pumps the event loop until the producer is done, so the backlog only grows and
    // crosses the high-water mark once. Pumping earlier could drain it in between and give further
    // pauses.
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
    // Gives anything the late bytes may have queued a chance to run before the test ends.
    testsupport::pumpFor(20ms);
}

TEST(TerminalEngine, SynchronizedOutputHoldsTheFrameUntilItEndsOrItsTimeIsUp) {
    TerminalEngine engine(3, 10, 10);
    int damaged = 0;
    QObject::connect(&engine, &TerminalEngine::damaged, [&] { ++damaged; });
    engine.takeDamagedRows();

    // Ended by the program: nothing shows until the end, then the whole frame.
    engine.write("\x1b[?2026hone");
    engine.write("\r\ntwo");
    EXPECT_EQ(damaged, 0);
    EXPECT_FALSE(engine.hasDamage());
    // Asking during the hold returns nothing and must not use the damage up: the same rows are
    // still expected after the end sequence.
    EXPECT_TRUE(engine.takeDamagedRows().empty());
    engine.write("\x1b[?2026l");
    // Two held writes end in a single signal.
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ(engine.takeDamagedRows(), (std::vector<int>{0, 1}));

    // Never ended: shown once the time is up.
    damaged = 0;
    engine.write("\x1b[?2026h\x1b[3;1Hthree");
    EXPECT_EQ(damaged, 0);
    // The hold is released from the event loop, so the loop has to run here. Five seconds is only
    // the longest the test will wait.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return damaged > 0; }, std::chrono::seconds(5)));
    // Row 1 is listed beside the new text in row 2 because the cursor stood there after "two".
    EXPECT_EQ(engine.takeDamagedRows(), (std::vector<int>{1, 2}));
    // The hold is over although the program never ended it, so this write signals at once and
    // takes the count from 1 to 2.
    engine.write("four");
    EXPECT_EQ(damaged, 2);
}

TEST(TerminalEngine, MouseReportsStayInsideTheGrid) {
    TerminalEngine engine(5, 10, 10);
    EXPECT_EQ(engine.mouseTracking(), TerminalMouseTracking::none);
    engine.write("\x1b[?1002h\x1b[?1006h");
    EXPECT_EQ(engine.mouseTracking(), TerminalMouseTracking::buttons);
    // Row 99 is held to the last row, 4, and column -4 to 0. The report puts the column first and
    // counts from one, hence 1;5. The 16 is the Ctrl bit added to 0 for the left button.
    EXPECT_EQ(engine.encodeMouse(TerminalMouseAction::press, TerminalMouseButton::left, 99, -4, ctrlModifier),
              "\x1b[<16;1;5M");
    EXPECT_EQ(engine.encodeMouse(TerminalMouseAction::move, TerminalMouseButton::none, 2, 3, noModifier),
              "\x1b[<32;4;3M");
    // Wheel buttons start at 64, and down is one above that.
    EXPECT_EQ(engine.encodeMouse(TerminalMouseAction::press, TerminalMouseButton::wheelDown, 0, 0, noModifier),
              "\x1b[<65;1;1M");
    engine.write("\x1b[?1004h");
    EXPECT_EQ(engine.encodeFocus(true), "\x1b[I");
    EXPECT_EQ(engine.encodeFocus(false), "\x1b[O");
}
