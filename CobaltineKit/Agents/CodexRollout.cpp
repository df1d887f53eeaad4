/*
 * Finds session logs below a root folder and reads facts from their JSON lines. file looks a log
 * up by session id and recentFiles lists those in the latest day folders; firstLine and meta then
 * tell what a log is, and firstTurn gathers the start time and prompt of its first turn. event,
 * timestamp and userPrompt each judge a single line, and the file readers are built on them. Input
 * that cannot be used gives an empty result or distantPast instead of an error, so a caller can
 * simply try again later.
 */
#include "CobaltineKit/Agents/CodexRollout.h"

#include "CobaltineKit/Agents/SessionIdentity.h"
#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cobaltine {

namespace {

// Anything other than one complete JSON object gives nothing, so callers may pass a line that is
// cut off or damaged.
std::optional<QJsonObject> parseObject(QByteArrayView line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

QDateTime fromTimespec(qint64 seconds, qint64 nanoseconds) {
    // Nanoseconds are cut to whole milliseconds: 5 s and 1999999 ns give 5001.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

// Folders directly inside `path`, greatest name first.
QStringList subfoldersNewestFirst(const QString& path) {
    QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    // Names are compared as text, which matches date order only when numbers have leading zeros:
    // "10" comes before "09", but "9" would come before "10".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a > b; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) paths.append(path + QLatin1Char('/') + name);
    return paths;
}

}  // namespace

QString CodexRollout::defaultSessionsRoot() {
    // A variable that is set but empty differs from an unset one: it selects the current folder. A
    // relative value is resolved against that folder, so cx in /work gives /work/cx/sessions.
    if (qEnvironmentVariableIsSet("CODEX_HOME")) {
        const QString home = qEnvironmentVariable("CODEX_HOME");
        const QString base = home.isEmpty() ? QDir::currentPath() : QDir::current().absoluteFilePath(home);
        return base + QStringLiteral("/sessions");
    }
    return QDir::homePath() + QStringLiteral("/.codex/sessions");
}

std::optional<QString> CodexRollout::file(const QString& sessionId, const QString& sessionsRoot) {
    // The id becomes part of the name to search for, so an invalid one is turned away before the
    // whole tree is walked.
    if (!isValidSessionId(sessionId)) return std::nullopt;
    const QString suffix = QLatin1Char('-') + sessionId + QStringLiteral(".jsonl");
    std::optional<QString> best;
    timespec bestTime{};
    QDirIterator it(sessionsRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The suffix includes the dash before the id: for id abc, x-abc.jsonl matches and
        // xabc.jsonl does not.
        if (!it.fileName().endsWith(suffix)) continue;
        struct stat st {};
        // A file whose date cannot be read counts as oldest.
        const timespec modified = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtim : timespec{};
        // Seconds decide first and nanoseconds break a tie. Since the comparison is strict, the
        // first file found is kept when the times are equal.
        const bool later = !best || modified.tv_sec > bestTime.tv_sec ||
                           (modified.tv_sec == bestTime.tv_sec && modified.tv_nsec > bestTime.tv_nsec);
        if (later) {
            best = path;
            bestTime = modified;
        }
    }
    return best;
}

QStringList CodexRollout::recentFiles(const QString& sessionsRoot) {
    constexpr int dayFolders = 3;
    QStringList days;
    for (const QString& year : subfoldersNewestFirst(sessionsRoot)) {
        for (const QString& month : subfoldersNewestFirst(year)) {
            for (const QString& day : subfoldersNewestFirst(month)) {
                days.append(day);
                // A break leaves one loop only, so the same test follows at each level. The walk
                // can cross months and years: with days 2025/01/01, 2024/12/31 and 2024/12/30, all
                // three are taken.
                if (days.size() == dayFolders) break;
            }
            if (days.size() == dayFolders) break;
        }
        if (days.size() == dayFolders) break;
    }
    QStringList files;
    for (const QString& day : days) {
        // Names within a day come in no particular order; a caller that needs one has to sort, as
        // discoverNew does.
        const QStringList names = QDir(day).entryList({QStringLiteral("rollout-*")},
                                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& name : names) {
            // The pattern match ignores case on some systems; the prefix and extension must match exactly.
            if (name.startsWith(QStringLiteral("rollout-")) && QFileInfo(name).suffix() == QStringLiteral("jsonl"))
                files.append(day + QLatin1Char('/') + name);
        }
    }
    return files;
}

// Serves as a date before any real log, so a file whose date is unknown fails an "at least this
// recent" test.
QDateTime CodexRollout::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime CodexRollout::creationDate(const QString& path) {
    struct statx stx {};
    // statx is used because plain stat does not report a birth time on Linux.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME,
                &stx) != 0)
        return distantPast();
    // The mask tells which times the file system supplied. Without a birth time the modification
    // time stands in, and that one moves forward as the log grows.
    if (stx.stx_mask & STATX_BTIME) return fromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    if (stx.stx_mask & STATX_MTIME) return fromTimespec(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    return distantPast();
}

std::optional<QByteArray> CodexRollout::firstLine(const QString& path) {
    // Only a regular file: nothing in a log's place can block a tail's queue.
    DataFiles::RegularFile file(path);
    if (!file.isOpen()) return std::nullopt;
    QByteArray buffer;
    while (buffer.size() < readLimit) {
        // The bytes read earlier held no newline, so only the new piece is searched.
        const qsizetype searchFrom = buffer.size();
        // Reaching the end before a newline gives nothing, even if text was read, because the line
        // may still be in the middle of being written.
        if (file.readInto(buffer, std::min(readPiece, readLimit - buffer.size())) <= 0) return std::nullopt;
        const qsizetype lf = buffer.indexOf('\n', searchFrom);
        if (lf >= 0) return buffer.left(lf);
    }
    return std::nullopt;
}

std::optional<CodexRolloutMeta> CodexRollout::meta(QByteArrayView line) {
    const auto object = parseObject(line);
    if (!object || object->value(QLatin1String("type")) != QLatin1String("session_meta")) return std::nullopt;
    const QJsonValue payloadValue = object->value(QLatin1String("payload"));
    if (!payloadValue.isObject()) return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    const QJsonValue id = payload.value(QLatin1String("id"));
    const QJsonValue cwd = payload.value(QLatin1String("cwd"));
    if (!id.isString() || !cwd.isString()) return std::nullopt;

    CodexRolloutMeta meta;
    // An id that is not accepted becomes empty instead of voiding the result, so the log can still
    // be judged by its folder and source.
    meta.id = acceptedSessionId(id.toString()).value_or(QString());
    meta.cwd = cwd.toString();
    const QJsonValue sessionId = payload.value(QLatin1String("session_id"));
    const QJsonValue source = payload.value(QLatin1String("source"));
    // Either sign is enough: a session_id that differs from the log's own id, or a source object
    // with a "subagent" key. A missing session_id says nothing.
    meta.isSubagent = (sessionId.isString() && sessionId.toString() != id.toString()) ||
                      (source.isObject() && source.toObject().contains(QLatin1String("subagent")));
    meta.isCli = source.isString() && source.toString() == QLatin1String("cli");
    return meta;
}

std::optional<CodexLogEvent> CodexRollout::event(QByteArrayView line) {
    const auto object = parseObject(line);
    if (!object) return std::nullopt;
    const QJsonValue type = object->value(QLatin1String("type"));
    const QJsonValue payloadValue = object->value(QLatin1String("payload"));
    if (!type.isString() || !payloadValue.isObject()) return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    const QString kind = type.toString();
    const QJsonValue payloadType = payload.value(QLatin1String("type"));

    // This case comes before the check of the payload's type, because a session_meta line is
    // accepted without one.
    if (kind == QLatin1String("session_meta")) {
        const QJsonValue id = payload.value(QLatin1String("id"));
        const QJsonValue cwd = payload.value(QLatin1String("cwd"));
        if (!id.isString() || !cwd.isString()) return std::nullopt;
        return CodexLogEvent::sessionMeta(acceptedSessionId(id.toString()).value_or(QString()), cwd.toString());
    }
    if (!payloadType.isString()) return std::nullopt;
    const QString what = payloadType.toString();
    if (kind == QLatin1String("event_msg")) {
        if (what == QLatin1String("task_started")) return CodexLogEvent::taskStarted();
        if (what == QLatin1String("turn_aborted")) return CodexLogEvent::turnAborted();
        if (what == QLatin1String("task_complete")) {
            const QJsonValue message = payload.value(QLatin1String("last_agent_message"));
            // A failed turn says why in its "error".
            const QJsonValue error = payload.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
            // The two values are independent. An empty last message is kept as an empty string,
            // distinct from a missing one, while a blank error text counts as no error.
            return CodexLogEvent::taskComplete(message.isString() ? std::optional(message.toString()) : std::nullopt,
                                               error.isString() && !error.toString().trimmed().isEmpty()
                                                   ? std::optional(error.toString())
                                                   : std::nullopt);
        }
        return std::nullopt;
    }
    // The ending alone decides, so function_call_output is progress and function_call is not.
    if (kind == QLatin1String("response_item") && what.endsWith(QLatin1String("_output")))
        return CodexLogEvent::progress();
    return std::nullopt;
}

std::optional<QDateTime> CodexRollout::timestamp(QByteArrayView line) {
    const auto object = parseObject(line);
    if (!object) return std::nullopt;
    const QJsonValue value = object->value(QLatin1String("timestamp"));
    if (!value.isString()) return std::nullopt;
    // At least one fraction digit is required and the zone is optional; a time without a zone is
    // taken as UTC.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|([+-])(\d{2}):?(\d{2}))?$)"));
    const QRegularExpressionMatch m = pattern.match(value.toString());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is brought to exactly three digits to serve as milliseconds: "5" becomes 500
    // and "123456" becomes 123.
    const QString fraction = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    QDateTime at(date, time, Qt::UTC);
    // The sign is captured only for a numeric offset; for Z or no zone it is empty and the time
    // stands as it is.
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        // The offset is subtracted to reach UTC: 12:00 at +02:00 gives 7200 seconds and so 10:00,
        // while 12:00 at -02:00 gives 14:00.
        const int offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        at = at.addSecs(-offset);
    }
    return at;
}

