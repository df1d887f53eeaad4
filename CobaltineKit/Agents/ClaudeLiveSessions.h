#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace cobaltine {

// Reads Claude Code's own per-process session files to tell whether a conversation is open elsewhere.
namespace ClaudeLiveSessions {

using LivenessTest = std::function<bool(pid_t)>;

// CLAUDE_CONFIG_DIR taken literally when present (even empty), else ~/.claude.
QString configRoot();
QString defaultDirectory();

// Signal 0 succeeds: the process exists and this user may signal it.
bool processIsAlive(pid_t pid);

bool isLive(const QString& sessionId, const QString& directory, std::optional<pid_t> excludingPid,
            const LivenessTest& isAlive = processIsAlive);

}  // namespace ClaudeLiveSessions

}  // namespace cobaltine
