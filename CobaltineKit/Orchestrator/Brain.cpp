/*
 * Turns a typed command into checked board actions. `run` tries the local parser first and starts
 * an agent only when that finds nothing; the agent gets the board as JSON and must answer in the
 * shape of `schema`. The answer passes two gates: `Answer::decode` refuses it whole if its
 * structure is wrong, then `action` translates item by item and drops those that make no sense.
 * Actions from either route go through ActionValidator before they reach the outcome. The type
 * words in `schema`, the comparisons in `action` and the fields read by `decodeItem` have to stay
 * in step.
 */
#include "CobaltineKit/Orchestrator/Brain.h"

#include "CobaltineKit/Agents/RunFolder.h"
#include "CobaltineKit/Orchestrator/ActionValidator.h"
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace cobaltine {

// One line, no line feed at the end.
const QString Brain::systemPrompt = QStringLiteral(
    R"txt(You control Mirvel, a Linux board of coding-agent consoles (Claude Code, Codex, Terminal) grouped in teams and linked to orchestrators. Turn the user's command into board actions. Use only names that appear in the board JSON. Targets may be console names, team names, "all", "claude", "codex" or "terminal". At most 10 actions and at most 12 new consoles. If the text is work meant for the coding agents themselves (for example "fix the tests"), answer kind "message" with no actions. Fill every field; use null when a field does not apply. Answer with JSON only.)txt");

// Written out as the agent gets it, line feeds and leading spaces included.
const QString Brain::schema =
    QStringLiteral(R"txt({"type":"object","additionalProperties":false,"required":["kind","actions"],"properties":{
 "kind":{"type":"string","enum":["actions","message"]},
 "actions":{"type":"array","maxItems":10,"items":{"type":"object","additionalProperties":false,
  "required":["type","agent","count","team","name","role","targets","text","from","to"],
  "properties":{
   "type":{"type":"string","enum":["spawn","createTeam","addToTeam","ungroup","link","unlink","send","pause","resume","stop","closeTeam","focus","openMap","openLoops","handoff","deployPreset"]},
   "agent":{"type":["string","null"],"enum":["claude","codex","terminal",null]},
   "count":{"type":["integer","null"]},
   "team":{"type":["string","null"]},
   "name":{"type":["string","null"]},
   "role":{"type":["string","null"],"enum":["frontend","backend","testing","review","design","docs","security","general",null]},
   "targets":{"type":["array","null"],"items":{"type":"string"}},
   "text":{"type":["string","null"]},
   "from":{"type":["string","null"]},
   "to":{"type":["string","null"]}}}}}})txt");

const QString Brain::folderPrefix = QStringLiteral("mirvel-brain-cwd-");
// Goes before every failure text that `run` gives, hence the space at its end.
const QString Brain::unavailablePrefix = QStringLiteral("Brain unavailable: ");

namespace {

const QString kNotExpected = QStringLiteral("the answer was not in the expected format");

// Reads an optional member: absent and null give none; a value of another type fails the whole answer.
class ItemReader {
public:
    explicit ItemReader(const QJsonObject& object) : m_object(object) {}

    // Stays false after the first bad member, so a caller can read everything and ask once at the
    // end.
    bool ok() const { return m_ok; }

    std::optional<QString> text(QLatin1String key) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isString()) return fail();
        return value.toString();
    }
    // Accepts 3 and 3.0, refuses 2.5 and "3". A huge number such as 1e12 becomes 2147483647,
    // because converting a double that does not fit into int is undefined.
    std::optional<int> whole(QLatin1String key) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        // Gives 0 for a value that is not a number, so the type check below is what tells "3" from
        // a real zero.
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number) return fail();
        // Any size is a count the validator limits; keep it inside int first.
        return int(
            std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    }
    // An empty array gives an empty list, not none; `someTargets` later treats the two alike. A
    // single element that is not a string fails the read.
    std::optional<QStringList> texts(QLatin1String key) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isArray()) return fail();
        QStringList list;
        for (const QJsonValue element : value.toArray()) {
            if (!element.isString()) return fail();
            list.append(element.toString());
        }
        return list;
    }

private:
    // Returns nullopt itself, which converts to the optional type of whichever reader calls it.
    std::nullopt_t fail() {
        m_ok = false;
        return std::nullopt;
    }

    // Held by value, since `decodeItem` passes a temporary object.
    QJsonObject m_object;
    bool m_ok = true;
};

