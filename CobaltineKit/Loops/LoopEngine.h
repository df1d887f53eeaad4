#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Loops/GoalVerdict.h"
#include "CobaltineKit/Loops/OutputPattern.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/Records/LoopRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace cobaltine {

// Holds every board's loops with their run state and decides when each loop types its instruction, into which
// consoles, when a goal check must come first and what the loop's result line says. It touches no console, file
// or process: all it needs comes through `Environment`, which the application model fills, and every loop record
// it changes goes back through `Environment::changed`. Lives on the main thread: the host calls `tick` from a
// 1 s timer, `agentFinished` from each console's finished turn, and the editing operations from the loops panel.
// Goal checks are the only slow work; the host runs them off the main thread and hands the verdicts back.
//
// A host: fills `Environment` from its consoles (see each callback), calls `setLoops` for every board when a
// project opens and `removeWorkspace` when a board or the project closes, and `remove` after deleting a loop's
// record itself. Its `checkGoal` usually is `GoalChecks::start` with `GoalChecker::forUser` of its agent runner,
// the project folder and the background agent. Nothing here reads a clock but `Environment::now`.
class LoopEngine {
public:
    // Called once, on the main thread, with the verdict of a check the engine started.
    using GoalReply = std::function<void(const GoalVerdict&)>;

    // The host's side, every callback called on the main thread only.
    struct Environment {
        // The current wall-clock time: the only clock the engine reads (tests give their own).
        std::function<QDateTime()> now;
        // Every live console of every board of the open project, each with its board; the order in which the
        // targets of a run are typed to.
        std::function<QList<FleetMember>()> members;
        // The board the window shows, if any.
        std::function<std::optional<QUuid>()> activeWorkspaceId;
        // Types `text` into the console as one prompt and submits it; whether it was typed.
        std::function<bool(const QUuid& console, const QString& text)> send;
        // The console's output (escape sequences removed) since the previous take, which it forgets; empty when
        // there is none.
        std::function<QString(const QUuid& console)> takeOutput;
        // When any prompt was last typed into the console, by anyone.
        std::function<std::optional<QDateTime>(const QUuid& console)> lastPromptSentAt;
        // Starts deciding `goal` for a loop of `workspace` (the host may use the open project's folder) off the
        // main thread, and calls `reply` once with the verdict on the main thread; it may also do so before
        // returning. A stop request on `stop` means the engine no longer wants the verdict: end the work early.
        std::function<void(const LoopGoal& goal, const QUuid& workspace, std::stop_token stop, GoalReply reply)>
            checkGoal;
        // A loop record changed: write it into that board's loop list and save the board.
        std::function<void(const QUuid& workspace, const LoopRecord& loop)> changed;
    };

    // The rate guard: a loop never answers an output or a finished turn within this time of its own prompt.
    static constexpr std::chrono::seconds sendGap{60};
    // The third failed goal check in a row switches a loop off.
    static constexpr qint64 failedChecksLimit = 3;

    explicit LoopEngine(Environment environment);
    // Stops every goal check still running; their verdicts are dropped.
    ~LoopEngine();
    LoopEngine(const LoopEngine&) = delete;
    LoopEngine& operator=(const LoopEngine&) = delete;

    // ---- Boards
    // Replaces a board's loops (as loaded) and schedules its switched-on schedule loops; reports nothing.
    void setLoops(const QList<LoopRecord>& loops, const QUuid& workspace);
    // Forgets a board and the run state of its loops (a board closed, the project closed).
    void removeWorkspace(const QUuid& workspace);
    // The board's loops as the engine holds them; none for a board it does not hold.
    std::optional<QList<LoopRecord>> loops(const QUuid& workspace) const;
    int enabledCount(const QUuid& workspace) const;

    // ---- Editing (the loops panel and editor)
    // Stores a loop from the editor: an existing one keeps its run state and takes the edited fields; a new one
    // is added switched off. Always reports the stored record.
    void save(const LoopRecord& loop, const QUuid& workspace);
    // Forgets a loop everywhere without reporting it: the host removes the record itself.
    void remove(const QUuid& loopId);
    // Switches a loop on or off; the refusal text when a board already has 20 loops on.
    std::optional<QString> setEnabled(const QUuid& loopId, bool enabled);
    // One run at once, also of a switched-off loop, without a goal check.
    void runNow(const QUuid& loopId);

