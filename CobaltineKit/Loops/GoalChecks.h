#pragma once

#include "CobaltineKit/Agents/BrainAgent.h"
#include "CobaltineKit/Loops/GoalChecker.h"
#include "CobaltineKit/Loops/GoalVerdict.h"
#include "CobaltineKit/Records/LoopRecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>

namespace cobaltine {

// Runs goal checks for the loop engine's host, each on a thread of its own (a check may take minutes and must
// not wait behind another), and hands every verdict back to the thread this object lives on (the main thread)
// through its event loop. Made, used and destroyed on that thread. Destroying it stops the checks still running
// and waits for their threads: a goal command's process group is ended first (about 2 s at most).
class GoalChecks {
public:
    GoalChecks();
    ~GoalChecks();
    GoalChecks(const GoalChecks&) = delete;
    GoalChecks& operator=(const GoalChecks&) = delete;

    // Starts one check. `done` is called later on this object's thread with the verdict, unless this object is
    // gone by then; a stop request through `stop` ends the check early (its verdict still comes).
    void start(GoalChecker checker, LoopGoal goal, QString folder, BrainAgent agent, std::stop_token stop,
               std::function<void(const GoalVerdict&)> done);

    // Checks whose verdict has not been handed back yet.
    qsizetype running() const { return static_cast<qsizetype>(m_runs.size()); }

private:
    std::unique_ptr<QObject> m_context;  // receives the verdicts' queued calls
    std::map<quint64, std::jthread> m_runs;
    quint64 m_next = 0;
};

}  // namespace cobaltine
