#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace cobaltine {

// The agent program of a headless run. Stored and passed as its raw value ("claude", "codex"); the
// background-agent picker shows its display name.
enum class BrainAgent { claude, codex };

// In case order.
inline constexpr std::array<BrainAgent, 2> allBrainAgents{BrainAgent::claude, BrainAgent::codex};

QString rawValue(BrainAgent agent);
// "Claude Code", "Codex".
QString displayName(BrainAgent agent);
template <>
std::optional<BrainAgent> fromRawValue<BrainAgent>(QStringView raw);

}  // namespace cobaltine
