/*
 * Drives scripted consoles through the same spawner and handle interface a real terminal would
 * have, and compares every byte they print with the expected transcript. Each test starts a
 * console, waits for its banner to arrive in full, then types, signals or requests an approval and
 * waits for the longer transcript. Output and exit codes arrive through callbacks into a
 * mutex-guarded record, so the tests poll that record instead of reading results straight after a
 * call. Waiting for the banner first matters, because each later expectation is the earlier
 * transcript plus the new bytes.
 */
#include "CobaltineKit/Onboarding/ScriptedPTYSpawner.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <csignal>
#include <mutex>
#include <vector>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

const QByteArray kScriptedClaudePrompt = "\033[38;5;173m>\033[0m ";
const QByteArray kScriptedCodexPrompt = "\033[38;5;75m›\033[0m ";
const QByteArray kScriptedShellPrompt = "practice $ ";
const QByteArray kScriptedNothingReal =
    "\033[90mNothing here talks to a real agent or uses your subscription.\033[0m\r\n\r\n";
// The state sequences travel inside the output stream, so they count in the exact comparisons like
// visible text does. The strings below are joined from these constants, which works because
// globals within one source file are initialized from top to bottom; moving a piece below its user
// would join an empty array.
const QByteArray kScriptedWorking = "\033]7501;state=working:app=mirvel-practice\033\\";
const QByteArray kScriptedDone = "\033]7501;state=done:app=mirvel-practice\033\\";
const QByteArray kScriptedIdle = "\033]7501;state=idle:app=mirvel-practice\033\\";
const QByteArray kScriptedRequest =
    "\r\n\033[1mCodex wants to edit README.md\033[0m\r\n  1  Allow    2  Deny\r\n"
    "\033]7501;state=blocked:kind=permission:msg=Q29kZXggd2FudHMgdG8gZWRpdCBSRUFETUUubWQ=:"
    "app=mirvel-practice\033\\";
// Begins with the digit of the choice, not the key that was pressed: typing "n" also prints "2",
// just as "Y" prints the "1" of the approval text. The idle state closes the denial before the
// question is printed again.
const QByteArray kScriptedDenied = "2\r\n  Denied. Codex asks again in a moment; press 1 to allow.\r\n" + kScriptedIdle;
const QByteArray kScriptedApproved =
    "1\r\n  Allowed. Editing README.md…\r\n"
    "\033]7501;state=working:msg=ZWRpdGluZyBSRUFETUUubWQ=:app=mirvel-practice\033\\"
    "  README.md updated.\r\n\r\n"
    "\033]7501;state=done:msg=UkVBRE1FLm1kIHVwZGF0ZWQ=:app=mirvel-practice\033\\" +
    kScriptedCodexPrompt;
// The think pause falls after the "Thinking…" line, so a console caught in mid-answer has printed
// the working state and that line and nothing after it. The ending test relies on this stopping
// point.
const QByteArray kScriptedClaudeAnswer = kScriptedWorking + "\033[90m⏺ Thinking…\033[0m\r\n" +
                                         "⏺ This is a practice console, so nothing was sent anywhere.\r\n"
                                         "  In a real one, Claude Code answers here.\r\n\r\n" +
                                         kScriptedDone + kScriptedClaudePrompt;
const QByteArray kScriptedCodexAnswer = kScriptedWorking +
                                        "• This is a practice console. Codex would work on that here.\r\n\r\n" +
                                        kScriptedDone + kScriptedCodexPrompt;
// Carries no state sequence, unlike the two agents' answers. The test of the pause looks for the
// done state, so it makes no timing claim about the shell.
const QByteArray kScriptedShellAnswer =
    "This is a pretend terminal. In a real one, your command runs here.\r\npractice $ ";

