/*
 * Starts one agent process per call, feeds it the prompt through a pipe and turns its exit status
 * and output into JSON bytes or an error. run() resolves the program, prepares a temporary folder,
 * starts the child, attaches a reader to each output pipe, sends the prompt and waits. The
 * collected text then goes to one of two parsers: claude's answer is taken from what it printed,
 * codex's from a file in the folder. A failed result is finally checked for sign-in wording,
 * because the parsers themselves report only a status and a text.
 */
#include "CobaltineKit/Agents/AgentRunner.h"

#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Agents/PipeReader.h"
#include "CobaltineKit/Agents/PipedChild.h"
#include "CobaltineKit/Agents/RunFolder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace cobaltine {

const QString AgentRunner::claudeModel = QStringLiteral("haiku");
const QString AgentRunner::practiceBoardMessage = QStringLiteral("Automation is unavailable on the practice board.");
const QString AgentRunner::folderPrefix = QStringLiteral("mirvel-brain-");

namespace {

// A time limit beyond any real run, so that adding it to the clock cannot overflow.
constexpr std::chrono::milliseconds kLongestTimeout = std::chrono::hours(24 * 365);

void writeQuietly(const QString& path, const QByteArray& bytes) { DataFiles::writeAtomically(path, bytes); }

// Writes the prompt on a thread of its own and closes the pipe; a child that already exited (or never
// reads) makes the write fail quietly: SIGPIPE is blocked on that thread and taken back afterwards.
void writeInputQuietly(int fd, QByteArray bytes) {
    if (fd < 0) return;
    try {
        // The thread is detached and may outlive run(), so it owns the bytes and the descriptor.
        // Writing on the calling thread could block on a full pipe before the wait begins, and the
        // time limit would not apply.
        std::thread([fd, bytes = std::move(bytes)] {
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            // A SIGPIPE raised by write() goes to the writing thread, so blocking it here is
            // enough and leaves other threads' masks alone. Unblocked, its default action would
            // end the whole application.
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            const char* next = bytes.constData();
            size_t left = static_cast<size_t>(bytes.size());
            bool broken = false;
            while (left > 0) {
                // A write may take only part of the bytes: if 65,536 of 100,000 are accepted, the
                // next pass starts at that offset with 34,464 left.
                const ssize_t written = ::write(fd, next, left);
                if (written > 0) {
                    next += written;
                    left -= static_cast<size_t>(written);
                } else if (written < 0 && errno == EINTR) {
                    continue;
                } else {
                    broken = written < 0 && errno == EPIPE;
                    break;
                }
            }
            ::close(fd);
            if (broken) {
                // After EPIPE the blocked signal is still pending; the zero timeout collects it
                // without waiting.
                const timespec zero{};
                sigtimedwait(&brokenPipe, nullptr, &zero);
            }
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

QByteArray inputText(const AgentRunRequest& request) {
    // The codex argument list has no place for a system prompt, so it goes ahead of the prompt,
    // separated by a blank line. Claude gets it through --system-prompt.
    if (request.agent == BrainAgent::codex)
        return (request.systemPrompt + QStringLiteral("\n\n") + request.prompt).toUtf8();
    return request.prompt.toUtf8();
}

bool isJsonObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON is not enough: an array parses without error and is still refused.
    return error.error == QJsonParseError::NoError && document.isObject();
}

// Codex writes its answer to "answer.json"; it counts only when the run's own folder holds it.
AgentRunResult codexResult(const RunFolder& folder, const QString& output, const QString& errorOutput, int status) {
    // The exit status is checked before the file, so an answer written by a run that then failed
    // is not used. Standard output supplies the message only when standard error is empty.
    if (status != 0) return AgentRunError::failed(status, lastLine(errorOutput.isEmpty() ? output : errorOutput));
    if (folder.isCreated()) {
        // Written by the agent: a FIFO it left in its place must not hang the run.
        const DataFiles::ReadResult read = DataFiles::readRegularFile(folder.file(QStringLiteral("answer.json")));
        if (read.ok() && isJsonObject(read.bytes)) return read.bytes;
    }
    return AgentRunError::invalidOutput(lastLine(output));
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

}  // namespace

QString lastLine(const QString& text) {
    // Works backwards: skips trailing breaks, finds the start of that line, then trims it. For
    // "one\n two \r\n" the end moves back past "\r\n", the start stops after the first "\n", and
    // "two" remains.
    qsizetype end = text.size();
    while (end > 0 && isLineBreak(text.at(end - 1))) --end;
    if (end == 0) return {};
    qsizetype start = end;
    while (start > 0 && !isLineBreak(text.at(start - 1))) --start;
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t')) ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t')) --end;
    return text.mid(start, end - start);
}

bool AgentRunner::saysNotLoggedIn(const QString& text) {
    // The text is lowered first, so every phrase searched for must be written in lower case.
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("not logged in")) || lower.contains(QLatin1String("please run /login")) ||
           lower.contains(QLatin1String("codex login"));
}

QStringList AgentRunner::arguments(const AgentRunRequest& request, const QString& schemaPath,
                                   const QString& answerPath) {
    if (request.agent == BrainAgent::codex) {
        // Codex takes the schema as a file path, while claude takes its text. The closing "-"
        // makes codex read the prompt from standard input, where run() sends it.
        return {QStringLiteral("exec"),
                QStringLiteral("-c"),
                QStringLiteral("notify=[]"),
                QStringLiteral("--ephemeral"),
                QStringLiteral("--skip-git-repo-check"),
                QStringLiteral("--sandbox"),
                QStringLiteral("read-only"),
                QStringLiteral("--output-schema"),
                schemaPath,
                QStringLiteral("-o"),
                answerPath,
                QStringLiteral("-")};
    }
    QStringList list{QStringLiteral("-p"),
                     QStringLiteral("--safe-mode"),
                     QStringLiteral("--no-session-persistence"),
                     QStringLiteral("--model"),
                     claudeModel,
                     QStringLiteral("--output-format"),
                     QStringLiteral("json"),
                     QStringLiteral("--json-schema"),
                     request.schema,
                     QStringLiteral("--system-prompt"),
                     request.systemPrompt,
                     QStringLiteral("--tools")};
    // The list ends in --tools, so what is appended here becomes its value; another option must
    // not be added between the two.
    if (request.readsRepository)
        list << QStringLiteral("Read") << QStringLiteral("Glob") << QStringLiteral("Grep");
    else
        list << QString();
    return list;
}

AgentRunResult AgentRunner::parseClaudeOutput(const QString& output, const QString& errorOutput, int status) {
    const QString trimmed = output.trimmed();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Without a readable object the exit status picks the kind: nonzero gives failed, zero
        // gives invalidOutput.
        if (status != 0) return AgentRunError::failed(status, lastLine(errorOutput.isEmpty() ? output : errorOutput));
        return AgentRunError::invalidOutput(lastLine(trimmed));
    }
    const QJsonObject object = document.object();
    const QJsonValue result = object.value(QLatin1String("result"));
    const QJsonValue isError = object.value(QLatin1String("is_error"));
    // The reply's own flag counts even when the process exited with 0:
    // {"is_error":true,"result":"Limit reached"} then gives failed(0, "Limit reached").
    if (isError.isBool() && isError.toBool())
        return AgentRunError::failed(status, result.isString() ? result.toString() : QStringLiteral("error"));
    const QJsonValue structured = object.value(QLatin1String("structured_output"));
    // The structured value is preferred over the result text and written out again in compact
    // form, so its spacing may differ from what was printed.
    if (structured.isObject()) return QJsonDocument(structured.toObject()).toJson(QJsonDocument::Compact);
    if (structured.isArray()) return QJsonDocument(structured.toArray()).toJson(QJsonDocument::Compact);
    if (result.isString()) {
        const QByteArray bytes = result.toString().toUtf8();
        // The fallback accepts result text that is itself a JSON object and returns it unchanged;
        // "Done." becomes invalidOutput("Done.").
        if (isJsonObject(bytes)) return bytes;
        return AgentRunError::invalidOutput(lastLine(result.toString()));
    }
    return AgentRunError::invalidOutput(lastLine(trimmed));
}

