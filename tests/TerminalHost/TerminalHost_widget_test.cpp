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

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::makeHost;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// Sends a key press through the widget's whole event path (the host's filter first).
void press(TerminalView* view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(view, &event);
}

}  // namespace

TEST(TerminalHost, FedOutputFromAnyThreadShowsOnTheScreen) {
    auto host = makeHost();
    std::thread reader([&] {
        for (int i = 0; i < 50; ++i) host->feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    });
    reader.join();
    ASSERT_TRUE(pumpUntil([&] { return host->view()->engine().screenText().contains(QStringLiteral("line 49")); }));
    EXPECT_TRUE(host->view()->engine().screenText().contains(QStringLiteral("line 48\nline 49")));
}

TEST(TerminalHost, BacklogPausesAndResumesTheChild) {
    // Records the reading pauses the host asks of a pseudo-terminal.
    struct Handle : PTYHandle {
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
    for (std::size_t sent = 0; sent <= TerminalOutputSink::highWater; sent += chunk.size()) host->feed(chunk);
    EXPECT_EQ(handle->calls, QStringList{"pause"});
    ASSERT_TRUE(pumpUntil([&] { return handle->calls.size() == 2; }));
    EXPECT_EQ(handle->calls, (QStringList{"pause", "resume"}));
}

TEST(TerminalHost, NoticeIsAGreyLineFollowedByALineBreak) {
    auto host = makeHost();
    host->printNotice(QStringLiteral("hi"));
    QByteArray sent;
    ASSERT_TRUE(host->view()->outputSink()->take(sent, 1 << 20));
    EXPECT_EQ(sent, QByteArray("\x1b[90mhi\x1b[0m\r\n"));

    TerminalEngine& engine = host->view()->engine();
    engine.write(sent);
    engine.write("next");
    EXPECT_EQ(engine.screenText().section('\n', 0, 1), QStringLiteral("hi\nnext"));
    const TerminalCell h = engine.cellAt(0, 0);
    EXPECT_EQ(h.fg, TerminalColor::indexed(8));
    EXPECT_EQ(engine.resolve(h.fg, true), engine.palette().ansi[8]);
    EXPECT_EQ(engine.cellAt(1, 0).fg, TerminalColor{});  // reset after the notice
}

TEST(TerminalHost, GridSizeIsReportedClamped) {
    auto host = makeHost();
    std::optional<PTYSize> reported;
    host->onResize = [&](PTYSize size) { reported = size; };
    TerminalView* view = host->view();
    view->show();
    view->resize(300 * view->painter().cellWidth(), 80 * view->painter().cellHeight());
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, (PTYSize{300, 80}));
    EXPECT_EQ(TerminalHost::ptySize(-3, -1), (PTYSize{0, 0}));
    EXPECT_EQ(TerminalHost::ptySize(70000, 24), (PTYSize{65535, 24}));
}

TEST(TerminalHost, ShiftReturnSendsLineFeedAndNothingElseIsTaken) {
    auto host = makeHost();
    QList<QByteArray> sent;
    host->onInput = [&](const QByteArray& bytes) { sent << bytes; };
    TerminalView* view = host->view();
    press(view, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    press(view, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, QStringLiteral("\r"));
    press(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(sent, (QList<QByteArray>{"\n", "\x1b\r", "\r"}));

    // Swallowed even without a listener.
    host->onInput = nullptr;
    QKeyEvent shiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(host->translateKeyDown(shiftReturn));
    QKeyEvent controlShiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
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
        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), "\xc3\xa9"},
    };
    for (const Case& c : normal) {
        sent.clear();
        press(view, c.key, c.mods, c.text);
        EXPECT_EQ(sent, c.bytes) << c.key;
    }

    // Application cursor keys and keypad.
    view->engine().write("\x1b[?1h\x1b=");
    sent.clear();
    press(view, Qt::Key_Up);
    EXPECT_EQ(sent, QByteArray("\x1bOA"));
    sent.clear();
    press(view, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    EXPECT_EQ(sent, QByteArray("\x1bOu"));

    // Without Alt as Meta, Alt+x types what the layout gives.
    view->setOptionAsMeta(false);
    sent.clear();
    press(view, Qt::Key_X, Qt::AltModifier, QStringLiteral("x"));
    EXPECT_EQ(sent, QByteArray("x"));

    // Text from an input method.
    sent.clear();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(view, &commit);
    EXPECT_EQ(sent, QStringLiteral("日本").toUtf8());
}

