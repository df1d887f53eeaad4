#pragma once

// The vocabulary of consoles: which program runs and its permission mode (the state is ConsoleState's).
// Each is stored as its raw value string; making one from a string matches the raw values
// exactly (case-sensitive) and gives none for anything else.

#include "CobaltineKit/Records/JSONCoding.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace cobaltine {

enum class AgentKind { claude, codex, zsh };

// In case order.
inline constexpr std::array<AgentKind, 3> allAgentKinds{AgentKind::claude, AgentKind::codex, AgentKind::zsh};

QString rawValue(AgentKind kind);
// "Claude Code", "Codex", "Terminal".
QString displayName(AgentKind kind);
template <>
std::optional<AgentKind> fromRawValue<AgentKind>(QStringView raw);

// Raw values "default", "acceptEdits", "plan", "auto", "bypassPermissions" ("default" and "auto"
// are C++ keywords, hence the longer case names).
enum class PermissionMode { defaultMode, acceptEdits, plan, autoMode, bypassPermissions };

inline constexpr std::array<PermissionMode, 5> allPermissionModes{
    PermissionMode::defaultMode, PermissionMode::acceptEdits, PermissionMode::plan, PermissionMode::autoMode,
    PermissionMode::bypassPermissions};

QString rawValue(PermissionMode mode);
template <>
std::optional<PermissionMode> fromRawValue<PermissionMode>(QStringView raw);

}  // namespace cobaltine
