#pragma once

#include <QString>
#include <QStringList>

namespace cobaltine {

// What the user submitted in an orchestrator card, as the orchestrator router reads it: a message for every
// linked console, a message for the consoles and teams named with "@", a board command, or nothing. A plain
// value for any thread.
struct OrchestratorInput {
    enum class Kind { broadcast, direct, command, empty };

    Kind kind = Kind::empty;
    QStringList names;  // direct only: in the order typed, duplicates kept
    QString text;       // the message or the command; may be empty

    static OrchestratorInput broadcast(const QString& text) { return {Kind::broadcast, {}, text}; }
    static OrchestratorInput direct(const QStringList& names, const QString& text) {
        return {Kind::direct, names, text};
    }
    static OrchestratorInput command(const QString& text) { return {Kind::command, {}, text}; }
    static OrchestratorInput nothing() { return {}; }

    bool operator==(const OrchestratorInput&) const = default;
};

}  // namespace cobaltine