// A scripted console started through the spawner, with everything it sent and every exit it reported.
class ScriptedConsole {
public:
    // The identity reaches the spawner only as an environment variable, in upper case and without
    // braces, since spawn has no parameter for it. By default each console gets a fresh one, so
    // consoles in one test don't replace each other in the spawner's lookup.
    ScriptedConsole(ScriptedPTYSpawner& spawner, const QString& program, const QStringList& arguments = {},
                    const QUuid& id = QUuid::createUuid())
        : m_record(std::make_shared<Record>()) {
        const LaunchSpec spec{"/sandbox/bin/" + program,
                              arguments,
                              {{"COBALTINE_CONSOLE_ID", id.toString(QUuid::WithoutBraces).toUpper()}},
                              "/sandbox"};
        // The callbacks hold a shared pointer to the record instead of `this`. A chunk or exit
        // delivered while the console object is being destroyed, or afterwards, then still writes
        // to live memory.
        auto record = m_record;
        m_pty = spawner.spawn(
            spec, {80, 24},
            [record](QByteArrayView chunk) {
                std::lock_guard guard(record->lock);
                record->bytes.append(chunk);
                ++record->chunks;
            },
            [record](int code) {
                std::lock_guard guard(record->lock);
                record->exits.push_back(code);
            });
        // Both pointers share one console. The scripted type is needed for agent() and
        // requestApproval(), which the tests reach through handle(), while typing and signals go
        // through the general interface.
        m_handle = std::dynamic_pointer_cast<ScriptedPTYHandle>(m_pty);
    }

    PTYHandle& pty() const { return *m_pty; }
    ScriptedPTYHandle& handle() const { return *m_handle; }

    // Returns a copy made under the lock, so a caller can compare or print it while more chunks
    // arrive.
    QByteArray output() const {
        std::lock_guard guard(m_record->lock);
        return m_record->bytes;
    }
    int chunks() const {
        std::lock_guard guard(m_record->lock);
        return m_record->chunks;
    }
    std::vector<int> exits() const {
        std::lock_guard guard(m_record->lock);
        return m_record->exits;
    }
    // Waits until the output is exactly `expected`; true when it got there.
    bool reaches(const QByteArray& expected) const {
        // Equality is stricter than a prefix check: one surplus byte makes the wait fail after 30
        // seconds. Bytes that come after a match go unnoticed here, but they spoil the next,
        // longer comparison. Wait only for a transcript at which the console rests or pauses,
        // because a passing stage can slip by between two checks.
        return testsupport::pollUntil([&] { return output() == expected; }, 30s);
    }

private:
    // Written by the callbacks and read by the test, so every access takes the lock. Bytes and
    // chunk count change under one lock, which means a reader who has seen a chunk's bytes also
    // finds it counted.
    struct Record {
        std::mutex lock;
        QByteArray bytes;
        int chunks = 0;
        std::vector<int> exits;
    };
    std::shared_ptr<Record> m_record;
    std::shared_ptr<PTYHandle> m_pty;
    std::shared_ptr<ScriptedPTYHandle> m_handle;
};

QByteArray scriptedClaudeBanner() {
    return "\033[1mA pretend Claude Code console\033[0m\r\n" + kScriptedNothingReal + kScriptedClaudePrompt;
}
QByteArray scriptedCodexBanner() {
    return "\033[1mA pretend Codex console\033[0m\r\n" + kScriptedNothingReal + kScriptedCodexPrompt;
}
QByteArray scriptedShellBanner() {
    return "\033[1mA pretend terminal\033[0m\r\n" + kScriptedNothingReal + kScriptedShellPrompt;
}

// Short enough to keep the suite quick, yet long enough to measure. Tests that must act while an
// answer is still pending bring longer pauses of their own.
const PracticeTiming kScriptedQuick{10ms, 40ms};

}  // namespace

