// The readiness checks against the real Claude Code and Codex programs, each in a home of its own: what
// their status commands print for no sign-in, a stored API key and a stored subscription sign-in, read as
// the onboarding screen reads it. Each test prints the program's version and what it printed, so a change
// in a newer version shows in the log.
#include "CobaltineKit/Agents/AgentCheck.h"
#include "CobaltineKit/Agents/AgentLauncher.h"

#include "support/AgentSandbox.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iostream>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

class RealAgentChecks : public ::testing::Test {
protected:
    void SetUp() override {
        m_programs = testsupport::locateAgents();
        if (!m_programs.available())
            GTEST_SKIP() << "real agents unavailable: " << m_programs.unavailable.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        testsupport::makeFolders(m_dir.path(), {"home/.codex"});
        // Codex's launcher is a node script: node must be on the search path.
        QStringList path{QFileInfo(m_programs.claude).path()};
        if (const QString node = QStandardPaths::findExecutable("node"); !node.isEmpty())
            path << QFileInfo(node).path();
        path << "/usr/bin"
             << "/bin";
        path.removeDuplicates();
        m_searchPath = path.join(':');
        m_environment = {{"HOME", home()}, {"CODEX_HOME", home() + "/.codex"}, {"LANG", "C.UTF-8"},
                         {"PATH", "/usr/bin:/bin"}};
    }

    QString home() const { return m_dir.path() + "/home"; }

    // Runs the agent's status command as the check does, prints what it said, and gives the check's answer.
    AgentReadiness checkAndRecord(AgentKind agent, CommandResult* seen = nullptr) {
        const QString program = agent == AgentKind::claude ? m_programs.claude : m_programs.codex;
        Environment environment = AgentLauncher::cleanEnvironment(m_environment);
        environment.insert("PATH", m_searchPath);
        const CommandResult version = AgentCheck::run(program, {"--version"}, environment, 60s);
        const CommandResult status =
            AgentCheck::run(program, AgentCheck::statusArguments(agent), environment, AgentCheck::checkLimit);
        const QString record = QStringLiteral("%1 (%2) %3 → exit %4%5:\n%6")
                                   .arg(rawValue(agent), version.output.trimmed().section('\n', -1),
                                        AgentCheck::statusArguments(agent).join(' '))
                                   .arg(status.exitCode)
                                   .arg(status.timedOut ? QStringLiteral(", timed out") : QString(), status.output);
        std::cout << record.toStdString() << std::endl;
        RecordProperty("seen", record.toStdString());
        if (seen) *seen = status;
        const AgentReadiness read = AgentCheck::readiness(agent, status);
        // The whole check, lookup and all, reads the same.
        EXPECT_EQ(AgentCheck::check(agent, m_searchPath, m_environment, AgentCheck::defaultRunner(),
                                    AgentCheck::checkLimit),
                  read);
        return read;
    }

    testsupport::AgentPrograms m_programs;
    QTemporaryDir m_dir;
    QString m_searchPath;
    Environment m_environment;
};

std::string readinessName(AgentReadiness readiness) { return rawValue(readiness).toStdString(); }

}  // namespace

TEST_F(RealAgentChecks, ClaudeWithoutASignInIsNotSignedIn) {
    CommandResult seen;
    const AgentReadiness readiness = checkAndRecord(AgentKind::claude, &seen);
    EXPECT_EQ(readiness, AgentReadiness::notSignedIn) << readinessName(readiness);
    EXPECT_TRUE(seen.output.contains("\"loggedIn\": false")) << seen.output.toStdString();
}

// Signed in through the web with a subscription, Claude Code keeps its tokens in ".credentials.json"; its
// status then names the method the check takes for the subscription. The tokens here are made up: the status
// command reads them without asking the service.
TEST_F(RealAgentChecks, ClaudeWithAStoredSubscriptionSignInIsReady) {
    const QJsonObject oauth{{"accessToken", "sk-ant-oat01-mirvel-made-up"},
                            {"refreshToken", "sk-ant-ort01-mirvel-made-up"},
                            {"expiresAt", double(QDateTime::currentDateTimeUtc().addYears(5).toMSecsSinceEpoch())},
                            {"scopes", QJsonArray{"user:inference", "user:profile"}},
                            {"subscriptionType", "pro"}};
    testsupport::writeBytes(home() + "/.claude/.credentials.json",
                            QJsonDocument(QJsonObject{{"claudeAiOauth", oauth}}).toJson());
    CommandResult seen;
    const AgentReadiness readiness = checkAndRecord(AgentKind::claude, &seen);
    EXPECT_EQ(readiness, AgentReadiness::ready) << readinessName(readiness);
    EXPECT_TRUE(seen.output.contains("\"authMethod\": \"" + AgentCheck::subscriptionAuthMethod + "\""))
        << seen.output.toStdString();
}

