/*
 * Converts loops and their parts between typed values and JSON objects. LoopRecord::fromJson and
 * toJson handle the outer object, and the nested trigger, target and stop pass through the
 * conversions of their own types; a stop does the same for its goal. Trigger, target and goal are
 * tagged variants: "kind" decides which other members are read, written and compared, so the
 * factories set the kind and its payload together. Reads are not checked one by one; finish turns
 * the reader's state and the filled value into the result. Members a loop does not know pass
 * through extra.
 */
#include "CobaltineKit/Records/LoopRecord.h"

namespace cobaltine {

namespace {

// A "kind" this version does not know: the loop cannot be read.
CodingError unknownKind(const char* prefix, const QString& kind) {
    // The text is appended exactly as read, so "Schedule" with a capital gives "unknown loop
    // trigger Schedule". The list names the member at fault.
    return CodingError(CodingError::Kind::dataCorrupted, QString::fromUtf8(prefix) + kind, {QStringLiteral("kind")});
}

}  // namespace

// The interval is stored as given and not raised to minimumScheduleMinutes: schedule(2) keeps 2,
// is written as 2 and differs from schedule(5).
LoopTrigger LoopTrigger::schedule(qint64 minutes) {
    LoopTrigger trigger;
    trigger.kind = Kind::schedule;
    trigger.minutes = minutes;
    return trigger;
}

LoopTrigger LoopTrigger::outputContains(QString text, bool isRegex) {
    LoopTrigger trigger;
    trigger.kind = Kind::outputContains;
    trigger.text = std::move(text);
    trigger.isRegex = isRegex;
    return trigger;
}

// Relies on the default member values in the header, where kind is agentFinished. Changing that
// default would change what this factory returns.
LoopTrigger LoopTrigger::agentFinished() { return LoopTrigger{}; }

// Reads the tag first, then just the members that belong to that case; the payload fields of the
// other cases keep their defaults.
JsonResult<LoopTrigger> LoopTrigger::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>(u"kind");
    // The tag must be known to be good before it is compared. Without this early return, a missing
    // "kind" would fall through to the last branch and be reported as an unknown kind instead of
    // with the reader's own error.
    if (!in.ok()) return *in.error();
    LoopTrigger trigger;
    if (kind == QLatin1String("schedule")) {
        trigger.kind = Kind::schedule;
        trigger.minutes = in.required<qint64>(u"minutes");
    } else if (kind == QLatin1String("outputContains")) {
        trigger.kind = Kind::outputContains;
        trigger.text = in.required<QString>(u"text");
        trigger.isRegex = in.optional<bool>(u"isRegex").value_or(false);
    } else if (kind == QLatin1String("agentFinished")) {
        trigger.kind = Kind::agentFinished;
    } else {
        return unknownKind("unknown loop trigger ", kind);
    }
    return in.finish(std::move(trigger));
}

JsonResult<QJsonObject> LoopTrigger::toJson() const {
    JsonObjectWriter out;
    switch (kind) {
    case Kind::schedule:
        out.put(u"kind", QStringLiteral("schedule"));
        out.put(u"minutes", minutes);
        break;
    case Kind::outputContains:
        out.put(u"kind", QStringLiteral("outputContains"));
        out.put(u"text", text);
        // Written even when false, so a trigger loaded without "isRegex" has the member after its
        // next save.
        out.put(u"isRegex", isRegex);
        break;
    case Kind::agentFinished: out.put(u"kind", QStringLiteral("agentFinished")); break;
    }
    return out.finish();
}

// Leftover payload of another case does not count: two schedules of 10 minutes are equal even if
// their text fields differ.
bool LoopTrigger::operator==(const LoopTrigger& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::schedule: return minutes == other.minutes;
    case Kind::outputContains: return text == other.text && isRegex == other.isRegex;
    case Kind::agentFinished: return true;
    }
    // Reached only when kind holds a value outside the enumerators. The switch has no default
    // label, which lets a compiler warn about a newly added kind that is not handled.
    return false;
}

