#include "CobaltineKit/Loops/GoalChecks.h"

#include <QMetaObject>

#include <optional>
#include <utility>

namespace cobaltine {

GoalChecks::GoalChecks() : m_context(std::make_unique<QObject>()) {}

GoalChecks::~GoalChecks() {
    // Joined before the context goes: no thread can post to it afterwards, and what was posted is dropped with it.
    for (auto& [id, run] : m_runs) run.request_stop();
    m_runs.clear();
}

void GoalChecks::start(GoalChecker checker, LoopGoal goal, QString folder, BrainAgent agent, std::stop_token stop,
                       std::function<void(const GoalVerdict&)> done) {
    const quint64 id = ++m_next;
    QObject* context = m_context.get();
    m_runs.emplace(id, std::jthread([this, context, id, checker = std::move(checker), goal = std::move(goal),
                                     folder = std::move(folder), agent, stop = std::move(stop),
                                     done = std::move(done)](std::stop_token own) mutable {
                       // Either the caller's token or this object's end stops the check.
                       std::stop_source either;
                       std::stop_callback byCaller(stop, [&either] { either.request_stop(); });
                       std::stop_callback byOwner(own, [&either] { either.request_stop(); });
                       GoalVerdict verdict = checker.check(goal, folder, agent, either.get_token());
                       QMetaObject::invokeMethod(
                           context,
                           [this, id, done = std::move(done), verdict = std::move(verdict)] {
                               // The thread has posted its last word; erasing it waits for its return only.
                               m_runs.erase(id);
                               done(verdict);
                           },
                           Qt::QueuedConnection);
                   }));
}

}  // namespace cobaltine