std::optional<QDateTime> CodexRollout::firstTaskStartedAt(const QString& path) {
    std::optional<QDateTime> startedAt;
    forEachLine(path, readLimit, [&](QByteArrayView line) {
        const auto event = CodexRollout::event(line);
        if (!event || event->kind != CodexLogEvent::Kind::taskStarted) return false;
        // The first start line ends the search even when its timestamp cannot be read; the result
        // is then empty, not the time of a later turn.
        startedAt = timestamp(line);
        return true;
    });
    return startedAt;
}

std::optional<QString> CodexRollout::userPrompt(QByteArrayView line) {
    const auto object = parseObject(line);
    if (!object || object->value(QLatin1String("type")).toString() != QLatin1String("event_msg")) return std::nullopt;
    const QJsonObject payload = object->value(QLatin1String("payload")).toObject();
    const QString what = payload.value(QLatin1String("type")).toString();
    // A prompt can come in two shapes: a user_message with plain text, or an item_completed whose
    // item is a UserMessage made of parts.
    if (what == QLatin1String("user_message")) {
        const QJsonValue message = payload.value(QLatin1String("message"));
        if (message.isString()) return message.toString();
        return std::nullopt;
    }
    if (what != QLatin1String("item_completed")) return std::nullopt;
    const QJsonObject item = payload.value(QLatin1String("item")).toObject();
    if (item.value(QLatin1String("type")).toString() != QLatin1String("UserMessage")) return std::nullopt;
    QStringList texts;
    for (const QJsonValue& part : item.value(QLatin1String("content")).toArray()) {
        const QJsonObject piece = part.toObject();
        if (piece.value(QLatin1String("type")).toString() == QLatin1String("text") &&
            piece.value(QLatin1String("text")).isString())
            texts.append(piece.value(QLatin1String("text")).toString());
    }
    // Parts that are not text are skipped. A message without any text gives an empty string, not
    // an empty optional, so firstTurn still counts it as the prompt.
    return texts.join(QLatin1Char('\n'));
}