// A program that is neither of the practice agents counts as a shell, so "bash" gives the zsh
// kind. Claude resumes when "--resume" stands anywhere among its arguments, here third. Codex
// resumes on "resume" as the first argument, so {"--last", "resume"} gets the plain banner. A
// shell ignores the flag.
TEST(ScriptedPTY, TheProgramPicksTheAgentAndTheArgumentsTheResumption) {
    const QByteArray resumed = "Resumed your last conversation.\r\n\r\n";
    struct Case {
        const char* name;
        const char* program;
        QStringList arguments;
        AgentKind agent;
        QByteArray banner;
    };
    const Case cases[] = {
        {"claude", "practice-claude", {}, AgentKind::claude, scriptedClaudeBanner()},
        {"claude resumed",
         "practice-claude",
         {"--model", "opus", "--resume", "abc"},
         AgentKind::claude,
         "\033[1mA pretend Claude Code console\033[0m\r\n" + kScriptedNothingReal + resumed + kScriptedClaudePrompt},
        {"codex", "practice-codex", {"--yolo"}, AgentKind::codex, scriptedCodexBanner()},
        {"codex resumed",
         "practice-codex",
         {"resume", "019a"},
         AgentKind::codex,
         "\033[1mA pretend Codex console\033[0m\r\n" + kScriptedNothingReal + resumed + kScriptedCodexPrompt},
        {"codex with resume later", "practice-codex", {"--last", "resume"}, AgentKind::codex, scriptedCodexBanner()},
        {"a shell", "bash", {"-l"}, AgentKind::zsh, scriptedShellBanner()},
        {"a shell never resumes", "practice-zsh", {"--resume"}, AgentKind::zsh, scriptedShellBanner()},
    };
    ScriptedPTYSpawner spawner(kScriptedQuick);
    for (const Case& c : cases) {
        ScriptedConsole console(spawner, QLatin1String(c.program), c.arguments);
        EXPECT_EQ(console.handle().agent(), c.agent) << c.name;
        EXPECT_EQ(console.pty().pid(), 2147483647) << c.name;
        EXPECT_TRUE(console.reaches(c.banner)) << c.name << ": " << console.output().toStdString();
        // The byte comparison alone would also accept a banner that arrived in pieces, hence the
        // separate count.
        EXPECT_EQ(console.chunks(), 1) << c.name << ": the banner is one piece of output";
    }
    // Sizes are in bytes. Claude's prompt has 11 for the colour, 1 for the sign, 4 for the reset
    // and 1 for the space, 17 in all. Codex's colour takes 10 but its sign takes 3 in UTF-8, which
    // gives 18. A source file read in another encoding would fail here.
    EXPECT_EQ(kScriptedClaudePrompt.size(), 17);
    EXPECT_EQ(kScriptedCodexPrompt.size(), 18);
}

// Return echoes a line break and hands the line over. A line with nothing but white space gets the
// prompt back at once, with no working or done state.
TEST(ScriptedPTY, ALineIsEchoedAndAnsweredAfterThePause) {
    struct Case {
        const char* name;
        const char* program;
        QByteArray banner;
        QByteArray typed;
        QByteArray answer;  // after the echo
    };
    const QByteArray blank = " \t\u3000";  // a space, a tab (dropped) and an ideographic space
    // In the white-space case the tab vanishes, while the space and the ideographic space are
    // echoed and still leave the line blank, so the prompt alone follows. The paste markers around
    // "fix it" are swallowed and the text between them counts as typed.
    const Case cases[] = {
        {"claude", "practice-claude", scriptedClaudeBanner(), "hi\r", "hi\r\n" + kScriptedClaudeAnswer},
        {"codex", "practice-codex", scriptedCodexBanner(), "hi\r", "hi\r\n" + kScriptedCodexAnswer},
        {"shell", "practice-zsh", scriptedShellBanner(), "ls\r", "ls\r\n" + kScriptedShellAnswer},
        {"claude, empty line", "practice-claude", scriptedClaudeBanner(), "\r", "\r\n" + kScriptedClaudePrompt},
        {"codex, white space only", "practice-codex", scriptedCodexBanner(), " \t\u3000\r",
         " \u3000\r\n" + kScriptedCodexPrompt},
        {"a pasted prompt", "practice-claude", scriptedClaudeBanner(), "\033[200~fix it\033[201~\r",
         "fix it\r\n" + kScriptedClaudeAnswer},
    };
    ScriptedPTYSpawner spawner(kScriptedQuick);
    for (const Case& c : cases) {
        ScriptedConsole console(spawner, QLatin1String(c.program));
        ASSERT_TRUE(console.reaches(c.banner)) << c.name;
        // Taken before the write, so the measured time can't come out shorter than the real pause.
        // The check is a lower bound only, since a busy machine may take much longer.
        const auto typedAt = std::chrono::steady_clock::now();
        console.pty().write(c.typed);
        EXPECT_TRUE(console.reaches(c.banner + c.answer)) << c.name << ": " << console.output().toStdString();
        if (c.answer.contains("\033]7501;state=done")) {
            EXPECT_GE(std::chrono::steady_clock::now() - typedAt, kScriptedQuick.think)
                << c.name << ": after the pause";
        }
    }
}

