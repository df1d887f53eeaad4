#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace cobaltine {

struct Workspace;

// One seat of a team: one console to be started. "agent" is required; "permissionMode" may be
// absent or null (none) and is left out when none.
struct TeamSeat {
    AgentKind agent = AgentKind::claude;
    std::optional<PermissionMode> permissionMode;

    static JsonResult<TeamSeat> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const TeamSeat&) const = default;
};

// The records of a board preset: a saved board layout without its consoles' history. Every key is
// required (but a seat's "permissionMode"); roles, agents and permission modes must be one of their
// raw values, with no fallback; unrecognised keys are ignored and not kept.
struct PresetTeam {
    QString name;
    TeamRole role = TeamRole::general;
    QList<TeamSeat> seats;  // in launch order

    static JsonResult<PresetTeam> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const PresetTeam&) const = default;
};

struct PresetOrchestrator {
    QString name;
    QList<qint64> teamIndexes;  // positions in the preset's teams, from 0; not checked

    static JsonResult<PresetOrchestrator> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const PresetOrchestrator&) const = default;
};

struct PresetRecord {
    QUuid id;
    QString name;
    QList<PresetTeam> teams;
    QList<PresetOrchestrator> orchestrators;
    bool builtIn = false;

    PresetRecord() = default;
    // A new user preset taken from a board: its teams with one seat per member console (in console
    // order) and its orchestrators' links to those teams. Consoles outside teams, names, frames,
    // folders and sessions are not taken.
    PresetRecord(const QString& name, const Workspace& workspace);

    static JsonResult<PresetRecord> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const PresetRecord&) const = default;
};

// The presets that come with the application; never written to the presets file.
namespace PresetLibrary {

// "Dev HQ": Frontend, Backend and Review with four Claude seats each, and one orchestrator over all three.
const QList<PresetRecord>& builtIn();

}  // namespace PresetLibrary

}  // namespace cobaltine
