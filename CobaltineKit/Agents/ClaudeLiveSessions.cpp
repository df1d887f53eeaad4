/*
 * Scans a folder of JSON session files for one that names the given conversation and a process
 * that still runs. isLive does the scan and puts each matching pid to its isAlive argument, which
 * is processIsAlive unless the caller passes another test. defaultDirectory, built on configRoot,
 * gives a folder that can be passed in. Nothing is cached, so each call reads the files again.
 */
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace cobaltine::ClaudeLiveSessions {

QString configRoot() {
    if (const char* value = std::getenv("CLAUDE_CONFIG_DIR")) return QString::fromLocal8Bit(value);
    return QDir::homePath() + QStringLiteral("/.claude");
}

QString defaultDirectory() { return QDir(configRoot()).filePath(QStringLiteral("sessions")); }

// Pids of 0 and below must not reach kill, where they address process groups or many processes
// instead of one.
bool processIsAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool isLive(const QString& sessionId, const QString& directory, std::optional<pid_t> excludingPid,
            const LivenessTest& isAlive) {
    const QDir folder(directory);
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : entries) {
        if (QFileInfo(name).suffix() != QLatin1String("json")) continue;
        // Only regular files: a FIFO among them would block the read for ever.
        const DataFiles::ReadResult read = DataFiles::readRegularFile(folder.filePath(name));
        if (!read.ok()) continue;
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
        if (!document.isObject()) continue;
        const QJsonObject session = document.object();
        const QJsonValue id = session.value(QStringLiteral("sessionId"));
        if (!id.isString() || id.toString() != sessionId) continue;
        const QJsonValue pidValue = session.value(QStringLiteral("pid"));
        if (!pidValue.isDouble()) continue;
        const pid_t pid = static_cast<pid_t>(pidValue.toInteger());
        // The exclusion skips this file only; another file with the same conversation and a
        // different live pid still gives true.
        if (excludingPid && pid == *excludingPid) continue;
        if (isAlive(pid)) return true;
    }
    return false;
}

}  // namespace cobaltine::ClaudeLiveSessions
