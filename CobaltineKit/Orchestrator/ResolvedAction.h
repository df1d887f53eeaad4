#pragma once

#include "CobaltineKit/Board/TeamPlanner.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace cobaltine {

// A hand-off destination with its console resolved: a new Claude Code or Codex console, or the identity
// of another Claude Code or Codex console. Built by the action validator and by a card's hand-off menu.
struct ResolvedHandoffDestination {
    struct NewConsole {
        AgentKind agent = AgentKind::claude;  // claude or codex, never zsh
        friend bool operator==(const NewConsole&, const NewConsole&) = default;
    };
    struct Console {
        QUuid id;
        friend bool operator==(const Console&, const Console&) = default;
    };

    std::variant<NewConsole, Console> value;

    static ResolvedHandoffDestination newConsole(AgentKind agent) { return {NewConsole{agent}}; }
    static ResolvedHandoffDestination console(const QUuid& id) { return {Console{id}}; }

    friend bool operator==(const ResolvedHandoffDestination&, const ResolvedHandoffDestination&) = default;
};

// A board action whose names are resolved to identities, in the cases of BoardAction. Only the action
// validator makes them, so every identity names a console or team of the command's own workspace; the
// application model carries them out on the main thread.
struct ResolvedAction {
    struct Spawn {
        AgentKind agent = AgentKind::claude;
        int count = 1;  // 1 to 12
        std::optional<QUuid> teamId;
        friend bool operator==(const Spawn&, const Spawn&) = default;
    };
    struct CreateTeam {
        TeamRequest request;
        friend bool operator==(const CreateTeam&, const CreateTeam&) = default;
    };
    struct AddToTeam {
        QList<QUuid> consoleIds;
        QUuid teamId;
        friend bool operator==(const AddToTeam&, const AddToTeam&) = default;
    };
    struct Ungroup {
        QUuid teamId;
        friend bool operator==(const Ungroup&, const Ungroup&) = default;
    };
    struct Link {
        QList<QUuid> consoleIds;
        QList<QUuid> teamIds;
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Unlink {
        QList<QUuid> consoleIds;
        QList<QUuid> teamIds;
        friend bool operator==(const Unlink&, const Unlink&) = default;
    };
    struct Send {
        QList<QUuid> consoleIds;  // never a Terminal, at least one
        QString text;             // as written, untrimmed
        friend bool operator==(const Send&, const Send&) = default;
    };
    struct Pause {
        QList<QUuid> consoleIds;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct Resume {
        QList<QUuid> consoleIds;
        friend bool operator==(const Resume&, const Resume&) = default;
    };
    struct Stop {
        QList<QUuid> consoleIds;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct CloseTeam {
        QUuid teamId;
        friend bool operator==(const CloseTeam&, const CloseTeam&) = default;
    };
    struct Focus {
        QUuid consoleId;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Handoff {
        QUuid from;  // a Claude Code or Codex console
        ResolvedHandoffDestination to;
        friend bool operator==(const Handoff&, const Handoff&) = default;
    };
    struct DeployPreset {
        QString name;  // as the board context lists it
        friend bool operator==(const DeployPreset&, const DeployPreset&) = default;
    };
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

    friend bool operator==(const ResolvedAction&, const ResolvedAction&) = default;
};

}  // namespace cobaltine
