/*
 * Decides a loop's goal in one blocking call, either by running a shell command and looking at its
 * exit status or by asking an agent and parsing its JSON answer. check picks the way; both end in
 * a verdict of met, not met or failed, where failed means that no decision was reached. The
 * command path starts the child, reads its output on the side, waits in short looks for exit, stop
 * or time limit, and then drains what is left. Command output and the judge's reason pass through
 * redacted before they enter a verdict.
 */
#include "CobaltineKit/Loops/GoalChecker.h"

#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Agents/PipeReader.h"
#include "CobaltineKit/Agents/PipedChild.h"
#include "CobaltineKit/Agents/ShellEnvironment.h"
#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include <time.h>

using namespace std::chrono_literals;

namespace cobaltine {

const QString GoalChecker::schema = QStringLiteral(
    R"({"type":"object","properties":{"met":{"type":"boolean"},"reason":{"type":"string"}},"required":["met","reason"],"additionalProperties":false})");

const QString GoalChecker::systemPrompt = QStringLiteral(
    "You check whether a goal is reached in a software project. You only read; you never change files. Answer with "
    "JSON only.");

namespace {

const QString kCancelled = QStringLiteral("the goal check was cancelled");
const QString kNotExpected = QStringLiteral("the answer was not in the expected format");

// The boot-time clock keeps running while the computer sleeps, so a time limit counts the sleep too.
std::chrono::nanoseconds sinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Covers tab and the Unicode space separators such as U+00A0, but not line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Stops a command that is still running: its whole group is asked to end, then killed 2 s later; a check
// returns only once every process of the group is gone, as far as a short look can tell.
void stopGroup(PipedChild& child) {
    // The negative pid below addresses the whole group, and signal 0 sends nothing: it only tells
    // whether a process of the group can still be found. The look goes on for 500 ms at most, so
    // this may return while a stubborn group is still there.
    const pid_t group = child.pid();
    child.terminateGroup();
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
}

// Waits up to the drain limit for the output's end; false when the check was cancelled meanwhile.
bool drain(PipeReader& reader, const std::stop_token& stop) {
    // True means "go on", not "complete": it is also the answer when the limit runs out, and the
    // caller then uses what has arrived so far.
    const auto until = std::chrono::steady_clock::now() + GoalChecker::drainLimit;
    for (;;) {
        if (stop.stop_requested()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        bool complete = false;
        // Waits in slices of at most 20 ms, so that a stop request is noticed soon even when the
        // output stays silent.
        reader.value(std::min(until, now + 20ms), &complete);
        if (complete) return !stop.stop_requested();
    }
}

}  // namespace

GoalChecker GoalChecker::forUser(AgentRunner runner) {
    GoalChecker checker;
    // The shell has to be read before the next line moves the runner away.
    checker.shell = ShellEnvironment::loginShell(runner.baseEnvironment);
    checker.runner = std::move(runner);
    return checker;
}

QString GoalChecker::judgePrompt(const QString& question) {
    return QStringLiteral("Goal: ") + question +
           QStringLiteral(
               "\n\nLook at the repository in the current folder and decide whether the goal is reached right now. "
               "Reply with met (true or false) and a one-sentence reason.");
}

GoalVerdict GoalChecker::check(const LoopGoal& goal, const QString& folder, BrainAgent agent,
                               std::stop_token stop) const {
    // Comes first so that neither kind of goal can start a process when the runner forbids it.
    if (!runner.allowsProcessExecution) return GoalVerdict::failed(AgentRunner::practiceBoardMessage);
    if (goal.kind == LoopGoal::Kind::agentJudges) return judge(goal.question, folder, agent, stop);
    return runCommand(goal.command, folder, stop);
}

GoalVerdict GoalChecker::runCommand(const QString& command, const QString& folder, std::stop_token stop) const {
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty()) return GoalVerdict::failed(QStringLiteral("the goal command is empty"));
    const QString quoted = QLatin1Char('`') + trimmed + QLatin1Char('`');

