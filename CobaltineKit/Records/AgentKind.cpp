/*
 * Maps the console enumerations to their stored strings and back. Writing goes through a switch,
 * reading through matchRawValue over the list of all cases, so a new case needs an entry in both.
 */
#include "CobaltineKit/Records/AgentKind.h"

namespace cobaltine {

QString rawValue(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude: return QStringLiteral("claude");
    case AgentKind::codex: return QStringLiteral("codex");
    case AgentKind::zsh: return QStringLiteral("zsh");
    }
    // Reached only when kind holds a number that is no enumerator, for instance after a cast; the
    // result is then a null string.
    return {};
}

// Text for people, not for storage: zsh is shown as "Terminal" but stored as "zsh".
QString displayName(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude: return QStringLiteral("Claude Code");
    case AgentKind::codex: return QStringLiteral("Codex");
    case AgentKind::zsh: return QStringLiteral("Terminal");
    }
    return {};
}

template <>
std::optional<AgentKind> fromRawValue<AgentKind>(QStringView raw) {
    return matchRawValue(allAgentKinds, raw);
}

QString rawValue(PermissionMode mode) {
    switch (mode) {
    case PermissionMode::defaultMode: return QStringLiteral("default");
    case PermissionMode::acceptEdits: return QStringLiteral("acceptEdits");
    case PermissionMode::plan: return QStringLiteral("plan");
    case PermissionMode::autoMode: return QStringLiteral("auto");
    case PermissionMode::bypassPermissions: return QStringLiteral("bypassPermissions");
    }
    return {};
}

template <>
std::optional<PermissionMode> fromRawValue<PermissionMode>(QStringView raw) {
    return matchRawValue(allPermissionModes, raw);
}

}  // namespace cobaltine
