/*
 * Looks for a usable status line command in up to three settings files and takes the first one
 * found as a whole. resolve fixes the order and calls parse on each file, parse checks and
 * converts the fields, and userSettingsFile gives a path that can serve as the last candidate.
 * Values from different files are not merged: padding comes from the same file as the command.
 */
#include "CobaltineKit/Agents/ClaudeStatusLineSettings.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace cobaltine::ClaudeStatusLineSettings {

namespace {

QString homeFolder(const QMap<QString, QString>& environment) {
    // A missing HOME reads as an empty string here, so unset and empty both fall back to Qt's home
    // folder.
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

// A finite JSON number cut toward zero, kept inside int's range.
std::optional<int> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    const double cut = std::trunc(number);
    // The limits are tested on the double, because casting a value outside int's range is
    // undefined. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    if (cut <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (cut >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(cut);
}

}  // namespace

QString userSettingsFile(const QMap<QString, QString>& environment) {
    QString configDir = environment.value(QStringLiteral("CLAUDE_CONFIG_DIR"));
    if (configDir.isEmpty()) return homeFolder(environment) + QStringLiteral("/.claude/settings.json");
    // With HOME=/home/u, ~/cfg becomes /home/u/cfg, since mid(1) drops only the tilde. A form such
    // as ~other/cfg is left as it is.
    if (configDir == QLatin1String("~") || configDir.startsWith(QLatin1String("~/")))
        configDir = homeFolder(environment) + configDir.mid(1);
    return QDir(configDir).filePath(QStringLiteral("settings.json"));
}

std::optional<OwnerStatusLine> parse(const QString& file) {
    // Someone else's file, often a link into a dotfiles folder: followed, but only a regular file is read, so a
    // FIFO in its place cannot stall the start.
    const DataFiles::ReadResult read = DataFiles::readRegularFile(file);
    if (!read.ok()) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue statusLineValue = document.object().value(QStringLiteral("statusLine"));
    if (!statusLineValue.isObject()) return std::nullopt;
    const QJsonObject statusLine = statusLineValue.toObject();
    if (statusLine.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("command"))) return std::nullopt;
    const QJsonValue command = statusLine.value(QStringLiteral("command"));
    // A blank command counts as no setting, but a usable one is stored untrimmed.
    if (!command.isString() || command.toString().trimmed().isEmpty()) return std::nullopt;

    OwnerStatusLine owner;
    owner.command = command.toString();
    owner.padding = wholeNumber(statusLine.value(QStringLiteral("padding")));
    owner.refreshInterval = wholeNumber(statusLine.value(QStringLiteral("refreshInterval")));
    const QJsonValue hide = statusLine.value(QStringLiteral("hideVimModeIndicator"));
    // A value of the wrong type leaves just this option unset; the entry itself stays valid, as
    // with the two numbers above.
    if (hide.isBool()) owner.hideVimModeIndicator = hide.toBool();
    return owner;
}

std::optional<OwnerStatusLine> load(const QString& file) { return parse(file); }

std::optional<OwnerStatusLine> resolve(const QString& workingFolder, const QString& userSettingsFile) {
    const QDir project(QDir(workingFolder).filePath(QStringLiteral(".claude")));
    for (const QString& file : {project.filePath(QStringLiteral("settings.local.json")),
                                project.filePath(QStringLiteral("settings.json")), userSettingsFile}) {
        // A file without a usable entry, even a malformed one, does not end the search.
        if (auto owner = parse(file)) return owner;
    }
    return std::nullopt;
}

}  // namespace cobaltine::ClaudeStatusLineSettings
