#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Where the real agent programs are, or why they are not there.
struct AgentPrograms {
    QString claude;
    QString codex;
    QString unavailable;  // empty when both programs were found
    bool available() const { return unavailable.isEmpty(); }
};

// The cache folder the agents are installed into: $XDG_CACHE_HOME (or ~/.cache) + "/mirvel-agents".
QString agentCacheFolder();

// Finds Claude Code and Codex in the cache folder, installing them there with npm first when they are
// missing (once per process; other processes wait on a lock file). Never throws: a failure comes back
// as `unavailable` so a test can skip with the reason.
AgentPrograms locateAgents();

// A throw-away home for running the real agents against the fake model service: a temporary HOME,
// CLAUDE_CONFIG_DIR and CODEX_HOME whose files answer the first-run screens (onboarding, theme, folder
// trust, API-key approval), send both agents to the fake service, and turn off updates and telemetry.
// The API key and base URL reach Claude Code through its own settings ("env"), never through the
// environment, because consoles drop those variables.
class AgentSandbox {
public:
    static constexpr const char* kClaudeApiKey = "sk-ant-mirvel-fake-key-0000000000000000";
    static constexpr const char* kCodexKeyVariable = "MIRVEL_FAKE_OPENAI_KEY";
    static constexpr const char* kCodexApiKey = "sk-mirvel-fake-openai-key";
    static constexpr const char* kCodexModel = "gpt-fake";
    static constexpr const char* kCodexProvider = "mirvelfake";

    // `fakeBaseUrl` is the service's root, e.g. "http://127.0.0.1:4711".
    explicit AgentSandbox(const QString& fakeBaseUrl);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString root() const { return m_root; }
    QString home() const { return m_root + "/home"; }
    QString claudeConfigDir() const { return home() + "/.claude"; }
    QString codexHome() const { return home() + "/.codex"; }
    // The project folder the agents run in (canonical, as the agents key their trust by it).
    QString projectDir() const { return m_project; }

    // A minimal environment for the agents, built from nothing, so no Claude Code session variable
    // of whoever runs the tests leaks in.
    QMap<QString, QString> baseEnvironment() const;

    // Writes `bytes` to a file under root(); returns its path, or an empty text on failure.
    QString writeFile(const QString& relativePath, const QByteArray& bytes) const;

private:
    bool writeClaudeFiles(const QString& fakeBaseUrl);
    bool writeCodexFiles(const QString& fakeBaseUrl);

    QTemporaryDir m_dir;
    QString m_root;
    QString m_project;
    QString m_error;
};

}  // namespace testsupport
