#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace cobaltine {

// Where a hand-off goes, by name: a console the hand-off starts, or an existing console of the board.
struct HandoffDestination {
    struct NewConsole {
        AgentKind agent = AgentKind::claude;
        friend bool operator==(const NewConsole&, const NewConsole&) = default;
    };
    struct Console {
        QString name;
        friend bool operator==(const Console&, const Console&) = default;
    };

    std::variant<NewConsole, Console> value;

    static HandoffDestination newConsole(AgentKind agent) { return {NewConsole{agent}}; }
    static HandoffDestination console(QString name) { return {Console{std::move(name)}}; }

    friend bool operator==(const HandoffDestination&, const HandoffDestination&) = default;
};

// One board command as the user or the board assistant wrote it: consoles, teams and presets by their
// names, or by the target words ("all", "claude", "codex", "terminal" and their variants). The local
// command parser and the board assistant make lists of them; the action validator checks and resolves
// them. A plain value that lives for one command, on whatever thread made it.
struct BoardAction {
    struct Spawn {
        AgentKind agent = AgentKind::claude;
        int count = 1;  // any number; the validator brings it into 1 to 12
        std::optional<QString> team;
        friend bool operator==(const Spawn&, const Spawn&) = default;
    };
    struct CreateTeam {
        std::optional<QString> name;  // none: the role's title
        TeamRole role = TeamRole::general;
        AgentKind agent = AgentKind::claude;
        int count = 1;
        friend bool operator==(const CreateTeam&, const CreateTeam&) = default;
    };
    struct AddToTeam {
        QStringList consoles;  // targets
        QString team;
        friend bool operator==(const AddToTeam&, const AddToTeam&) = default;
    };
    struct Ungroup {
        QString team;
        friend bool operator==(const Ungroup&, const Ungroup&) = default;
    };
    struct Link {
        QStringList targets;
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Unlink {
        QStringList targets;
        friend bool operator==(const Unlink&, const Unlink&) = default;
    };
    struct Send {
        QStringList targets;
        QString text;
        friend bool operator==(const Send&, const Send&) = default;
    };
    struct Pause {
        QStringList targets;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct Resume {
        QStringList targets;
        friend bool operator==(const Resume&, const Resume&) = default;
    };
    struct Stop {
        QStringList targets;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct CloseTeam {
        QString team;
        friend bool operator==(const CloseTeam&, const CloseTeam&) = default;
    };
    struct Focus {
        QString target;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Handoff {
        std::optional<QString> from;  // none: the console selected on the board
        HandoffDestination to;
        friend bool operator==(const Handoff&, const Handoff&) = default;
    };
    struct DeployPreset {
        QString name;
        friend bool operator==(const DeployPreset&, const DeployPreset&) = default;
    };
    // The text is work for the agents: it goes to the linked consoles as an ordinary message.
    struct Message {
        QString text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct OpenMap {
        friend bool operator==(const OpenMap&, const OpenMap&) = default;
    };
    struct OpenLoops {
        friend bool operator==(const OpenLoops&, const OpenLoops&) = default;
    };

    std::variant<Spawn, CreateTeam, AddToTeam, Ungroup, Link, Unlink, Send, Pause, Resume, Stop, CloseTeam, Focus,
                 Handoff, DeployPreset, Message, OpenMap, OpenLoops>
        value;

    friend bool operator==(const BoardAction&, const BoardAction&) = default;
};

}  // namespace cobaltine
