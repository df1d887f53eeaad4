/*
 * Converts entries of the recent projects list to and from JSON, carrying members it does not know
 * through extra.
 */
#include "CobaltineKit/Records/RecentProject.h"

namespace cobaltine {

const QSet<QString>& RecentProject::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("path"), QStringLiteral("lastOpenedAt"),
                                    QStringLiteral("lastWorkspaceId")};
    return keys;
}

JsonResult<RecentProject> RecentProject::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    RecentProject project;
    project.path = in.required<QString>(u"path");
    project.lastOpenedAt = in.required<QDateTime>(u"lastOpenedAt");
    // A malformed id costs just this field, not the entry. Because the name is in knownKeys, the
    // bad value does not go to extra either, and the next save leaves the member out.
    project.lastWorkspaceId = in.lenient<QUuid>(u"lastWorkspaceId");
    project.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(project));
}

JsonResult<QJsonObject> RecentProject::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"path", path);
    out.put(u"lastOpenedAt", lastOpenedAt);
    out.putIfPresent(u"lastWorkspaceId", lastWorkspaceId);
    return out.finish();
}

}  // namespace cobaltine
