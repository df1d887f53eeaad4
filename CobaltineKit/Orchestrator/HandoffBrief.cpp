#include "CobaltineKit/Orchestrator/HandoffBrief.h"

#include "CobaltineKit/Agents/PipeReader.h"
#include "CobaltineKit/Agents/PipedChild.h"
#include "CobaltineKit/Agents/RunFolder.h"
#include "CobaltineKit/Base/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <system_error>

namespace cobaltine {
namespace HandoffBrief {

const QString systemPrompt = QStringLiteral(
    "You write handoff briefs between coding agents. Another agent will continue the work from your brief alone. "
    "Use exactly these headings: Goal, Done so far, Next step, Files touched, Watch out. At most 300 words. "
    "Be concrete: names of files, functions, commands, errors. Answer with JSON only.");

const QString schema = QStringLiteral(
    R"({"type":"object","properties":{"brief":{"type":"string"}},"required":["brief"],"additionalProperties":false})");

const QString folderPrefix = QStringLiteral("mirvel-handoff-");

namespace {

const QString kGitProgram = QStringLiteral("/usr/bin/git");
const QString kUnexpectedAnswer = QStringLiteral("the answer was not in the expected format");

QString header(const QString& consoleName, AgentKind kind) {
    return QStringLiteral("Handoff from ") + consoleName + QStringLiteral(" (") + displayName(kind) + QLatin1Char(')');
}

// The "brief" of the agent's answer, trimmed; empty when the answer holds none.
QString briefOf(const QByteArray& answer) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonValue brief = document.object().value(QLatin1String("brief"));
    return brief.isString() ? brief.toString().trimmed() : QString();
}

// The program runGit runs, in `environment`; the output whole and untrimmed unless `trimmed`.
QString runGitProgram(const QStringList& arguments, const QString& folder, const Environment& environment,
                      bool trimmed = true);

// The filter drivers the repository's own config (local and worktree scope) names, read without running any.
QStringList repositoryFilterDrivers(const QString& folder, const Environment& environment) {
    // Reading the config runs nothing. One entry is "scope NUL key LF value NUL"; a subsection name holds no LF.
    const QString listed = runGitProgram({QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--show-scope"),
                                          QStringLiteral("--get-regexp"), QStringLiteral("^filter\\.")},
                                         folder, environment, false);
    const QStringList fields = listed.split(QChar(0));
    QStringList drivers;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& scope = fields[i];
        if (scope != QLatin1String("local") && scope != QLatin1String("worktree")) continue;
        const QString key = fields[i + 1].section(QLatin1Char('\n'), 0, 0);
        // "filter." + driver + "." + variable; the driver may hold dots itself.
        const qsizetype lastDot = key.lastIndexOf(QLatin1Char('.'));
        if (lastDot <= 7) continue;
        const QString driver = key.mid(7, lastDot - 7);
        if (!drivers.contains(driver)) drivers.append(driver);
    }
    return drivers;
}

// Adds the git settings that leave each driver without a program and not required.
void withoutRepositoryFilters(Environment& environment, const QStringList& drivers) {
    // Set through the environment, which git reads after every config file, and which needs no quoting of the
    // driver's name. Settings the user gave git there already stay.
    bool known = false;
    int count = environment.value(QStringLiteral("GIT_CONFIG_COUNT")).toInt(&known);
    if (!known || count < 0) count = 0;
    const auto set = [&](const QString& key, const QString& value) {
        environment.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(count), key);
        environment.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(count), value);
        ++count;
    };
    for (const QString& driver : drivers) {
        const QString prefix = QStringLiteral("filter.") + driver + QLatin1Char('.');
        set(prefix + QStringLiteral("clean"), QString());
        set(prefix + QStringLiteral("smudge"), QString());
        set(prefix + QStringLiteral("process"), QString());
        set(prefix + QStringLiteral("required"), QStringLiteral("false"));
    }
    if (count > 0) environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(count));
}

QString runGitProgram(const QStringList& arguments, const QString& folder, const Environment& environment,
                      bool trimmed) {
    PipedChild::Spec spec;
    spec.executable = kGitProgram;
    // A copied repository's config can name programs for git to run: a file monitor (core.fsmonitor), and the
    // filter drivers the environment switches off (runGit).
    spec.arguments = QStringList{QStringLiteral("-c"),
                                 QStringLiteral("core.fsmonitor=false"),
                                 QStringLiteral("-c"),
                                 QStringLiteral("core.untrackedCache=false"),
                                 QStringLiteral("--no-optional-locks"),
                                 QStringLiteral("-C"),
                                 folder} +
                     arguments;
    spec.environment = environment;
    spec.input = PipedChild::Stream::null;
    spec.error = PipedChild::Stream::null;
    int error = 0;
    const std::unique_ptr<PipedChild> child = PipedChild::start(spec, error);
    if (!child) return {};
    const std::shared_ptr<PipeReader> output = PipeReader::start(child->takeOutput());
    if (!child->pumpUntil(std::chrono::steady_clock::now() + gitTimeout)) {
        child->terminateGroup();
        return {};
    }
    if (child->terminationStatus() != 0) return {};
    bool complete = false;
    const QByteArray bytes = output->value(std::chrono::steady_clock::now() + gitOutputTimeout, &complete);
    if (!complete) return {};
    if (!trimmed) return QString::fromUtf8(bytes);
    return Graphemes::prefix(QString::fromUtf8(bytes), gitOutputLimit).trimmed();
}

}  // namespace

