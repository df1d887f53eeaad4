#include "CobaltineKit/Orchestrator/BoardSnapshot.h"

#include <QHash>
#include <QJsonDocument>

namespace cobaltine {

namespace {

QString agentName(AgentKind agent) { return agent == AgentKind::zsh ? QStringLiteral("terminal") : rawValue(agent); }

QString triggerName(LoopTrigger::Kind kind) {
    switch (kind) {
    case LoopTrigger::Kind::schedule: return QStringLiteral("schedule");
    case LoopTrigger::Kind::outputContains: return QStringLiteral("outputContains");
    case LoopTrigger::Kind::agentFinished: return QStringLiteral("agentFinished");
    }
    return {};
}

// The last component of a file path: "/a/b/" gives "b", "/" gives "/".
QString lastPathComponent(const QString& path) {
    if (path.isEmpty()) return {};
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') --end;
    if (end == 1 && path.at(0) == u'/') return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Identity to name; a repeated identity keeps the first name.
template <typename Item, typename Id>
QHash<QUuid, QString> namesById(const QList<Item>& items, Id idOf) {
    QHash<QUuid, QString> names;
    names.reserve(items.size());
    for (const Item& item : items) {
        const QUuid id = idOf(item);
        if (!names.contains(id)) names.insert(id, item.name);
    }
    return names;
}

}  // namespace

BoardSnapshot BoardSnapshot::make(const Workspace& workspace, const QList<Member>& members,
                                  const std::optional<QUuid>& selected, const QStringList& presets) {
    const QHash<QUuid, QString> teamNames = namesById(workspace.teams, [](const TeamRecord& t) { return t.id; });
    const QHash<QUuid, QString> consoleNames = namesById(members, [](const Member& m) { return m.id; });

    BoardSnapshot snapshot;
    snapshot.workspace = workspace.name;
    snapshot.projectFolder = lastPathComponent(workspace.projectPath);
    snapshot.consoles.reserve(members.size());
    for (const Member& member : members) {
        std::optional<QString> team;
        if (member.teamId) {
            if (const auto found = teamNames.constFind(*member.teamId); found != teamNames.cend()) team = *found;
        }
        snapshot.consoles.append({member.name, agentName(member.agent), rawValue(member.state), team, member.isPaused});
    }
    snapshot.teams.reserve(workspace.teams.size());
    for (const TeamRecord& record : workspace.teams) {
        Team team{record.name, rawValue(record.role), {}};
        for (const Member& member : members) {
            if (member.teamId == record.id) team.members.append(member.name);
        }
        snapshot.teams.append(std::move(team));
    }
    snapshot.orchestrators.reserve(workspace.orchestrators.size());
    for (const OrchestratorRecord& record : workspace.orchestrators) {
        Orchestrator orchestrator{record.name, {}};
        for (const QUuid& id : record.linkedTeamIds) {
            if (const auto found = teamNames.constFind(id); found != teamNames.cend())
                orchestrator.linked.append(*found);
        }
        for (const QUuid& id : record.linkedConsoleIds) {
            if (const auto found = consoleNames.constFind(id); found != consoleNames.cend())
                orchestrator.linked.append(*found);
        }
        snapshot.orchestrators.append(std::move(orchestrator));
    }
    snapshot.loops.reserve(workspace.loops.size());
    for (const LoopRecord& record : workspace.loops)
        snapshot.loops.append({record.name, record.enabled, triggerName(record.trigger.kind)});
    if (selected) {
        if (const auto found = consoleNames.constFind(*selected); found != consoleNames.cend())
            snapshot.selected = *found;
    }
    snapshot.presets = presets;
    return snapshot;
}

QString BoardSnapshot::jsonText() const {
    // Qt keeps an object's keys sorted and writes "/" as it is.
    const JsonResult<QJsonObject> object = toJson();
    if (!object) return QStringLiteral("{}");
    return QString::fromUtf8(QJsonDocument(object.value()).toJson(QJsonDocument::Compact));
}

JsonResult<BoardSnapshot> BoardSnapshot::fromJsonText(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return CodingError(CodingError::Kind::dataCorrupted, QStringLiteral("not JSON: ") + error.errorString());
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

JsonResult<BoardSnapshot> BoardSnapshot::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    BoardSnapshot snapshot;
    snapshot.workspace = in.required<QString>(u"workspace");
    snapshot.projectFolder = in.required<QString>(u"projectFolder");
    snapshot.consoles = in.required<QList<Console>>(u"consoles");
    snapshot.teams = in.required<QList<Team>>(u"teams");
    snapshot.orchestrators = in.required<QList<Orchestrator>>(u"orchestrators");
    snapshot.loops = in.required<QList<Loop>>(u"loops");
    snapshot.selected = in.optional<QString>(u"selected");
    snapshot.presets = in.required<QStringList>(u"presets");
    return in.finish(std::move(snapshot));
}

JsonResult<QJsonObject> BoardSnapshot::toJson() const {
    JsonObjectWriter out;
    out.put(u"workspace", workspace);
    out.put(u"projectFolder", projectFolder);
    out.put(u"consoles", consoles);
    out.put(u"teams", teams);
    out.put(u"orchestrators", orchestrators);
    out.put(u"loops", loops);
    out.putIfPresent(u"selected", selected);
    out.put(u"presets", presets);
    return out.finish();
}

JsonResult<BoardSnapshot::Console> BoardSnapshot::Console::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Console console;
    console.name = in.required<QString>(u"name");
    console.agent = in.required<QString>(u"agent");
    console.state = in.required<QString>(u"state");
    console.team = in.optional<QString>(u"team");
    console.paused = in.required<bool>(u"paused");
    return in.finish(std::move(console));
}

JsonResult<QJsonObject> BoardSnapshot::Console::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"agent", agent);
    out.put(u"state", state);
    out.putIfPresent(u"team", team);
    out.put(u"paused", paused);
    return out.finish();
}

JsonResult<BoardSnapshot::Team> BoardSnapshot::Team::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Team team;
    team.name = in.required<QString>(u"name");
    team.role = in.required<QString>(u"role");
    team.members = in.required<QStringList>(u"members");
    return in.finish(std::move(team));
}

JsonResult<QJsonObject> BoardSnapshot::Team::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"role", role);
    out.put(u"members", members);
    return out.finish();
}

JsonResult<BoardSnapshot::Orchestrator> BoardSnapshot::Orchestrator::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Orchestrator orchestrator;
    orchestrator.name = in.required<QString>(u"name");
    orchestrator.linked = in.required<QStringList>(u"linked");
    return in.finish(std::move(orchestrator));
}

JsonResult<QJsonObject> BoardSnapshot::Orchestrator::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"linked", linked);
    return out.finish();
}

JsonResult<BoardSnapshot::Loop> BoardSnapshot::Loop::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    Loop loop;
    loop.name = in.required<QString>(u"name");
    loop.enabled = in.required<bool>(u"enabled");
    loop.trigger = in.required<QString>(u"trigger");
    return in.finish(std::move(loop));
}

JsonResult<QJsonObject> BoardSnapshot::Loop::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"enabled", enabled);
    out.put(u"trigger", trigger);
    return out.finish();
}

}  // namespace cobaltine
