#pragma once

#include "CobaltineKit/Board/DeliveryPlan.h"
#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Orchestrator/OrchestratorInput.h"
#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <utility>

namespace cobaltine {

// Reads what the user types into an orchestrator card and decides who gets a message: the input's kind, the
// consoles an orchestrator reaches through its links, the consoles meant by "@" names, and which of them can
// take text now. Pure functions of their arguments, safe on any thread; the application model calls them on the
// main thread, the loop engine uses `plan`. Names match by their key: folded case and accents, white-space runs
// made one space.
namespace OrchestratorRouter {

// The key two names are compared by.
QString nameKey(const QString& name);

// Trims the text; ">" gives a broadcast of the rest, "/" a command of the rest, "@" a direct message to the
// names that follow (`names` tell where a name of several words ends); other text is a command when
// `looksLikeCommand` (asked with the trimmed text) says so, else a broadcast.
OrchestratorInput parse(const QString& text, const QStringList& names,
                        const std::function<bool(const QString&)>& looksLikeCommand);

// The members of `workspaceId`, in the order given, that are no shells and are linked to the orchestrator
// directly or through their team.
QList<FleetMember> linkedMembers(const OrchestratorRecord& orchestrator, const QUuid& workspaceId,
                                 const QList<FleetMember>& members);

// The members meant by `names` (a member's own name first, else a team's, whose members all count), each
// listed once in the order first met, and the names that matched nothing, as given.
std::pair<QList<FleetMember>, QStringList> resolveNames(const QStringList& names, const QList<FleetMember>& members,
                                                        const QList<TeamRecord>& teams);

// `DeliveryPlan::of`, the plan of one orchestrator delivery.
DeliveryPlan plan(const QList<FleetMember>& members);

}  // namespace OrchestratorRouter
}  // namespace cobaltine