QString write(const AgentRunner& runner, BrainAgent agent, const QList<DigestTurn>& conversation,
              const QString& gitStatus, const QString& gitDiff, const QString& consoleName, AgentKind kind,
              std::stop_token stop) {
    // Removed with everything in it once the brief is written.
    const RunFolder folder = RunFolder::create(folderPrefix);
    AgentRunRequest request;
    request.agent = agent;
    request.systemPrompt = systemPrompt;
    request.prompt = prompt(conversation, gitStatus, gitDiff, consoleName, kind);
    request.schema = schema;
    request.cwd = folder.path();
    request.readsRepository = false;  // the brief comes from the prompt alone
    request.timeout = runTimeout;
    const AgentRunResult result = runner.run(request, stop);
    if (!result) return fallback(conversation, gitDiff, consoleName, kind, result.error().message());
    const QString brief = briefOf(result.answer());
    if (brief.isEmpty()) return fallback(conversation, gitDiff, consoleName, kind, kUnexpectedAnswer);
    return header(consoleName, kind) + QStringLiteral(":\n\n") + brief;
}

QString prompt(const QList<DigestTurn>& conversation, const QString& gitStatus, const QString& gitDiff,
               const QString& consoleName, AgentKind kind) {
    QStringList turns;
    turns.reserve(conversation.size());
    for (const DigestTurn& turn : conversation) {
        turns << (turn.role == DigestTurn::Role::user ? QStringLiteral("USER: ") : QStringLiteral("AGENT: ")) +
                     turn.text;
    }
    return QStringLiteral("Write the handoff brief for the work ") + consoleName + QStringLiteral(" (") +
           displayName(kind) + QStringLiteral(") was doing.\n\nConversation (oldest first):\n") +
           (turns.isEmpty() ? QStringLiteral("(no conversation found)") : turns.join(QStringLiteral("\n\n"))) +
           QStringLiteral("\n\ngit status --short:\n") +
           (gitStatus.isEmpty() ? QStringLiteral("(not a git repository or no changes)") : gitStatus) +
           QStringLiteral("\n\ngit diff --stat:\n") + (gitDiff.isEmpty() ? QStringLiteral("(none)") : gitDiff);
}

QString fallback(const QList<DigestTurn>& conversation, const QString& gitDiff, const QString& consoleName,
                 AgentKind kind, const QString& reason) {
    QStringList requests;
    for (const DigestTurn& turn : conversation) {
        if (turn.role == DigestTurn::Role::user) requests << turn.text;
    }
    requests = requests.mid(qMax<qsizetype>(0, requests.size() - 3));
    for (qsizetype i = 0; i < requests.size(); ++i)
        requests[i] = QString::number(i + 1) + QStringLiteral(". ") + requests[i];
    return header(consoleName, kind) + QStringLiteral(" — no summary (") + reason +
           QStringLiteral(").\n\nLast requests:\n") +
           (requests.isEmpty() ? QStringLiteral("(none found)") : requests.join(QLatin1Char('\n'))) +
           QStringLiteral("\n\nChanged files:\n") + (gitDiff.isEmpty() ? QStringLiteral("(none)") : gitDiff);
}

std::pair<QString, QString> gitState(const QString& folder) {
    // A submodule has a config of its own, which runGit does not read: submodules' work trees are left unread.
    const QString submodules = QStringLiteral("--ignore-submodules=dirty");
    std::future<QString> status = git({QStringLiteral("status"), QStringLiteral("--short"), submodules}, folder);
    std::future<QString> diff = git({QStringLiteral("diff"), QStringLiteral("--stat"), QStringLiteral("--no-ext-diff"),
                                     QStringLiteral("--no-textconv"), submodules},
                                    folder);
    return {status.get(), diff.get()};
}

std::future<QString> git(const QStringList& arguments, const QString& folder) {
    try {
        return std::async(std::launch::async, runGit, arguments, folder);
    } catch (const std::system_error&) {
        std::promise<QString> inPlace;  // no thread to spare: run it here
        inPlace.set_value(runGit(arguments, folder));
        return inPlace.get_future();
    }
}

QString runGit(const QStringList& arguments, const QString& folder) {
    if (folder.isEmpty()) return {};  // git would take this process's own folder
    Environment environment = currentProcessEnvironment();
    withoutRepositoryFilters(environment, repositoryFilterDrivers(folder, environment));
    return runGitProgram(arguments, folder, environment);
}

}  // namespace HandoffBrief
}  // namespace cobaltine