// Each case types some bytes and then Return. The echo shows what the user would see, and the
// reply shows what the console kept, which the echo alone can't prove.
TEST(ScriptedPTY, EditingKeysAndEscapeSequencesAreHandledByteByByte) {
    struct Case {
        const char* name;
        QByteArray typed;  // then Return
        QByteArray shown;  // after the banner, before Return's line break
        bool lineEmpty;    // Return then answers with the prompt alone
    };
    // One erase, "\b \b", is printed per letter, not per byte: "é" is two bytes but gets one erase
    // and leaves the line empty. "ab" with three backspaces prints two erases, as the third finds
    // nothing. After a bare escape, "x" is ordinary text, and a second escape starts the sequence
    // afresh, so "\033\033[Bz" leaves just "z".
    const Case cases[] = {
        {"backspace takes a two-byte letter whole", "é\x7f", "\xc3\xa9\b \b", true},
        {"backspace takes a three-byte sign whole", "a€\x08", "a\xe2\x82\xac\b \b", false},
        {"backspace on an empty line writes nothing", "\x7f\x08", "", true},
        {"more backspaces than letters", "ab\x7f\x7f\x7f", "ab\b \b\b \b", true},
        {"an arrow key leaves no trace", "\033[A", "", true},
        {"a function key leaves no trace", "\033OP", "", true},
        {"a key with parameters leaves no trace", "\033[1;5C", "", true},
        {"escape and a letter: the letter is typed", "\033x", "x", false},
        {"two escapes, then a letter", "\033\033[Bz", "z", false},
        {"tab and line feed are dropped", "\t\n\x01", "", true},
        {"Ctrl-C clears the line", "ab\x03", "ab^C\r\n" + kScriptedShellPrompt, true},
    };
    ScriptedPTYSpawner spawner(kScriptedQuick);
    for (const Case& c : cases) {
        ScriptedConsole console(spawner, QStringLiteral("practice-zsh"));
        ASSERT_TRUE(console.reaches(scriptedShellBanner())) << c.name;
        console.pty().write(c.typed);
        console.pty().write("\r");
        // This separates cases that look alike on screen. If backspace removed only the last byte
        // of "é", the echo would be the same, but the leftover byte would earn the full answer
        // instead of the prompt.
        const QByteArray answer = c.lineEmpty ? kScriptedShellPrompt : kScriptedShellAnswer;
        EXPECT_TRUE(console.reaches(scriptedShellBanner() + c.shown + "\r\n" + answer))
            << c.name << ": " << console.output().mid(scriptedShellBanner().size()).toStdString();
    }
}

TEST(ScriptedPTY, TypingWhileAnAnswerPlaysIsNeitherEchoedNorKept) {
    // A pause much longer than the quick timing, so that the extra keys land well before the
    // answer ends.
    ScriptedPTYSpawner spawner({200ms, 40ms});
    for (const char* program : {"practice-claude", "practice-codex"}) {
        ScriptedConsole console(spawner, QLatin1String(program));
        const bool claude = console.handle().agent() == AgentKind::claude;
        const QByteArray banner = claude ? scriptedClaudeBanner() : scriptedCodexBanner();
        ASSERT_TRUE(console.reaches(banner)) << program;
        // One write: the rest arrives while the answer waits for its pause.
        console.pty().write("hi\rxyz\x03\x7f\r");
        const QByteArray answered = banner + "hi\r\n" + (claude ? kScriptedClaudeAnswer : kScriptedCodexAnswer);
        ASSERT_TRUE(console.reaches(answered)) << program << ": " << console.output().toStdString();
        // A lone Return probes the buffer. Had "xyz" survived, the console would answer it; the
        // prompt alone shows an empty line, and also that the second Return of the first write was
        // not queued.
        console.pty().write("\r");
        EXPECT_TRUE(console.reaches(answered + "\r\n" + (claude ? kScriptedClaudePrompt : kScriptedCodexPrompt)))
            << program << ": nothing was kept for later: " << console.output().toStdString();
    }
}

