// Runs the real Claude Code and Codex programs in pseudo-terminals against the fake model service.
#include "support/AgentSandbox.h"
#include "support/FakeModelService.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testsupport::AgentSandbox;
using testsupport::FakeModelService;

namespace {

// Terminal output reduced to its text: escape sequences dropped, cursor moves turned into spaces
// (the agents draw spaces by moving the cursor), so words can be found with `containsWords`.
QString plainText(const QByteArray& raw) {
    // Works on bytes and decodes once at the end, because a character such as the prompt marker
    // spans several UTF-8 bytes.
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\x1b') {
            // The cast keeps UTF-8 bytes of 0x80 and above, which are negative where `char` is
            // signed. Control bytes other than newline, return and tab are dropped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\n')
                out += c;
            else if (c == '\r' || c == '\t')
                out += ' ';
            continue;
        }
        // An escape as the very last byte is a sequence whose rest has not been read yet.
        if (i + 1 >= raw.size())
            break;
        const char kind = raw[i + 1];
        if (kind == '[') {
            // A control sequence runs to its first byte in 0x40..0x7e. For ESC `[5Cab`, `j` starts
            // at `5` and stops at `C`, a space is added, and the loop goes on at `a`. An
            // unfinished sequence takes `j` to the end and so ends the loop.
            qsizetype j = i + 2;
            while (j < raw.size() && (static_cast<unsigned char>(raw[j]) < 0x40 || static_cast<unsigned char>(raw[j]) > 0x7e))
                ++j;
            // These final letters move the cursor. Others, such as `m` for colour, add nothing, so
            // a word coloured halfway through stays whole.
            if (j < raw.size() && QByteArray("CHfdGBE").contains(raw[j]))
                out += ' ';
            i = j;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            // String sequences, such as titles and notifications, run to a BEL or to ESC followed
            // by a backslash; their content is not screen text and is skipped.
            qsizetype j = i + 2;
            while (j < raw.size() && raw[j] != '\x07' && !(raw[j] == '\x1b' && j + 1 < raw.size() && raw[j + 1] == '\\'))
                ++j;
            // The two-byte terminator needs one more step, so that its backslash does not show up
            // as text.
            i = (j < raw.size() && raw[j] == '\x1b') ? j + 1 : j;
        } else if (kind == '(' || kind == ')') {
            // Character set selection is three bytes long, for example ESC `(B`.
            i += 2;
        } else {
            i += 1;
        }
    }
    return QString::fromUtf8(out);
}

QString withoutSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

bool containsWords(const QString& haystack, const QString& needle) {
    // Spacing is ignored on both sides because line wrapping and cursor moves change it: "Zebra",
    // a newline and "marmalade" still match "Zebra marmalade". Letter case counts.
    return withoutSpace(haystack).contains(withoutSpace(needle));
}

// A child in a pseudo-terminal, kept deliberately small until the kit's own class is used here.
class PtyChild {
public:
    PtyChild() = default;
    // The object owns a process and a descriptor; a copy would signal and close them a second
    // time.
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
    ~PtyChild() { stop(); }

