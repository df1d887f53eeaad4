#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace cobaltine {

// A console's state as its status model sees it and its record keeps it. Stored as its raw value string
// ("ready", "working", "needsYou", "error", "exited"); making one from a string matches the raw values exactly
// (case-sensitive) and gives none for anything else. Plain values, used on any thread.
enum class ConsoleState { ready, working, needsYou, error, exited };

QString rawValue(ConsoleState state);
template <>
std::optional<ConsoleState> fromRawValue<ConsoleState>(QStringView raw);

}  // namespace cobaltine
