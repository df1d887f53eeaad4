#pragma once

#include "CobaltineKit/Board/FleetCategory.h"
#include "CobaltineKit/Board/FleetEdge.h"
#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace cobaltine::FleetSummary {

// What the board map and the live panel show of a project's consoles: search, time in state, the one-line
// summary and the map's lines. Pure functions for any thread; the views call them on the main thread.

// The members, in their order, of `category` (none: every one) whose name, or whose team's name, contains the
// query as one phrase. Case, accents and runs of blanks don't matter; a blank query matches every member.
QList<FleetMember> matching(const QList<FleetMember>& members, std::optional<FleetCategory> category,
                            const QString& query, const QList<TeamRecord>& teams);

// How long a console has been in its state: "59s", "1m", "1h 0m", "1d 1h". A `since` after `now` gives "0s".
QString elapsed(const QDateTime& since, const QDateTime& now);

// "1 orchestrator · 2 teams · 5 consoles · 3 working", or "No consoles yet" without members.
QString countsLine(qint64 orchestrators, qint64 teams, const QList<FleetMember>& members);

// Orchestrator to linked team, orchestrator to linked console, team to member; links to ids that are not in the
// lists are left out and a link listed twice gives two lines.
QList<FleetEdge> edges(const QList<OrchestratorRecord>& orchestrators, const QList<TeamRecord>& teams,
                       const QList<FleetMember>& members);

}  // namespace cobaltine::FleetSummary
