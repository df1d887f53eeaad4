/*
 * Turns the end of a transcript with one JSON object per line into a list of user and assistant
 * turns. readTail fetches the last whole lines, and turns or turnsFromEnd split them and hand each
 * parsed object to a reader such as claudeTurn or codexTurn, which answers none for records that
 * are not wanted. recentTurns then trims the list by number and length. Results are in file order,
 * whichever end the reading began at. Absent bytes give an empty list, so the result of readTail
 * can be passed on directly.
 */
#include "CobaltineKit/Agents/TranscriptDigest.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/Graphemes.h"
#include "CobaltineKit/Agents/SessionIdentity.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

QString DigestTurn::rawValue(Role role) {
    return role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

namespace TranscriptDigest {

namespace {

bool isRegularFileOrLink(const QString& path) {
    struct stat info {};
    // stat follows links, so a link counts by its target and a dangling one is refused. Only
    // folders are turned down here; readTail is stricter when it opens the file.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Reads up to `length` bytes at `offset`; false on a read error.
bool readAt(int fd, qint64 offset, qint64 length, QByteArray& out) {
    out.resize(length);
    qint64 done = 0;
    while (done < length) {
        // pread may deliver fewer bytes than asked for, hence the loop.
        const ssize_t n = ::pread(fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the file shrank meanwhile
        done += n;
    }
    out.truncate(done);
    return true;
}

std::optional<QByteArray> tailOfOpenFile(int fd, qint64 maxBytes) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return std::nullopt;
    // A file of 1000 bytes with a limit of 300 is read from offset 700; a file within the limit is
    // read whole.
    const qint64 start = qint64(size) > maxBytes ? qint64(size) - maxBytes : 0;
    QByteArray window;
    if (!readAt(fd, start, qint64(size) - start, window) || window.isEmpty()) return std::nullopt;
    if (start == 0) return window;
    QByteArray before;
    // If the byte before the window is a line feed, the window starts on a whole line and nothing
    // may be dropped. Otherwise its first line is a fragment and is cut off below.
    if (readAt(fd, start - 1, 1, before) && before == "\n") return window;
    const qsizetype firstFeed = window.indexOf('\n');
    // The window lies inside one long line, so it holds no line start.
    if (firstFeed < 0) return std::nullopt;
    return window.mid(firstFeed + 1);
}

// Control characters never stand raw inside a JSON line, so cutting at them cannot split one. Unicode line
// separators (U+0085, U+2028, U+2029) may stand raw inside JSON strings and are therefore not cut at.
bool isLineBreakByte(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<QJsonObject> parseObject(QByteArrayView line) {
    QJsonParseError error{};
    // fromRawData does not copy, so the bytes behind `line` must outlive the parsing.
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Repair invalid sequences with the replacement character, as a UTF-8 decoder would.
        document = QJsonDocument::fromJson(QString::fromUtf8(line).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The non-empty lines of `bytes`, in file order.
QList<QByteArrayView> lines(const QByteArray& bytes) {
    QList<QByteArrayView> result;
    qsizetype lineStart = 0;
    // The loop runs one step past the end so that a last line without a line feed is also added.
    // "a\r\n\nb" gives "a" and "b". The views point into `bytes` and are valid only while it lives
    // unchanged.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && !isLineBreakByte(bytes.at(i))) continue;
        if (i > lineStart) result.append(QByteArrayView(bytes).sliced(lineStart, i - lineStart));
        lineStart = i + 1;
    }
    return result;
}

std::optional<DigestTurn> turnOf(QByteArrayView line, const LineReader& reader) {
    const auto object = parseObject(line);
    return object ? reader(*object) : std::nullopt;
}

// The "text" strings of an array of objects joined by line feeds; none when the value is not such an array.
// With `onlyTextItems`, only items whose "type" is "text" count.
std::optional<QString> joinedTexts(const QJsonValue& content, bool onlyTextItems) {
    if (!content.isArray()) return std::nullopt;
    QStringList texts;
    for (const QJsonValue item : content.toArray()) {
        // One item that is not an object rejects the whole array, while an object without a "text"
        // string is merely passed over. An empty array gives an empty string, which the callers
        // drop after trimming.
        if (!item.isObject()) return std::nullopt;
        const QJsonObject object = item.toObject();
        if (onlyTextItems && object.value(QLatin1String("type")) != QLatin1String("text")) continue;
        const QJsonValue text = object.value(QLatin1String("text"));
        if (text.isString()) texts.append(text.toString());
    }
    return texts.join(QLatin1Char('\n'));
}

bool isTrue(const QJsonValue& value) { return value.isBool() && value.toBool(); }

}  // namespace

std::optional<QString> findClaudeTranscript(const QString& sessionId, const QString& projectsDir) {
    // The id becomes part of a path, so it is checked before the disk is touched.
    if (!isValidSessionId(sessionId)) return std::nullopt;
    const QDir folder(projectsDir);
    if (!folder.exists()) return std::nullopt;
    const QString fileName = sessionId + QLatin1String(".jsonl");
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Looks exactly one level down and returns the first hit; the listing is unsorted, so with
    // several hits the choice depends on the directory order.
    for (const QString& entry : entries) {
        const QString candidate = folder.filePath(entry) + QLatin1Char('/') + fileName;
        if (isRegularFileOrLink(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<QByteArray> readTail(const QString& path, qint64 maxBytes) {
    // Only a regular file: a FIFO in the transcript's place cannot hang the reader.
    const DataFiles::RegularFile file(path);
    if (!file.isOpen()) return std::nullopt;
    // A negative limit becomes zero, which leaves an empty window and so gives none.
    return tailOfOpenFile(file.descriptor(), std::max<qint64>(maxBytes, 0));
}

std::optional<DigestTurn> claudeTurn(const QJsonObject& line) {
    const QJsonValue type = line.value(QLatin1String("type"));
    const bool isUser = type == QLatin1String("user");
    if (!isUser && type != QLatin1String("assistant")) return std::nullopt;
    if (isTrue(line.value(QLatin1String("isMeta"))) || isTrue(line.value(QLatin1String("isSidechain")))) {
        return std::nullopt;
    }
    const QJsonValue message = line.value(QLatin1String("message"));
    if (!message.isObject()) return std::nullopt;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    // The content may be a plain string or an array of items; of an array, only items of type
    // "text" are used.
    std::optional<QString> text =
        content.isString() ? std::optional<QString>(content.toString()) : joinedTexts(content, true);
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    // Tested after trimming, so white space in front of the '<' does not let such a text through.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('<'))) return std::nullopt;
    return DigestTurn{isUser ? DigestTurn::Role::user : DigestTurn::Role::assistant, trimmed};
}

std::optional<DigestTurn> codexTurn(const QJsonObject& line) {
    if (line.value(QLatin1String("type")) != QLatin1String("response_item")) return std::nullopt;
    const QJsonValue payloadValue = line.value(QLatin1String("payload"));
    if (!payloadValue.isObject()) return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    if (payload.value(QLatin1String("type")) != QLatin1String("message")) return std::nullopt;
    const QJsonValue role = payload.value(QLatin1String("role"));
    const bool isUser = role == QLatin1String("user");
    if (!isUser && role != QLatin1String("assistant")) return std::nullopt;
    // Unlike in claudeTurn, a plain string is not accepted here, and items count whatever their
    // "type" is.
    const std::optional<QString> text = joinedTexts(payload.value(QLatin1String("content")), false);
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('<')) ||
        trimmed.startsWith(QLatin1String("# AGENTS.md instructions"))) {
        return std::nullopt;
    }
    return DigestTurn{isUser ? DigestTurn::Role::user : DigestTurn::Role::assistant, trimmed};
}

QList<DigestTurn> turns(const std::optional<QByteArray>& jsonl, const LineReader& reader) {
    QList<DigestTurn> result;
    if (!jsonl) return result;
    for (const QByteArrayView line : lines(*jsonl)) {
        // A line that does not parse or that the reader refuses is skipped, and the rest is still
        // read.
        if (auto turn = turnOf(line, reader)) result.append(std::move(*turn));
    }
    return result;
}

QList<DigestTurn> turnsFromEnd(const std::optional<QByteArray>& jsonl, const LineReader& reader,
                               const std::function<bool(const DigestTurn&)>& enough) {
    QList<DigestTurn> result;
    if (!jsonl) return result;
    const QList<QByteArrayView> all = lines(*jsonl);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        auto turn = turnOf(*it, reader);
        if (!turn) continue;
        // `enough` sees the turns newest first, and the turn that satisfies it is kept in the
        // result. Older lines are then not parsed at all, which saves work on a long tail. It must
        // be asked before the move below empties the turn.
        const bool stop = enough(*turn);
        result.append(std::move(*turn));
        if (stop) break;
    }
    std::reverse(result.begin(), result.end());
    return result;
}

QList<DigestTurn> claudeTurns(const std::optional<QByteArray>& jsonl) { return turns(jsonl, claudeTurn); }

QList<DigestTurn> codexTurns(const std::optional<QByteArray>& jsonl) { return turns(jsonl, codexTurn); }

QList<DigestTurn> recentTurns(const QList<DigestTurn>& all) {
    QList<DigestTurn> taken;
    qsizetype total = 0;
    // Walks from the newest turn back. If the limit were 100 characters and the turns had 60, 50
    // and 30, oldest first, the last two would be taken (80), and the first would stop the loop
    // (140).
    for (auto it = all.crbegin(); it != all.crend() && taken.size() < maxRecentTurns; ++it) {
        const qsizetype characters = Graphemes::count(it->text);
        if (total + characters > maxRecentCharacters) {
            // When even the newest turn is too long, its end is kept so that the result is not
            // empty.
            if (taken.isEmpty()) taken.append({it->role, Graphemes::suffix(it->text, maxRecentCharacters)});
            // Stopping at the first turn that does not fit, rather than trying older and shorter
            // ones, keeps the result free of gaps.
            break;
        }
        total += characters;
        taken.append(*it);
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

}  // namespace TranscriptDigest
}  // namespace cobaltine