    bool start(const QString& program, const QStringList& args, const QString& cwd,
               const QMap<QString, QString>& env) {
        // The strings and pointer arrays are built before the fork, so the child has nothing left
        // to do but chdir, execve and _exit. `storage` must outlive the pointers taken from it.
        std::vector<QByteArray> storage;
        storage.push_back(QFile::encodeName(program));
        for (const QString& a : args)
            storage.push_back(a.toUtf8());
        // Marks where arguments end and environment begins: with two arguments it is 3, so entries
        // 0 to 2 go to `argv` and the rest to `envp`.
        const size_t argCount = storage.size();
        for (auto it = env.begin(); it != env.end(); ++it)
            storage.push_back((it.key() + '=' + it.value()).toUtf8());
        std::vector<char*> argv, envp;
        for (size_t i = 0; i < storage.size(); ++i)
            (i < argCount ? argv : envp).push_back(storage[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(cwd);

        // Set at creation, so the agent finds a usable size on its first look.
        struct winsize size {};
        size.ws_row = 40;
        size.ws_col = 120;
        // forkpty puts the child in a new session with this terminal as its controlling one. Its
        // pid is therefore also its process group id, which `stop` relies on.
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            // execve returns only on failure. `_exit` then leaves without running the exit
            // handlers or flushing the output buffers copied from the test process. The parent
            // still returns true in that case, and the failure shows up as a prompt that does not
            // appear.
            if (chdir(dir.constData()) == 0)
                execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Without this, the read loop in `pump` would block as soon as the output ran dry.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Reads what is there, answering the cursor-position query a terminal owes its child.
    void pump() {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(m_master, buf, sizeof buf);
            // Covers both "nothing to read now" and the error or end of file that follows when the
            // child has gone.
            if (n <= 0)
                break;
            // The query is 4 bytes long, so going back 3 finds one split over two reads without
            // answering an old one twice. With 100 bytes held, ending in ESC `[6`, a new `n` gives
            // `from` = 97 and a match there; a complete query at 96 lies before `from`.
            const qsizetype from = qMax<qsizetype>(0, m_raw.size() - 3);
            m_raw.append(buf, n);
            // The answer is a fixed row 1, column 1; the real cursor position is not tracked.
            for (qsizetype at = m_raw.indexOf("\x1b[6n", from); at >= 0; at = m_raw.indexOf("\x1b[6n", at + 4))
                write("\x1b[1;1R");
        }
    }

    void write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            // A full terminal buffer or an interruption is retried from the same place. Any other
            // error drops the rest silently, and the test notices by the missing reply.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            done += qMax<ssize_t>(n, 0);
        }
    }

    // Waits (pumping the event loop, which also serves the fake) until the screen text holds `words`.
    bool waitForWords(const QString& words, std::chrono::milliseconds timeout, qsizetype from = 0) {
        // -1 matches no size, so the first pass is sure to look at what is already there. Later
        // passes skip the conversion unless new output came in.
        qsizetype lastSize = -1;
        return testsupport::waitUntil([&] {
            pump();
            if (m_raw.size() == lastSize)
                return false;
            lastSize = m_raw.size();
            return containsWords(plainText(m_raw.mid(from)), words);
        }, timeout);
    }

    // Waits until `marker` was drawn and the output then stayed quiet for a moment: the prompt is up.
    bool waitForQuietPrompt(const QString& marker, std::chrono::milliseconds timeout) {
        QElapsedTimer quiet;
        quiet.start();
        qsizetype lastSize = -1;
        return testsupport::waitUntil([&] {
            pump();
            // Any new output restarts the quiet period, so an agent that is still drawing is not
            // taken for ready even if its marker is visible.
            if (m_raw.size() != lastSize) {
                lastSize = m_raw.size();
                quiet.restart();
            }
            // The time is tested first, so the whole output is converted only once it has settled.
            return quiet.elapsed() > 700 && plainText(m_raw).contains(marker);
        }, timeout);
    }

    // Types a line as a person would: the text, a short pause, then Return.
    void typeLine(const QString& text) {
        write(text.toUtf8());
        // The condition is never true, so this spends the full 300 ms reading output and answering
        // queries before Return is sent on its own.
        testsupport::waitUntil([this] { pump(); return false; }, 300ms);
        write("\r");
    }