Environment AgentRunner::childEnvironment() const {
    Environment environment = AgentLauncher::cleanEnvironment(baseEnvironment);
    if (!searchPath.isEmpty()) environment.insert(QStringLiteral("PATH"), searchPath);
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return environment;
}

AgentRunResult AgentRunner::run(const AgentRunRequest& request, std::stop_token stop) const {
    // Comes before the lookup and the folder, so a refused run touches nothing on disk. The 126 is
    // supplied here, not returned by a process.
    if (!allowsProcessExecution) return AgentRunError::failed(126, practiceBoardMessage);
    const QString& program = request.agent == BrainAgent::claude ? claudeBinary : codexBinary;
    const std::optional<QString> executable = AgentLauncher::resolve(program, searchPath);
    if (!executable) return AgentRunError::binaryMissing(request.agent);

    // Removed with everything in it on every way out of this function.
    const RunFolder folder = RunFolder::create(folderPrefix);
    const QString schemaPath = folder.file(QStringLiteral("schema.json"));
    // A folder that could not be created does not stop the run: claude has its schema in the
    // arguments, while codexResult() will accept no answer.
    if (folder.isCreated()) writeQuietly(schemaPath, request.schema.toUtf8());

    PipedChild::Spec spec;
    spec.executable = *executable;
    spec.arguments = arguments(request, schemaPath, folder.file(QStringLiteral("answer.json")));
    spec.environment = childEnvironment();
    spec.cwd = request.cwd;
    int launchError = 0;
    const std::unique_ptr<PipedChild> child = PipedChild::start(spec, launchError);
    if (!child) return AgentRunError::failed(126, QString::fromStdString(std::system_category().message(launchError)));

    // Both pipes get a reader before the wait, since a child that fills a pipe nobody drains would
    // block and not exit.
    const std::shared_ptr<PipeReader> output = PipeReader::start(child->takeOutput());
    const std::shared_ptr<PipeReader> errors = PipeReader::start(child->takeError());
    writeInputQuietly(child->takeInput(), inputText(request));

    // The default 60,000 ms passes through unchanged; milliseconds::max() is cut to 365 days.
    const auto deadline = std::chrono::steady_clock::now() + std::min(request.timeout, kLongestTimeout);
    if (!child->pumpUntil(deadline, stop)) {
        // Ending the group also reaches helpers the child started in it. Output gathered so far is
        // dropped.
        child->terminateGroup();
        return AgentRunError::timedOut();
    }
    // A process the child left behind may hold the pipes open: take what came by then.
    const auto readDeadline = std::chrono::steady_clock::now() + collectLimit;
    // Both reads share one deadline, so together they wait about two seconds, not two each.
    const QString out = QString::fromUtf8(output->value(readDeadline));
    const QString err = QString::fromUtf8(errors->value(readDeadline));
    // An unknown status becomes -1, which the parsers treat as a nonzero exit.
    const int status = child->terminationStatus().value_or(-1);

    AgentRunResult result = request.agent == BrainAgent::claude ? parseClaudeOutput(out, err, status)
                                                                : codexResult(folder, out, err, status);
    // Only failed is replaced, so a valid answer that mentions "codex login" stays an answer. Both
    // whole streams are searched because the error may hold just one line.
    if (!result.ok() && result.error().kind() == AgentRunError::Kind::failed &&
        saysNotLoggedIn(out + QLatin1Char('\n') + err))
        return AgentRunError::notLoggedIn(request.agent);
    return result;
}

}  // namespace cobaltine
