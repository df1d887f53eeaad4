/*
 * Checks what a sandbox prepares, without starting an agent: each test builds one for a made-up
 * local address, then looks at the environment it returns or reads back the settings files it
 * wrote. Nothing listens at that address, and nothing needs to, as building a sandbox only writes
 * files.
 */
#include "support/AgentSandbox.h"
#include "support/Files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testsupport::AgentSandbox;
using testsupport::readBytes;

namespace {

// The variables are set before the sandbox is built, so a leak from the process into either the
// constructor or baseEnvironment() would show.
TEST(AgentSandbox, EnvironmentIsTheSameWhoeverRunsTheTests) {
    // As if the tests were started from inside a Claude Code session with a real key around.
    qputenv("CLAUDECODE", "1");
    qputenv("CLAUDE_CODE_SESSION_ID", "abc");
    qputenv("ANTHROPIC_API_KEY", "sk-real");
    qputenv("ANTHROPIC_BASE_URL", "https://example.invalid");
    qputenv("OPENAI_API_KEY", "sk-real");
    qputenv("CODEX_HOME", "/somewhere/else");
    AgentSandbox sandbox("http://127.0.0.1:1234");
    ASSERT_TRUE(sandbox.isValid()) << sandbox.error().toStdString();
    const QMap<QString, QString> env = sandbox.baseEnvironment();
    // CODEX_HOME is not in this list because the sandbox sets it itself; the check below shows
    // that its own value wins over /somewhere/else.
    for (const char* name :
         {"CLAUDECODE", "CLAUDE_CODE_SESSION_ID", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "OPENAI_API_KEY"}) {
        EXPECT_FALSE(env.contains(name)) << name;
    }
    EXPECT_EQ(env.value("HOME"), sandbox.home());
    EXPECT_EQ(env.value("CLAUDE_CONFIG_DIR"), sandbox.claudeConfigDir());
    EXPECT_EQ(env.value("CODEX_HOME"), sandbox.codexHome());
    EXPECT_EQ(env.value(AgentSandbox::kCodexKeyVariable), AgentSandbox::kCodexApiKey);
    // These belong to the whole process, so they are removed again for the tests that run after
    // this one.
    for (const char* name : {"CLAUDECODE", "CLAUDE_CODE_SESSION_ID", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL",
                             "OPENAI_API_KEY", "CODEX_HOME"}) {
        qunsetenv(name);
    }
}

TEST(AgentSandbox, ClaudeFilesPointAtTheFakeAndAnswerTheFirstRunScreens) {
    AgentSandbox sandbox("http://127.0.0.1:1234");
    ASSERT_TRUE(sandbox.isValid());
    // A missing or malformed file parses to an empty object, so it shows up as failed comparisons
    // below, not as a crash.
    const QJsonObject settings =
        QJsonDocument::fromJson(readBytes(sandbox.claudeConfigDir() + "/settings.json")).object();
    EXPECT_EQ(settings["env"]["ANTHROPIC_BASE_URL"].toString(), "http://127.0.0.1:1234");
    EXPECT_EQ(settings["env"]["ANTHROPIC_API_KEY"].toString(), AgentSandbox::kClaudeApiKey);

    const QJsonObject state = QJsonDocument::fromJson(readBytes(sandbox.claudeConfigDir() + "/.claude.json")).object();
    EXPECT_TRUE(state["hasCompletedOnboarding"].toBool());
    // The key is approved by its last 20 characters.
    EXPECT_EQ(state["customApiKeyResponses"]["approved"][0].toString(),
              QString::fromLatin1(AgentSandbox::kClaudeApiKey).right(20));
    // Looks the entry up by projectDir(), so the test also fails if the settings spell the
    // folder's path differently.
    EXPECT_TRUE(state["projects"][sandbox.projectDir()]["hasTrustDialogAccepted"].toBool());
}

TEST(AgentSandbox, CodexConfigNamesTheProviderTheTrustedFolderAndTheKeyVariable) {
    AgentSandbox sandbox("http://127.0.0.1:1234");
    ASSERT_TRUE(sandbox.isValid());
    const QString toml = QString::fromUtf8(readBytes(sandbox.codexHome() + "/config.toml"));
    // The closing line break makes the check cover the end of the value: a longer path after /v1
    // would not match.
    EXPECT_TRUE(toml.contains("base_url = \"http://127.0.0.1:1234/v1\"\n"));
    EXPECT_TRUE(toml.contains("wire_api = \"responses\"\n"));
    EXPECT_TRUE(toml.contains(QStringLiteral("env_key = \"%1\"\n").arg(AgentSandbox::kCodexKeyVariable)));
    // Header and trust level are matched as one piece, which proves that the setting belongs to
    // this project's table.
    EXPECT_TRUE(
        toml.contains(QStringLiteral("[projects.\"%1\"]\ntrust_level = \"trusted\"\n").arg(sandbox.projectDir())));
    EXPECT_TRUE(toml.contains("daemon_auto_start = false\n"));
    EXPECT_FALSE(toml.contains(AgentSandbox::kCodexApiKey));  // the key itself lives in the environment
}

}  // namespace
