#pragma once

#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/LoopRecord.h"
#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"

#include <QDateTime>
#include <QMap>
#include <QUuid>

#include <optional>

namespace cobaltine {

// Where a board's view stands. When present in a file, all three members are required numbers.
struct Camera {
    double x = 0;
    double y = 0;
    double zoom = 1;
    JSONValue::Object extra;

    // x 0, y 0, zoom 1: the camera of a new board and of a file without one.
    static const Camera& defaultCamera();

    static const QSet<QString>& knownKeys();  // "x", "y", "zoom"
    static JsonResult<Camera> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const Camera&) const = default;
};

// One board of a project, stored as "<id>.json".
//
// Every console must read, or the whole workspace fails. Teams, orchestrators and loops are read
// element by element: an element that cannot be read is kept as raw JSON in `unreadable` (under
// "teams", "orchestrators" or "loops"; never an empty list) and written back, unchanged, after the
// readable elements of its array. The schema version read is written back unchanged.
struct Workspace {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QString name;
    QString projectPath;
    Camera camera;
    QList<ConsoleRecord> consoles;
    QList<TeamRecord> teams;
    QList<OrchestratorRecord> orchestrators;
    QList<LoopRecord> loops;
    QMap<QString, QList<JSONValue>> unreadable;  // not stored under a member of its own
    QDateTime savedAt;
    JSONValue::Object extra;

    // A new, empty board with a new random identity, saved "now".
    static Workspace create(const QString& name, const QString& projectPath);

    // The number of raw items kept in `unreadable`.
    qsizetype unreadableCount() const;

    static const QSet<QString>& knownKeys();
    static JsonResult<Workspace> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const Workspace&) const = default;
};

// Which workspace of a project is the active one.
namespace WorkspaceSelection {
// `preferred` when some workspace has it, else the first workspace's identity; none for an empty list.
std::optional<QUuid> initial(const QList<Workspace>& workspaces, const std::optional<QUuid>& preferred);
// `id` when some workspace has it, else none.
std::optional<QUuid> validated(const QUuid& id, const QList<Workspace>& workspaces);
}  // namespace WorkspaceSelection

}  // namespace cobaltine
