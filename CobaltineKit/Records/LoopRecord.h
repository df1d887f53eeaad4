#pragma once

// A loop: a standing instruction typed into target consoles whenever its trigger fires, until its
// stop rule ends it. Triggers, targets and goals are stored as objects tagged by "kind"; an
// unknown kind (compared case-sensitively) fails the whole loop, which its workspace then keeps
// raw. Members of those objects other than "kind" and the case's own are ignored and not kept.

#include "CobaltineKit/Records/JSONCoding.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace cobaltine {

// The most loops switched on in one board at a time.
inline constexpr int maxEnabledLoopsPerBoard = 20;
// The shortest schedule interval; a schedule of fewer minutes runs every 5 minutes.
inline constexpr qint64 minimumScheduleMinutes = 5;

// When a loop runs. Only the payload of the current kind is meaningful (and compared, and written).
struct LoopTrigger {
    enum class Kind { schedule, outputContains, agentFinished };

    Kind kind = Kind::agentFinished;
    qint64 minutes = 0;    // schedule
    QString text;          // outputContains
    bool isRegex = false;  // outputContains: "isRegex" is false when absent

    static LoopTrigger schedule(qint64 minutes);
    static LoopTrigger outputContains(QString text, bool isRegex);
    static LoopTrigger agentFinished();

    static JsonResult<LoopTrigger> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const LoopTrigger& other) const;
};

// Which consoles receive the instruction.
struct LoopTarget {
    enum class Kind { team, consoles, allConsoles };  // "team", "consoles", "all"

    Kind kind = Kind::allConsoles;
    QUuid teamId;             // team: "id"
    QList<QUuid> consoleIds;  // consoles: "ids", order kept

    static LoopTarget team(const QUuid& teamId);
    static LoopTarget consoles(QList<QUuid> consoleIds);
    static LoopTarget allConsoles();

    static JsonResult<LoopTarget> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const LoopTarget& other) const;
};

// A goal that ends a loop once met.
struct LoopGoal {
    enum class Kind { commandPasses, agentJudges };  // "command", "judge"

    Kind kind = Kind::commandPasses;
    QString command;   // commandPasses: a shell command that succeeds once the goal is met
    QString question;  // agentJudges: what a read-only agent is asked to judge

    static LoopGoal commandPasses(QString command);
    static LoopGoal agentJudges(QString question);

    static JsonResult<LoopGoal> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const LoopGoal& other) const;
};

// When a loop ends: whichever set rule is reached first. Nothing set: runs until switched off.
// Each member is read only when present (null counts as absent) and written only when set.
struct LoopStop {
    std::optional<qint64> afterRuns;
    std::optional<qint64> afterMinutes;
    std::optional<LoopGoal> goal;

    bool isUnlimited() const { return !afterRuns && !afterMinutes && !goal; }

    static JsonResult<LoopStop> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const LoopStop&) const = default;
};

// One loop of a board. "id", "name", "instruction", "trigger", "target" and "createdAt" are
// required; every other member has a default when absent or null. The run state is kept up to
// date by the loop engine.
struct LoopRecord {
    QUuid id;
    QString name;
    QString instruction;
    LoopTrigger trigger;
    LoopTarget target;
    LoopStop stop;
    bool keepRunningInOtherTabs = false;
    bool enabled = false;
    qint64 runs = 0;
    std::optional<QDateTime> startedAt;  // written only when present
    std::optional<QDateTime> lastRunAt;  // written only when present
    std::optional<QString> lastResult;   // written only when present
    qint64 consecutiveCheckFailures = 0;
    QDateTime createdAt;
    JSONValue::Object extra;

    static const QSet<QString>& knownKeys();  // the fourteen member names above
    static JsonResult<LoopRecord> fromJson(const QJsonValue& value);
    JsonResult<QJsonObject> toJson() const;

    bool operator==(const LoopRecord&) const = default;
};

}  // namespace cobaltine
