/*
 * Assembles a JSON settings document in memory and puts it on disk. write makes sure the folder
 * exists, then hands the bytes from makeSettings to the atomic write; makeSettings adds one hook
 * entry per name in hookEvents and the entry from statusLineEntry. The hook and status line
 * commands start with the same quoted helper path and differ only in the words after it. No state
 * passes from one call to the next, so equal arguments give equal bytes.
 */
#include "CobaltineKit/Agents/ClaudeHookSettings.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace cobaltine::ClaudeHookSettings {

const QStringList& hookEvents() {
    static const QStringList events = {
        QStringLiteral("SessionStart"),
        QStringLiteral("UserPromptSubmit"),
        QStringLiteral("PermissionRequest"),
        QStringLiteral("Notification"),
        QStringLiteral("Stop"),
        QStringLiteral("StopFailure"),
        QStringLiteral("SessionEnd"),
    };
    return events;
}

QString shellQuoted(const QString& path) {
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote ends the string, adds an escaped
    // quote and opens a new string: /a'b becomes '/a'\''b'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QJsonObject statusLineEntry(const QString& helperPath, const std::optional<OwnerStatusLine>& owner) {
    QJsonObject entry{
        {QStringLiteral("type"), QStringLiteral("command")},
        {QStringLiteral("command"), shellQuoted(helperPath) + QStringLiteral(" claude statusline")},
    };
    // Only the display options are carried over, not the owner's command. An option that is not
    // set gets no key at all, so it cannot be mistaken for an explicit 0 or false.
    if (owner) {
        if (owner->padding) entry.insert(QStringLiteral("padding"), *owner->padding);
        if (owner->refreshInterval) entry.insert(QStringLiteral("refreshInterval"), *owner->refreshInterval);
        if (owner->hideVimModeIndicator)
            entry.insert(QStringLiteral("hideVimModeIndicator"), *owner->hideVimModeIndicator);
    }
    return entry;
}

QByteArray makeSettings(const QString& helperPath, const std::optional<OwnerStatusLine>& owner) {
    const QString hookCommand = shellQuoted(helperPath) + QStringLiteral(" claude");
    QJsonObject hooks;
    for (const QString& event : hookEvents()) {
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("command")},
                          {QStringLiteral("command"), hookCommand}};
        // SessionStart is the one event whose entry has no async key; the other six get true.
        if (event != QLatin1String("SessionStart")) entry.insert(QStringLiteral("async"), true);
        hooks.insert(event, QJsonArray{QJsonObject{{QStringLiteral("hooks"), QJsonArray{entry}}}});
    }
    // QJsonObject keeps its keys sorted, which is the order the file needs.
    const QJsonObject settings{{QStringLiteral("hooks"), hooks},
                               {QStringLiteral("statusLine"), statusLineEntry(helperPath, owner)}};
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

std::optional<QString> write(const QString& file, const QString& helperPath,
                             const std::optional<OwnerStatusLine>& owner) {
    const QString folder = QFileInfo(file).absolutePath();
    // The folder has to exist before the leftovers are cleared and the file is written; a nonzero
    // result ends the call with nothing written.
    if (DataFiles::makePrivateFolder(folder) != 0) return QStringLiteral("Couldn't create the folder %1").arg(folder);
    // Written once per start, by the one instance that serves the data folder: no other write can be running.
    DataFiles::removeLeftoverTemporaries(file);
    return DataFiles::writeAtomically(file, makeSettings(helperPath, owner));
}

}  // namespace cobaltine::ClaudeHookSettings
