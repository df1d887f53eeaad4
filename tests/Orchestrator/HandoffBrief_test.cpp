/*
 * Tests the brief that carries a console's work over to another agent, made from the conversation
 * and the repository's git state. The HandoffBriefWrite tests run a fake claude and check that its
 * brief is used, or that a fallback text with the reason takes its place; the run folder must be
 * gone either way. The plain tests pin the exact prompt and fallback wording. The HandoffBriefGit
 * tests build a real repository and compare the guarded git calls with plainGit, which runs git
 * with the repository's own settings in force.
 */
#include "CobaltineKit/Orchestrator/HandoffBrief.h"

#include "support/FakeAgentBin.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace cobaltine;
using testsupport::FakeAgentBin;

namespace {

// Short names for the two kinds of turn. Only user turns count as requests in the fallback text.
DigestTurn user(const QString& text) { return {DigestTurn::Role::user, text}; }
DigestTurn agent(const QString& text) { return {DigestTurn::Role::assistant, text}; }

// Runs the test's own git (plain, as a user would) in `folder`; returns its output.
QString plainGit(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // The -c options have to stand before the subcommand. They supply an identity, so the commit
    // works on a machine where git has none configured.
    process.start("/usr/bin/git", QStringList{"-c", "user.name=T", "-c", "user.email=t@example.com"} + arguments);
    // Neither a timeout nor an exit code is reported to the caller; a failed command shows only
    // through its output, which is why SetUp below checks the log.
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Points XDG_RUNTIME_DIR at an empty temporary folder for each test, so that whatever a run leaves
// behind is found by a simple check for emptiness.
class HandoffBriefWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bin.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override {
        // Null means the variable was not set before the test, which is not the same as set to an
        // empty text.
        if (m_oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    AgentRunner runner() const {
        AgentRunner r;
        r.searchPath = m_bin.binDir() + ":/usr/bin:/bin";
        r.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", m_bin.root()}};
        return r;
    }
    // The inputs are fixed, so the cases differ only in how the fake program behaves. The stop
    // token defaults to one that can never be triggered.
    QString write(std::stop_token stop = {}) const {
        return HandoffBrief::write(runner(), BrainAgent::claude, m_conversation, " M a.txt", " a.txt | 2 +-", "Zarnel",
                                   AgentKind::claude, stop);
    }

    FakeAgentBin m_bin;
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
    // Two requests with an agent turn between them: the fallback has to skip the agent's text and
    // number the requests 1 and 2.
    const QList<DigestTurn> m_conversation{user("fix the login bug"), agent("Fixed it."), user("now add tests")};
};

TEST_F(HandoffBriefWrite, UsesTheAgentsBriefOrFallsBackWithTheReason) {
    struct Case {
        const char* name;
        QByteArray behaviour;  // of the fake claude; empty: not installed
        QString expected;
    };
    // A fallback is this head, the reason, and the tail, joined into one text; each failing case
    // changes just the reason.
    const QString fallbackHead = "Handoff from Zarnel (Claude Code) — no summary (";
    const QString fallbackTail =
        ").\n\nLast requests:\n1. fix the login bug\n2. now add tests\n\nChanged files:\n a.txt | 2 +-";
    const QString unexpected = "the answer was not in the expected format";
    // The scripts print with printf '%s\n' so that the JSON escapes stay as written and are
    // decoded only by the JSON parser. In "padded brief" the white space around the text goes, but
    // the tab that starts its second line stays. A brief of nothing but white space counts as a
    // format error. For the failed run, the reason is what the program wrote to its error output.
    const QList<Case> cases{
        {"padded brief",
         R"(printf '%s\n' '{"structured_output":{"brief":"\n  Goal: ship it.\n\tNext step: tests. \n"}}')",
         "Handoff from Zarnel (Claude Code):\n\nGoal: ship it.\n\tNext step: tests."},
        {"blank brief", R"(printf '%s\n' '{"structured_output":{"brief":" \n\t "}}')",
         fallbackHead + unexpected + fallbackTail},
        {"an array", R"(printf '%s\n' '{"structured_output":[{"brief":"x"}]}')",
         fallbackHead + unexpected + fallbackTail},
        {"no brief", R"(printf '%s\n' '{"structured_output":{"summary":"x"}}')",
         fallbackHead + unexpected + fallbackTail},
        {"brief not text", R"(printf '%s\n' '{"structured_output":{"brief":7}}')",
         fallbackHead + unexpected + fallbackTail},
        {"run failed", "echo 'rate limited' >&2; exit 2", fallbackHead + "rate limited" + fallbackTail},
        {"not installed", {}, fallbackHead + "claude is not installed (not found on PATH)" + fallbackTail},
    };
    for (const Case& c : cases) {
        // Clears the previous case's fake, so the case without a script finds no program to run.
        QFile::remove(m_bin.binDir() + "/claude");
        if (!c.behaviour.isEmpty()) m_bin.install("claude", c.behaviour);
        EXPECT_EQ(write(), c.expected) << c.name;
        EXPECT_TRUE(QDir(m_runtime.path()).isEmpty()) << c.name;
    }
}

TEST_F(HandoffBriefWrite, AsksWithItsOwnPromptsInAFolderOfItsOwn) {
    m_bin.install("claude", R"(printf '%s\n' '{"structured_output":{"brief":"ok"}}')");
    EXPECT_EQ(write(), "Handoff from Zarnel (Claude Code):\n\nok");
    const QStringList args = m_bin.arguments();
    const auto after = [&](const QString& option) { return args.value(args.indexOf(option) + 1, "<none>"); };
    EXPECT_EQ(after("--system-prompt"), HandoffBrief::systemPrompt);
    EXPECT_EQ(after("--json-schema"), HandoffBrief::schema);
    EXPECT_EQ(HandoffBrief::schema.size(), 108);
    EXPECT_EQ(HandoffBrief::systemPrompt.size(), 291);
    // The empty argument after --tools must survive as an argument of its own; dropping it would
    // leave the option without a value.
    EXPECT_EQ(args.mid(args.size() - 2), (QStringList{"--tools", ""}));
    EXPECT_EQ(m_bin.input(),
              HandoffBrief::prompt(m_conversation, " M a.txt", " a.txt | 2 +-", "Zarnel", AgentKind::claude).toUtf8());
    const QFileInfo cwd(m_bin.workingFolder());
    EXPECT_EQ(cwd.path(), m_runtime.path());
    EXPECT_TRUE(cwd.fileName().startsWith("mirvel-handoff-")) << cwd.fileName().toStdString();
    EXPECT_TRUE(QDir(m_runtime.path()).isEmpty());
}

TEST_F(HandoffBriefWrite, ARunThatRunsOutOfTimeGivesTheFallback) {
    m_bin.install("claude", "exec /bin/sleep 60");
    std::stop_source stop;
    QString brief;
    std::thread worker([&] { brief = write(stop.get_token()); });
    // Does not leave the test on failure, so the stop and the join below still happen and the
    // thread is never destroyed while running.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return m_bin.ran(); }));
    stop.request_stop();
    worker.join();
    // The worker writes brief and this thread reads it only after the join, so the two need no
    // lock.
    EXPECT_TRUE(
        brief.startsWith("Handoff from Zarnel (Claude Code) — no summary (no answer within the time limit).\n\n"))
        << brief.toStdString();
    EXPECT_TRUE(QDir(m_runtime.path()).isEmpty());
}

TEST(HandoffBrief, PromptAndFallbackTexts) {
    struct Case {
        const char* name;
        QList<DigestTurn> conversation;
        QString status;
        QString diff;
        AgentKind kind;
        QString prompt;
        QString fallback;
    };
    // Five requests with agent turns mixed in. The prompt keeps all seven turns in order, while
    // the fallback keeps the last three requests and numbers them anew: "three" becomes 1 and
    // "five" becomes 3.
    const QList<DigestTurn> five{user("one"), agent("a"),   user("two"), user("three"),
                                 agent("b"),  user("four"), user("five")};
    // Empty inputs are replaced by a remark in brackets, so no section of either text is blank. In
    // the last case there is a conversation but no user turn, so the prompt shows it while the
    // fallback says none was found. A zsh console is called Terminal.
    const QList<Case> cases{
        {"nothing known",
         {},
         "",
         "",
         AgentKind::claude,
         "Write the handoff brief for the work Zarnel (Claude Code) was doing.\n\nConversation (oldest first):\n"
         "(no conversation found)\n\ngit status --short:\n(not a git repository or no changes)\n\ngit diff "
         "--stat:\n(none)",
         "Handoff from Zarnel (Claude Code) — no summary (why).\n\nLast requests:\n(none found)\n\nChanged "
         "files:\n(none)"},
        {"five requests", five, "?? new.txt", " a | 1 +", AgentKind::codex,
         "Write the handoff brief for the work Zarnel (Codex) was doing.\n\nConversation (oldest first):\n"
         "USER: one\n\nAGENT: a\n\nUSER: two\n\nUSER: three\n\nAGENT: b\n\nUSER: four\n\nUSER: five\n\n"
         "git status --short:\n?? new.txt\n\ngit diff --stat:\n a | 1 +",
         "Handoff from Zarnel (Codex) — no summary (why).\n\nLast requests:\n1. three\n2. four\n3. five\n\n"
         "Changed files:\n a | 1 +"},
        {"agent turns only, from a shell",
         {agent("hi")},
         "",
         " b | 2 --",
         AgentKind::zsh,
         "Write the handoff brief for the work Zarnel (Terminal) was doing.\n\nConversation (oldest first):\n"
         "AGENT: hi\n\ngit status --short:\n(not a git repository or no changes)\n\ngit diff --stat:\n b | 2 --",
         "Handoff from Zarnel (Terminal) — no summary (why).\n\nLast requests:\n(none found)\n\nChanged files:\n"
         " b | 2 --"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HandoffBrief::prompt(c.conversation, c.status, c.diff, "Zarnel", c.kind), c.prompt) << c.name;
        EXPECT_EQ(HandoffBrief::fallback(c.conversation, c.diff, "Zarnel", c.kind, "why"), c.fallback) << c.name;
    }
}

// Each test starts from a repository with one commit that holds a.txt with two lines, so any
// status or diff comes from the test's own changes.
class HandoffBriefGit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        plainGit(repo(), {"init", "-q"});
        testsupport::writeBytes(repo() + "/a.txt", "one\ntwo\n");
        plainGit(repo(), {"add", "a.txt"});
        plainGit(repo(), {"commit", "-q", "-m", "first"});
        // Makes sure the commit exists, as the calls above do not report failure and an empty
        // repository would give misleading results later.
        ASSERT_FALSE(plainGit(repo(), {"log", "--oneline"}).isEmpty());
    }
    QString repo() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

TEST_F(HandoffBriefGit, GivesTheStatusAndDiffOfARepository) {
    testsupport::writeBytes(repo() + "/a.txt", "one\nTWO\n");
    // The space in the name makes git quote it in the short status, and the quotes are passed on
    // as they are. An untracked file is listed in the status but not in the diff.
    testsupport::writeBytes(repo() + "/new file.txt", "x");
    const auto [status, diff] = HandoffBrief::gitState(repo());
    EXPECT_EQ(status, "M a.txt\n?? \"new file.txt\"");  // trimmed: the first line's leading space goes
    EXPECT_EQ(diff, "a.txt | 2 +-\n 1 file changed, 1 insertion(+), 1 deletion(-)");

    // A folder outside any repository gives two empty texts and not git's error message.
    QTemporaryDir plain;
    EXPECT_EQ(HandoffBrief::gitState(plain.path()), std::make_pair(QString(), QString()));
    EXPECT_EQ(HandoffBrief::runGit({"no-such-command"}, repo()), "");
    // An empty folder name must not fall back to the directory the test program happens to run in.
    EXPECT_EQ(HandoffBrief::runGit({"status", "--short"}, ""), "");
}

TEST_F(HandoffBriefGit, CutsLongOutputToItsFirst4000Characters) {
    // Each status line takes 48 to 50 characters, so 150 files give 7390, well past the limit.
    for (int i = 0; i < 150; ++i)
        testsupport::writeBytes(repo() + QStringLiteral("/untracked-file-with-a-rather-long-name-%1.txt").arg(i), "x");
    const QString full = plainGit(repo(), {"status", "--short"});
    ASSERT_GT(full.size(), 4500);
    const QString cut = HandoffBrief::runGit({"status", "--short"}, repo());
    // Trimming comes after the cut, so the result can be slightly shorter than 4000 when the cut
    // falls next to a line break.
    EXPECT_EQ(cut, full.left(4000).trimmed());
}

TEST_F(HandoffBriefGit, NeverRunsAProgramTheRepositoryNamesForFileMonitoring) {
    // The marker lies outside the repository; inside it, a marker would turn up in the status as
    // an untracked file.
    QTemporaryDir outside;
    const QString marker = outside.path() + "/fsmonitor-ran";
    // Placed inside .git, the script is not listed by git status, so the expected status names
    // a.txt alone.
    const QString hook = repo() + "/.git/monitor.sh";
    testsupport::writeBytes(hook, ("#!/bin/sh\n: > '" + marker + "'\n").toUtf8());
    // Without the execute bit git could not start the script, and the absence of the marker would
    // prove nothing.
    QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner);
    plainGit(repo(), {"config", "core.fsmonitor", hook});
    testsupport::writeBytes(repo() + "/a.txt", "changed\n");

    const auto [status, diff] = HandoffBrief::gitState(repo());
    EXPECT_EQ(status, "M a.txt");
    EXPECT_FALSE(diff.isEmpty());
    // Has to be checked before the plain git call below, which creates the marker.
    EXPECT_FALSE(QFile::exists(marker));
    // The hook is real: the user's own git status runs it.
    plainGit(repo(), {"status", "--short"});
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(HandoffBriefGit, NeverRunsAFilterTheRepositoryConfigures) {
    QTemporaryDir outside;
    const QString marker = outside.path() + "/filter-ran";
    // A clean filter with a dot in its name, one run as a long-lived process, and one that is required.
    plainGit(repo(), {"config", "filter.evil.one.clean", "touch '" + marker + "'; cat"});
    // With required set, git treats a filter that cannot do its work as an error. Keeping the
    // command from running is therefore not enough; status and diff must still come out in full.
    plainGit(repo(), {"config", "filter.evil.one.required", "true"});
    plainGit(repo(), {"config", "filter.proc.process", "touch '" + marker + "'"});
    plainGit(repo(), {"config", "filter.proc.required", "true"});
    // Ties each filter to a file: a.txt is tracked and changed, b.md is new. The attributes file
    // is untracked itself, so it appears in the expected status.
    testsupport::writeBytes(repo() + "/.gitattributes", "a.txt filter=evil.one\n*.md filter=proc\n");
    // The new text has the same 8 bytes in length as the old one, so git cannot tell the change by
    // size and has to compare contents, which is when a clean filter would run.
    testsupport::writeBytes(repo() + "/a.txt", "one\nTWO\n");
    testsupport::writeBytes(repo() + "/b.md", "x\n");

    const auto [status, diff] = HandoffBrief::gitState(repo());
    EXPECT_EQ(status, "M a.txt\n?? .gitattributes\n?? b.md");
    EXPECT_EQ(diff, "a.txt | 2 +-\n 1 file changed, 1 insertion(+), 1 deletion(-)");
    // One marker serves both filters, so its absence covers the two at once. As above, this must
    // come before the plain git call.
    EXPECT_FALSE(QFile::exists(marker));
    // The filter is real: the user's own git runs it.
    plainGit(repo(), {"diff", "--stat"});
    EXPECT_TRUE(QFile::exists(marker));
}

}  // namespace
