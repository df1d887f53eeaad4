/*
 * Boils a workspace and its fleet members down to names and moves the result to and from JSON.
 * `make` resolves team, console and selection identities through two lookup tables and leaves out
 * an identity it cannot find instead of failing. `jsonText` writes the text by hand through
 * JsonLine, `toJson` builds a Qt object, and `fromJson` reads either form back. The keys of an
 * object therefore stand in its hand writer, its reader and its object writer, and a field that is
 * added or renamed has to change in all three.
 */
#include "CobaltineKit/Orchestrator/BoardSnapshot.h"

#include <QHash>
#include <QJsonDocument>

namespace cobaltine {

namespace {

// A zsh console goes out as "terminal", the word the board assistant's schema offers and its
// decoder turns back into zsh.
QString agentName(AgentKind agent) { return agent == AgentKind::zsh ? QStringLiteral("terminal") : rawValue(agent); }

QString triggerName(LoopTrigger::Kind kind) {
    switch (kind) {
    case LoopTrigger::Kind::schedule: return QStringLiteral("schedule");
    case LoopTrigger::Kind::outputContains: return QStringLiteral("outputContains");
    case LoopTrigger::Kind::agentFinished: return QStringLiteral("agentFinished");
    }
    // Reached only by a value outside the three kinds above; the loop then carries an empty
    // trigger text.
    return {};
}

// The last component of a file path: "/a/b/" gives "b", "/" gives "/".
QString lastPathComponent(const QString& path) {
    if (path.isEmpty()) return {};
    // `end` is one past the last character kept. For "/a/b/" it falls from 5 to 4, the slash
    // before it is found at 2, and one character from 3 is taken: "b". Stopping at 1 keeps a lone
    // "/" from being stripped to nothing.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') --end;
    if (end == 1 && path.at(0) == u'/') return QStringLiteral("/");
    // Without a slash this is -1, so the call below starts at 0 and returns the whole name.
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
        // QHash::insert replaces the value of a key it already has, so this check is what lets the
        // first name win.
        if (!names.contains(id)) names.insert(id, item.name);
    }
    return names;
}

// Compact JSON text written in order: commas between values, "/" and non-ASCII left as they are.
class JsonLine {
public:
    // Room for a typical board up front; longer text simply grows the buffer.
    JsonLine() { m_text.reserve(4096); }

