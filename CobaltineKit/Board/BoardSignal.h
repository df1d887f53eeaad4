#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <QString>
#include <QUuid>

#include <variant>

namespace cobaltine {

// A board event the application model reports through its signal callback; board tips and the practice coach
// choose what to show from it. A value that carries identities, never cards or consoles. Made and read on the
// main thread.
struct BoardSignal {
    // Typed bytes held a carriage return.
    struct Submitted {
        QUuid consoleId;
        bool operator==(const Submitted&) const = default;
    };
    // The user finished moving a card.
    struct Moved {
        QUuid consoleId;
        bool operator==(const Moved&) const = default;
    };
    // The user finished resizing a card.
    struct Resized {
        QUuid consoleId;
        bool operator==(const Resized&) const = default;
    };
    // A new console; `cardsOnBoard` counts the active board's consoles with it.
    struct Spawned {
        QUuid consoleId;
        AgentKind agent = AgentKind::claude;
        int cardsOnBoard = 0;
        bool operator==(const Spawned&) const = default;
    };
    struct Status {
        QUuid consoleId;
        ConsoleState state = ConsoleState::ready;
        bool operator==(const Status&) const = default;
    };
    // Opening a project offered to resume `count` conversations.
    struct ResumeOffered {
        int count = 0;
        bool operator==(const ResumeOffered&) const = default;
    };
    struct Panned {
        bool operator==(const Panned&) const = default;
    };
    struct Zoomed {
        bool operator==(const Zoomed&) const = default;
    };
    struct FitAll {
        bool operator==(const FitAll&) const = default;
    };
    // The user resumed every offered conversation at once.
    struct ResumedAll {
        bool operator==(const ResumedAll&) const = default;
    };

    // The cases in their order; `kind()` names the one held.
    enum class Kind { submitted, moved, resized, spawned, status, resumeOffered, panned, zoomed, fitAll, resumedAll };
    using Payload =
        std::variant<Submitted, Moved, Resized, Spawned, Status, ResumeOffered, Panned, Zoomed, FitAll, ResumedAll>;

    Payload payload;

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    // The case's name ("submitted", "resumeOffered", ...), for logs.
    QString name() const;
    // The console the signal is about, where it names one; a null id otherwise.
    QUuid consoleId() const;

    // Equal when the case and its payload are equal.
    bool operator==(const BoardSignal&) const = default;
};

}  // namespace cobaltine
