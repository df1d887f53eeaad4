#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cobaltine {

// The board that the names of a command are resolved against: the workspace it runs in, the consoles
// and teams that may be named, the presets that may be deployed and the selected card. Built on the main
// thread when a command starts; read by the action validator on any thread. Not compared.
struct BoardContext {
    QUuid workspaceId;
    QList<FleetMember> members;  // the validator keeps only those of `workspaceId`, in this order
    QList<TeamRecord> teams;     // the workspace's teams, in order
    QStringList presets;         // names of the presets that may be deployed
    std::optional<QUuid> selectedConsole;
};

}  // namespace cobaltine
