#pragma once

// Consoles and teams of a board for the orchestrator's tests, with ids that read back in failure output.

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace testsupport {

// 00000000-0000-0000-0000-<n as twelve digits>.
inline QUuid fleetId(int n) {
    return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

inline const QUuid kBoard = fleetId(900);
inline const QUuid kOtherBoard = fleetId(901);
inline const QUuid kCrew = fleetId(800);
inline const QUuid kSolo = fleetId(801);

// A running console of `board`.
inline cobaltine::FleetMember member(int n, const QString& name,
                                     cobaltine::AgentKind agent = cobaltine::AgentKind::claude,
                                     std::optional<QUuid> team = {}, QUuid board = kBoard) {
    cobaltine::FleetMember m;
    m.id = fleetId(n);
    m.name = name;
    m.agent = agent;
    m.workspaceId = board;
    m.teamId = team;
    m.isRunning = true;
    return m;
}

inline cobaltine::TeamRecord team(const QUuid& teamId, const QString& name) {
    cobaltine::TeamRecord t;
    t.id = teamId;
    t.name = name;
    return t;
}

}  // namespace testsupport