    // ---- Events
    // The once-a-second pass: time limits, schedules, deferred finishes and output matches.
    void tick();
    // A console's agent changed state; only working → ready (a finished turn) counts.
    void agentFinished(const QUuid& console, ConsoleState previous, ConsoleState next);

    // The first point of the grid `base + k·max(minutes, 5)` (k ≥ 1) strictly after `t`; `base + interval` when
    // `t` lies before `base`.
    static QDateTime dueAfter(const QDateTime& t, const QDateTime& base, qint64 minutes);
    // "Up to 20 loops can be on per board. Switch one off first."
    static QString limitRefusal();

private:
    struct Board {
        QUuid id;
        QList<LoopRecord> loops;
    };
    struct Found {
        QUuid workspace;
        LoopRecord loop;
    };
    // What to send once the running goal check says the goal is not met.
    struct Pending {
        bool all = false;
        QSet<QUuid> consoles;
    };
    // Output taken from a console outside a tick (a loop switched on, a trigger changed), kept for the next
    // tick's table so other loops still see it; the loops that took it skip what they took.
    struct Carry {
        QString text;
        QHash<QUuid, qsizetype> skip;  // loop → characters of `text` it ignores
    };
    struct TickOutput;
    using ConsoleSet = QSet<QUuid>;
    // A hundred years: stored minutes beyond it would overflow the time arithmetic and mean nothing anyway.
    static constexpr qint64 longestMinutes = 100LL * 366 * 24 * 60;

    Board* board(const QUuid& workspace);
    std::optional<Found> find(const QUuid& loopId) const;
    void commit(const LoopRecord& loop, const QUuid& workspace);
    void clearState(const QUuid& loopId);
    void scheduleNext(const LoopRecord& loop);
    QList<FleetMember> targets(const LoopRecord& loop, const QUuid& workspace, const QList<FleetMember>& members) const;
    // Takes and sets aside the output of the loop's targets, which this loop then ignores.
    void carryOutput(const LoopRecord& loop, const QUuid& workspace);

    // Tick (LoopEngineTick.cpp)
    bool timeLimitReached(const LoopRecord& loop, const QDateTime& now) const;
    void actOnDeferredFinishes(const LoopRecord& loop, const QUuid& workspace, const QList<FleetMember>& members,
                               const QDateTime& now);
    void matchOutput(const LoopRecord& loop, const QUuid& workspace, const QList<FleetMember>& members,
                     const QDateTime& now, TickOutput& taken);
    // The loop's text, compiled once and again only when the text or its flag changes.
    std::shared_ptr<const OutputPattern> pattern(const LoopRecord& loop);

    // Runs (LoopEngineRuns.cpp)
    void trigger(const QUuid& loopId, const QUuid& workspace, const std::optional<ConsoleSet>& consoles);
    void startCheck(const LoopRecord& loop, const QUuid& workspace);
    void checkReturned(const QUuid& loopId, const QUuid& token, const GoalVerdict& verdict);
    void goalChecked(const QUuid& loopId, const GoalVerdict& verdict);
    void fire(const QUuid& loopId, const QUuid& workspace, const std::optional<ConsoleSet>& consoles, bool manual,
              const std::optional<QString>& note);
    void stop(const QUuid& loopId, const QString& reason);
    bool recentlySent(const QUuid& loopId, const QUuid& console, const QDateTime& now) const;

    Environment m_env;
    QList<Board> m_boards;                             // in the order the host gave them
    QHash<QUuid, QDateTime> m_nextDue;                 // loop → next run of a switched-on schedule loop
    QHash<QUuid, std::stop_source> m_checks;           // loop → its running goal check
    QHash<QUuid, QUuid> m_checkTokens;                 // loop → the running check's token
    QHash<QUuid, Pending> m_pending;                   // loop → what its running check sends when not met
    QHash<QUuid, ConsoleSet> m_deferredFinishes;       // loop → finished consoles still to act on
    QHash<QUuid, QHash<QUuid, QDateTime>> m_lastSendInto;  // loop → console → when this loop last typed into it
    QHash<QUuid, ConsoleSet> m_heldOutputs;            // loop → matched consoles that could not take text yet
    QHash<QUuid, Carry> m_carry;                       // console → output taken between ticks
    QHash<QUuid, std::shared_ptr<OutputPattern>> m_patterns;  // loop → its compiled text
    std::shared_ptr<char> m_anchor = std::make_shared<char>();  // a verdict's reply is dropped once it is gone
};

}  // namespace cobaltine