    // A bracket starts a value, so it may need a comma before it, but the first thing inside it
    // must not have one.
    void open(char bracket) {
        separate();
        m_text += QLatin1Char(bracket);
        m_first = true;
    }
    // Clearing the flag matters for an empty list: `open` left it set, and the next key or element
    // would otherwise follow "]" without a comma.
    void close(char bracket) {
        m_text += QLatin1Char(bracket);
        m_first = false;
    }
    // The name goes through `string`, which writes the comma between two members and quotes the
    // name.
    void key(QStringView name) {
        string(name);
        m_text += QLatin1Char(':');
        m_first = true;  // the value follows without a comma
    }
    void boolean(bool value) {
        separate();
        m_text += value ? QLatin1String("true") : QLatin1String("false");
    }
    void strings(const QStringList& values) {
        open('[');
        for (const QString& value : values) string(value);
        close(']');
    }
    void string(QStringView value) {
        separate();
        m_text += QLatin1Char('"');
        qsizetype plainFrom = 0;  // characters written as they are go out in runs
        // Flushes the plain run that ends before `at` and starts the next one after it; the caller
        // then writes the replacement. For a"b the quote at 1 flushes a, the escaped quote
        // follows, and b goes out with the tail.
        const auto special = [&](qsizetype at) {
            m_text += value.sliced(plainFrom, at - plainFrom);
            plainFrom = at + 1;
        };
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t u = value[i].unicode();
            if (u == u'"' || u == u'\\') {
                special(i);
                m_text += QLatin1Char('\\');
                m_text += QChar(u);
            } else if (u < 0x20) {
                special(i);
                escapeControl(u);
            } else if (QChar::isSurrogate(u)) {
                if (QChar::isHighSurrogate(u) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
                    // Steps over the low half of a valid pair, which would otherwise be looked at
                    // alone and escaped as unpaired. Both halves stay in the plain run.
                    ++i;
                    continue;
                }
                special(i);
                unicodeEscape(u);  // unpaired: as \uXXXX, so the text stays valid UTF-8
            }
        }
        // The tail after the last escape, or the whole value if nothing was escaped. `plainFrom`
        // may equal the size here, which gives an empty slice.
        m_text += value.sliced(plainFrom);
        m_text += QLatin1Char('"');
    }
    // Moves the text out, so this is the last call on a writer.
    QString finish() { return std::move(m_text); }

private:
    // Called before each value and key. The flag means that nothing stands before the next item at
    // this level, or that a key has just been written.
    void separate() {
        if (!m_first) m_text += QLatin1Char(',');
        m_first = false;
    }
    void escapeControl(char16_t u) {
        switch (u) {
        case u'\b': m_text += QLatin1String("\\b"); return;
        case u'\f': m_text += QLatin1String("\\f"); return;
        case u'\n': m_text += QLatin1String("\\n"); return;
        case u'\r': m_text += QLatin1String("\\r"); return;
        case u'\t': m_text += QLatin1String("\\t"); return;
        default: unicodeEscape(u);
        }
    }
    void unicodeEscape(char16_t u) { m_text += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')); }

    QString m_text;
    bool m_first = true;
};

// Writes the members only; `writeList` puts the braces round them. The keys must stay in
// alphabetical order here and in the overloads below, since JsonLine writes them as they come and
// does not sort.
void write(JsonLine& out, const BoardSnapshot::Console& console) {
    out.key(u"agent");
    out.string(console.agent);
    out.key(u"name");
    out.string(console.name);
    out.key(u"paused");
    out.boolean(console.paused);
    out.key(u"state");
    out.string(console.state);
    // A console without a team has no "team" key at all, not a null, which matches `putIfPresent`
    // in `toJson`.
    if (console.team) {
        out.key(u"team");
        out.string(*console.team);
    }
}

void write(JsonLine& out, const BoardSnapshot::Loop& loop) {
    out.key(u"enabled");
    out.boolean(loop.enabled);
    out.key(u"name");
    out.string(loop.name);
    out.key(u"trigger");
    out.string(loop.trigger);
}

void write(JsonLine& out, const BoardSnapshot::Orchestrator& orchestrator) {
    out.key(u"linked");
    out.strings(orchestrator.linked);
    out.key(u"name");
    out.string(orchestrator.name);
}

void write(JsonLine& out, const BoardSnapshot::Team& team) {
    out.key(u"members");
    out.strings(team.members);
    out.key(u"name");
    out.string(team.name);
    out.key(u"role");
    out.string(team.role);
}

// An array of objects, each written by its `write`.
template <typename Item>
void writeList(JsonLine& out, const QList<Item>& items) {
    out.open('[');
    for (const Item& item : items) {
        out.open('{');
        write(out, item);
        out.close('}');
    }
    out.close(']');
}

}  // namespace

// Copies the six fields that a snapshot needs and leaves the work to the other overload, so both
// give the same result for the same members.
BoardSnapshot BoardSnapshot::make(const Workspace& workspace, const QList<FleetMember>& members,
                                  const std::optional<QUuid>& selected, const QStringList& presets) {
    QList<Member> described;
    described.reserve(members.size());
    for (const FleetMember& m : members) described.append(Member{m.id, m.name, m.agent, m.teamId, m.state, m.isPaused});
    return make(workspace, described, selected, presets);
}

