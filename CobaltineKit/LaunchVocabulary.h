#pragma once

// Temporary stand-in for the console record's vocabulary, which is built on another branch; the
// record's own header replaces this one when the two meet.

namespace cobaltine {

enum class AgentKind { claude, codex, zsh };

enum class PermissionMode { defaultMode, acceptEdits, plan, autoMode, bypassPermissions };

}  // namespace cobaltine
