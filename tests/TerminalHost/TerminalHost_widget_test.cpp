/*
 * Drives a terminal host from both sides: output bytes going in become screen text, callbacks and
 * pauses of the child, while keys, pastes and looks become bytes going out. Bytes given to feed
 * only queue up in the view's sink until the event loop or processPending parses them, whereas
 * engine().write parses before it returns, so tests that use it can mostly check at once. The
 * later tests mount a host on a console controller with a real child process, where callbacks must
 * be cut and objects released in a fixed order.
 */
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Pty/PTYProcess.h"

#include "support/FakeAgentFolder.h"
#include "support/TerminalHosts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QThread>

#include <atomic>
#include <vector>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::makeHost;
using testsupport::pollUntil;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// Sends a key press through the widget's whole event path (the host's filter first).
void press(TerminalView* view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    // Delivered before the call returns and not taken over by Qt, so the event may live on the
    // stack and callers can check the sent bytes right away.
    QApplication::sendEvent(view, &event);
}

}  // namespace

TEST(TerminalHost, FedOutputFromAnyThreadShowsOnTheScreen) {
    auto host = makeHost();
    std::thread reader([&] {
        for (int i = 0; i < 50; ++i) host->feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    });
    // Joined first, so that all 50 lines are queued and the thread no longer uses the host when
    // parsing starts.
    reader.join();
    ASSERT_TRUE(pumpUntil([&] { return host->view()->engine().screenText().contains(QStringLiteral("line 49")); }));
    EXPECT_TRUE(host->view()->engine().screenText().contains(QStringLiteral("line 48\nline 49")));
}

TEST(TerminalHost, BacklogPausesAndResumesTheChild) {
    // Records the reading pauses the host asks of a pseudo-terminal.
    struct Handle : PTYHandle {
        // Needs no lock: this test feeds, pumps and reads the list on one thread.
        QStringList calls;
        int pid() const override { return 0; }
        bool isRunning() const override { return true; }
        void write(const QByteArray&) override {}
        void resize(PTYSize) override {}
        void terminate() override {}
        void kill9() override {}
        void sendSignal(int) override {}
        void pauseReading() override { calls << "pause"; }
        void resumeReading() override { calls << "resume"; }
    };
    auto host = makeHost();
    auto handle = std::make_shared<Handle>();
    host->attachBackpressure(handle);
    const QByteArray chunk(64 * 1024, 'x');
    // The condition tests the total before each chunk, so the last chunk is the one that takes the
    // total past the high-water mark. The event loop does not run in between, so nothing is parsed
    // meanwhile.
    for (std::size_t sent = 0; sent <= TerminalOutputSink::highWater; sent += chunk.size()) host->feed(chunk);
    // One pause for the whole backlog, not one for each chunk fed while over the limit.
    EXPECT_EQ(handle->calls, QStringList{"pause"});
    // Running the event loop parses the backlog, which is what lets the child go on.
    ASSERT_TRUE(pumpUntil([&] { return handle->calls.size() == 2; }));
    EXPECT_EQ(handle->calls, (QStringList{"pause", "resume"}));
}

TEST(TerminalHost, NoticeIsAGreyLineFollowedByALineBreak) {
    auto host = makeHost();
    host->printNotice(QStringLiteral("hi"));
    QByteArray sent;
    // Takes the bytes out of the queue before the view can parse them, so they can be compared raw
    // and then written to the engine by hand without showing twice.
    ASSERT_TRUE(host->view()->outputSink()->take(sent, 1 << 20));
    EXPECT_EQ(sent, QByteArray("\x1b[90mhi\x1b[0m\r\n"));

    TerminalEngine& engine = host->view()->engine();
    engine.write(sent);
    engine.write("next");
    // Fields 0 to 1 are the first two screen lines; \"next\" starting the second one proves that
    // the notice ended its own line.
    EXPECT_EQ(engine.screenText().section('\n', 0, 1), QStringLiteral("hi\nnext"));
    const TerminalCell h = engine.cellAt(0, 0);
    // The code 90 selects the first bright colour, which is index 8 of the palette, since 0 to 7
    // are the normal ones.
    EXPECT_EQ(h.fg, TerminalColor::indexed(8));
    EXPECT_EQ(engine.resolve(h.fg, true), engine.palette().ansi[8]);
    // The row comes first, so this is the n of \"next\"; (0, 1) would be the i of the grey notice.
    EXPECT_EQ(engine.cellAt(1, 0).fg, TerminalColor{});  // reset after the notice
}