// Reads all the fields before judging them. Only "type" must be present; which others a type needs
// is decided in `action`. A type with an unknown word passes here and is counted as unknown later.
std::optional<Brain::Answer::Item> decodeItem(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    ItemReader read(value.toObject());
    Brain::Answer::Item item;
    const std::optional<QString> type = read.text(QLatin1String("type"));
    item.agent = read.text(QLatin1String("agent"));
    item.count = read.whole(QLatin1String("count"));
    item.team = read.text(QLatin1String("team"));
    item.name = read.text(QLatin1String("name"));
    item.role = read.text(QLatin1String("role"));
    item.targets = read.texts(QLatin1String("targets"));
    item.text = read.text(QLatin1String("text"));
    item.from = read.text(QLatin1String("from"));
    item.to = read.text(QLatin1String("to"));
    if (!read.ok() || !type) return std::nullopt;
    item.type = *type;
    return item;
}

// Ignores case. None stands for both a missing and an unknown word, and the callers put claude in
// its place.
std::optional<AgentKind> agentOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString lower = text->toLower();
    if (lower == u"claude") return AgentKind::claude;
    if (lower == u"codex") return AgentKind::codex;
    if (lower == u"terminal") return AgentKind::zsh;
    return std::nullopt;
}

// The item's targets when it has at least one.
std::optional<QStringList> someTargets(const Brain::Answer::Item& item) {
    if (!item.targets || item.targets->isEmpty()) return std::nullopt;
    return item.targets;
}

// "claude" and "codex" in any case ask for a new console. All other text, "terminal" included, is
// taken as the name of an existing console and keeps its spelling. A missing `from` is passed on
// as none, meaning the selected console.
std::optional<BoardAction> handoffAction(const Brain::Answer::Item& item) {
    if (!item.to) return std::nullopt;
    const QString lower = item.to->toLower();
    if (lower == u"claude")
        return BoardAction{BoardAction::Handoff{item.from, HandoffDestination::newConsole(AgentKind::claude)}};
    if (lower == u"codex")
        return BoardAction{BoardAction::Handoff{item.from, HandoffDestination::newConsole(AgentKind::codex)}};
    return BoardAction{BoardAction::Handoff{item.from, HandoffDestination::console(*item.to)}};
}

// For the commands whose one field is a target list. Without targets the item gives no action, so
// a bare "stop" from the agent does not turn into stopping everything.
template <typename Case>
std::optional<BoardAction> withTargets(const Brain::Answer::Item& item) {
    const std::optional<QStringList> targets = someTargets(item);
    if (!targets) return std::nullopt;
    return BoardAction{Case{*targets}};
}

}  // namespace

// All or nothing: one malformed item discards the whole answer, so a half-read plan is not carried
// out. `kind` may be any string here; `run` gives "message" a meaning of its own and treats the
// rest as actions.
std::optional<Brain::Answer> Brain::Answer::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue kind = object.value(QLatin1String("kind"));
    const QJsonValue actions = object.value(QLatin1String("actions"));
    if (!kind.isString() || !actions.isArray()) return std::nullopt;
    Answer answer;
    answer.kind = kind.toString();
    for (const QJsonValue value : actions.toArray()) {
        std::optional<Item> item = decodeItem(value);
        if (!item) return std::nullopt;
        answer.actions.append(std::move(*item));
    }
    return answer;
}

// Gives none for an unknown type and for a known one that lacks a field it cannot do without.
// Fields that the type does not use are ignored.
std::optional<BoardAction> Brain::action(const Answer::Item& item) {
    const QString& type = item.type;
    if (type == u"spawn")
        return BoardAction{
            // The count is passed on as it came, even 0 or 500; the validator brings it into
            // range.
            BoardAction::Spawn{agentOf(item.agent).value_or(AgentKind::claude), item.count.value_or(1), item.team}};
    if (type == u"createTeam") {
        // A missing role and one that is not a known raw value both end as general.
        const TeamRole role =
            item.role ? fromRawValue<TeamRole>(*item.role).value_or(TeamRole::general) : TeamRole::general;
        return BoardAction{BoardAction::CreateTeam{item.name, role, agentOf(item.agent).value_or(AgentKind::claude),
                                                   item.count.value_or(1)}};
    }
    if (type == u"addToTeam") {
        if (!item.team) return std::nullopt;
        // Missing targets do not drop the item here; they reach the validator as an empty list.
        return BoardAction{BoardAction::AddToTeam{item.targets.value_or(QStringList()), *item.team}};
    }
    if (type == u"ungroup")
        return item.team ? std::optional(BoardAction{BoardAction::Ungroup{*item.team}}) : std::nullopt;
    if (type == u"link") return withTargets<BoardAction::Link>(item);
    if (type == u"unlink") return withTargets<BoardAction::Unlink>(item);
    if (type == u"send") {
        if (!item.text) return std::nullopt;
        // Unlike pause or stop, a message without targets goes to "all".
        return BoardAction{
            BoardAction::Send{someTargets(item).value_or(QStringList{QStringLiteral("all")}), *item.text}};
    }
    if (type == u"pause") return withTargets<BoardAction::Pause>(item);
    if (type == u"resume") return withTargets<BoardAction::Resume>(item);
    if (type == u"stop") return withTargets<BoardAction::Stop>(item);
    if (type == u"closeTeam")
        return item.team ? std::optional(BoardAction{BoardAction::CloseTeam{*item.team}}) : std::nullopt;
    if (type == u"focus") {
        // A name wins over targets; without one the first target is used and the rest are ignored.
        if (item.name) return BoardAction{BoardAction::Focus{*item.name}};
        const std::optional<QStringList> targets = someTargets(item);
        return targets ? std::optional(BoardAction{BoardAction::Focus{targets->first()}}) : std::nullopt;
    }
    if (type == u"openMap") return BoardAction{BoardAction::OpenMap{}};
    if (type == u"openLoops") return BoardAction{BoardAction::OpenLoops{}};
    if (type == u"handoff") return handoffAction(item);
    if (type == u"deployPreset")
        return item.name ? std::optional(BoardAction{BoardAction::DeployPreset{*item.name}}) : std::nullopt;
    return std::nullopt;
}

