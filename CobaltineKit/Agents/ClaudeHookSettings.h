#pragma once

#include "CobaltineKit/Agents/OwnerStatusLine.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace cobaltine {

// The generated Claude Code settings file that routes seven hooks and the status line through tq-hook.
namespace ClaudeHookSettings {

const QStringList& hookEvents();

// The helper path in single quotes, each ' written as '\'' so a POSIX shell sees exactly the path.
QString shellQuoted(const QString& path);

QJsonObject statusLineEntry(const QString& helperPath, const std::optional<OwnerStatusLine>& owner);
QByteArray makeSettings(const QString& helperPath, const std::optional<OwnerStatusLine>& owner);

// Creates the parent folder and replaces the file atomically. Returns an error text on failure.
std::optional<QString> write(const QString& file, const QString& helperPath,
                             const std::optional<OwnerStatusLine>& owner);

}  // namespace ClaudeHookSettings

}  // namespace cobaltine
