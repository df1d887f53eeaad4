/*
 * Installs shell scripts in place of the claude and codex programs, runs AgentRunner on them, and
 * compares both the returned answer or error and what the script recorded about its own start. The
 * fixture gives a test its own program folder and its own XDG_RUNTIME_DIR, so a run folder left
 * behind shows up as an entry there. Where a look after the run would be too late, inotify or
 * /proc supplies the evidence. The AgentRunnerText tests start no process and call the text
 * functions directly.
 */
#include "CobaltineKit/Agents/AgentRunner.h"

#include "support/FakeAgentBin.h"
#include "support/Files.h"
#include "support/Mangle.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::FakeAgentBin;

namespace cobaltine {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// AgentRunResult. Without it a failed comparison would print the raw bytes of the result.
void PrintTo(const AgentRunResult& result, std::ostream* out) {
    if (result.ok())
        *out << "answer " << result.answer().toStdString();
    else
        *out << "error " << int(result.error().kind()) << " " << result.error().code() << " \""
             << result.error().text().toStdString() << "\"";
}
}  // namespace cobaltine

namespace {

// Folders made directly in one folder while it is watched.
class CreationWatch {
public:
    // The watch begins here, so entries made earlier are not reported. The descriptor is
    // non-blocking because created() reads until nothing is left, and a blocking read would then
    // wait for the next event.
    explicit CreationWatch(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~CreationWatch() { ::close(m_fd); }
    // Reading takes the events off the queue, so a second call gives just the names made since the
    // first. A folder that was made and deleted again is still listed.
    QStringList created() const {
        QStringList names;
        // The buffer is read as inotify_event records below, which needs their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue makes read() return -1 (EAGAIN), which is the normal way out of the
            // loop.
            if (count <= 0) return names;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel pads the name with null bytes and counts them in len, so the text is
                // taken up to the first null and not by length.
                if (event->len > 0) names << QString::fromUtf8(event->name);
                // Records vary in size: the fixed header plus len bytes. One read can return
                // several of them.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// Shell text that prints `json` and a line break as it is (no escapes are read in it; no single quotes).
QByteArray say(const char* json) { return QByteArray("printf '%s\\n' '") + json + "'"; }

// Whether a process still runs (a zombie does not).
bool isRunning(pid_t pid) {
    // The line has the form "pid (name) state ...".
    const QByteArray stat = testsupport::readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has ended and been reaped has no entry in /proc.
    if (stat.isEmpty()) return false;
    // The name may itself hold spaces and parentheses, so the last ')' is the one that closes it.
    // In "42 (sh) Z 1" it is at index 6 and the state at index 8, which here is a zombie.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// The tests share this setup but no state: a new fixture object, with new folders, is made for
// each test.
class AgentRunnerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works with folders that
    // could not be made.
    void SetUp() override {
        ASSERT_TRUE(m_bin.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(QDir().mkpath(project()));
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown relies on that difference to restore the exact state.
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override {
        if (m_oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    QString project() const { return m_bin.root() + "/project"; }
    // Lists whatever lies in the runtime folder, files included, so an empty list after a run
    // means that it removed what it put there.
    QStringList runFolders() const { return QDir(m_runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The script folder comes first in the search path, so a script hides an installed program of
    // the same name. PATH in the base environment is deliberately different from searchPath, which
    // lets a test tell which of the two the child received.
    AgentRunner runner() const {
        AgentRunner r;
        r.searchPath = m_bin.binDir() + ":/usr/bin:/bin";
        r.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", m_bin.root()}};
        return r;
    }
    // The prompt holds quotes, a slash, line breaks and non-ASCII letters, so a change by escaping
    // or by encoding shows when the recorded bytes are compared. Tests about time replace the
    // limit of 30 seconds.
    AgentRunRequest request(BrainAgent agent) const {
        AgentRunRequest r;
        r.agent = agent;
        r.systemPrompt = "Answer with JSON only.";
        r.prompt = "Board:\n{\"a\":\"b/c\"}\n\nCommand: ünïcode";
        r.schema = R"({"type":"object","properties":{"kind":{"type":"string"}}})";
        r.cwd = project();
        r.timeout = 30s;
        return r;
    }

    FakeAgentBin m_bin;
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

// The script notes how it was started, and the expectations compare that with the request. The
// answer is printed as well as written to the answer file, so one script serves both agents.
TEST_F(AgentRunnerTest, PassesTheFixedArgumentsThePromptAndACleanedEnvironment) {
    struct Case {
        const char* name;
        BrainAgent agent;
        bool readsRepository;
        bool emptySearchPath;  // the program named by path, as TQ_CLAUDE_BIN does
    };
    const QList<Case> cases{
        {"claude without file tools", BrainAgent::claude, false, false},
        {"claude reading the repository", BrainAgent::claude, true, false},
        {"claude by path with no search path", BrainAgent::claude, false, true},
        {"codex", BrainAgent::codex, false, false},
    };
    for (const Case& c : cases) {
        const QString program = rawValue(c.agent);
        // Copies the schema file and notes the mode of the folder it lies in.
        const QString script =
            m_bin.install(program, QByteArray(FakeAgentBin::findAnswerFile) +
                                       "[ -n \"$answer\" ] && /bin/cp \"${answer%/*}/schema.json\" \"$REC/schema\" && "
                                       "/usr/bin/stat -c %a \"${answer%/*}\" > \"$REC/mode\"\n"
                                       "printf '{\"result\":\"{}\"}'\n"
                                       "[ -n \"$answer\" ] && printf '{}' > \"$answer\"\nexit 0");
        AgentRunner r = runner();
        // This value must be replaced, since the child is expected to see "1". The three CLAUDE
        // names after it must be dropped, and the made-up last one shows that CLAUDE_CODE_ is
        // matched as a prefix and not from a list of known names.
        r.baseEnvironment.insert("NO_COLOR", "0");
        r.baseEnvironment.insert("CLAUDECODE", "1");
        r.baseEnvironment.insert("CLAUDE_CODE_ENTRYPOINT", "cli");
        r.baseEnvironment.insert("CLAUDE_CODE_SOMETHING_NEW", "x");
        r.baseEnvironment.insert("KEEP_ME", "kept");
        if (c.emptySearchPath) {
            // With nothing to search, the program can be found by its full path alone, and the
            // child's PATH then stays the one of the base environment.
            r.searchPath.clear();
            r.claudeBinary = script;
        }
        AgentRunRequest q = request(c.agent);
        q.readsRepository = c.readsRepository;
        const AgentRunResult result = r.run(q);
        // Stops at the first failed run, because the recorded arguments read below would mean
        // nothing.
        ASSERT_TRUE(result.ok()) << c.name << " " << result.error().message().toStdString();
        EXPECT_EQ(result.answer(), "{}") << c.name;

        const QStringList args = m_bin.arguments();
        if (c.agent == BrainAgent::claude) {
            QStringList expected{"-p",
                                 "--safe-mode",
                                 "--no-session-persistence",
                                 "--model",
                                 "haiku",
                                 "--output-format",
                                 "json",
                                 "--json-schema",
                                 q.schema,
                                 "--system-prompt",
                                 q.systemPrompt,
                                 "--tools"};
            // Having no tools is expressed by an empty argument after "--tools", which must arrive
            // as an argument of its own: 13 in all, against 15 when the repository may be read.
            expected << (c.readsRepository ? QStringList{"Read", "Glob", "Grep"} : QStringList{""});
            EXPECT_EQ(args, expected) << c.name;
            EXPECT_EQ(m_bin.input(), q.prompt.toUtf8()) << c.name;
        } else {
            // The size is asserted before args[8] is read, which would be out of range in a
            // shorter list. The 12 are eight fixed arguments, the schema path, "-o", the answer
            // path and "-".
            ASSERT_EQ(args.size(), 12) << c.name;
            // The folder name differs from run to run, so it is taken from the schema path and the
            // other paths are checked against it.
            const QString folder = QFileInfo(args[8]).path();
            EXPECT_EQ(args.mid(0, 8), (QStringList{"exec", "-c", "notify=[]", "--ephemeral", "--skip-git-repo-check",
                                                   "--sandbox", "read-only", "--output-schema"}))
                << c.name;
            EXPECT_EQ(args[8], folder + "/schema.json") << c.name;
            EXPECT_EQ(args.mid(9), (QStringList{"-o", folder + "/answer.json", "-"})) << c.name;
            EXPECT_EQ(QFileInfo(folder).path(), m_runtime.path()) << c.name;
            EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("mirvel-brain-")) << c.name;
            // The prefix "mirvel-brain-" is 13 characters long. The rest must equal its own
            // upper-case form, so it holds no lower-case letters.
            EXPECT_EQ(QFileInfo(folder).fileName().mid(13), QFileInfo(folder).fileName().mid(13).toUpper()) << c.name;
            // Mode 700 lets just the owner enter the folder that holds the schema and the answer.
            EXPECT_EQ(m_bin.recorded("mode").trimmed(), "700") << c.name;
            EXPECT_EQ(m_bin.recorded("schema"), q.schema.toUtf8()) << c.name;
            // Here the system prompt travels on standard input, ahead of the prompt and parted
            // from it by a blank line, whereas claude receives it as an argument.
            EXPECT_EQ(m_bin.input(), (q.systemPrompt + "\n\n" + q.prompt).toUtf8()) << c.name;
        }
        EXPECT_EQ(m_bin.workingFolder(), project()) << c.name;
        const QMap<QString, QString> env = m_bin.environment();
        EXPECT_EQ(env.value("NO_COLOR"), "1") << c.name;
        EXPECT_EQ(env.value("PATH"), c.emptySearchPath ? "/usr/bin:/bin" : r.searchPath) << c.name;
        EXPECT_EQ(env.value("KEEP_ME"), "kept") << c.name;
        for (const QString& name : env.keys()) {
            EXPECT_NE(name, "CLAUDECODE") << c.name;
            EXPECT_FALSE(name.startsWith("CLAUDE_CODE_")) << c.name << " " << name.toStdString();
        }
        EXPECT_TRUE(runFolders().isEmpty()) << c.name;
    }
}

// Pairs what a program prints, writes and exits with against the result that must come of it. The
// error and its message are compared separately, because the message may be derived: failed(3, "")
// reads "it exited with code 3".
TEST_F(AgentRunnerTest, GivesTheAnswerOrTheErrorForEveryWayARunEnds) {
    struct Case {
        const char* name;
        BrainAgent agent;
        QByteArray behaviour;  // empty: nothing installed
        AgentRunResult expected;
        QString message;  // the error's text; empty for an answer
    };
    // Shell text that sets $answer to the path codex was told to write to; a case puts it before
    // its own commands.
    const QByteArray writeAnswer = FakeAgentBin::findAnswerFile;
    // Some rules the cases fix: is_error fails a claude run even with exit code 0.
    // structured_output wins over result and is written anew, so {"b":[1, 2],"a":"x"} becomes
    // {"a":"x","b":[1,2]}, while an object inside result keeps its spacing. An array is accepted
    // as structured output but not as result text. For a failed exit the last line of standard
    // error comes before that of standard output. A codex answer must be a regular file, as
    // opening a FIFO without a writer could block, and it does not count when the exit code is not
    // 0.
    const QList<Case> cases{
        {"claude not installed",
         BrainAgent::claude,
         {},
         AgentRunError::binaryMissing(BrainAgent::claude),
         "claude is not installed (not found on PATH)"},
        {"codex not installed",
         BrainAgent::codex,
         {},
         AgentRunError::binaryMissing(BrainAgent::codex),
         "codex is not installed (not found on PATH)"},
        {"claude error without a result", BrainAgent::claude, "echo '{\"is_error\":true}'; exit 1",
         AgentRunError::failed(1, "error"), "error"},
        {"claude error with its result", BrainAgent::claude,
         "echo '{\"is_error\":true,\"result\":\"Rate limited\"}'; exit 0", AgentRunError::failed(0, "Rate limited"),
         "Rate limited"},
        {"claude asks for /login in capitals", BrainAgent::claude,
         "echo '{\"type\":\"result\",\"is_error\":true,\"result\":\"Not signed · PLEASE RUN /LOGIN\"}'; exit 1",
         AgentRunError::notLoggedIn(BrainAgent::claude), "claude is not logged in"},
        {"claude result holding an object",
         BrainAgent::claude,
         "printf '  {\"result\":\"{\\\\\"kind\\\\\": \\\\\"actions\\\\\", \\\\\"p\\\\\":\\\\\"a/b\\\\\"}\"}\\n\\n'",
         QByteArray(R"({"kind": "actions", "p":"a/b"})"),
         {}},
        {"claude structured output",
         BrainAgent::claude,
         "echo '{\"result\":\"done\",\"structured_output\":{\"b\":[1, 2],\"a\":\"x\"}}'",
         QByteArray(R"({"a":"x","b":[1,2]})"),
         {}},
        {"claude structured array",
         BrainAgent::claude,
         "echo '{\"structured_output\":[1, 2]}'",
         QByteArray("[1,2]"),
         {}},
        {"claude prose result", BrainAgent::claude, say(R"({"result":"Sure!\nHere you go."})"),
         AgentRunError::invalidOutput("Here you go."), "the answer was not in the expected format"},
        {"claude result array", BrainAgent::claude, "echo '{\"result\":\"[1]\"}'", AgentRunError::invalidOutput("[1]"),
         "the answer was not in the expected format"},
        {"claude no JSON exit 0", BrainAgent::claude, "echo 'hello'", AgentRunError::invalidOutput("hello"),
         "the answer was not in the expected format"},
        {"claude no JSON exit 2", BrainAgent::claude, "echo out; echo 'boom  ' >&2; exit 2",
         AgentRunError::failed(2, "boom"), "boom"},
        {"claude no JSON exit 2 silent error", BrainAgent::claude, "echo 'last out'; exit 2",
         AgentRunError::failed(2, "last out"), "last out"},
        {"codex answer object",
         BrainAgent::codex,
         writeAnswer + "printf '{\"met\": true}' > \"$answer\"",
         QByteArray(R"({"met": true})"),
         {}},
        {"codex exit 0 without answer", BrainAgent::codex, "echo 'all done'", AgentRunError::invalidOutput("all done"),
         "the answer was not in the expected format"},
        {"codex answer a FIFO", BrainAgent::codex, writeAnswer + "mkfifo \"$answer\"; echo fifo",
         AgentRunError::invalidOutput("fifo"), "the answer was not in the expected format"},
        {"codex answer a folder", BrainAgent::codex, writeAnswer + "mkdir \"$answer\"; echo folder",
         AgentRunError::invalidOutput("folder"), "the answer was not in the expected format"},
        {"codex answer array", BrainAgent::codex, writeAnswer + "printf '[{}]' > \"$answer\"; echo x",
         AgentRunError::invalidOutput("x"), "the answer was not in the expected format"},
        {"codex not logged in", BrainAgent::codex, "echo 'Error: NOT LOGGED IN. Run it.' >&2; exit 1",
         AgentRunError::notLoggedIn(BrainAgent::codex), "codex is not logged in"},
        {"codex silent exit 3", BrainAgent::codex, "exit 3", AgentRunError::failed(3, ""), "it exited with code 3"},
        {"codex last line of spaces", BrainAgent::codex, "printf 'oops\\n   \\n' >&2; exit 3",
         AgentRunError::failed(3, ""), "it exited with code 3"},
        {"codex answer despite failure", BrainAgent::codex,
         writeAnswer + "printf '{}' > \"$answer\"; echo 'partial' >&2; exit 4", AgentRunError::failed(4, "partial"),
         "partial"},
    };
    for (const Case& c : cases) {
        // Empties the program folder, so a case without behaviour finds no script left by an
        // earlier one.
        QDir(m_bin.binDir()).removeRecursively();
        QDir().mkpath(m_bin.binDir());
        if (!c.behaviour.isEmpty()) m_bin.install(rawValue(c.agent), c.behaviour);
        const AgentRunResult result = runner().run(request(c.agent));
        EXPECT_EQ(result, c.expected) << c.name << ": "
                                      << (result.ok() ? result.answer().toStdString()
                                                      : result.error().message().toStdString());
        if (!result.ok()) {
            EXPECT_EQ(result.error().message(), c.message) << c.name;
        }
        EXPECT_TRUE(runFolders().isEmpty()) << c.name;
    }
}

// A refused run must leave no trace: no script started and no folder made, not even one that was
// deleted again before run() returned.
TEST_F(AgentRunnerTest, StartsNothingOnThePracticeBoardOrForAProgramThatIsNotThere) {
    struct Case {
        const char* name;
        bool practice;
        QString claudeBinary;  // empty: the installed script
        AgentRunResult expected;
    };
    const QString script = m_bin.install("claude", "echo '{\"result\":\"{}\"}'");
    const QString plainFile = m_bin.root() + "/not-a-program";
    // The file exists and looks like a script but has no execute permission, which must count the
    // same as a missing program.
    testsupport::writeBytes(plainFile, "#!/bin/sh\n");
    // The second case fixes the order of the checks: the practice board is reported even though
    // the program is missing too. In the last case the whole text is taken as one program name and
    // not split at the space, so it is not found although claude is installed.
    const QList<Case> cases{
        {"practice board", true, {}, AgentRunError::failed(126, "Automation is unavailable on the practice board.")},
        {"practice board, program missing", true, "/nowhere/claude",
         AgentRunError::failed(126, "Automation is unavailable on the practice board.")},
        {"another file that does not exist", false, m_bin.root() + "/missing/claude",
         AgentRunError::binaryMissing(BrainAgent::claude)},
        {"another file that cannot run", false, plainFile, AgentRunError::binaryMissing(BrainAgent::claude)},
        {"a command line, not a program", false, "claude --dangerously-skip-permissions",
         AgentRunError::binaryMissing(BrainAgent::claude)},
    };
    for (const Case& c : cases) {
        // A new watch for each case keeps the names of one case out of the next. runFolders()
        // would not do here, since it misses a folder that is already gone.
        const CreationWatch watch(m_runtime.path());
        AgentRunner r = runner();
        r.allowsProcessExecution = !c.practice;
        if (!c.claudeBinary.isEmpty()) r.claudeBinary = c.claudeBinary;
        EXPECT_EQ(r.run(request(BrainAgent::claude)), c.expected) << c.name;
        EXPECT_FALSE(m_bin.ran()) << c.name;
        EXPECT_EQ(watch.created(), QStringList()) << c.name;
    }
    // The watch does see a run that starts.
    const CreationWatch watch(m_runtime.path());
    // Without this run the empty lists above would prove nothing, as a watch that failed to start
    // would give them too. It must come after the loop, which expects that the script never ran.
    EXPECT_TRUE(runner().run(request(BrainAgent::claude)).ok());
    EXPECT_EQ(watch.created().size(), 1);
    EXPECT_TRUE(runFolders().isEmpty());
}

// The program is found in both cases and the start itself fails, which is reported as code 126
// with the system's error text and not as a missing program.
TEST_F(AgentRunnerTest, ReportsALaunchFailureWithThePlatformsText) {
    struct Case {
        const char* name;
        QByteArray program;  // bytes of an executable file
        QString cwd;
        QString message;
    };
    // The length of 9 covers the two control bytes and the seven letters without the closing null.
    // A launcher that handed an unknown format to the shell would not give the text expected here.
    const QList<Case> cases{
        {"not a program format", QByteArray("\x01\x02garbage", 9), {}, "Exec format error"},
        {"working folder missing", "#!/bin/sh\nexit 0\n", m_bin.root() + "/gone", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const QString path = m_bin.binDir() + "/claude";
        testsupport::writeBytes(path, c.program);
        // Without execute permission the lookup would already reject the file, and the start would
        // never be tried.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        AgentRunRequest q = request(BrainAgent::claude);
        // An empty cwd in the table keeps the project folder from request().
        if (!c.cwd.isEmpty()) q.cwd = c.cwd;
        EXPECT_EQ(runner().run(q), AgentRunResult(AgentRunError::failed(126, c.message))) << c.name;
        EXPECT_TRUE(runFolders().isEmpty()) << c.name;
    }
}

// Descriptors without close-on-exec, the signal mask and ignored signals all pass through exec, so
// the runner has to clear them for the child. The test sets up one of each and lets the script
// report what it sees of itself.
TEST_F(AgentRunnerTest, LeavesTheChildNoOtherDescriptorAndNoBlockedOrIgnoredSignal) {
    m_bin.install("claude",
                  "/bin/ls /proc/$$/fd > \"$REC/fds\"\n"
                  // Read with built-ins: a child of the shell could catch it with every signal blocked
                  // around the spawn.
                  "while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) printf '%s\\n' \"$line\";; esac;"
                  " done < /proc/$$/status > \"$REC/signals\"\n" +
                      say(R"({"result":"{}"})"));
    // This thread blocks a signal and the process ignores one; a descriptor is open without close-on-exec.
    const int leaked = ::dup(STDERR_FILENO);
    // A number below 3 would clash with the standard descriptors, which the child must have.
    ASSERT_GE(leaked, 3);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    // An ignored signal stays ignored across exec, whereas a handler is reset to the default.
    // Ignoring is therefore the state that could reach the child.
    const auto previousInt = std::signal(SIGINT, SIG_IGN);

    EXPECT_TRUE(runner().run(request(BrainAgent::claude)).ok());

    // Signal handling and mask are put back before the ASSERT further down, which leaves the test
    // at once when it fails.
    std::signal(SIGINT, previousInt);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(leaked);
    const QStringList fds = QString::fromUtf8(m_bin.recorded("fds")).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(fds.contains("0") && fds.contains("1") && fds.contains("2")) << fds.join(' ').toStdString();
    EXPECT_FALSE(fds.contains(QString::number(leaked))) << fds.join(' ').toStdString();
    // Signal sets as /proc shows them: bit n-1 stands for signal n.
    QMap<QString, quint64> sets;
    // A line such as "SigIgn:", a tab and 0000000000000002 gives the key "SigIgn" and the value 2,
    // which would mean that signal 2, SIGINT, is ignored.
    for (const QString& line : QString::fromUtf8(m_bin.recorded("signals")).split('\n', Qt::SkipEmptyParts))
        sets.insert(line.section(':', 0, 0), line.section('\t', 1).toULongLong(nullptr, 16));
    // value() returns 0 for a key that is not there, so without this count a missing line would
    // pass as an empty signal set.
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets.value("SigBlk"), 0u);
    // None ignored, the C library's two internal real-time signals (32, 33) included.
    EXPECT_EQ(sets.value("SigIgn"), 0u) << std::hex << sets.value("SigIgn");
}

TEST_F(AgentRunnerTest, AChildThatNeverReadsAPromptDoesNotBreakThisProcess) {
    // A stray SIGPIPE would end the test program.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    // This script answers and exits while its input stays unread.
    m_bin.install("claude", "echo '{\"result\":\"{}\"}'", false);
    AgentRunRequest q = request(BrainAgent::claude);
    // A Linux pipe holds 64 KiB by default, so of 4 MiB written to one a large part is still
    // unsent when the script exits, and the next write meets a closed reader.
    q.prompt = QString(4 * 1024 * 1024, 'x');
    // Whether the exit or the write comes first is a matter of timing, so the run is repeated.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(runner().run(q).ok()) << i;
    EXPECT_TRUE(m_bin.ran());
    std::signal(SIGPIPE, previous);
}

TEST_F(AgentRunnerTest, KillsAChildIgnoringTheTimeLimitTogetherWithWhatItStarted) {
    // The sleep inherits the ignored TERM from the shell, so neither process ends on a TERM and
    // both have to be killed. The grandchild's number is written before the child's own.
    m_bin.install("codex",
                  "trap '' TERM\n"
                  "/bin/sleep 60 & echo $! > \"$REC/grandchild\"\n"
                  "echo $$ > \"$REC/child\"\n"
                  "wait");
    AgentRunRequest q = request(BrainAgent::codex);
    // The limit must pass while the child waits, after it started the grandchild: on a busy machine the
    // shell may not get that far within a short limit, and then the run is tried again with a longer one.
    pid_t child = 0;
    pid_t grandchild = 0;
    // The limit doubles from 300 ms up to 38.4 s, which makes eight tries at most; the next value,
    // 76.8 s, fails the assertion.
    for (auto limit = std::chrono::milliseconds(300); child <= 0 || grandchild <= 0; limit *= 2) {
        ASSERT_LE(limit, 40s) << "the child never got as far as starting its grandchild";
        // Numbers from an earlier try must not be taken for those of this one.
        for (const char* name : {"child", "grandchild"}) QFile::remove(m_bin.recordDir() + "/" + name);
        q.timeout = limit;
        EXPECT_EQ(runner().run(q), AgentRunResult(AgentRunError::timedOut()));
        // Text that is not a number, an empty record included, converts to 0, and the loop then
        // tries again.
        child = m_bin.recorded("child").trimmed().toInt();
        grandchild = m_bin.recorded("grandchild").trimmed().toInt();
        // A grandchild started too late to be recorded went with the group all the same.
    }
    // The child must be gone as soon as run() returns. The grandchild is not a child of this
    // process and cannot be waited for, so its end is polled for instead.
    EXPECT_FALSE(isRunning(child));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !isRunning(grandchild); }, 30s));
    EXPECT_TRUE(runFolders().isEmpty());
}

// The sleep inherits the script's standard output, so the end of that output would not come for 60
// seconds. The run has to finish on the exit of the script itself.
TEST_F(AgentRunnerTest, ReturnsWhatWasCollectedWhileAGrandchildHoldsTheOutputOpen) {
    m_bin.install("claude", say(R"({"result":"{\"a\":1}"})") +
                                "\n/bin/sleep 60 & echo $! > \"$REC/grandchild\"\n"
                                "exit 0");
    const AgentRunResult result = runner().run(request(BrainAgent::claude));
    EXPECT_EQ(result, AgentRunResult(QByteArray(R"({"a":1})")));
    const pid_t grandchild = m_bin.recorded("grandchild").trimmed().toInt();
    // Needed before the kill below: a process number of 0 would send SIGKILL to the whole process
    // group of the test program.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(isRunning(grandchild));  // the run did not wait for it
    ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(runFolders().isEmpty());
}

// A stop request ends a waiting run early, and the caller gets the same error as for a limit that
// has passed. The exec turns the shell into the sleep, so there is one process to end.
TEST_F(AgentRunnerTest, CancellingTheWaitCountsAsTheTimeLimit) {
    m_bin.install("claude", "exec /bin/sleep 60");
    std::stop_source stop;
    // Written by the worker and read after join(), so it needs no lock.
    std::optional<AgentRunResult> result;
    std::thread worker([&] { result = runner().run(request(BrainAgent::claude), stop.get_token()); });
    // Waiting for the script to start makes the stop reach a run in progress. This is an EXPECT
    // because an ASSERT would leave the test with the thread unjoined, and its destructor would
    // end the program.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return m_bin.ran(); }));
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, AgentRunResult(AgentRunError::timedOut()));
    EXPECT_TRUE(runFolders().isEmpty());
}

// Both functions get the same texts. The login phrases are found in any letter case and on any
// line, but "logged in" alone is not one of them.
TEST(AgentRunnerText, LastLineAndLoginPhrases) {
    struct Case {
        const char* name;
        QString text;
        QString last;
        bool notLoggedIn;
    };
    // Trailing line breaks are dropped before the last line is chosen, and trimming comes after:
    // "a\nb\n\n\r\n" gives "b", but "a\n   " gives an empty text, because the spaces count as a
    // line.
    const QList<Case> cases{
        {"empty", "", "", false},
        {"one line", "  hello\t", "hello", false},
        {"trailing breaks", "a\nb\n\n\r\n", "b", false},
        {"final line of spaces", "a\n   ", "", false},
        {"carriage return", "a\rb", "b", false},
        {"vertical tab and form feed", "a\vb\fc", "c", false},
        {"unicode separators", QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c" + QChar(0x85) + "d", "d",
         false},
        {"not logged in", "Error: Not Logged In", "Error: Not Logged In", true},
        {"please run /login", "x\nPlease run /login", "Please run /login", true},
        {"codex login", "Run `CODEX LOGIN` first", "Run `CODEX LOGIN` first", true},
        {"logged in fine", "logged in as me", "logged in as me", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastLine(c.text), c.last) << c.name;
        EXPECT_EQ(AgentRunner::saysNotLoggedIn(c.text), c.notLoggedIn) << c.name;
    }
}

// Output from a program is outside input: mangled output gives an error or a real JSON answer, never more.
TEST(AgentRunnerText, ReadsMangledClaudeOutputSafely) {
    // Holds a result and a structured_output, so damage to one of them can lead the parser to the
    // other.
    const QByteArray valid = R"({"type":"result","is_error":false,"result":"{\"kind\":\"actions\",\"actions\":[]}",)"
                             R"("structured_output":{"kind":"actions","actions":[{"type":"spawn","count":2}]}})";
    // The fixed seed gives the same inputs on each run, so a round number in a failure message is
    // enough to repeat it.
    QRandomGenerator random(2718);
    for (int round = 0; round < 3000; ++round) {
        const QByteArray bytes = testsupport::mangled(valid, random);
        const int status = random.bounded(3);
        // The last 40 bytes stand in for standard error. The cut and the damage may leave invalid
        // UTF-8, which fromUtf8 replaces and does not reject.
        const AgentRunResult result =
            AgentRunner::parseClaudeOutput(QString::fromUtf8(bytes), QString::fromUtf8(bytes.right(40)), status);
        if (result.ok()) {
            const QJsonDocument answer = QJsonDocument::fromJson(result.answer());
            EXPECT_TRUE(answer.isObject() || answer.isArray()) << round << " " << bytes.toStdString();
        } else {
            const AgentRunError::Kind kind = result.error().kind();
            // The sample has no login phrase and no process is timed, so these two kinds are the
            // ones expected.
            EXPECT_TRUE(kind == AgentRunError::Kind::failed || kind == AgentRunError::Kind::invalidOutput) << round;
            const QString text = result.error().message();
            // Error texts must stay on one line however the output was broken up.
            EXPECT_FALSE(text.contains('\n') || text.contains('\r')) << round << " " << text.toStdString();
        }
        const QString last = lastLine(QString::fromUtf8(bytes));
        EXPECT_FALSE(last.startsWith(' ') || last.endsWith('\t') || last.contains('\n')) << round;
    }
}

TEST(AgentRunnerText, ErrorTextsAndAgentNames) {
    EXPECT_EQ(AgentRunError::timedOut().message(), "no answer within the time limit");
    // A negative code is printed with its sign.
    EXPECT_EQ(AgentRunError::failed(-2, "").message(), "it exited with code -2");
    // Equality covers the text and, in the next check, the agent, not just the kind of error; the
    // tables above depend on that.
    EXPECT_NE(AgentRunError::failed(1, "a"), AgentRunError::failed(1, "b"));
    EXPECT_NE(AgentRunError::notLoggedIn(BrainAgent::claude), AgentRunError::notLoggedIn(BrainAgent::codex));
    EXPECT_EQ(displayName(BrainAgent::claude), "Claude Code");
    EXPECT_EQ(displayName(BrainAgent::codex), "Codex");
    EXPECT_EQ(fromRawValue<BrainAgent>(u"codex"), BrainAgent::codex);
    // Raw values match in exact letter case, and an unknown one gives no value, not a default
    // agent.
    EXPECT_EQ(fromRawValue<BrainAgent>(u"Codex"), std::nullopt);
    EXPECT_EQ(AgentRunner::claudeModel, "haiku");
}

}  // namespace