BoardSnapshot BoardSnapshot::make(const Workspace& workspace, const QList<Member>& members,
                                  const std::optional<QUuid>& selected, const QStringList& presets) {
    // Both tables are built once, so resolving a reference below is a hash lookup instead of a
    // search through the lists.
    const QHash<QUuid, QString> teamNames = namesById(workspace.teams, [](const TeamRecord& t) { return t.id; });
    const QHash<QUuid, QString> consoleNames = namesById(members, [](const Member& m) { return m.id; });

    BoardSnapshot snapshot;
    snapshot.workspace = workspace.name;
    snapshot.projectFolder = lastPathComponent(workspace.projectPath);
    snapshot.consoles.reserve(members.size());
    for (const Member& member : members) {
        std::optional<QString> team;
        if (member.teamId) {
            // A team identity that the workspace does not list leaves the console without a team.
            if (const auto found = teamNames.constFind(*member.teamId); found != teamNames.cend()) team = *found;
        }
        // Filled by position in the order of the Console struct: name, agent, state, team, paused.
        // Agent and state are both strings, so swapping them would still compile.
        snapshot.consoles.append({member.name, agentName(member.agent), rawValue(member.state), team, member.isPaused});
    }
    snapshot.teams.reserve(workspace.teams.size());
    for (const TeamRecord& record : workspace.teams) {
        Team team{record.name, rawValue(record.role), {}};
        for (const Member& member : members) {
            // An empty `teamId` compares unequal to any identity, so consoles without a team are
            // passed over. Matching by identity keeps two teams of the same name apart.
            if (member.teamId == record.id) team.members.append(member.name);
        }
        snapshot.teams.append(std::move(team));
    }
    snapshot.orchestrators.reserve(workspace.orchestrators.size());
    for (const OrchestratorRecord& record : workspace.orchestrators) {
        Orchestrator orchestrator{record.name, {}};
        // Teams go in before consoles, the order that `linked` promises. Links to teams or
        // consoles that are not on this board are dropped.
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
    // A selected console that is not among `members` counts as no selection.
    if (selected) {
        if (const auto found = consoleNames.constFind(*selected); found != consoleNames.cend())
            snapshot.selected = *found;
    }
    snapshot.presets = presets;
    return snapshot;
}

QString BoardSnapshot::jsonText() const {
    // Written directly, keys in sorted order: building Qt's JSON objects first costs several times as much.
    JsonLine out;
    // An empty board without a selection comes out as
    // {"consoles":[],"loops":[],"orchestrators":[],"presets":[],"projectFolder":"","teams":[],"workspace":""}.
    // "selected" belongs between "projectFolder" and "teams" to keep the order.
    out.open('{');
    out.key(u"consoles");
    writeList(out, consoles);
    out.key(u"loops");
    writeList(out, loops);
    out.key(u"orchestrators");
    writeList(out, orchestrators);
    out.key(u"presets");
    out.strings(presets);
    out.key(u"projectFolder");
    out.string(projectFolder);
    if (selected) {
        out.key(u"selected");
        out.string(*selected);
    }
    out.key(u"teams");
    writeList(out, teams);
    out.key(u"workspace");
    out.string(workspace);
    out.close('}');
    return out.finish();
}

JsonResult<BoardSnapshot> BoardSnapshot::fromJsonText(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return CodingError(CodingError::Kind::dataCorrupted, QStringLiteral("not JSON: ") + error.errorString());
    // Text that parses but has no object at its root is handed on as an array, which leaves the
    // verdict on its shape to the reader in `fromJson`.
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

// The reads are not checked one by one; `finish` gives either the snapshot or the error, so it has
// to come after the last read.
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

// The order of the puts does not matter here, because QJsonObject orders its members by key
// itself.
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

// Agent and state are taken as plain text, so a word outside the known kinds is not refused here.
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

// Once written, a linked name no longer tells whether it was a team or a console; the two share
// one list.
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

// "enabled" and "trigger" are written for a disabled loop as well, since the reader requires both.
JsonResult<QJsonObject> BoardSnapshot::Loop::toJson() const {
    JsonObjectWriter out;
    out.put(u"name", name);
    out.put(u"enabled", enabled);
    out.put(u"trigger", trigger);
    return out.finish();
}

}  // namespace cobaltine