TEST(TerminalHost, GridSizeIsReportedClamped) {
    auto host = makeHost();
    std::optional<PTYSize> reported;
    host->onResize = [&](PTYSize size) { reported = size; };
    TerminalView* view = host->view();
    // Qt holds back the resize event of a hidden widget until it is shown, so the view has to be
    // visible before the resize for the report to come at once.
    view->show();
    view->resize(300 * view->painter().cellWidth(), 80 * view->painter().cellHeight());
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, (PTYSize{300, 80}));
    // Each side is clamped on its own to what 16 bits can hold: negatives become 0 and 70000
    // becomes 65535, while the 24 next to it passes unchanged. Without the clamp, 70000 would wrap
    // to 4464.
    EXPECT_EQ(TerminalHost::ptySize(-3, -1), (PTYSize{0, 0}));
    EXPECT_EQ(TerminalHost::ptySize(70000, 24), (PTYSize{65535, 24}));
}

TEST(TerminalHost, ShiftReturnSendsLineFeedAndNothingElseIsTaken) {
    auto host = makeHost();
    // A list rather than one buffer, so that the check also proves that each press arrives as a
    // single call.
    QList<QByteArray> sent;
    host->onInput = [&](const QByteArray& bytes) { sent << bytes; };
    TerminalView* view = host->view();
    press(view, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    press(view, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, QStringLiteral("\r"));
    press(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Only the plain Shift press becomes a line feed. With Alt added, the view's own encoding
    // applies and puts an escape before the carriage return.
    EXPECT_EQ(sent, (QList<QByteArray>{"\n", "\x1b\r", "\r"}));

    // Swallowed even without a listener.
    host->onInput = nullptr;
    QKeyEvent shiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    // True means that the key was consumed, so the view does not go on to send a carriage return
    // for it.
    EXPECT_TRUE(host->translateKeyDown(shiftReturn));
    QKeyEvent controlShiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    // Control added to Shift makes it a different key, which is left to the view.
    EXPECT_FALSE(host->translateKeyDown(controlShiftReturn));
}

TEST(TerminalHost, KeysBecomeTheBytesProgramsExpect) {
    auto host = makeHost();
    QByteArray sent;
    host->onInput = [&](const QByteArray& bytes) { sent += bytes; };
    TerminalView* view = host->view();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray bytes;
    };
    // The key decides before the text does: Backspace carries \\x08 as its text yet sends \\x7f,
    // and only Control makes it \\x08. Modified arrows carry 1 plus the modifier bits, with
    // Control worth 4, hence the 5 in 1;5C. Keypad Enter with Shift stays a carriage return, as
    // the line feed belongs to the main Return key alone.
    const QList<Case> normal = {
        {Qt::Key_Up, Qt::NoModifier, {}, "\x1b[A"},
        {Qt::Key_Left, Qt::NoModifier, {}, "\x1b[D"},
        {Qt::Key_Right, Qt::ControlModifier, {}, "\x1b[1;5C"},
        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
        {Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), "\x1bx"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\x08"), "\x7f"},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, {}, "\x1b[Z"},
        {Qt::Key_F1, Qt::NoModifier, {}, "\x1bOP"},
        {Qt::Key_F5, Qt::NoModifier, {}, "\x1b[15~"},
        {Qt::Key_Delete, Qt::NoModifier, {}, "\x1b[3~"},
        {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Backspace, Qt::ShiftModifier, QStringLiteral("\x08"), "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier, QStringLiteral("\x08"), "\x08"},
        {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), "\xc3\xa9"},
    };
    for (const Case& c : normal) {
        // The listener appends, so bytes left from the previous case would spoil this one.
        sent.clear();
        press(view, c.key, c.mods, c.text);
        EXPECT_EQ(sent, c.bytes) << c.key;
    }

    // Application cursor keys and keypad.
    view->engine().write("\x1b[?1h\x1b=");
    // Both modes stay on from here, so arrows and keypad keys now send ESC O sequences.
    sent.clear();
    press(view, Qt::Key_Up);
    EXPECT_EQ(sent, QByteArray("\x1bOA"));
    sent.clear();
    press(view, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    // Keypad digits map to letters counted from p for 0, so 5 gives u.
    EXPECT_EQ(sent, QByteArray("\x1bOu"));
    sent.clear();
    press(view, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    // The same key sent a plain carriage return in the table above, before keypad mode was on.
    EXPECT_EQ(sent, QByteArray("\x1bOM"));

    // Without Alt as Meta, Alt+x types what the layout gives.
    view->setOptionAsMeta(false);
    // With Alt as Meta the same press gave an escape and then x.
    sent.clear();
    press(view, Qt::Key_X, Qt::AltModifier, QStringLiteral("x"));
    EXPECT_EQ(sent, QByteArray("x"));

    // Text from an input method.
    sent.clear();
    // Committed text arrives without any key press, so it takes another path through the view;
    // each of these two characters becomes three bytes of UTF-8.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(view, &commit);
    EXPECT_EQ(sent, QStringLiteral("日本").toUtf8());
}

TEST(TerminalHost, PasteIsBracketedOnlyWhenTheProgramAskedForIt) {
    auto host = makeHost();
    QByteArray sent;
    host->onInput = [&](const QByteArray& bytes) { sent += bytes; };
    // Holds both things that a paste must change: a line break, and the sequence that ends a
    // bracketed paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\nrm x\x1b[201~y"));
    press(host->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The line break turns into the carriage return that Return sends, and the end marker is
    // removed even though no bracketing is on.
    EXPECT_EQ(sent, QByteArray("echo a\rrm xy"));

    // The program turns bracketed paste on; the same clipboard text is then pasted again.
    host->view()->engine().write("\x1b[?2004h");
    sent.clear();
    press(host->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The end marker inside the text cannot end the paste early.
    EXPECT_EQ(sent, QByteArray("\x1b[200~echo a\rrm xy\x1b[201~"));
}

TEST(TerminalHost, TellsWhenTheProgramSwitchesBracketedPasteOnOrOff) {
    auto host = makeHost();
    // A vector: Qt 6.4 compares two empty QList<bool> with a null memcmp.
    std::vector<bool> told;
    host->onBracketedPaste = [&](bool on) { told.push_back(on); };
    // Off until a program asks for it, which is the state that the first case starts from.
    EXPECT_FALSE(host->bracketedPaste());
    struct Case {
        const char* name;
        QByteArray output;
        std::vector<bool> told;
    };
    // The cases share one host, so their order matters: each starts in the mode the one before it
    // left. The third leaves it off, so on, off and on again in the fourth counts as one change to
    // on. The escape and the c of the reset are separate literals because c is a hex digit and
    // would otherwise be read as part of \\x1b.
    const Case cases[] = {
        {"switched on", "\x1b[?2004h", {true}},
        {"on again says nothing", "\x1b[?2004h", {}},
        {"a reset switches it off", "\x1b" "c", {false}},
        {"on and off in one write: where it ends", "\x1b[?2004h\x1b[?2004l\x1b[?2004h", {true}},
        {"switched off", "\x1b[?2004l", {false}},
    };
    for (const Case& c : cases) {
        told.clear();
        host->feed(c.output);
        // Parses the queued bytes now instead of waiting for the event loop, so the callback has
        // run before the comparison.
        host->view()->engine().processPending();
        EXPECT_EQ(told, c.told) << c.name;
        // The host's own flag has to agree with the engine's mode after each change, whether or
        // not it was told.
        EXPECT_EQ(host->bracketedPaste(), host->view()->engine().modes().bracketedPaste) << c.name;
    }
}

TEST(TerminalHost, NotificationsFromPrograms) {
    struct Case {
        int code;
        QByteArray payload;
        std::optional<QString> text;
    };
    // For code 777 only the first two semicolons separate; later ones belong to the body. Title
    // and body are joined by a colon, an empty title is dropped, and if both are blank there is no
    // notification. For code 9 the whole payload is the text, padding included, except when it is
    // blank or a progress report starting with 4;. Bytes that are not UTF-8 become U+FFFD.
    const QList<Case> cases = {
        {777, "notify;Build;done", QStringLiteral("Build: done")},
        {777, "notify;;done", QStringLiteral("done")},
        {777, "notify;Title;body;with;semicolons", QStringLiteral("Title: body;with;semicolons")},
        {777, "notify", std::nullopt},
        {777, "notify; ; ", std::nullopt},
        {777, "notify;\n;\t", std::nullopt},
        {777, "other;x", std::nullopt},
        {777, "Notify;x", std::nullopt},
        {9, "Task finished", QStringLiteral("Task finished")},
        {9, "  padded  ", QStringLiteral("  padded  ")},
        {9, "4;1;50", std::nullopt},
        {9, "   ", std::nullopt},
        {9, "", std::nullopt},
        {99, "notify;x", std::nullopt},
        {9, "bad \xff byte", QStringLiteral("bad \uFFFD byte")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalHost::notificationText(c.code, c.payload), c.text) << c.payload.constData();

    auto host = makeHost();
    QList<TerminalNotification> got;
    host->onNotification = [&](const TerminalNotification& n) { got << n; };
    // Three sequences in one write, of which the middle one is a progress report and yields
    // nothing. Both endings, BEL and ESC backslash, are accepted.
    host->view()->engine().write("\x1b]777;notify;Build;done\x07\x1b]9;4;1;50\x07\x1b]9;Task finished\x1b\\");
    EXPECT_TRUE(got.isEmpty());  // delivered later, on the main thread
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QList<TerminalNotification>{{777, "Build: done"}, {9, "Task finished"}}));

    // Dropped when the host is gone before delivery.
    host->view()->engine().write("\x1b]9;late\x07");
    // The delivery is already queued at this point, so it must not reach the host once it is
    // destroyed.
    host.reset();
    // Gives the queued delivery time to run, so that the unchanged count means dropped and not
    // merely late.
    pumpFor(20ms);
    EXPECT_EQ(got.size(), 2);
}

TEST(TerminalHost, ProgramStatusReduction) {
    auto host = makeHost();
    QList<ProgramStatusUpdate> got;
    host->onProgramStatus = [&](const ProgramStatusUpdate& u) { got << u; };
    TerminalEngine& engine = host->view()->engine();
    // The message travels as base64, and the expected update holds it decoded.
    const QByteArray msg = QByteArray("Allow?").toBase64();
    struct Step {
        QByteArray report;
        std::optional<ProgramStatusUpdate> expected;
    };
    // The steps build on one another, since the engine keeps its entries between writes. A report
    // without an id changes the root; one with id=sub changes another entry, which alone is never
    // passed on. After blocked, clearing removes the root and is told once, so the idle that
    // follows finds nothing new to say.
    const QList<Step> steps = {
        {"state=idle:id=sub", std::nullopt},  // no root entry, nothing reported before
        {"state=working", ProgramStatusUpdate{"working", {}, {}}},
        {"state=working:app=x", std::nullopt},  // root unchanged
        {"state=blocked:kind=permission:msg=" + msg, ProgramStatusUpdate{"blocked", "permission", "Allow?"}},
        {"state=done:id=sub", std::nullopt},  // another entry changed, root the same
        {"state=cleared", ProgramStatusUpdate{"cleared", {}, {}}},
        {"state=idle:id=sub", std::nullopt},  // still no root: "cleared" only once
        {"state=error", ProgramStatusUpdate{"error", {}, {}}},
    };
    for (const Step& step : steps) {
        got.clear();
        // Handled within the write, so the list can be checked without running the event loop.
        engine.write("\x1b]7501;" + step.report + "\x07");
        if (step.expected) {
            EXPECT_EQ(got, QList<ProgramStatusUpdate>{*step.expected}) << step.report.constData();
        } else {
            EXPECT_TRUE(got.isEmpty()) << step.report.constData();
        }
    }
    // Still the update from the last step, kept by the host for those who ask later instead of
    // listening.
    EXPECT_EQ(host->lastRootStatus(), (ProgramStatusUpdate{"error", {}, {}}));
}

TEST(TerminalHost, TitleAndBellReachTheirCallbacks) {
    auto host = makeHost();
    QStringList events;
    host->onTitle = [&](const QString& t) { events << "title " + t; };
    host->onBell = [&] { events << "bell"; };
    // The first BEL only ends the title; the second is the one that rings, so a single bell is
    // expected, after the title.
    host->view()->engine().write("\x1b]2;Build ✓\x07\x07");
    EXPECT_EQ(events, (QStringList{"title Build ✓", "bell"}));
}

TEST(TerminalHost, ApplyingALook) {
    auto host = makeHost();
    QByteArray replies;
    host->onReply = [&](const QByteArray& bytes) { replies += bytes; };
    TerminalEngine& engine = host->view()->engine();
    // The engine's own default before any look is applied, so the checks below show what apply
    // changed.
    EXPECT_EQ(engine.palette().background, terminalRgb(22, 22, 24));
    engine.write("\x1b[?2031h");  // the program asks to hear of light/dark changes

    TerminalAppearance look = TerminalAppearance::standard();
    look.cursor = CursorShape::underline;
    look.cursorBlink = false;
    look.optionAsMeta = false;
    look.palette.ansi[1] = RGB(0x123456);
    host->apply(look);
    EXPECT_EQ(engine.palette().background, 0xFF000000u | look.palette.background.hex);
    EXPECT_EQ(engine.palette().ansi[1], 0xFF123456u);
    EXPECT_EQ(engine.palette().cursor, 0xFF000000u | look.caret.hex);
    // Read back from the engine, which is where the painter looks for the cursor's style.
    EXPECT_EQ(TerminalPainter::cursorStyleOf(engine), TerminalCursorStyle::steadyUnderline);
    EXPECT_FALSE(host->view()->optionAsMeta());
    EXPECT_EQ(host->view()->terminalFont().family(), look.font().family());
    EXPECT_EQ(replies, QByteArray());  // first look is dark like the default: nothing to report

    // Turning light is reported to the program.
    TerminalAppearance light = look;
    // Only the flag changes while the palette stays dark, so the report that follows comes from
    // the flag and not from the colours.
    light.isDark = false;
    host->apply(light);
    // In this report 2 stands for light and 1 for dark.
    EXPECT_EQ(replies, QByteArray("\x1b[?997;2n"));

    // The same look again only restores a font changed meanwhile.
    QFont other = host->view()->terminalFont();
    other.setPointSizeF(20);
    // Changed on the view directly, so the look that the host remembers still equals the one
    // applied next.
    host->view()->setTerminalFont(other);
    host->apply(light);
    EXPECT_EQ(host->view()->terminalFont().pointSizeF(), light.fontSize);
    // Still one report: applying an equal look does not tell the program again.
    EXPECT_EQ(replies, QByteArray("\x1b[?997;2n"));
}

TEST(TerminalHost, ControllerNoticesAndChildOutputReachTheScreen) {
    const testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // Started with --resume the script fails with a missing session; started otherwise it greets
    // and stays alive. One run of the test therefore covers the failed resume and the fresh start
    // that follows it.
    ASSERT_NO_FATAL_FAILURE(world.writeAgent(
        "claude",
        "case \"$1\" in --resume) printf 'No conversation found with session ID: %s\\r\\n' \"$2\"; exit 1;; esac\n"
        "printf 'agent says hello\\r\\n'\nexec sleep 30\n"));
    const ConsoleEnvironment env = world.environment();
    const ConsoleRecord record = world.record(AgentKind::claude, QStringLiteral("S"));

    auto host = std::make_shared<TerminalHost>(TerminalHost::defaultFont(12), 1000, TerminalCursorStyle::steadyBar);
    auto retiring = std::make_shared<ConsoleController::RetiringSet>();
    {
        ConsoleController console(record, env, std::make_shared<RealPTYSpawner>(), host,
                                  std::make_shared<RolloutMatcher>(), retiring);
        // Holds a reference to the local console, which is why the callback is cleared before the
        // block ends and the console is destroyed.
        host->onInput = [&](const QByteArray& bytes) { console.userInput(bytes); };
        console.start(ConsoleController::StartMode::resume);
        const auto screen = [&] { return host->view()->engine().screenText(); };
        ASSERT_TRUE(pumpUntil([&] { return screen().contains(QStringLiteral("agent says hello")); }))
            << screen().toStdString();
        // The greeting comes only from the second child, so by now the first one's error and the
        // controller's notice are on the screen too.
        const QString text = screen();
        EXPECT_TRUE(text.contains(QStringLiteral("No conversation found"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Couldn't resume — started fresh"))) << text.toStdString();
        console.stop();
        host->onInput = nullptr;
    }
    // Ends children that are still stopping, so that the sleep does not outlive the test.
    retiring->killAll(std::chrono::duration<double>(1.5));
}

namespace {

// A console as the application mounts one: its controller writes into a terminal host, and the host's typing,
// replies, size and reports go back to the controller.
struct MountedConsole {
    std::shared_ptr<TerminalHost> host =
        std::make_shared<TerminalHost>(TerminalHost::defaultFont(12), 1000, TerminalCursorStyle::steadyBar);
    std::shared_ptr<ConsoleController::RetiringSet> retiring = std::make_shared<ConsoleController::RetiringSet>();
    // Declared after the host, so it is destroyed first.
    std::unique_ptr<ConsoleController> console;
    // Filled by onInput alone, so replies from the terminal do not show up here.
    QList<QByteArray> typed;

    MountedConsole(const testsupport::FakeAgentFolder& world, std::shared_ptr<PTYSpawning> spawner,
                   AgentKind agent = AgentKind::claude) {
        console = std::make_unique<ConsoleController>(world.record(agent), world.environment(), std::move(spawner),
                                                      host, std::make_shared<RolloutMatcher>(), retiring);
        host->onInput = [this](const QByteArray& bytes) {
            typed << bytes;
            console->userInput(bytes);
        };
        // Takes a separate way into the controller, so that an answer from the terminal is not
        // counted as something the user typed.
        host->onReply = [this](const QByteArray& bytes) { console->sendReply(bytes); };
        host->onProgramStatus = [this](const ProgramStatusUpdate& u) {
            console->handle(StatusEvent::programStatus(u));
        };
    }
    ~MountedConsole() {
        // A test may have released the console already, in which case only the retiring children
        // are left to end.
        if (console) console->stop();
        retiring->killAll(std::chrono::duration<double>(1.5));
    }
    QString screen() const { return host->view()->engine().screenText(); }
};

// Wraps the real pseudo-terminals and counts the reading pauses asked of them (from any thread).
struct CountingSpawner : PTYSpawning {
    struct Handle : PTYHandle {
        std::shared_ptr<PTYHandle> real;
        // References to the spawner's counters, so the spawner must outlive its handles.
        std::atomic<int>& pauses;
        std::atomic<int>& resumes;
        Handle(std::shared_ptr<PTYHandle> r, std::atomic<int>& p, std::atomic<int>& q)
            : real(std::move(r)), pauses(p), resumes(q) {}
        int pid() const override { return real->pid(); }
        bool isRunning() const override { return real->isRunning(); }
        void write(const QByteArray& bytes) override { real->write(bytes); }
        void resize(PTYSize size) override { real->resize(size); }
        void terminate() override { real->terminate(); }
        void kill9() override { real->kill9(); }
        void sendSignal(int number) override { real->sendSignal(number); }
        void pauseReading() override {
            // Counted before the pause is passed on, so a test that sees the count may run
            // slightly before reading really stops.
            ++pauses;
            real->pauseReading();
        }
        void resumeReading() override {
            ++resumes;
            real->resumeReading();
        }
    };
    std::shared_ptr<PTYHandle> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                     PTYExitHandler onExit) override {
        // The real handle does all the work; this one only adds the counting to the two reading
        // calls.
        return std::make_shared<Handle>(RealPTYSpawner().spawn(spec, size, std::move(onOutput), std::move(onExit)),
                                        pauses, resumes);
    }
    std::atomic<int> pauses = 0;
    std::atomic<int> resumes = 0;
};

}  // namespace

TEST(TerminalHost, AClosedConsoleIsDestroyedOnTheMainThreadWhileItsChildStillStops) {
    const testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // The child ignores the hang-up, so it outlives its console by the two seconds until SIGTERM.
    ASSERT_NO_FATAL_FAILURE(
        world.writeAgent("claude", "trap '' HUP\nprintf 'ignoring hang-ups\\r\\n'\nexec sleep 30\n"));
    auto mounted = std::make_unique<MountedConsole>(world, std::make_shared<RealPTYSpawner>());
    // Atomic because the host could be destroyed on another thread, which is just what the test
    // has to find out.
    std::atomic<QThread*> destroyedOn = nullptr;
    // Connected without a receiver object, so the lambda runs directly on whichever thread
    // destroys the host.
    QObject::connect(mounted->host.get(), &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    mounted->console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return mounted->screen().contains(QStringLiteral("ignoring hang-ups")); }));

    // The card closes: the console stops, and the console and its host go.
    const auto retiring = mounted->retiring;
    mounted->console->stop();
    mounted->console.reset();
    // The callbacks still point at the mounted console's controller, which is gone, so typing is
    // cut off before the host is released.
    mounted->host->onInput = nullptr;
    mounted->host.reset();
    // Polling does not run the event loop, so a deletion that waited for the loop would not be
    // seen here.
    EXPECT_TRUE(pollUntil([&] { return destroyedOn.load() != nullptr; }, 10s));
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
    // Ends the child that is still ignoring the hang-up.
    retiring->killAll(std::chrono::duration<double>(1.5));
    mounted.reset();
}

TEST(TerminalHost, AConsoleChildIsPausedWhileItsBacklogIsOverTheLimitThenResumed) {
    const testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    ASSERT_NO_FATAL_FAILURE(
        world.writeAgent("claude", "yes | head -c 10000000\nprintf '\\r\\nyes has stopped\\r\\n'\nexec sleep 30\n"));
    auto spawner = std::make_shared<CountingSpawner>();
    MountedConsole mounted(world, spawner);
    const auto sink = mounted.host->view()->outputSink();
    // Bounded: the high-water mark, one read of the pseudo-terminal, and what a notice may add.
    const std::size_t bound = TerminalOutputSink::highWater + 1024 * 1024;

    mounted.console->start(ConsoleController::StartMode::fresh);
    // Nothing is parsed while the event loop stands still: the backlog grows until the child is paused.
    ASSERT_TRUE(pollUntil([&] { return spawner->pauses > 0; }, 30s)) << sink->backlog();
    // A child that was never paused would go on to queue all of its 10,000,000 bytes.
    EXPECT_LE(sink->backlog(), bound);
    // Watches for the full 300 ms, to prove that the backlog has stopped growing and was not
    // merely caught early.
    EXPECT_FALSE(pollUntil([&] { return sink->backlog() > bound; }, 300ms)) << sink->backlog();
    // Nothing has been parsed yet, so there was no reason to resume.
    EXPECT_EQ(spawner->resumes, 0);

    // Parsing works the backlog down: the child goes on, and is paused again whenever it gets ahead.
    std::size_t largest = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Sampled on each pass of the wait, so the limit is checked during the whole run and
            // not just at its end.
            largest = std::max(largest, sink->backlog());
            return mounted.screen().contains(QStringLiteral("yes has stopped"));
        },
        120s));
    EXPECT_LE(largest, bound);
    EXPECT_GE(spawner->resumes, 1);
    // A resume only follows a pause, so there can be as many resumes as pauses but not more.
    EXPECT_GE(spawner->pauses, spawner->resumes);
}

TEST(TerminalHost, RepliesReachTheChildInOrderButAreNotTyping) {
    const testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // Asks what a program like Claude Code asks at start, and records the answers it reads.
    ASSERT_NO_FATAL_FAILURE(world.writeAgent("claude",
                                             "stty raw -echo\n"
                                             "printf '\\033]7501;?\\007\\033[c\\033[6n\\033]11;?\\007'\n"
                                             "head -c 47 > \"$RECORD_DIR/answers\"\n"
                                             "stty sane\nprintf 'answered\\r\\n'\nexec sleep 30\n"));
    MountedConsole mounted(world, std::make_shared<RealPTYSpawner>());
    mounted.console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return mounted.screen().contains(QStringLiteral("answered")); }, 20s))
        << mounted.screen().toStdString();
    // The child prints its last line only after the file is written, so the file is complete by
    // now.
    QFile answers(world.path(QStringLiteral("record/answers")));
    ASSERT_TRUE(answers.open(QIODevice::ReadOnly));
    // The answers have 10, 7, 6 and 24 bytes, which makes the 47 that the child reads; another
    // length would leave it waiting or cut the last answer short. The cursor is still in the top
    // left corner, hence 1;1. The background is the default 22, 22, 24, in hex 16, 16, 18, with
    // each byte doubled to fill four digits.
    EXPECT_EQ(answers.readAll(), QByteArray("\x1b]7501;?\x1b\\\x1b[?1;2c\x1b[1;1R\x1b]11;rgb:1616/1616/1818\x07"));
    EXPECT_TRUE(mounted.typed.isEmpty());
    // The replies did not count as Enter either.
    EXPECT_FALSE(mounted.console->enterTracker().last());
}