    // Can be called again, and the destructor does so: both members are reset to -1 once released.
    // `m_raw` stays readable afterwards.
    void stop() {
        if (m_pid > 0) {
            // A hang-up first, as when a terminal closes, so the agent can save; then no more waiting.
            kill(-m_pid, SIGHUP);
            // With WNOHANG, waitpid gives 0 while the agent runs and its pid once it has been
            // collected.
            const bool exited = testsupport::waitUntil([this] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 1500ms);
            if (!exited) {
                kill(-m_pid, SIGKILL);
                // Blocks until the killed agent is collected, so that no zombie stays behind.
                waitpid(m_pid, nullptr, 0);
            }
            kill(-m_pid, SIGKILL);  // whatever the agent left behind in its process group
            m_pid = -1;
        }
        // Closed after the child has ended, since closing the master side hangs up the terminal by
        // itself.
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

    const QByteArray& raw() const { return m_raw; }
    QString text() const { return plainText(m_raw); }

private:
    // Above 0 from a successful start until `stop` has collected the child.
    pid_t m_pid = -1;
    int m_master = -1;
    // Everything read so far, escape sequences included. It is only appended to, so its size at
    // one moment can serve as a bookmark for `waitForWords`.
    QByteArray m_raw;
};

// What each agent draws in front of its input line.
const QString kClaudePrompt = QString::fromUtf8("\u276F");
const QString kCodexPrompt = QString::fromUtf8("\u203A");

QString readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so the polling callers just keep waiting for it
    // to appear.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList filesUnder(const QString& dir, const QString& pattern) {
    QStringList out;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

class RealAgents : public ::testing::Test {
protected:
    void SetUp() override {
        m_programs = testsupport::locateAgents();
        // Skipping here leaves `m_sandbox` null and the test body does not run. TearDown still
        // does, and it uses only `m_fake`.
        if (!m_programs.available())
            GTEST_SKIP() << "real agents unavailable: " << m_programs.unavailable.toStdString();
        ASSERT_TRUE(m_fake.isListening());
        // Needs the address of the fake, which is why the sandbox is created here and not as a
        // plain member.
        m_sandbox = std::make_unique<AgentSandbox>(m_fake.baseUrl());
        ASSERT_TRUE(m_sandbox->isValid()) << m_sandbox->error().toStdString();
    }

    // Lists what the agent asked of the service, for whoever reads the test's output.
    void TearDown() override {
        for (const testsupport::RecordedRequest& r : m_fake.requests()) {
            std::printf("request: %s %s%s%s (%lld bytes)\n", r.method.constData(), qPrintable(r.path),
                        r.query.isEmpty() ? "" : "?", qPrintable(r.query), static_cast<long long>(r.body.size()));
        }
    }

    // Starts an agent and waits until its prompt (drawn with `marker`) is up.
    void startAtPrompt(PtyChild& child, const QString& program, const QStringList& args, const QString& marker,
                       const char* timing) {
        // A failed ASSERT leaves only this helper, so callers wrap it in `ASSERT_NO_FATAL_FAILURE`
        // to end the test as well. The same goes for `turn`.
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(child.start(program, args, m_sandbox->projectDir(), m_sandbox->baseEnvironment()));
        ASSERT_TRUE(child.waitForQuietPrompt(marker, 40s)) << child.text().right(2000).toStdString();
        report(timing, timer);
    }

    // Types a prompt and waits until the reply shows in what the agent drew after that.
    void turn(PtyChild& child, const QString& prompt, const QString& reply, const char* timing) {
        QElapsedTimer timer;
        timer.start();
        // Taken before typing, so a reply already on screen cannot match. The echo of the prompt
        // comes after this mark, so a prompt must not contain the reply it waits for.
        const qsizetype before = child.raw().size();
        child.typeLine(prompt);
        ASSERT_TRUE(child.waitForWords(reply, 40s, before)) << child.text().right(2000).toStdString();
        report(timing, timer);
    }

    void report(const char* what, const QElapsedTimer& timer) {
        // The property is recorded in milliseconds, the printed line in seconds: 2340 ms gives
        // 2340 and "2.3 s".
        RecordProperty(what, static_cast<int>(timer.elapsed()));
        std::printf("%s: %.1f s\n", what, timer.elapsed() / 1000.0);
    }