    PipedChild::Spec spec;
    spec.executable = shell;
    spec.arguments = {QStringLiteral("-lc"), trimmed};
    spec.environment = AgentLauncher::cleanEnvironment(runner.baseEnvironment);
    // Follows cleanEnvironment, so a search path set on the runner replaces the PATH that came
    // from there.
    if (!runner.searchPath.isEmpty()) spec.environment.insert(QStringLiteral("PATH"), runner.searchPath);
    spec.cwd = folder;
    spec.input = PipedChild::Stream::null;
    // Errors join the output, so the last line quoted in the verdict may be an error message.
    spec.error = PipedChild::Stream::toOutput;
    int startError = 0;
    const std::unique_ptr<PipedChild> child = PipedChild::start(spec, startError);
    if (!child) {
        return GoalVerdict::failed(QStringLiteral("couldn't start the goal command: ") +
                                   QString::fromStdString(std::system_category().message(startError)));
    }
    // Reading has to begin before the wait: a command that fills the pipe would otherwise block on
    // its next write and run into the time limit.
    const std::shared_ptr<PipeReader> output = PipeReader::start(child->takeOutput(), outputLimit);

    // Each look waits on the child's process descriptor, so an exit is seen at once and a stop request wakes it.
    const auto deadline = sinceBoot() + commandTimeout;
    for (;;) {
        if (stop.stop_requested()) {
            stopGroup(*child);
            return GoalVerdict::failed(kCancelled);
        }
        // The limit is measured on the boot-time clock but the wait below on the steady one, which
        // on Linux stands still during sleep. Waiting at most lookInterval at a time brings the
        // loop back here soon after waking. With 30 ms left the wait is 30 ms, with 5 s left it is
        // 100 ms.
        const auto left = deadline - sinceBoot();
        if (left <= 0ns) {
            stopGroup(*child);
            return GoalVerdict::failed(quoted + QStringLiteral(" took longer than the time limit"));
        }
        const auto wait = std::min<std::chrono::nanoseconds>(left, lookInterval);
        if (child->pumpUntil(std::chrono::steady_clock::now() + wait, stop)) break;
    }
    if (!drain(*output, stop)) return GoalVerdict::failed(kCancelled);

    // A child without a status counts as -1, so it can't pass for a success.
    const int status = child->terminationStatus().value_or(-1);
    if (status == 0) return GoalVerdict::met(quoted + QStringLiteral(" succeeded"));
    // Gives a reason such as "`make test` exited with 2: 3 tests failed". Without a last line the
    // part from the colon on is left out.
    const QString line = redacted(lastOutputLine(QString::fromUtf8(output->value({}))));
    QString reason = quoted + QStringLiteral(" exited with ") + QString::number(status);
    if (!line.isEmpty()) reason += QStringLiteral(": ") + line;
    return GoalVerdict::notMet(reason);
}

GoalVerdict GoalChecker::judge(const QString& question, const QString& folder, BrainAgent agent,
                               std::stop_token stop) const {
    AgentRunRequest request;
    request.agent = agent;
    request.systemPrompt = systemPrompt;
    request.prompt = judgePrompt(question);
    request.schema = schema;
    request.cwd = folder;
    request.readsRepository = true;
    request.timeout = judgeTimeout;
    const AgentRunResult result = runner.run(request, stop);
    // Asked before the result is looked at, so a stopped run is reported as cancelled and not with
    // whatever error the stop caused.
    if (stop.stop_requested()) return GoalVerdict::failed(kCancelled);
    if (!result) return GoalVerdict::failed(result.error().message());

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.answer(), &error);
    // An answer that is no object leaves this undefined and fails the test below. The string
    // "true" fails too: only a JSON boolean decides the goal.
    const QJsonValue met = document.isObject() ? document.object().value(QLatin1String("met")) : QJsonValue();
    if (error.error != QJsonParseError::NoError || !met.isBool()) return GoalVerdict::failed(kNotExpected);
    // A missing or non-text reason becomes an empty one; the verdict still stands.
    const QJsonValue reasonValue = document.object().value(QLatin1String("reason"));
    const QString reason = redacted(reasonValue.isString() ? reasonValue.toString() : QString());
    return met.toBool() ? GoalVerdict::met(reason) : GoalVerdict::notMet(reason);
}

