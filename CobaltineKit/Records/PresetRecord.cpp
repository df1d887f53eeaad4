/*
 * Builds board presets from a live workspace, converts them to and from JSON, and supplies the
 * built-in one. A preset replaces identities by positions: orchestrators refer to teams by index
 * in the preset's own list, so the order of teams must not change without adjusting teamIndexes.
 * The readers collect no extra members, so a load and save keeps just the members named here.
 */
#include "CobaltineKit/Records/PresetRecord.h"

#include "CobaltineKit/Records/Workspace.h"

#include <QHash>

namespace cobaltine {

JsonResult<TeamSeat> TeamSeat::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    TeamSeat seat;
    seat.agent = in.required<AgentKind>(u"agent");
    // Kept optional so that a seat without a mode stays distinct from one with a chosen mode, and
    // is saved again without the member.
    seat.permissionMode = in.optional<PermissionMode>(u"permissionMode");
    return in.finish(std::move(seat));
}

JsonResult<QJsonObject> TeamSeat::toJson() const {
    JsonObjectWriter out;
    out.put(u"agent", agent);
    out.putIfPresent(u"permissionMode", permissionMode);
    return out.finish();
}

JsonResult<PresetTeam> PresetTeam::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    PresetTeam team;
    team.name = in.required<QString>(u"name");
    team.role = in.required<TeamRole>(u"role");
    team.seats = in.required<QList<TeamSeat>>(u"seats");
    return in.finish(std::move(team));
}

JsonResult<QJsonObject> PresetTeam::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"role", role);
    out.put(u"seats", seats);
    return out.finish();
}

JsonResult<PresetOrchestrator> PresetOrchestrator::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    PresetOrchestrator orchestrator;
    orchestrator.name = in.required<QString>(u"name");
    // The indexes are taken as they are, negative or too large ones included; check them against
    // the number of teams before using them.
    orchestrator.teamIndexes = in.required<QList<qint64>>(u"teamIndexes");
    return in.finish(std::move(orchestrator));
}

JsonResult<QJsonObject> PresetOrchestrator::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"teamIndexes", teamIndexes);
    return out.finish();
}

// Teams are handled first, because the orchestrators' links are translated through the positions
// recorded in that pass. Each call creates a new id, so two presets taken from the same board are
// never equal.
PresetRecord::PresetRecord(const QString& name, const Workspace& workspace)
    : id(QUuid::createUuid()), name(name), builtIn(false) {
    // Team identities are unique on a board; should two teams share one, links go to the first.
    QHash<QUuid, qint64> positions;
    for (qsizetype i = 0; i < workspace.teams.size(); ++i) {
        const TeamRecord& team = workspace.teams.at(i);
        // The index i is also the place of this team in the preset, since each pass appends
        // exactly one entry to teams, even for a team without consoles.
        if (!positions.contains(team.id)) positions.insert(team.id, i);
        PresetTeam preset{team.name, team.role, {}};
        for (const ConsoleRecord& console : workspace.consoles) {
            if (console.teamId == team.id) preset.seats.append(TeamSeat{console.agent, console.permissionMode});
        }
        teams.append(std::move(preset));
    }
    for (const OrchestratorRecord& orchestrator : workspace.orchestrators) {
        PresetOrchestrator preset{orchestrator.name, {}};
        for (const QUuid& teamId : orchestrator.linkedTeamIds) {
            const auto found = positions.constFind(teamId);
            // A link to a team that is not on the board is left out. With teams A, B and C, links
            // to C, an unknown team and A become the indexes 2 and 0, in link order.
            if (found != positions.cend()) preset.teamIndexes.append(*found);
        }
        orchestrators.append(std::move(preset));
    }
}

JsonResult<PresetRecord> PresetRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    PresetRecord preset;
    preset.id = in.required<QUuid>(u"id");
    preset.name = in.required<QString>(u"name");
    preset.teams = in.required<QList<PresetTeam>>(u"teams");
    preset.orchestrators = in.required<QList<PresetOrchestrator>>(u"orchestrators");
    preset.builtIn = in.required<bool>(u"builtIn");
    return in.finish(std::move(preset));
}

JsonResult<QJsonObject> PresetRecord::toJson() const {
    JsonObjectWriter out;
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"teams", teams);
    out.put(u"orchestrators", orchestrators);
    out.put(u"builtIn", builtIn);
    return out.finish();
}

namespace PresetLibrary {

const QList<PresetRecord>& builtIn() {
    // Built once, on the first call; the returned reference stays valid for later callers.
    static const QList<PresetRecord> presets = [] {
        const QList<TeamSeat> fourClaudes(4, TeamSeat{AgentKind::claude, std::nullopt});
        PresetRecord devHQ;
        // A fixed id, unlike the random one of a user preset, so this preset has the same identity
        // in every run.
        devHQ.id = QUuid(QStringLiteral("D0D0D0D0-0000-4000-8000-000000000001"));
        devHQ.name = QStringLiteral("Dev HQ");
        devHQ.teams = {{QStringLiteral("Frontend"), TeamRole::frontend, fourClaudes},
                       {QStringLiteral("Backend"), TeamRole::backend, fourClaudes},
                       {QStringLiteral("Review"), TeamRole::review, fourClaudes}};
        // These are positions in the teams list just above; reordering or removing a team there
        // means updating them.
        devHQ.orchestrators = {{QStringLiteral("Orchestrator"), {0, 1, 2}}};
        devHQ.builtIn = true;
        return QList<PresetRecord>{devHQ};
    }();
    return presets;
}

}  // namespace PresetLibrary

}  // namespace cobaltine
