/*
 * Stores pseudo-terminal reads as a text header of sizes followed by the joined bytes, so that
 * loading can cut them at the same boundaries.
 */
#include "support/PtyRecording.h"

#include "support/Files.h"

#include <QByteArrayList>
#include <QtGlobal>

namespace testsupport {

namespace {

constexpr char kMagic[] = "mirvel-pty-recording";

}  // namespace

QString recordingFolder() { return qEnvironmentVariable("MIRVEL_RECORD_SESSIONS"); }

// Reads of "ab" and "cde" become the line "mirvel-pty-recording 2 3" followed by "abcde".
void saveRecording(const QString& path, const std::vector<QByteArray>& chunks) {
    QByteArray out = kMagic;
    for (const QByteArray& chunk : chunks) out += ' ' + QByteArray::number(chunk.size());
    out += '\n';
    for (const QByteArray& chunk : chunks) out += chunk;
    writeBytes(path, out);
}

std::vector<QByteArray> loadRecording(const QString& path) {
    const QByteArray all = readBytes(path);
    const qsizetype newline = all.indexOf('\n');
    if (newline < 0) return {};
    const QByteArrayList header = all.left(newline).split(' ');
    if (header.isEmpty() || header.first() != kMagic) return {};
    std::vector<QByteArray> chunks;
    qsizetype at = newline + 1;
    for (qsizetype i = 1; i < header.size(); ++i) {
        bool ok = false;
        const qsizetype size = header[i].toLongLong(&ok);
        // Comparing with the bytes left, rather than adding to the offset first, keeps a huge size
        // from overflowing; a size of 0 is valid and gives an empty read.
        if (!ok || size < 0 || size > all.size() - at) return {};
        chunks.push_back(all.mid(at, size));
        at += size;
    }
    if (at != all.size()) return {};
    return chunks;
}

}  // namespace testsupport