// Narrows the range from both ends: for "\t ok " start stops at 2 and end at 4, giving "ok". A
// line of blanks gives an empty string.
QString GoalChecker::lastOutputLine(const QString& output) {
    const QString line = lastLine(output);
    qsizetype start = 0, end = line.size();
    while (start < end && isBlank(line.at(start))) ++start;
    while (end > start && isBlank(line.at(end - 1))) --end;
    return line.mid(start, end - start);
}

// Looks for a name, a separator and a value, and copies the text piece by piece around the values
// it hides. If API_TOKEN counts as a secret name, "API_TOKEN=abc ok" has its value at 10 to 13 and
// becomes "API_TOKEN=<redacted> ok".
QString GoalChecker::redacted(const QString& text) {
    // Scanned by hand rather than with a regular expression, which gives up on text with broken UTF-16 (a judge's
    // answer may carry a lone surrogate) and would then hide nothing.
    const auto nameChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'.' || c == u'-';
    };
    const auto startsName = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    const auto endsLine = [](QChar c) { return c == u'\n' || c == u'\r'; };
    const qsizetype size = text.size();
    QString result;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < size) {
        if (!nameChar(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype name = i;
        while (i < size && nameChar(text.at(i))) ++i;
        // Leading digits, dots and dashes are then cut from the name, so "--token=x" is judged as
        // "token". A run with nothing else in it is no name.
        const qsizetype nameEnd = i;
        while (name < nameEnd && !startsName(text.at(name))) ++name;
        if (name == nameEnd) continue;
        // An optional closing quote (JSON and YAML keys), blanks, the separator, blanks.
        qsizetype at = nameEnd;
        if (at < size && (text.at(at) == u'"' || text.at(at) == u'\'')) ++at;
        const qsizetype beforeBlanks = at;
        while (at < size && blank(text.at(at))) ++at;
        if (at >= size || (text.at(at) != u'=' && text.at(at) != u':')) continue;
        const bool spacedBefore = at > beforeBlanks;
        const QChar separator = text.at(at++);
        const qsizetype afterBlanks = at;
        while (at < size && blank(text.at(at))) ++at;
        // Moves on to the value, not past it, before the name is judged. In "env: API_TOKEN=abc"
        // the harmless "env" is passed over and the scan still finds API_TOKEN inside its value.
        i = at;
        if (!isSecretVariable(text.mid(name, nameEnd - name))) continue;
        // "NAME= next" is an empty value; "NAME = value" is spaced on both sides.
        if (separator == u'=' && !spacedBefore && at > afterBlanks) continue;
        // After ":" the rest of the line (a header's value may hold spaces: "Authorization: Bearer …"); after "="
        // a quoted value or one without blanks.
        qsizetype end = at;
        if (separator == u':') {
            while (end < size && !endsLine(text.at(end))) ++end;
        } else if (end < size && (text.at(end) == u'"' || text.at(end) == u'\'')) {
            // The closing quote is hidden along with the value; if it is missing, the value runs
            // to the end of the line.
            const QChar quote = text.at(end++);
            while (end < size && !endsLine(text.at(end)) && text.at(end) != quote) ++end;
            if (end < size && text.at(end) == quote) ++end;
        } else {
            while (end < size && !text.at(end).isSpace()) ++end;
        }
        if (end == at) continue;
        result += QStringView(text).mid(copied, at - copied);
        result += QStringLiteral("<redacted>");
        // Both move past the hidden value, so it is neither copied nor scanned again.
        copied = i = end;
    }
    // A hidden value ends after at least a name and a separator, so zero here means that nothing
    // was hidden.
    if (copied == 0) return text;
    result += QStringView(text).mid(copied);
    return result;
}

}  // namespace cobaltine