    // The agents are locals of the test bodies, so they are stopped before the sandbox and then
    // the fake are destroyed.
    testsupport::AgentPrograms m_programs;
    FakeModelService m_fake;
    std::unique_ptr<AgentSandbox> m_sandbox;
};

TEST_F(RealAgents, ClaudeCodeAnswersFromTheFakeRunsHooksAndResendsTheConversationOnResume) {
    const QString hookLog = m_sandbox->root() + "/hooks.log";
    // Each hook appends its event name to the log, one per line, so the file shows which hooks ran
    // and in what order. The quotes keep a path with spaces in one piece.
    auto hook = [&](const char* event) {
        return QJsonObject{{"hooks", QJsonArray{QJsonObject{
                                         {"type", "command"},
                                         {"command", QStringLiteral("echo %1 >> '%2'").arg(event, hookLog)}}}}};
    };
    const QJsonObject hooks{{"SessionStart", QJsonArray{hook("SessionStart")}}, {"Stop", QJsonArray{hook("Stop")}}};
    const QString settings = m_sandbox->writeFile("hook-settings.json", QJsonDocument(QJsonObject{{"hooks", hooks}}).toJson());
    ASSERT_FALSE(settings.isEmpty());
    // Chosen by the test, so the transcript's file name and the `--resume` argument are known
    // beforehand.
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Queued for one turn each: the first for the new session, the second for the resumed one. The
    // check below for exactly one model request shows that no other call used up a reply.
    m_fake.enqueueReply("Zebra marmalade seven four three one.");
    m_fake.enqueueReply("Second answer from the quince orchard.");

    PtyChild claude;
    ASSERT_NO_FATAL_FAILURE(startAtPrompt(claude, m_programs.claude,
                                          {"--settings", settings, "--session-id", sessionId, "-n", "Proof"},
                                          kClaudePrompt, "claude_seconds_to_prompt"));
    ASSERT_NO_FATAL_FAILURE(
        turn(claude, "Please say the magic words", "Zebra marmalade seven four three one.", "claude_seconds_per_turn"));

    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].path, "/v1/messages");
    EXPECT_EQ(calls[0].header("x-api-key"), AgentSandbox::kClaudeApiKey);
    EXPECT_TRUE(calls[0].json.value("stream").toBool());
    EXPECT_TRUE(calls[0].bodyContains("Please say the magic words"));
    // The comparison is exact, so a hook that ran twice or out of order fails too. It polls
    // because the Stop hook may finish after the reply is drawn.
    EXPECT_TRUE(testsupport::waitUntil([&] { return readAll(hookLog) == "SessionStart\nStop\n"; }, 10s))
        << readAll(hookLog).toStdString();
    // The transcript is written a moment after the reply shows; resume reads it.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const QStringList transcripts = filesUnder(m_sandbox->claudeConfigDir() + "/projects", sessionId + ".jsonl");
        return transcripts.size() == 1 && readAll(transcripts[0]).contains("Zebra marmalade seven four three one.");
    }, 10s));
    // Ends the first agent before another process picks up the same session.
    claude.stop();

    // Resuming sends the earlier turn again, and the new reply appears.
    PtyChild resumed;
    ASSERT_NO_FATAL_FAILURE(startAtPrompt(resumed, m_programs.claude, {"--resume", sessionId, "--settings", settings, "-n", "Proof"},
                                          kClaudePrompt, "claude_seconds_to_resumed_prompt"));
    ASSERT_NO_FATAL_FAILURE(
        turn(resumed, "And once more", "Second answer from the quince orchard.", "claude_seconds_per_resumed_turn"));
    // The resumed turn is the latest model request; it must carry both old messages besides the
    // new prompt.
    const testsupport::RecordedRequest last = m_fake.modelRequests().last();
    EXPECT_TRUE(last.bodyContains("Please say the magic words"));
    EXPECT_TRUE(last.bodyContains("Zebra marmalade seven four three one."));
    EXPECT_TRUE(last.bodyContains("And once more"));
}