// The board stays on one line even if a name contains a line feed, because `jsonText` escapes it.
// The command follows as it was typed.
QString Brain::prompt(const QString& command, const BoardSnapshot& snapshot) {
    return QStringLiteral("Board:\n") + snapshot.jsonText() + QStringLiteral("\n\nCommand: ") + command;
}

// 1 gives "1 unknown action was ignored", 3 gives "3 unknown actions were ignored".
QString Brain::unknownActionsText(qsizetype count) {
    return QString::number(count) + QStringLiteral(" unknown action") +
           (count == 1 ? QStringLiteral(" was") : QStringLiteral("s were")) + QStringLiteral(" ignored");
}

BrainOutcome Brain::run(const QString& command, const BoardContext& context, const BoardSnapshot& snapshot,
                        std::stop_token stop) const {
    // Consoles first, then teams, so the parser can recognise the names in the command.
    QStringList names;
    names.reserve(context.members.size() + context.teams.size());
    for (const FleetMember& member : context.members) names.append(member.name);
    for (const TeamRecord& team : context.teams) names.append(team.name);
    const QList<BoardAction> local = LocalCommandParser::parse(command, names);
    // Anything the local parser understands ends here, without a folder, an agent or a look at
    // `stop`. The false given to the validator and to the outcome marks this route; the agent's
    // route passes true.
    if (!local.isEmpty()) {
        ActionValidator::Validation checked = ActionValidator::validate(local, context, false);
        return BrainOutcome::actions(std::move(checked.accepted), std::move(checked.rejected), false);
    }

    AgentRunResult result = [&] {
        // The run's own working folder, gone before the outcome is given.
        const RunFolder folder = RunFolder::create(folderPrefix);
        AgentRunRequest request;
        request.agent = agent;
        request.systemPrompt = systemPrompt;
        request.prompt = prompt(command, snapshot);
        request.schema = schema;
        // The folder has to outlive the run that works in it, so the run is started inside this
        // lambda. What follows may use `result` but no longer the folder.
        request.cwd = folder.path();
        request.readsRepository = false;
        request.timeout = timeout;
        return runner.run(request, stop);
    }();
    if (!result) return BrainOutcome::failed(unavailablePrefix + result.error().message());
    const std::optional<Answer> answer = Answer::decode(result.answer());
    if (!answer) return BrainOutcome::failed(unavailablePrefix + kNotExpected);
    // Any actions sent along with a message are dropped unread.
    if (answer->kind == u"message") return BrainOutcome::message();

    QList<BoardAction> actions;
    qsizetype unknown = 0;
    for (const Answer::Item& item : answer->actions) {
        // `Brain::` is needed: the new variable `action` already hides the method in its own
        // initializer.
        if (std::optional<BoardAction> action = Brain::action(item))
            actions.append(std::move(*action));
        else
            ++unknown;
    }
    ActionValidator::Validation checked = ActionValidator::validate(actions, context, true);
    // Added after validation so that the note comes last, behind the validator's own rejections.
    // If every item was unknown, the outcome is still a list of actions, an empty one with this
    // note, and not a failure.
    if (unknown > 0) checked.rejected.append(unknownActionsText(unknown));
    return BrainOutcome::actions(std::move(checked.accepted), std::move(checked.rejected), true);
}

}  // namespace cobaltine
