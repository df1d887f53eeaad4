#pragma once

#include <QString>

#include <optional>

namespace cobaltine {

// The root program-status entry a program in a terminal reported, as the console's state machine takes it.
// `state` is "idle", "working", "done", "blocked", "error" or "cleared".
struct ProgramStatusUpdate {
    QString state;
    std::optional<QString> kind;  // "permission", "question" or "auth"
    std::optional<QString> message;

    friend bool operator==(const ProgramStatusUpdate&, const ProgramStatusUpdate&) = default;
};

// A desktop notification a program printed: OSC 9 or OSC 777.
struct TerminalNotification {
    int code = 9;
    QString text;

    friend bool operator==(const TerminalNotification&, const TerminalNotification&) = default;
};

}  // namespace cobaltine