// While a question is open, keys are read as choices and not as text. "n" denies and "Y" allows,
// and a denial brings the same question back by itself after the work pause, without another
// request.
TEST(ScriptedPTY, CodexAsksLeavesOtherKeysAloneAndAsksAgainAfterADenial) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    ScriptedConsole console(spawner, QStringLiteral("practice-codex"));
    ASSERT_TRUE(console.reaches(scriptedCodexBanner()));
    console.handle().requestApproval();
    QByteArray expected = scriptedCodexBanner() + kScriptedRequest;
    ASSERT_TRUE(console.reaches(expected)) << console.output().toStdString();

    console.handle().requestApproval();  // one is open: ignored
    // None of these keys is echoed or settles the question, not even Return, Ctrl-C or an escape
    // followed by "9". In the literal, the space after \x03 ends the hex escape; without it the
    // following 3 would be read as part of the number.
    console.pty().write("x\r\x03 3\033[A\0339");
    const auto deniedAt = std::chrono::steady_clock::now();
    console.pty().write("n");
    // Exactly one new question is expected. The request made while the first was open must not add
    // a second one.
    expected += kScriptedDenied + kScriptedRequest;
    ASSERT_TRUE(console.reaches(expected)) << console.output().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - deniedAt, kScriptedQuick.work) << "asked again after the work pause";

    console.pty().write("Y");
    expected += kScriptedApproved;
    ASSERT_TRUE(console.reaches(expected)) << console.output().toStdString();
    console.pty().write("1");  // no question open: typed text again
    EXPECT_TRUE(console.reaches(expected + "1")) << console.output().toStdString();
}

TEST(ScriptedPTY, ARequestDuringAnAnswerComesRightAfterItAndOnlyOnce) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    ScriptedConsole console(spawner, QStringLiteral("practice-codex"));
    ASSERT_TRUE(console.reaches(scriptedCodexBanner()));
    // Held still, so that the line's answer has started when the requests are handled.
    console.pty().sendSignal(SIGSTOP);
    console.pty().write("hi\r");
    console.handle().requestApproval();
    console.handle().requestApproval();
    console.pty().sendSignal(SIGCONT);
    // The question follows the complete answer, closing prompt included, instead of cutting into
    // it. Two requests during one answer merge into a single question.
    const QByteArray expected = scriptedCodexBanner() + "hi\r\n" + kScriptedCodexAnswer + kScriptedRequest;
    ASSERT_TRUE(console.reaches(expected)) << console.output().toStdString();
    console.pty().write("1");
    EXPECT_TRUE(console.reaches(expected + kScriptedApproved)) << console.output().toStdString();
}

TEST(ScriptedPTY, OnlyCodexAsks) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    for (const char* program : {"practice-claude", "practice-zsh"}) {
        ScriptedConsole console(spawner, QLatin1String(program));
        const QByteArray banner =
            console.handle().agent() == AgentKind::claude ? scriptedClaudeBanner() : scriptedShellBanner();
        ASSERT_TRUE(console.reaches(banner)) << program;
        console.handle().requestApproval();
        // The digit tells the two outcomes apart. With a question open it would be taken as
        // consent and print the approval text; here it is echoed as a typed character.
        console.pty().write("1");
        EXPECT_TRUE(console.reaches(banner + "1")) << program << ": " << console.output().toStdString();
    }
}

