/*
 * Gets the real claude and codex programs for the tests and builds a throw-away home in which they
 * talk to a fake server. The programs are looked up once per process in a cache folder shared by
 * test processes, and installed there with npm if either is missing. Each sandbox has its own
 * temporary folder: the constructor makes the folders, then writes both agents' settings, and
 * baseEnvironment() gives the variables that lead the agents to them. Failures are not thrown but
 * kept as a text, in the returned programs or in the sandbox's error.
 */
#include "support/AgentSandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <mutex>

namespace testsupport {

namespace {

// Writes a TOML basic string, putting a backslash before quotes and backslashes: a"b becomes
// "a\"b". Control characters pass through unchanged, so the text must be a single line.
QString tomlString(const QString& text) {
    QString out = "\"";
    for (const QChar c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// QFileInfo looks through symbolic links, which is what npm puts in .bin, so a link whose target
// is gone counts as missing. The isFile() check keeps out folders, which usually carry the execute
// bit too.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Only composes the paths; installed() tells whether anything is there. The empty third field
// means no error.
AgentPrograms programsIn(const QString& cache) {
    return {cache + "/node_modules/.bin/claude", cache + "/node_modules/.bin/codex", {}};
}

bool installed(const AgentPrograms& programs) {
    return isExecutableFile(programs.claude) && isExecutableFile(programs.codex);
}

// Returns the programs, or empty paths and the reason. The cache is checked before the lock is
// taken, so a filled cache needs neither npm nor waiting.
AgentPrograms findOrInstall() {
    const QString cache = agentCacheFolder();
    AgentPrograms programs = programsIn(cache);
    if (installed(programs)) return programs;

    const QString npm = QStandardPaths::findExecutable("npm");
    if (npm.isEmpty()) return {{}, {}, "npm is not on PATH, so the agents cannot be installed into " + cache};
    // The lock file lies in this folder, so the folder must exist before the lock is tried.
    if (!QDir().mkpath(cache)) return {{}, {}, "cannot create the agent cache folder " + cache};

    // Parallel test processes install once: the first holds the lock, the others wait and find the result.
    QLockFile lock(cache + "/.install.lock");
    lock.setStaleLockTime(0);  // a dead holder is still detected by its process id
    // The wait of 200 s is longer than the 180 s an install may take plus the 5 s for ending it,
    // so a waiting process outlasts one complete attempt by the holder. The lock is released when
    // this function returns.
    if (!lock.tryLock(200'000))
        return {{}, {}, "timed out waiting for another process to install the agents into " + cache};
    // Another process may have finished the install while this one waited for the lock.
    if (installed(programs)) return programs;
    // A recent failure (another test process, moments ago) is not retried: offline, each try costs ~20 s.
    const QString failureNote = cache + "/.install-failed";
    // A note 299 s old is still answered with its stored reason; from 300 s on, the install is
    // tried again.
    if (const QFileInfo note(failureNote);
        note.exists() && note.lastModified().secsTo(QDateTime::currentDateTime()) < 300) {
        QFile file(failureNote);
        file.open(QIODevice::ReadOnly);
        return {{}, {}, QString::fromUtf8(file.readAll())};
    }
    // Stores the reason for the other processes and returns it. QSaveFile puts the note in place
    // only on commit, so no half-written reason can be read. If the note can't be written, the
    // caller still gets the reason.
    auto failed = [&failureNote](const QString& reason) {
        QSaveFile file(failureNote);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(reason.toUtf8());
            file.commit();
        }
        return AgentPrograms{{}, {}, reason};
    };

    QProcess npmProcess;
    // npm reports errors on stderr; merging the channels lets readAll() below pick them up.
    npmProcess.setProcessChannelMode(QProcess::MergedChannels);
    npmProcess.start(npm, {"install", "--prefix", cache, "--no-audit", "--no-fund", "--loglevel=error",
                           "--fetch-retries=1", "@anthropic-ai/claude-code", "@openai/codex"});
    if (!npmProcess.waitForFinished(180'000)) {
        npmProcess.kill();
        npmProcess.waitForFinished(5'000);
        return failed("npm install did not finish in time (is the npm registry reachable?)");
    }
    // The exit code means something only after a normal exit, so the exit status is checked first.
    if (npmProcess.exitStatus() != QProcess::NormalExit || npmProcess.exitCode() != 0) {
        // npm puts the cause (e.g. "npm error code ECONNREFUSED") first.
        const QStringList lines = QString::fromUtf8(npmProcess.readAll()).split('\n', Qt::SkipEmptyParts).mid(0, 2);
        return failed("npm install failed (is the npm registry reachable?): " + lines.join(" | "));
    }
    // A zero exit code is not taken as proof: both programs must now be found at the expected
    // paths.
    if (!installed(programs)) return failed("npm install finished but the agent programs are missing in " + cache);
    QFile::remove(failureNote);
    return programs;
}

}  // namespace

// Reads the environment of the test process, not that of a sandbox, so all sandboxes share one
// cache. An empty XDG_CACHE_HOME counts as unset; /tmp/c gives /tmp/c/mirvel-agents.
QString agentCacheFolder() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.cache";
    return base + "/mirvel-agents";
}

// The first call does the work and later ones, from any thread, get a copy of its result. A
// failure is kept as well, for the rest of the process.
AgentPrograms locateAgents() {
    static std::once_flag once;
    static AgentPrograms programs;
    std::call_once(once, [] { programs = findOrInstall(); });
    return programs;
}

AgentSandbox::AgentSandbox(const QString& fakeBaseUrl) {
    if (!m_dir.isValid()) {
        m_error = "cannot create a temporary folder: " + m_dir.errorString();
        return;
    }
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    const QString project = m_root + "/project";
    for (const QString& dir : {home(), claudeConfigDir(), codexHome(), project}) {
        if (!QDir().mkpath(dir)) {
            m_error = "cannot create " + dir;
            return;
        }
    }
    // canonicalFilePath() is empty for a path that doesn't exist, so this follows mkpath; both
    // settings writers use m_project, so it precedes them.
    m_project = QFileInfo(project).canonicalFilePath();
    if (!writeClaudeFiles(fakeBaseUrl) || !writeCodexFiles(fakeBaseUrl))
        m_error = "cannot write the agents' settings under " + m_root;
}

// Returns the full path, or an empty string on any failure. Missing parent folders are created,
// and a short write leaves no file in place because commit() is never reached.
QString AgentSandbox::writeFile(const QString& relativePath, const QByteArray& bytes) const {
    const QString path = m_root + '/' + relativePath;
    if (!QDir().mkpath(QFileInfo(path).path())) return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return {};
    return path;
}

bool AgentSandbox::writeClaudeFiles(const QString& fakeBaseUrl) {
    // User settings: the "env" block is applied by Claude Code itself, after the console has
    // dropped ANTHROPIC_API_KEY and ANTHROPIC_BASE_URL from its environment.
    const QJsonObject settings{{"env", QJsonObject{{"ANTHROPIC_BASE_URL", fakeBaseUrl},
                                                   {"ANTHROPIC_API_KEY", kClaudeApiKey},
                                                   {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                                   {"DISABLE_TELEMETRY", "1"},
                                                   {"DISABLE_ERROR_REPORTING", "1"},
                                                   {"DISABLE_AUTOUPDATER", "1"}}}};
    // Global state: onboarding done, a theme chosen, the key approved (by its last 20 characters),
    // and the project folder trusted.
    const QString key = QString::fromLatin1(kClaudeApiKey);
    const QJsonObject state{
        {"hasCompletedOnboarding", true},
        {"theme", "dark"},
        {"customApiKeyResponses", QJsonObject{{"approved", QJsonArray{key.right(20)}}, {"rejected", QJsonArray()}}},
        {"projects", QJsonObject{{m_project, QJsonObject{{"hasTrustDialogAccepted", true},
                                                         {"hasCompletedProjectOnboarding", true},
                                                         {"projectOnboardingSeenCount", 1}}}}}};
    // Must stay the folder that claudeConfigDir() names, since CLAUDE_CONFIG_DIR sends the agent
    // there.
    const QString base = "home/.claude/";
    return !writeFile(base + "settings.json", QJsonDocument(settings).toJson()).isEmpty() &&
           !writeFile(base + ".claude.json", QJsonDocument(state).toJson()).isEmpty();
}

bool AgentSandbox::writeCodexFiles(const QString& fakeBaseUrl) {
    // A custom provider is the only way to point Codex elsewhere; env_key names the variable holding
    // the key. The features switched off would start a background daemon, self-update, compress
    // requests, or reach out for plugins.
    QString toml;
    // Top-level keys must come before the first table header; TOML would count them as part of the
    // table otherwise.
    toml += QStringLiteral("model = %1\n").arg(tomlString(kCodexModel));
    toml += QStringLiteral("model_provider = %1\n").arg(tomlString(kCodexProvider));
    toml += "check_for_update_on_startup = false\n\n";
    // The provider's name stands unquoted in the header, so it has to be a valid bare TOML key,
    // and the same one as in model_provider.
    toml += QStringLiteral("[model_providers.%1]\n").arg(kCodexProvider);
    toml += "name = \"Mirvel fake\"\n";
    toml += QStringLiteral("base_url = %1\n").arg(tomlString(fakeBaseUrl + "/v1"));
    toml += "wire_api = \"responses\"\n";
    toml += QStringLiteral("env_key = %1\n\n").arg(tomlString(kCodexKeyVariable));
    // The path holds slashes, so it needs quotes as a key: [projects."/tmp/x/project"].
    toml += QStringLiteral("[projects.%1]\n").arg(tomlString(m_project));
    toml += "trust_level = \"trusted\"\n\n";
    toml += "[analytics]\nenabled = false\n\n";
    toml +=
        "[features]\n"
        "daemon_auto_start = false\n"
        "daemon_updates = false\n"
        "enable_request_compression = false\n"
        "in_app_updates = false\n"
        "plugins = false\n"
        "remote_plugin = false\n"
        "apps = false\n";
    return !writeFile("home/.codex/config.toml", toml.toUtf8()).isEmpty();
}

// Built from nothing rather than by trimming the inherited environment, so a variable unknown here
// can't slip through. The Claude key is absent because settings.json carries it.
QMap<QString, QString> AgentSandbox::baseEnvironment() const {
    // Codex's launcher is a node script: keep node reachable.
    QStringList path;
    if (const QString node = QStandardPaths::findExecutable("node"); !node.isEmpty()) path << QFileInfo(node).path();
    path << "/usr/local/bin"
         << "/usr/bin"
         << "/bin";
    // Keeps the first of equal entries: with node in /usr/bin the result is
    // /usr/bin:/usr/local/bin:/bin.
    path.removeDuplicates();

    QMap<QString, QString> env{
        {"PATH", path.join(':')},
        {"HOME", home()},
        {"SHELL", "/bin/bash"},
        {"LANG", "C.UTF-8"},
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"XDG_CONFIG_HOME", home() + "/.config"},
        {"XDG_CACHE_HOME", home() + "/.cache"},
        {"XDG_DATA_HOME", home() + "/.local/share"},
        {"XDG_STATE_HOME", home() + "/.local/state"},
        {"CLAUDE_CONFIG_DIR", claudeConfigDir()},
        {"CODEX_HOME", codexHome()},
        {kCodexKeyVariable, kCodexApiKey},
    };
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    // A name that isn't set outside stays unset here, instead of becoming an empty value.
    for (const QString& name : {QStringLiteral("USER"), QStringLiteral("LOGNAME")}) {
        if (inherited.contains(name)) env.insert(name, inherited.value(name));
    }
    return env;
}

}  // namespace testsupport
