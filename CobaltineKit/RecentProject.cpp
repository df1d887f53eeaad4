/*
 * Turns a recent project into a JSON object and back. Both directions collect their result in a
 * reader or writer and end in its finish, which gives the value or a CodingError. Members outside
 * knownKeys are carried in extra, so reading and then writing keeps them.
 */
#include "CobaltineKit/RecentProject.h"

namespace cobaltine {

const QSet<QString>& RecentProject::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("path"), QStringLiteral("lastOpenedAt"),
                                    QStringLiteral("lastWorkspaceId")};
    return keys;
}

JsonResult<RecentProject> RecentProject::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    RecentProject project;
    project.path = in.required<QString>("path");
    project.lastOpenedAt = in.required<QDateTime>("lastOpenedAt");
    project.lastWorkspaceId = in.lenient<QUuid>("lastWorkspaceId");
    // A member read above must also be listed in knownKeys, or it would be taken for an unknown
    // one here.
    project.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(project));
}

JsonResult<QJsonObject> RecentProject::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put("path", path);
    out.put("lastOpenedAt", lastOpenedAt);
    out.putIfPresent("lastWorkspaceId", lastWorkspaceId);
    return out.finish();
}

}  // namespace cobaltine
