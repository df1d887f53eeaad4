/*
 * Converts a workspace and its camera to and from JSON, creates new boards and chooses the active
 * one. Reading collects everything through one reader, whose finish call decides between the
 * record and an error. Array elements that cannot be read are set aside under their array's key,
 * and writing looks them up by the same key to put them back.
 */
#include "CobaltineKit/Records/Workspace.h"

#include <algorithm>

namespace cobaltine {

namespace {

// Each string serves both as the JSON member name and as the key in `unreadable`; reading and
// writing must use the same one, or set-aside items would be lost on saving.
const QString kTeams = QStringLiteral("teams");
const QString kOrchestrators = QStringLiteral("orchestrators");
const QString kLoops = QStringLiteral("loops");

bool containsId(const QList<Workspace>& workspaces, const QUuid& id) {
    return std::any_of(workspaces.cbegin(), workspaces.cend(), [&](const Workspace& w) { return w.id == id; });
}

}  // namespace

const Camera& Camera::defaultCamera() {
    static const Camera camera;
    return camera;
}

// Anything not listed here is carried in `extra`, so a new member has to be added here, in
// fromJson and in toJson together.
const QSet<QString>& Camera::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("zoom")};
    return keys;
}

JsonResult<Camera> Camera::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Camera camera;
    camera.x = in.required<double>(u"x");
    camera.y = in.required<double>(u"y");
    camera.zoom = in.required<double>(u"zoom");
    camera.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(camera));
}

JsonResult<QJsonObject> Camera::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"x", x);
    out.put(u"y", y);
    out.put(u"zoom", zoom);
    return out.finish();
}

// Whatever is not set here keeps its default: the current schema version, the default camera and
// empty lists. The path is stored as given, without a check that it exists.
Workspace Workspace::create(const QString& name, const QString& projectPath) {
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = name;
    workspace.projectPath = projectPath;
    workspace.savedAt = QDateTime::currentDateTimeUtc();
    return workspace;
}

qsizetype Workspace::unreadableCount() const {
    qsizetype count = 0;
    // Adds up the list sizes rather than counting keys: two teams and one loop set aside give 3,
    // though the map has two entries.
    for (const QList<JSONValue>& items : unreadable) count += items.size();
    return count;
}

const QSet<QString>& Workspace::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("schemaVersion"),
                                    QStringLiteral("id"),
                                    QStringLiteral("name"),
                                    QStringLiteral("projectPath"),
                                    QStringLiteral("camera"),
                                    QStringLiteral("consoles"),
                                    kTeams,
                                    kOrchestrators,
                                    kLoops,
                                    QStringLiteral("savedAt")};
    return keys;
}

JsonResult<Workspace> Workspace::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Workspace workspace;
    // Taken as read, without a comparison with currentSchemaVersion.
    workspace.schemaVersion = in.required<qint64>(u"schemaVersion");
    workspace.id = in.required<QUuid>(u"id");
    workspace.name = in.required<QString>(u"name");
    workspace.projectPath = in.required<QString>(u"projectPath");
    workspace.camera = in.optional<Camera>(u"camera").value_or(Camera::defaultCamera());
    workspace.consoles = in.optional<QList<ConsoleRecord>>(u"consoles").value_or(QList<ConsoleRecord>{});
    // Filled by lossyList with the raw elements it could not turn into records.
    QList<JSONValue> rawTeams, rawOrchestrators, rawLoops;
    workspace.teams = in.lossyList<TeamRecord>(kTeams, rawTeams);
    workspace.orchestrators = in.lossyList<OrchestratorRecord>(kOrchestrators, rawOrchestrators);
    workspace.loops = in.lossyList<LoopRecord>(kLoops, rawLoops);
    // Only non-empty lists are inserted. An empty entry would make two otherwise equal workspaces
    // differ, since the comparison covers this map.
    if (!rawTeams.isEmpty()) workspace.unreadable.insert(kTeams, rawTeams);
    if (!rawOrchestrators.isEmpty()) workspace.unreadable.insert(kOrchestrators, rawOrchestrators);
    if (!rawLoops.isEmpty()) workspace.unreadable.insert(kLoops, rawLoops);
    workspace.savedAt = in.required<QDateTime>(u"savedAt");
    workspace.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(workspace));
}

JsonResult<QJsonObject> Workspace::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put(u"schemaVersion", schemaVersion);
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"projectPath", projectPath);
    out.put(u"camera", camera);
    out.put(u"consoles", consoles);
    // QMap::value gives an empty list for a missing key, so an array that read completely needs no
    // special case.
    out.putLossy(kTeams, teams, unreadable.value(kTeams));
    out.putLossy(kOrchestrators, orchestrators, unreadable.value(kOrchestrators));
    out.putLossy(kLoops, loops, unreadable.value(kLoops));
    out.put(u"savedAt", savedAt);
    return out.finish();
}

std::optional<QUuid> WorkspaceSelection::initial(const QList<Workspace>& workspaces,
                                                 const std::optional<QUuid>& preferred) {
    // A preferred identity that no longer belongs to any workspace is ignored, and the choice
    // falls through to the first one.
    if (preferred && containsId(workspaces, *preferred)) return preferred;
    // Must come before first(), which may not be called on an empty list.
    if (workspaces.isEmpty()) return std::nullopt;
    return workspaces.first().id;
}

// Unlike initial, this offers no replacement, so the caller learns that the identity is gone.
std::optional<QUuid> WorkspaceSelection::validated(const QUuid& id, const QList<Workspace>& workspaces) {
    if (containsId(workspaces, id)) return id;
    return std::nullopt;
}

}  // namespace cobaltine
