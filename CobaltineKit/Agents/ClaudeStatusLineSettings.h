#pragma once

#include "CobaltineKit/Agents/OwnerStatusLine.h"

#include <QMap>
#include <QString>

#include <optional>

namespace cobaltine {

// Finds and reads the user's own status-line setting in Claude Code's settings files.
// Never reports errors: anything missing, unreadable or malformed simply means "none".
namespace ClaudeStatusLineSettings {

// CLAUDE_CONFIG_DIR (non-empty, leading "~" expanded) + "settings.json", else ~/.claude/settings.json.
QString userSettingsFile(const QMap<QString, QString>& environment);

std::optional<OwnerStatusLine> parse(const QString& file);
std::optional<OwnerStatusLine> load(const QString& file);

// The project's .claude/settings.local.json, then its .claude/settings.json, then the user's file.
std::optional<OwnerStatusLine> resolve(const QString& workingFolder, const QString& userSettingsFile);

}  // namespace ClaudeStatusLineSettings

}  // namespace cobaltine
