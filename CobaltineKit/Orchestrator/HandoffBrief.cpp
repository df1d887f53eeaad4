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
    std::future<QString> status = git({QStringLiteral("status"), QStringLiteral("--short")}, folder);
    std::future<QString> diff = git({QStringLiteral("diff"), QStringLiteral("--stat")}, folder);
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
    PipedChild::Spec spec;
    spec.executable = kGitProgram;
    // A copied repository's config can name a program for `git status` to run (core.fsmonitor); these
    // options keep it from starting. Clean and diff filters named in the repository's config still run,
    // as they do for the user's own git in that folder.
    spec.arguments = QStringList{QStringLiteral("-c"),
                                 QStringLiteral("core.fsmonitor=false"),
                                 QStringLiteral("-c"),
                                 QStringLiteral("core.untrackedCache=false"),
                                 QStringLiteral("--no-optional-locks"),
                                 QStringLiteral("-C"),
                                 folder} +
                     arguments;
    spec.environment = currentProcessEnvironment();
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
    return Graphemes::prefix(QString::fromUtf8(bytes), gitOutputLimit).trimmed();
}

}  // namespace HandoffBrief
}  // namespace cobaltine