// Each way of ending is tried in the middle of an answer, so a pending continuation exists that
// must not print once the console has ended.
TEST(ScriptedPTY, EndingReportsItsStatusOnceAndSilencesTheConsole) {
    struct Case {
        const char* name;
        std::function<void(PTYHandle&)> end;
        int status;
    };
    // The status is 128 plus the signal number. terminate() therefore reports the same 129 as a
    // hang-up, signal 1, and kill9() reports 137, signal 9.
    const Case cases[] = {
        {"terminate", [](PTYHandle& pty) { pty.terminate(); }, 129},
        {"kill", [](PTYHandle& pty) { pty.kill9(); }, 137},
        {"hang-up", [](PTYHandle& pty) { pty.sendSignal(SIGHUP); }, 128 + SIGHUP},
        {"SIGKILL", [](PTYHandle& pty) { pty.sendSignal(SIGKILL); }, 128 + SIGKILL},
        {"SIGTERM", [](PTYHandle& pty) { pty.sendSignal(SIGTERM); }, 128 + SIGTERM},
    };
    // Long enough for the test to see the "Thinking…" line and end the console before the rest of
    // the answer is due.
    ScriptedPTYSpawner spawner({150ms, 150ms});
    for (const Case& c : cases) {
        ScriptedConsole console(spawner, QStringLiteral("practice-claude"));
        ASSERT_TRUE(console.reaches(scriptedClaudeBanner())) << c.name;
        console.pty().sendSignal(SIGINT);  // ignored
        console.pty().write("a\r");        // the answer waits for its pause
        const QByteArray typed =
            scriptedClaudeBanner() + "a\r\n" + kScriptedWorking + "\033[90m⏺ Thinking…\033[0m\r\n";
        ASSERT_TRUE(console.reaches(typed)) << c.name << ": " << console.output().toStdString();
        c.end(console.pty());
        // The running flag drops before the ending call returns, while the exit code is delivered
        // later and has to be polled for.
        EXPECT_FALSE(console.pty().isRunning()) << c.name;
        // Further endings must neither add an exit nor change the status. After a hang-up, for
        // instance, kill9() must not turn 129 into 137.
        console.pty().terminate();
        console.pty().kill9();
        console.pty().sendSignal(SIGTERM);
        console.pty().write("more\r");
        ASSERT_TRUE(testsupport::pollUntil([&] { return !console.exits().empty(); }, 30s)) << c.name;
        // Past the answer's pause, a write still finds the console ended.
        EXPECT_FALSE(testsupport::pollUntil([&] { return console.output() != typed; }, 400ms))
            << c.name << ": " << console.output().toStdString();
        // Checked after the 400 ms watch, so a late second exit would show up too. The braces
        // build a vector holding one status; parentheses would build one with that many zeros.
        EXPECT_EQ(console.exits(), std::vector<int>{c.status}) << c.name;
    }
}

TEST(ScriptedPTY, PauseHoldsEverythingStillAndContinueGoesOnInOrder) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    ScriptedConsole console(spawner, QStringLiteral("practice-claude"));
    ASSERT_TRUE(console.reaches(scriptedClaudeBanner()));
    console.pty().sendSignal(SIGSTOP);
    console.pty().sendSignal(SIGSTOP);  // already paused: one continue is enough
    console.pty().write("ok\r");
    // Waits for a change that should not come. The 300 ms are several times the quick pauses, so
    // an answer that ignored the stop would have appeared by then.
    EXPECT_FALSE(testsupport::pollUntil([&] { return console.output() != scriptedClaudeBanner(); }, 300ms))
        << console.output().toStdString();
    // A stopped console still counts as running; the pause is not an exit.
    EXPECT_TRUE(console.pty().isRunning());
    console.pty().sendSignal(SIGCONT);
    EXPECT_TRUE(console.reaches(scriptedClaudeBanner() + "ok\r\n" + kScriptedClaudeAnswer))
        << console.output().toStdString();
}

TEST(ScriptedPTY, TerminateWhilePausedDeliversOneExit129AndNothingElse) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    ScriptedConsole console(spawner, QStringLiteral("practice-codex"));
    ASSERT_TRUE(console.reaches(scriptedCodexBanner()));
    // With the console held, the typed line and the request are both still waiting when
    // terminate() is called. The continue afterwards must not bring them back to life.
    console.pty().sendSignal(SIGSTOP);
    console.pty().write("abc\r");
    console.handle().requestApproval();
    console.pty().terminate();
    console.pty().terminate();
    console.pty().kill9();
    console.pty().sendSignal(SIGCONT);
    ASSERT_TRUE(testsupport::pollUntil([&] { return !console.exits().empty(); }, 30s));
    // The first ending decides the status: 129 from terminate(), not the 137 that the later
    // kill9() would give.
    EXPECT_EQ(console.exits(), std::vector<int>{129});
    // The exit comes last: what was held back found the console ended.
    EXPECT_EQ(console.output(), scriptedCodexBanner());
    EXPECT_FALSE(testsupport::pollUntil([&] { return console.exits().size() > 1; }, 200ms));
}