// A key in the user's own settings reaches Claude Code even though the check's environment drops the key
// variables.
TEST_F(RealAgentChecks, ClaudeWithAKeyInItsSettingsIsOnAnApiKey) {
    testsupport::writeBytes(home() + "/.claude/settings.json",
                            QJsonDocument(QJsonObject{{"env", QJsonObject{{"ANTHROPIC_API_KEY",
                                                                           testsupport::AgentSandbox::kClaudeApiKey}}}})
                                .toJson());
    const AgentReadiness readiness = checkAndRecord(AgentKind::claude);
    EXPECT_EQ(readiness, AgentReadiness::apiKey) << readinessName(readiness);
}

TEST_F(RealAgentChecks, CodexWithNothingStoredIsNotSignedIn) {
    CommandResult seen;
    const AgentReadiness readiness = checkAndRecord(AgentKind::codex, &seen);
    EXPECT_EQ(readiness, AgentReadiness::notSignedIn) << readinessName(readiness);
    EXPECT_TRUE(seen.output.contains("Not logged in")) << seen.output.toStdString();
}

// Codex 0.177 answers "API key configured - …" for a stored key, not "Logged in using an API key".
TEST_F(RealAgentChecks, CodexWithAStoredApiKeyIsOnAnApiKey) {
    QProcess login;
    QProcessEnvironment environment;
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) environment.insert(it.key(), it.value());
    environment.insert("PATH", m_searchPath);
    login.setProcessEnvironment(environment);
    login.setProcessChannelMode(QProcess::MergedChannels);
    login.start(m_programs.codex, {"login", "--with-api-key"});
    ASSERT_TRUE(login.waitForStarted(30'000));
    login.write("sk-mirvel-made-up-0000-real\n");
    login.closeWriteChannel();
    ASSERT_TRUE(login.waitForFinished(60'000));
    ASSERT_EQ(login.exitCode(), 0) << login.readAll().toStdString();

    CommandResult seen;
    const AgentReadiness readiness = checkAndRecord(AgentKind::codex, &seen);
    EXPECT_EQ(readiness, AgentReadiness::apiKey) << readinessName(readiness);
    EXPECT_TRUE(seen.output.contains("API key configured")) << seen.output.toStdString();
    EXPECT_FALSE(seen.output.contains("made-up-0000")) << "Codex shows the key masked";
}

// Signed in with ChatGPT, Codex keeps tokens in "auth.json". The tokens here are made up (an unsigned JWT
// carrying a plan): the status command reads them without asking the service.
TEST_F(RealAgentChecks, CodexWithAStoredChatGptSignInIsReady) {
    const auto part = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding |
                                                                             QByteArray::OmitTrailingEquals);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject claims{{"email", "someone@example.com"},
                             {"iat", double(now)},
                             {"exp", double(now + 5 * 365 * 86400)},
                             {"https://api.openai.com/auth",
                              QJsonObject{{"chatgpt_plan_type", "plus"}, {"chatgpt_account_id", "account-1"}}}};
    const QString token = QString::fromLatin1(part({{"alg", "none"}, {"typ", "JWT"}}) + '.' + part(claims) + ".x");
    const QJsonObject auth{
        {"OPENAI_API_KEY", QJsonValue::Null},
        {"tokens", QJsonObject{{"id_token", token},
                               {"access_token", token},
                               {"refresh_token", "mirvel-made-up"},
                               {"account_id", "account-1"}}},
        {"last_refresh", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    testsupport::writeBytes(home() + "/.codex/auth.json", QJsonDocument(auth).toJson());

    CommandResult seen;
    const AgentReadiness readiness = checkAndRecord(AgentKind::codex, &seen);
    EXPECT_EQ(readiness, AgentReadiness::ready) << readinessName(readiness);
    EXPECT_TRUE(seen.output.contains("Logged in using ChatGPT")) << seen.output.toStdString();
}
