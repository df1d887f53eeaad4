#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace cobaltine {

// One entry of the recently opened projects. "path" and "lastOpenedAt" are required;
// "lastWorkspaceId" is lenient (anything but a UUID reads as none) and written only when present.
struct RecentProject {
    QString path;
    QDateTime lastOpenedAt;
    std::optional<QUuid> lastWorkspaceId;  // the workspace active when the project was last used
    JSONValue::Object extra;

    static const QSet<QString>& knownKeys();  // "path", "lastOpenedAt", "lastWorkspaceId"
    static JsonResult<RecentProject> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const RecentProject&) const = default;
};

}  // namespace cobaltine
