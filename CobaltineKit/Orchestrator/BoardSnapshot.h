#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cobaltine {

// One board described by names only (no identities, frames, paths or conversations), as the board
// assistant hands it to a headless agent inside its prompt. A plain value: built on the main thread
// right before a command goes out, read on any thread.
struct BoardSnapshot {
    struct Console {
        QString name;
        QString agent;  // "claude", "codex" or "terminal"
        QString state;  // the console state's raw value
        std::optional<QString> team;
        bool paused = false;

        static JsonResult<Console> fromJson(const QJsonValue& value);
        JsonResult<QJsonObject> toJson() const;
        friend bool operator==(const Console&, const Console&) = default;
    };
    struct Team {
        QString name;
        QString role;         // the team role's raw value
        QStringList members;  // console names, in member order

        static JsonResult<Team> fromJson(const QJsonValue& value);
        JsonResult<QJsonObject> toJson() const;
        friend bool operator==(const Team&, const Team&) = default;
    };
    struct Orchestrator {
        QString name;
        QStringList linked;  // team names, then console names

        static JsonResult<Orchestrator> fromJson(const QJsonValue& value);
        JsonResult<QJsonObject> toJson() const;
        friend bool operator==(const Orchestrator&, const Orchestrator&) = default;
    };
    struct Loop {
        QString name;
        bool enabled = false;
        QString trigger;  // the trigger's kind only

        static JsonResult<Loop> fromJson(const QJsonValue& value);
        JsonResult<QJsonObject> toJson() const;
        friend bool operator==(const Loop&, const Loop&) = default;
    };
    // What `make` reads of a fleet member.
    struct Member {
        QUuid id;
        QString name;
        AgentKind agent = AgentKind::claude;
        std::optional<QUuid> teamId;
        ConsoleState state = ConsoleState::ready;
        bool isPaused = false;
    };

    QString workspace;
    QString projectFolder;
    QList<Console> consoles;
    QList<Team> teams;
    QList<Orchestrator> orchestrators;
    QList<Loop> loops;
    std::optional<QString> selected;
    QStringList presets;

    // Describes `members` (in their order) on `workspace`'s board. Reads nothing else, cannot fail.
    static BoardSnapshot make(const Workspace& workspace, const QList<Member>& members,
                              const std::optional<QUuid>& selected, const QStringList& presets);
    // The same from the application's fleet members.
    static BoardSnapshot make(const Workspace& workspace, const QList<FleetMember>& members,
                              const std::optional<QUuid>& selected, const QStringList& presets);

    // One line of JSON: compact, keys sorted, "/" unescaped, an absent `selected` or `team` left out.
    // Written directly, so it cannot fail; it reads back as toJson() would write it.
    QString jsonText() const;
    // Reads that form back: every key is required but "selected" and a console's "team".
    static JsonResult<BoardSnapshot> fromJsonText(const QByteArray& text);
    static JsonResult<BoardSnapshot> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    friend bool operator==(const BoardSnapshot&, const BoardSnapshot&) = default;
};

}  // namespace cobaltine
