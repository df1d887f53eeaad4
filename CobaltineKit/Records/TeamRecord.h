#pragma once

#include "CobaltineKit/Records/BoardRect.h"

#include <QDateTime>
#include <QUuid>

#include <array>

namespace cobaltine {

// The role of a team: stored as its raw value ("frontend", ...), shown with its title and drawn
// in its colour ("#" and six lower-case hexadecimal digits).
enum class TeamRole { frontend, backend, testing, review, design, docs, security, general };

// In the order the team composer offers them.
inline constexpr std::array<TeamRole, 8> allTeamRoles{TeamRole::frontend, TeamRole::backend, TeamRole::testing,
                                                      TeamRole::review,   TeamRole::design,  TeamRole::docs,
                                                      TeamRole::security, TeamRole::general};

QString rawValue(TeamRole role);
QString title(TeamRole role);     // "Frontend", ...
QString colorHex(TeamRole role);  // "#e8a33c", ...
template <>
std::optional<TeamRole> fromRawValue<TeamRole>(QStringView raw);

// One team on the board. Membership lives in the consoles' `teamId`. "id", "name", "frame" and
// "createdAt" are required; "role" is lenient (missing or unknown reads as general).
struct TeamRecord {
    QUuid id;
    QString name;
    TeamRole role = TeamRole::general;
    BoardRect frame;
    QDateTime createdAt;
    JSONValue::Object extra;

    static const QSet<QString>& knownKeys();
    static JsonResult<TeamRecord> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const TeamRecord&) const = default;
};

}  // namespace cobaltine