TEST_F(RealAgents, CodexAnswersFromTheFakeWritesItsSessionLogAndResendsTheConversationOnResume) {
    // A fixed responder gives the same answer however many requests Codex makes, so the checks
    // below look at the first call and do not count them.
    m_fake.setResponder([](const testsupport::RecordedRequest&) { return QStringLiteral("Walrus lanterns glow at dusk."); });
    // The overrides every Codex console gets.
    const QStringList overrides{"-c", "check_for_update_on_startup=false", "-c", "tui.notifications=true",
                                "-c", "tui.notification_method=\"osc9\"", "-c",
                                "tui.notification_condition=\"always\""};

    PtyChild codex;
    ASSERT_NO_FATAL_FAILURE(startAtPrompt(codex, m_programs.codex, overrides, kCodexPrompt, "codex_seconds_to_prompt"));
    ASSERT_NO_FATAL_FAILURE(
        turn(codex, "Please light the lanterns", "Walrus lanterns glow at dusk.", "codex_seconds_per_turn"));

    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls[0].path, "/v1/responses");
    EXPECT_EQ(calls[0].header("authorization"), QByteArray("Bearer ") + AgentSandbox::kCodexApiKey);
    EXPECT_EQ(calls[0].json.value("model").toString(), AgentSandbox::kCodexModel);
    EXPECT_TRUE(calls[0].json.value("stream").toBool());
    EXPECT_TRUE(calls[0].bodyContains("Please light the lanterns"));

    // The finished turn raises an OSC 9 notification.
    EXPECT_TRUE(testsupport::waitUntil([&] { codex.pump(); return codex.raw().contains("\x1b]9;"); }, 10s));

    // The session log lands under CODEX_HOME/sessions and holds the turn.
    QStringList logs;
    // `logs` lives outside the lambda so that the failure message and the resume step can use the
    // last listing.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        logs = filesUnder(m_sandbox->codexHome() + "/sessions", "rollout-*.jsonl");
        return logs.size() == 1 && readAll(logs[0]).contains("Walrus lanterns glow at dusk.");
    }, 10s)) << logs.join(", ").toStdString();
    // Must stop the test here, because `logs[0]` is read next.
    ASSERT_EQ(logs.size(), 1);
    codex.stop();

    // The log is named after the session; resuming it sends the earlier turn again.
    const QString sessionId = QFileInfo(logs[0]).completeBaseName().right(36);
    // A UUID with its hyphens is 36 characters, taken from the end of the name once `.jsonl` is
    // removed. A name that ends otherwise parses to a null UUID.
    ASSERT_FALSE(QUuid::fromString(sessionId).isNull()) << logs[0].toStdString();
    // A different answer from before, so the old reply redrawn on resume cannot pass for the new
    // one.
    m_fake.setResponder([](const testsupport::RecordedRequest&) { return QStringLiteral("Otters juggle the moon."); });
    // The fake keeps the requests of the first session too; this count lets `mid` below cut them
    // off.
    const qsizetype callsBefore = m_fake.modelRequests().size();
    PtyChild resumed;
    ASSERT_NO_FATAL_FAILURE(startAtPrompt(resumed, m_programs.codex, QStringList{"resume", sessionId} + overrides,
                                          kCodexPrompt, "codex_seconds_to_resumed_prompt"));
    ASSERT_NO_FATAL_FAILURE(turn(resumed, "Once more please", "Otters juggle the moon.", "codex_seconds_per_resumed_turn"));
    const QList<testsupport::RecordedRequest> later = m_fake.modelRequests().mid(callsBefore);
    ASSERT_FALSE(later.isEmpty());
    EXPECT_TRUE(later[0].bodyContains("Please light the lanterns"));
    EXPECT_TRUE(later[0].bodyContains("Walrus lanterns glow at dusk."));
    EXPECT_TRUE(later[0].bodyContains("Once more please"));
}

}  // namespace