TEST(TerminalHost, PasteIsBracketedOnlyWhenTheProgramAskedForIt) {
    auto host = makeHost();
    QByteArray sent;
    host->onInput = [&](const QByteArray& bytes) { sent += bytes; };
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\nrm x\x1b[201~y"));
    press(host->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sent, QByteArray("echo a\rrm xy"));

    host->view()->engine().write("\x1b[?2004h");
    sent.clear();
    press(host->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The end marker inside the text cannot end the paste early.
    EXPECT_EQ(sent, QByteArray("\x1b[200~echo a\rrm xy\x1b[201~"));
}

TEST(TerminalHost, NotificationsFromPrograms) {
    struct Case {
        int code;
        QByteArray payload;
        std::optional<QString> text;
    };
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
    host->view()->engine().write("\x1b]777;notify;Build;done\x07\x1b]9;4;1;50\x07\x1b]9;Task finished\x1b\\");
    EXPECT_TRUE(got.isEmpty());  // delivered later, on the main thread
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QList<TerminalNotification>{{777, "Build: done"}, {9, "Task finished"}}));

    // Dropped when the host is gone before delivery.
    host->view()->engine().write("\x1b]9;late\x07");
    host.reset();
    pumpFor(20ms);
    EXPECT_EQ(got.size(), 2);
}

TEST(TerminalHost, ProgramStatusReduction) {
    auto host = makeHost();
    QList<ProgramStatusUpdate> got;
    host->onProgramStatus = [&](const ProgramStatusUpdate& u) { got << u; };
    TerminalEngine& engine = host->view()->engine();
    const QByteArray msg = QByteArray("Allow?").toBase64();
    struct Step {
        QByteArray report;
        std::optional<ProgramStatusUpdate> expected;
    };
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
        engine.write("\x1b]7501;" + step.report + "\x07");
        if (step.expected) {
            EXPECT_EQ(got, QList<ProgramStatusUpdate>{*step.expected}) << step.report.constData();
        } else {
            EXPECT_TRUE(got.isEmpty()) << step.report.constData();
        }
    }
    EXPECT_EQ(host->lastRootStatus(), (ProgramStatusUpdate{"error", {}, {}}));
}

TEST(TerminalHost, TitleAndBellReachTheirCallbacks) {
    auto host = makeHost();
    QStringList events;
    host->onTitle = [&](const QString& t) { events << "title " + t; };
    host->onBell = [&] { events << "bell"; };
    host->view()->engine().write("\x1b]2;Build ✓\x07\x07");
    EXPECT_EQ(events, (QStringList{"title Build ✓", "bell"}));
}

TEST(TerminalHost, ApplyingALook) {
    auto host = makeHost();
    QByteArray replies;
    host->onInput = [&](const QByteArray& bytes) { replies += bytes; };
    TerminalEngine& engine = host->view()->engine();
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
    EXPECT_EQ(TerminalPainter::cursorStyleOf(engine), TerminalCursorStyle::steadyUnderline);
    EXPECT_FALSE(host->view()->optionAsMeta());
    EXPECT_EQ(host->view()->terminalFont().family(), look.font().family());
    EXPECT_EQ(replies, QByteArray());  // first look is dark like the default: nothing to report

    // Turning light is reported to the program.
    TerminalAppearance light = look;
    light.isDark = false;
    host->apply(light);
    EXPECT_EQ(replies, QByteArray("\x1b[?997;2n"));

    // The same look again only restores a font changed meanwhile.
    QFont other = host->view()->terminalFont();
    other.setPointSizeF(20);
    host->view()->setTerminalFont(other);
    host->apply(light);
    EXPECT_EQ(host->view()->terminalFont().pointSizeF(), light.fontSize);
    EXPECT_EQ(replies, QByteArray("\x1b[?997;2n"));
}

TEST(TerminalHost, ControllerNoticesAndChildOutputReachTheScreen) {
    const testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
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
        host->onInput = [&](const QByteArray& bytes) { console.userInput(bytes); };
        console.start(ConsoleController::StartMode::resume);
        const auto screen = [&] { return host->view()->engine().screenText(); };
        ASSERT_TRUE(pumpUntil([&] { return screen().contains(QStringLiteral("agent says hello")); }))
            << screen().toStdString();
        const QString text = screen();
        EXPECT_TRUE(text.contains(QStringLiteral("No conversation found"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Couldn't resume — started fresh"))) << text.toStdString();
        console.stop();
        host->onInput = nullptr;
    }
    retiring->killAll(std::chrono::duration<double>(1.5));
}
