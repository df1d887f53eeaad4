/*
 * Maps each team role to its stored word, title and colour, and converts a team to and from a JSON
 * object. Reading and writing mirror each other member by member, and members outside the known
 * keys travel through `extra`, so they are written back.
 */
#include "CobaltineKit/Records/TeamRecord.h"

namespace cobaltine {

QString rawValue(TeamRole role) {
    switch (role) {
    case TeamRole::frontend: return QStringLiteral("frontend");
    case TeamRole::backend: return QStringLiteral("backend");
    case TeamRole::testing: return QStringLiteral("testing");
    case TeamRole::review: return QStringLiteral("review");
    case TeamRole::design: return QStringLiteral("design");
    case TeamRole::docs: return QStringLiteral("docs");
    case TeamRole::security: return QStringLiteral("security");
    case TeamRole::general: return QStringLiteral("general");
    }
    // Reached only by a value that is none of the enumerators; title then gives an empty string
    // too.
    return {};
}

// Built from the raw value by raising its first letter: "docs" becomes "Docs".
QString title(TeamRole role) {
    const QString raw = rawValue(role);
    return raw.left(1).toUpper() + raw.mid(1);
}

QString colorHex(TeamRole role) {
    switch (role) {
    case TeamRole::frontend: return QStringLiteral("#e8a33c");
    case TeamRole::backend: return QStringLiteral("#b49cff");
    case TeamRole::testing: return QStringLiteral("#4cc38a");
    case TeamRole::review: return QStringLiteral("#5b9cf6");
    case TeamRole::design: return QStringLiteral("#e86fb0");
    case TeamRole::docs: return QStringLiteral("#3fc7c7");
    case TeamRole::security: return QStringLiteral("#f07c6c");
    case TeamRole::general: return QStringLiteral("#9a9aa0");
    }
    return {};
}

template <>
std::optional<TeamRole> fromRawValue<TeamRole>(QStringView raw) {
    // Searches the array, so a new role must be added there as well as to the switches, or its
    // stored word will not be recognised.
    return matchRawValue(allTeamRoles, raw);
}

// Must match the members handled in fromJson and toJson: a key left out here would also be
// collected into `extra`.
const QSet<QString>& TeamRecord::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("role"),
                                    QStringLiteral("frame"), QStringLiteral("createdAt")};
    return keys;
}

JsonResult<TeamRecord> TeamRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    TeamRecord team;
    team.id = in.required<QUuid>(u"id");
    team.name = in.required<QString>(u"name");
    team.role = in.lenient<TeamRole>(u"role").value_or(TeamRole::general);
    team.frame = in.required<BoardRect>(u"frame");
    team.createdAt = in.required<QDateTime>(u"createdAt");
    team.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(team));
}

JsonResult<QJsonObject> TeamRecord::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"role", role);
    out.put(u"frame", frame);
    out.put(u"createdAt", createdAt);
    return out.finish();
}

}  // namespace cobaltine
