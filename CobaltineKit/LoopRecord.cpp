/*
 * Builds, compares and converts to and from JSON a loop and its parts: trigger, target, goal and
 * stop limits. Trigger, target and goal are tagged values, whose kind decides which of their
 * fields are read, written and compared; the other fields keep their defaults and mean nothing. A
 * loop hands its parts to the reader and writer by type, so their conversions run inside its own.
 * Fields are read one after another without checks in between, because finish returns either the
 * value or the reader's error.
 */
#include "CobaltineKit/LoopRecord.h"

namespace cobaltine {

namespace {

// A "kind" this version does not know: the loop cannot be read.
CodingError unknownKind(const char* prefix, const QString& kind) {
    // Names the "kind" key as the place of the error and puts the unknown word in the message, as
    // in "unknown loop goal vote".
    return CodingError(CodingError::Kind::dataCorrupted, QString::fromUtf8(prefix) + kind, {QStringLiteral("kind")});
}

}  // namespace

// Takes the minutes as they come: neither this nor fromJson checks their range, so zero and
// negative numbers pass through.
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

// Relies on agentFinished being the kind that a default-made trigger has; changing that default in
// the header would change what this returns.
LoopTrigger LoopTrigger::agentFinished() {
    return LoopTrigger{};
}

JsonResult<LoopTrigger> LoopTrigger::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>("kind");
    // Without this early return a missing kind would go on as an empty string and be reported as
    // an unknown trigger, hiding the real error.
    if (!in.ok())
        return *in.error();
    LoopTrigger trigger;
    if (kind == QLatin1String("schedule")) {
        trigger.kind = Kind::schedule;
        trigger.minutes = in.required<qint64>("minutes");
    } else if (kind == QLatin1String("outputContains")) {
        trigger.kind = Kind::outputContains;
        trigger.text = in.required<QString>("text");
        // The flag may be left out, and the text then counts as plain text. toJson writes it for
        // this kind even when it is false.
        trigger.isRegex = in.optional<bool>("isRegex").value_or(false);
    } else if (kind == QLatin1String("agentFinished")) {
        trigger.kind = Kind::agentFinished;
    } else {
        return unknownKind("unknown loop trigger ", kind);
    }
    // A missing "minutes" or "text" comes out here: the reads above do not stop at a failure.
    return in.finish(std::move(trigger));
}

JsonResult<QJsonObject> LoopTrigger::toJson() const {
    JsonObjectWriter out;
    // Has no default branch, so a compiler that warns about unhandled enum values can point here
    // when a kind is added. Such a kind also needs a branch in fromJson and in operator==.
    switch (kind) {
    case Kind::schedule:
        out.put("kind", QStringLiteral("schedule"));
        out.put("minutes", minutes);
        break;
    case Kind::outputContains:
        out.put("kind", QStringLiteral("outputContains"));
        out.put("text", text);
        out.put("isRegex", isRegex);
        break;
    case Kind::agentFinished:
        out.put("kind", QStringLiteral("agentFinished"));
        break;
    }
    return out.finish();
}

// Compares just the fields that the shared kind uses. Two schedules of 5 minutes are equal even if
// one of them still carries a text from elsewhere.
bool LoopTrigger::operator==(const LoopTrigger& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::schedule:
        return minutes == other.minutes;
    case Kind::outputContains:
        return text == other.text && isRegex == other.isRegex;
    case Kind::agentFinished:
        return true;
    }
    // Reached only by a kind outside the enum; such triggers are equal to nothing, themselves
    // included.
    return false;
}

LoopTarget LoopTarget::team(const QUuid& teamId) {
    LoopTarget target;
    target.kind = Kind::team;
    target.teamId = teamId;
    return target;
}

// Keeps the ids in the given order, duplicates too. Equality compares the lists item by item, so
// the targets [a, b] and [b, a] differ.
LoopTarget LoopTarget::consoles(QList<QUuid> consoleIds) {
    LoopTarget target;
    target.kind = Kind::consoles;
    target.consoleIds = std::move(consoleIds);
    return target;
}

// Like agentFinished, depends on the default of the header: a default-made target has to mean all
// consoles.
LoopTarget LoopTarget::allConsoles() {
    return LoopTarget{};
}

JsonResult<LoopTarget> LoopTarget::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>("kind");
    if (!in.ok())
        return *in.error();
    LoopTarget target;
    if (kind == QLatin1String("team")) {
        target.kind = Kind::team;
        target.teamId = in.required<QUuid>("id");
    } else if (kind == QLatin1String("consoles")) {
        target.kind = Kind::consoles;
        target.consoleIds = in.required<QList<QUuid>>("ids");
    } else if (kind == QLatin1String("all")) {
        // The word in the JSON is "all", not the enum's name, and there is nothing else to read
        // for it.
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
        out.put("kind", QStringLiteral("team"));
        out.put("id", teamId);
        break;
    case Kind::consoles:
        out.put("kind", QStringLiteral("consoles"));
        out.put("ids", consoleIds);
        break;
    case Kind::allConsoles:
        out.put("kind", QStringLiteral("all"));
        break;
    }
    return out.finish();
}