LoopTarget LoopTarget::team(const QUuid& teamId) {
    LoopTarget target;
    target.kind = Kind::team;
    target.teamId = teamId;
    return target;
}

LoopTarget LoopTarget::consoles(QList<QUuid> consoleIds) {
    LoopTarget target;
    target.kind = Kind::consoles;
    target.consoleIds = std::move(consoleIds);
    return target;
}

// As with the trigger, the default-constructed value is this case, so the header's initializer for
// kind must stay allConsoles.
LoopTarget LoopTarget::allConsoles() { return LoopTarget{}; }

// The tag alone picks the case. A "consoles" target with an empty "ids" list remains a consoles
// target with no consoles; it does not turn into allConsoles.
JsonResult<LoopTarget> LoopTarget::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>(u"kind");
    if (!in.ok()) return *in.error();
    LoopTarget target;
    if (kind == QLatin1String("team")) {
        target.kind = Kind::team;
        target.teamId = in.required<QUuid>(u"id");
    } else if (kind == QLatin1String("consoles")) {
        target.kind = Kind::consoles;
        target.consoleIds = in.required<QList<QUuid>>(u"ids");
    } else if (kind == QLatin1String("all")) {
        target.kind = Kind::allConsoles;
    } else {
        return unknownKind("unknown loop target ", kind);
    }
    return in.finish(std::move(target));
}

JsonResult<QJsonObject> LoopTarget::toJson() const {
    JsonObjectWriter out;
    switch (kind) {
    case Kind::team:
        out.put(u"kind", QStringLiteral("team"));
        out.put(u"id", teamId);
        break;
    case Kind::consoles:
        out.put(u"kind", QStringLiteral("consoles"));
        out.put(u"ids", consoleIds);
        break;
    // The stored tag is "all", not the enumerator's name. The tag must match the one compared in
    // fromJson, or saved targets could not be loaded again.
    case Kind::allConsoles: out.put(u"kind", QStringLiteral("all")); break;
    }
    return out.finish();
}

bool LoopTarget::operator==(const LoopTarget& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::team: return teamId == other.teamId;
    // Lists compare position by position, so the ids A, B and B, A make two different targets
    // although they name the same consoles.
    case Kind::consoles: return consoleIds == other.consoleIds;
    case Kind::allConsoles: return true;
    }
    return false;
}

LoopGoal LoopGoal::commandPasses(QString command) {
    LoopGoal goal;
    goal.kind = Kind::commandPasses;
    goal.command = std::move(command);
    return goal;
}

LoopGoal LoopGoal::agentJudges(QString question) {
    LoopGoal goal;
    goal.kind = Kind::agentJudges;
    goal.question = std::move(question);
    return goal;
}

// The stored tags are "command" and "judge", while the enumerators are commandPasses and
// agentJudges. Renaming an enumerator leaves files readable; changing a tag here needs the same
// change in toJson and makes goals saved earlier unreadable.
JsonResult<LoopGoal> LoopGoal::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>(u"kind");
    if (!in.ok()) return *in.error();
    LoopGoal goal;
    if (kind == QLatin1String("command")) {
        goal.kind = Kind::commandPasses;
        goal.command = in.required<QString>(u"command");
    } else if (kind == QLatin1String("judge")) {
        goal.kind = Kind::agentJudges;
        goal.question = in.required<QString>(u"question");
    } else {
        return unknownKind("unknown loop goal ", kind);
    }
    return in.finish(std::move(goal));
}

JsonResult<QJsonObject> LoopGoal::toJson() const {
    JsonObjectWriter out;
    switch (kind) {
    case Kind::commandPasses:
        out.put(u"kind", QStringLiteral("command"));
        out.put(u"command", command);
        break;
    case Kind::agentJudges:
        out.put(u"kind", QStringLiteral("judge"));
        out.put(u"question", question);
        break;
    }
    return out.finish();
}

bool LoopGoal::operator==(const LoopGoal& other) const {
    if (kind != other.kind) return false;
    // Works because there are exactly two kinds. A third kind would be compared by question alone
    // until this line is extended.
    return kind == Kind::commandPasses ? command == other.command : question == other.question;
}