RolloutMatcher::FirstTurn CodexRollout::firstTurn(const QString& path) {
    RolloutMatcher::FirstTurn turn{std::nullopt, std::nullopt, false};
    // Kept apart from taskStartedAt, which stays empty when the start line has no readable
    // timestamp. Without this flag a later start could be taken for the first.
    bool started = false;
    forEachLine(path, readLimit, [&](QByteArrayView line) {
        const auto event = CodexRollout::event(line);
        if (!started && event && event->kind == CodexLogEvent::Kind::taskStarted) {
            started = true;
            turn.taskStartedAt = timestamp(line);
        } else if (!turn.promptSettled) {
            // The assignment inside the condition is intended: it stores the prompt and tests
            // whether there was one. The prompt is accepted before or after the start line.
            if ((turn.prompt = userPrompt(line))) {
                turn.promptSettled = true;
            } else if (event && (event->kind == CodexLogEvent::Kind::taskComplete ||
                                 event->kind == CodexLogEvent::Kind::turnAborted ||
                                 event->kind == CodexLogEvent::Kind::progress)) {
                // The turn went on past where its prompt is written: this log has none.
                turn.promptSettled = true;
            }
        }
        // Reading stops once both facts are settled. If the log ends sooner, promptSettled can
        // still be false, which makes discoverNew read the file again on a later poll.
        return started && turn.promptSettled;
    });
    return turn;
}

void CodexRollout::forEachLine(const QString& path, qint64 limit,
                               const std::function<bool(QByteArrayView line)>& visit) {
    // Only a regular file: nothing in a log's place can block a tail's queue.
    DataFiles::RegularFile file(path);
    if (!file.isOpen()) return;
    QByteArray buffer;
    qint64 total = 0;
    while (total < limit) {
        // The last piece is cut to what remains of the limit, so no more than limit bytes are read
        // in total.
        const qint64 got = file.readInto(buffer, std::min(readPiece, limit - total));
        if (got <= 0) break;
        total += got;
        qsizetype start = 0;
        // The search begins at the new bytes, but the line begins at start, so a line split across
        // two pieces is joined. With "ab" and then "c\nd", the newline is found at index 3, abc is
        // visited and d is kept.
        for (qsizetype lf = buffer.indexOf('\n', buffer.size() - got); lf >= 0; lf = buffer.indexOf('\n', start)) {
            // The view points into the buffer and is valid only during this call; a visitor that
            // needs the text later must copy it.
            if (visit(QByteArrayView(buffer).sliced(start, lf - start))) return;
            start = lf + 1;
        }
        buffer.remove(0, start);
    }
    // Text after the last newline is visited too, whether the file ended or the limit was reached.
    // It may be half a line, which the JSON check in parseObject then rejects.
    if (!buffer.isEmpty()) visit(buffer);
}

}  // namespace cobaltine