// Covers two separate memories of the spawner: the list of launches, which keeps growing, and the
// lookup by identity, which yields a console only while it runs.
TEST(ScriptedPTY, TheSpawnerKeepsEveryLaunchAndTheLatestRunningConsoleOfEachIdentity) {
    ScriptedPTYSpawner spawner(kScriptedQuick);
    EXPECT_EQ(spawner.timing(), kScriptedQuick);
    EXPECT_EQ(PracticeTiming::standard.think, std::chrono::duration<double>(1.2));
    EXPECT_EQ(PracticeTiming::standard.work, std::chrono::duration<double>(1.5));
    const QUuid codexId = QUuid::createUuid();
    ScriptedConsole first(spawner, QStringLiteral("practice-codex"), {}, codexId);
    // Compares addresses, so the lookup must return the very console that was spawned and not an
    // equal copy.
    EXPECT_EQ(spawner.runningHandle(codexId).get(), &first.handle());
    ScriptedConsole restarted(spawner, QStringLiteral("practice-codex"), {"resume", "x"}, codexId);
    EXPECT_EQ(spawner.runningHandle(codexId).get(), &restarted.handle()) << "a restart replaces the handle";
    ScriptedConsole anonymous(spawner, QStringLiteral("practice-claude"), {}, QUuid());
    EXPECT_EQ(spawner.runningHandle(QUuid()), nullptr) << "no identity: not to be found";
    restarted.pty().terminate();
    // The first console with this identity was never ended, yet the lookup doesn't fall back to
    // it: a replaced console stays replaced.
    EXPECT_EQ(spawner.runningHandle(codexId), nullptr) << "only while it runs";
    EXPECT_EQ(spawner.runningHandle(QUuid::createUuid()), nullptr);

    // Launches are listed in the order they were made, including the one that has ended and the
    // one without an identity.
    const QList<LaunchSpec> specs = spawner.specs();
    ASSERT_EQ(specs.size(), 3);
    EXPECT_EQ(specs[0].arguments, QStringList{});
    EXPECT_EQ(specs[1].arguments, (QStringList{"resume", "x"}));
    EXPECT_EQ(specs[2].executable, QStringLiteral("/sandbox/bin/practice-claude"));
}

// Signal numbers differ between platforms: 17 is SIGCHLD on common Linux systems but SIGSTOP on
// macOS. Comparing with a fixed number could make a console pause on the wrong signal, which the
// SIGCHLD case would reveal.
TEST(ScriptedPTY, SignalsAreTakenByTheirNames) {
    struct Case {
        const char* name;
        int signal;
        bool holds;
    };
    const Case cases[] = {
        {"SIGSTOP holds the console", SIGSTOP, true},
        {"SIGCHLD is no pause", SIGCHLD, false},
        {"SIGINT is ignored", SIGINT, false},
        {"SIGUSR1 is ignored", SIGUSR1, false},
        {"SIGCONT without a pause does nothing", SIGCONT, false},
    };
    ScriptedPTYSpawner spawner(kScriptedQuick);
    for (const Case& c : cases) {
        ScriptedConsole console(spawner, QStringLiteral("practice-zsh"));
        ASSERT_TRUE(console.reaches(scriptedShellBanner())) << c.name;
        console.pty().sendSignal(c.signal);
        // The typed letter is the probe. Its echo must stay away while the console is held and
        // must come through after any signal that is ignored.
        console.pty().write("a");
        if (c.holds) {
            EXPECT_FALSE(testsupport::pollUntil([&] { return console.output() != scriptedShellBanner(); }, 200ms))
                << c.name;
            console.pty().sendSignal(SIGCONT);
        }
        EXPECT_TRUE(console.reaches(scriptedShellBanner() + "a")) << c.name;
        EXPECT_TRUE(console.pty().isRunning()) << c.name;
        EXPECT_TRUE(console.exits().empty()) << c.name;
    }
}
