/*
 * Checks whether a session identity is found on disk for a given agent: for Claude as a file named
 * after it one level below the projects folder, for Codex as a rollout file in the dated sessions
 * tree. One tree is built first and a table of queries runs against it, so a file that answers one
 * row is a near miss for another. A second test checks that the default projects folder follows
 * its environment variable at the time of the call.
 */
#include "CobaltineKit/Agents/TranscriptLocator.h"

#include "support/EnvGuard.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

using namespace cobaltine;

namespace {

void touch(const QString& path) { testsupport::writeBytes(path, "{}\n"); }

}  // namespace

TEST(TranscriptLocator, HasTranscript) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projects = dir.filePath("projects");
    const QString sessions = dir.filePath("sessions");
    touch(projects + "/-home-me-app/c-1.jsonl");
    touch(projects + "/-home-me-other/c-2.jsonl");  // another project's folder counts too
    touch(projects + "/-home-me-app/c-3.json");     // not a transcript name
    touch(projects + "/c-4.jsonl");                 // directly in the projects folder: not a project's
    touch(sessions + "/2026/01/02/rollout-2026-01-02T10-00-00-x-1.jsonl");
    touch(projects + "/a/b.jsonl");  // what "../a/b" reaches from a project folder
    // The identity "." plus ".jsonl" gives this very name, so the false expected for it must come
    // from refusing the identity.
    touch(projects + "/-p/..jsonl");

    // The odd identities would succeed if they were used unchecked: "../a/b" and "c-1/../c-1"
    // resolve to files made above, and "*" as a file name pattern would match the rollout.
    const struct {
        AgentKind agent;
        const char* sessionId;
        const char* projectsDir;  // null: the real projects folder
        bool expected;
    } cases[] = {
        {AgentKind::claude, "c-1", nullptr, true},
        {AgentKind::claude, "c-2", nullptr, true},
        {AgentKind::claude, "c-3", nullptr, false},
        {AgentKind::claude, "c-4", nullptr, false},
        {AgentKind::claude, "C-1", nullptr, false},    // case-sensitive
        {AgentKind::claude, "x-1", nullptr, false},    // a Codex session is no Claude transcript
        {AgentKind::claude, "c-1", "missing", false},  // unlistable projects folder
        {AgentKind::codex, "x-1", nullptr, true},
        {AgentKind::codex, "c-1", nullptr, false},  // a Claude transcript is no rollout
        {AgentKind::codex, "x-2", nullptr, false},
        {AgentKind::zsh, "c-1", nullptr, false},
        {AgentKind::zsh, "x-1", nullptr, false},
        {AgentKind::claude, "", nullptr, false},
        {AgentKind::claude, "../a/b", nullptr, false},
        {AgentKind::claude, ".", nullptr, false},
        {AgentKind::claude, "c-1/../c-1", nullptr, false},
        {AgentKind::codex, "*", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.agent).toStdString()) + " " + c.sessionId);
        const QString projectsDir = c.projectsDir ? dir.filePath(c.projectsDir) : projects;
        EXPECT_EQ(TranscriptLocator::hasTranscript(c.agent, c.sessionId, projectsDir, sessions), c.expected);
    }
}

TEST(TranscriptLocator, DefaultProjectsFolderFollowsClaudeConfigDir) {
    // The environment belongs to the whole process, so the guard is made before the first change.
    const testsupport::EnvGuard guard("CLAUDE_CONFIG_DIR");
    // The space in the path shows that the value is used as it stands.
    ASSERT_EQ(::setenv("CLAUDE_CONFIG_DIR", "/tmp/claude config", 1), 0);
    EXPECT_EQ(TranscriptLocator::defaultClaudeProjectsDir(), QStringLiteral("/tmp/claude config/projects"));
    ASSERT_EQ(::unsetenv("CLAUDE_CONFIG_DIR"), 0);
    EXPECT_EQ(TranscriptLocator::defaultClaudeProjectsDir(), QDir::homePath() + QStringLiteral("/.claude/projects"));
}