// There is no tag here: the three rules are independent and may be set together. An empty object
// gives a stop with no rule, while an "afterRuns" of 0 is a set rule, so isUnlimited is then
// false.
JsonResult<LoopStop> LoopStop::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    LoopStop stop;
    stop.afterRuns = in.optional<qint64>(u"afterRuns");
    stop.afterMinutes = in.optional<qint64>(u"afterMinutes");
    stop.goal = in.optional<LoopGoal>(u"goal");
    return in.finish(std::move(stop));
}

JsonResult<QJsonObject> LoopStop::toJson() const {
    JsonObjectWriter out;
    out.putIfPresent(u"afterRuns", afterRuns);
    out.putIfPresent(u"afterMinutes", afterMinutes);
    out.putIfPresent(u"goal", goal);
    return out.finish();
}

// Must list every member that fromJson reads by name. A name left out would be read into its field
// and also be collected in extra. The set is built on the first call and shared by later ones.
const QSet<QString>& LoopRecord::knownKeys() {
    static const QSet<QString> keys{QStringLiteral("id"),
                                    QStringLiteral("name"),
                                    QStringLiteral("instruction"),
                                    QStringLiteral("trigger"),
                                    QStringLiteral("target"),
                                    QStringLiteral("stop"),
                                    QStringLiteral("keepRunningInOtherTabs"),
                                    QStringLiteral("enabled"),
                                    QStringLiteral("runs"),
                                    QStringLiteral("startedAt"),
                                    QStringLiteral("lastRunAt"),
                                    QStringLiteral("lastResult"),
                                    QStringLiteral("consecutiveCheckFailures"),
                                    QStringLiteral("createdAt")};
    return keys;
}

JsonResult<LoopRecord> LoopRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    LoopRecord loop;
    loop.id = in.required<QUuid>(u"id");
    loop.name = in.required<QString>(u"name");
    loop.instruction = in.required<QString>(u"instruction");
    loop.trigger = in.required<LoopTrigger>(u"trigger");
    loop.target = in.required<LoopTarget>(u"target");
    // A loop without "stop" gets an empty LoopStop and so runs until switched off.
    loop.stop = in.optional<LoopStop>(u"stop").value_or(LoopStop{});
    loop.keepRunningInOtherTabs = in.optional<bool>(u"keepRunningInOtherTabs").value_or(false);
    loop.enabled = in.optional<bool>(u"enabled").value_or(false);
    loop.runs = in.optional<qint64>(u"runs").value_or(0);
    loop.startedAt = in.optional<QDateTime>(u"startedAt");
    loop.lastRunAt = in.optional<QDateTime>(u"lastRunAt");
    loop.lastResult = in.optional<QString>(u"lastResult");
    loop.consecutiveCheckFailures = in.optional<qint64>(u"consecutiveCheckFailures").value_or(0);
    loop.createdAt = in.required<QDateTime>(u"createdAt");
    // Collects the members outside knownKeys so that toJson can write them back.
    loop.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(loop));
}

JsonResult<QJsonObject> LoopRecord::toJson() const {
    JsonObjectWriter out;
    // Extra members go in before the loop's own, so the current fields are written last.
    out.putExtra(extra);
    out.put(u"id", id);
    out.put(u"name", name);
    out.put(u"instruction", instruction);
    out.put(u"trigger", trigger);
    out.put(u"target", target);
    // Always written, so a stop without rules is saved as an empty object, which reads back as the
    // same unlimited stop.
    out.put(u"stop", stop);
    out.put(u"keepRunningInOtherTabs", keepRunningInOtherTabs);
    out.put(u"enabled", enabled);
    out.put(u"runs", runs);
    out.putIfPresent(u"startedAt", startedAt);
    out.putIfPresent(u"lastRunAt", lastRunAt);
    out.putIfPresent(u"lastResult", lastResult);
    out.put(u"consecutiveCheckFailures", consecutiveCheckFailures);
    out.put(u"createdAt", createdAt);
    return out.finish();
}

}  // namespace cobaltine
