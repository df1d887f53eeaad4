/*
 * Turns console states into their stored strings and back; reading searches with the same rawValue
 * that writing uses, so both directions share one table.
 */
#include "CobaltineKit/Records/ConsoleState.h"

#include <array>

namespace cobaltine {

namespace {

// A state missing from this list would still be written by rawValue but refused when read back.
constexpr std::array<ConsoleState, 5> allConsoleStates{
    ConsoleState::ready, ConsoleState::working, ConsoleState::needsYou, ConsoleState::error, ConsoleState::exited};

}  // namespace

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
