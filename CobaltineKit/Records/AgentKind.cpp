#include "CobaltineKit/Records/AgentKind.h"

namespace cobaltine {

namespace {

constexpr std::array<ConsoleState, 5> allConsoleStates{
    ConsoleState::ready, ConsoleState::working, ConsoleState::needsYou, ConsoleState::error, ConsoleState::exited};

}  // namespace

QString rawValue(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude: return QStringLiteral("claude");
    case AgentKind::codex: return QStringLiteral("codex");
    case AgentKind::zsh: return QStringLiteral("zsh");
    }
    return {};
}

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

QString rawValue(ConsoleState state) {
    switch (state) {
    case ConsoleState::ready: return QStringLiteral("ready");
    case ConsoleState::working: return QStringLiteral("working");
    case ConsoleState::needsYou: return QStringLiteral("needsYou");
    case ConsoleState::error: return QStringLiteral("error");
    case ConsoleState::exited: return QStringLiteral("exited");
    }
    return {};
}

template <>
std::optional<ConsoleState> fromRawValue<ConsoleState>(QStringView raw) {
    return matchRawValue(allConsoleStates, raw);
}

}  // namespace cobaltine