bool LoopTarget::operator==(const LoopTarget& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::team:
        return teamId == other.teamId;
    case Kind::consoles:
        return consoleIds == other.consoleIds;
    case Kind::allConsoles:
        return true;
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

// The stored words are "command" and "judge", while the enum says commandPasses and agentJudges.
// Saved loops hold the words, so renaming an enum value is harmless but changing a word makes them
// unreadable.
JsonResult<LoopGoal> LoopGoal::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    const QString kind = in.required<QString>("kind");
    if (!in.ok())
        return *in.error();
    LoopGoal goal;
    if (kind == QLatin1String("command")) {
        goal.kind = Kind::commandPasses;
        goal.command = in.required<QString>("command");
    } else if (kind == QLatin1String("judge")) {
        goal.kind = Kind::agentJudges;
        goal.question = in.required<QString>("question");
    } else {
        return unknownKind("unknown loop goal ", kind);
    }
    return in.finish(std::move(goal));
}

JsonResult<QJsonObject> LoopGoal::toJson() const {
    JsonObjectWriter out;
    switch (kind) {
    case Kind::commandPasses:
        out.put("kind", QStringLiteral("command"));
        out.put("command", command);
        break;
    case Kind::agentJudges:
        out.put("kind", QStringLiteral("judge"));
        out.put("question", question);
        break;
    }
    return out.finish();
}

bool LoopGoal::operator==(const LoopGoal& other) const {
    if (kind != other.kind)
        return false;
    // With two kinds, whatever is not a command is compared by its question; a third kind would
    // need a case of its own here.
    return kind == Kind::commandPasses ? command == other.command : question == other.question;
}

// Each limit may be absent, and an empty object gives a stop without limits. A goal that is
// present is read by LoopGoal::fromJson.
JsonResult<LoopStop> LoopStop::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    LoopStop stop;
    stop.afterRuns = in.optional<qint64>("afterRuns");
    stop.afterMinutes = in.optional<qint64>("afterMinutes");
    stop.goal = in.optional<LoopGoal>("goal");
    return in.finish(std::move(stop));
}

JsonResult<QJsonObject> LoopStop::toJson() const {
    JsonObjectWriter out;
    out.putIfPresent("afterRuns", afterRuns);
    out.putIfPresent("afterMinutes", afterMinutes);
    out.putIfPresent("goal", goal);
    return out.finish();
}

// Keep in step with fromJson and toJson: a field missing here would be read both as itself and as
// an extra key.
const QSet<QString>& LoopRecord::knownKeys() {
    static const QSet<QString> keys{
        QStringLiteral("id"),           QStringLiteral("name"),
        QStringLiteral("instruction"),  QStringLiteral("trigger"),
        QStringLiteral("target"),       QStringLiteral("stop"),
        QStringLiteral("keepRunningInOtherTabs"), QStringLiteral("enabled"),
        QStringLiteral("runs"),         QStringLiteral("startedAt"),
        QStringLiteral("lastRunAt"),    QStringLiteral("lastResult"),
        QStringLiteral("consecutiveCheckFailures"), QStringLiteral("createdAt")};
    return keys;
}

JsonResult<LoopRecord> LoopRecord::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    LoopRecord loop;
    loop.id = in.required<QUuid>("id");
    loop.name = in.required<QString>("name");
    loop.instruction = in.required<QString>("instruction");
    loop.trigger = in.required<LoopTrigger>("trigger");
    loop.target = in.required<LoopTarget>("target");
    // From here on, absent settings fall back to a quiet loop: no limits, not enabled, not running
    // in other tabs, zero runs and zero failures. A loop must say "enabled" itself to be loaded as
    // enabled.
    loop.stop = in.optional<LoopStop>("stop").value_or(LoopStop{});
    loop.keepRunningInOtherTabs = in.optional<bool>("keepRunningInOtherTabs").value_or(false);
    loop.enabled = in.optional<bool>("enabled").value_or(false);
    loop.runs = in.optional<qint64>("runs").value_or(0);
    loop.startedAt = in.optional<QDateTime>("startedAt");
    loop.lastRunAt = in.optional<QDateTime>("lastRunAt");
    loop.lastResult = in.optional<QString>("lastResult");
    loop.consecutiveCheckFailures = in.optional<qint64>("consecutiveCheckFailures").value_or(0);
    loop.createdAt = in.required<QDateTime>("createdAt");
    loop.extra = in.extraKeys(knownKeys());
    return in.finish(std::move(loop));
}

JsonResult<QJsonObject> LoopRecord::toJson() const {
    JsonObjectWriter out;
    out.putExtra(extra);
    out.put("id", id);
    out.put("name", name);
    out.put("instruction", instruction);
    out.put("trigger", trigger);
    out.put("target", target);
    // Written even when no limit is set, unlike the start time, last run and last result below,
    // which are left out while they have no value.
    out.put("stop", stop);
    out.put("keepRunningInOtherTabs", keepRunningInOtherTabs);
    out.put("enabled", enabled);
    out.put("runs", runs);
    out.putIfPresent("startedAt", startedAt);
    out.putIfPresent("lastRunAt", lastRunAt);
    out.putIfPresent("lastResult", lastResult);
    out.put("consecutiveCheckFailures", consecutiveCheckFailures);
    out.put("createdAt", createdAt);
    return out.finish();
}

}  // namespace cobaltine
