// Runs of a loop: a trigger, the goal check that may come first, its verdict, the run itself and the stop.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "CobaltineKit/Board/DeliveryPlan.h"
#include "CobaltineKit/Loops/LoopTexts.h"

namespace cobaltine {

// No console set means every target. With a goal the run does not start here: the verdict starts
// it, in `goalChecked`.
void LoopEngine::trigger(const QUuid& loopId, const QUuid& workspace, const std::optional<ConsoleSet>& consoles) {
    const std::optional<Found> found = find(loopId);
    if (!found || !found->loop.enabled) return;
    if (!found->loop.stop.goal) {
        fire(loopId, workspace, consoles, false, std::nullopt);
        return;
    }
    // A goal comes first; triggers that arrive while it is checked only add to what its verdict sends.
    Pending& pending = m_pending[loopId];
    // If A and then B trigger during one check, its verdict sends to both; `all` outweighs the
    // set.
    if (consoles)
        pending.consoles.unite(*consoles);
    else
        pending.all = true;
    if (m_checks.contains(loopId)) return;
    startCheck(found->loop, workspace);
}

void LoopEngine::startCheck(const LoopRecord& loop, const QUuid& workspace) {
    const QUuid token = QUuid::createUuid();
    std::stop_source stop;
    // Stored before the host is asked, which may answer before it returns.
    m_checkTokens.insert(loop.id, token);
    m_checks.insert(loop.id, stop);
    const std::weak_ptr<char> anchor = m_anchor;
    // The reply can outlive the engine, so `this` may be used only after the anchor test.
    GoalReply reply = [this, anchor, loopId = loop.id, token](const GoalVerdict& verdict) {
        if (anchor.expired()) return;
        checkReturned(loopId, token, verdict);
    };
    m_env.checkGoal(*loop.stop.goal, workspace, stop.get_token(), std::move(reply));
}

void LoopEngine::checkReturned(const QUuid& loopId, const QUuid& token, const GoalVerdict& verdict) {
    // A newer check replaced this one, or the loop was switched off, stopped, deleted or its board closed.
    const auto current = m_checkTokens.constFind(loopId);
    if (current == m_checkTokens.cend() || *current != token) return;
    // Both entries go before the verdict is acted on, so a trigger from here on can start a new
    // check.
    m_checks.remove(loopId);
    m_checkTokens.remove(loopId);
    goalChecked(loopId, verdict);
}

void LoopEngine::goalChecked(const QUuid& loopId, const GoalVerdict& verdict) {
    std::optional<Found> found = find(loopId);
    if (!found || !found->loop.enabled) return;
    LoopRecord& loop = found->loop;
    // Taken whatever the verdict, so what was gathered for this check is not sent by a later one.
    const Pending pending = m_pending.take(loopId);
    std::optional<QString> note;
    switch (verdict.kind()) {
    case GoalVerdict::Kind::met: stop(loopId, QStringLiteral("Stopped: goal reached — ") + verdict.reason()); return;
    case GoalVerdict::Kind::notMet: loop.consecutiveCheckFailures = 0; break;
    case GoalVerdict::Kind::failed:
        // The first and second failures in a row let the run go ahead; the third switches the loop
        // off and the gathered run is not sent. A `notMet` in between starts the count again.
        loop.consecutiveCheckFailures += 1;
        if (loop.consecutiveCheckFailures >= failedChecksLimit) {
            loop.enabled = false;
            loop.lastResult = QStringLiteral("Switched off: the goal check failed %1 times — ").arg(failedChecksLimit) +
                              verdict.reason();
            clearState(loopId);
            commit(loop, found->workspace);
            return;
        }
        note = QStringLiteral("goal check failed: ") + verdict.reason();
        break;
    }
    // A failed check does not hold the run back: it goes ahead and says so.
    if (pending.all || !pending.consoles.isEmpty()) {
        // `fire` looks the record up afresh, so the new failure count would be lost if it were not
        // stored first.
        commit(loop, found->workspace);
        fire(loopId, found->workspace, pending.all ? std::nullopt : std::optional(pending.consoles), false, note);
        return;
    }
    // With nothing to send, the note stands alone and gets a capital: "goal check failed: …"
    // becomes "Goal check failed: …".
    if (note) loop.lastResult = QStringLiteral("G") + note->mid(1);
    commit(loop, found->workspace);
}

void LoopEngine::fire(const QUuid& loopId, const QUuid& workspace, const std::optional<ConsoleSet>& consoles,
                      bool manual, const std::optional<QString>& note) {
    std::optional<Found> found = find(loopId);
    if (!found || (!found->loop.enabled && !manual)) return;
    LoopRecord& loop = found->loop;
    QList<FleetMember> aimed = targets(loop, workspace, m_env.members());
    // Targets are worked out anew at the moment of the run, so a console that triggered it but is
    // no longer a target gets nothing.
    if (consoles) aimed.removeIf([&](const FleetMember& m) { return !consoles->contains(m.id); });
    const DeliveryPlan plan = DeliveryPlan::of(aimed);
    QList<FleetMember> sent;
    for (const FleetMember& recipient : plan.recipients)
        if (m_env.send(recipient.id, loop.instruction)) sent.append(recipient);
    const QDateTime now = m_env.now();
    if (!sent.isEmpty()) {
        QHash<QUuid, QDateTime>& into = m_lastSendInto[loopId];
        for (const FleetMember& member : sent) into.insert(member.id, now);
    }
    // A run counts even when no console took the text, so it still works towards the run limit.
    loop.runs += 1;
    loop.lastRunAt = now;
    loop.lastResult = LoopTexts::runSummary(loop.runs, sent, plan.skipped, aimed.size());
    if (note) *loop.lastResult += QStringLiteral(" · ") + *note;
    commit(loop, found->workspace);
    // A manual run of a switched-off loop adds to the count but does not lead to a stop. With a
    // limit of 3, the third run ends in "Stopped after 3 runs", which replaces the summary just
    // stored.
    if (loop.enabled && loop.stop.afterRuns && loop.runs >= *loop.stop.afterRuns) {
        const qint64 n = *loop.stop.afterRuns;
        stop(loopId, QStringLiteral("Stopped after %1 run").arg(n) + (n == 1 ? QString() : QStringLiteral("s")));
    }
}

void LoopEngine::stop(const QUuid& loopId, const QString& reason) {
    std::optional<Found> found = find(loopId);
    if (!found) return;
    found->loop.enabled = false;
    found->loop.lastResult = reason;
    clearState(loopId);
    commit(found->loop, found->workspace);
}

bool LoopEngine::recentlySent(const QUuid& loopId, const QUuid& console, const QDateTime& now) const {
    const auto into = m_lastSendInto.constFind(loopId);
    if (into == m_lastSendInto.cend()) return false;
    const auto at = into->constFind(console);
    // A gap of exactly 60 s is enough: 59,999 ms still counts as recent, 60,000 ms does not.
    return at != into->cend() && at->msecsTo(now) < std::chrono::milliseconds(sendGap).count();
}

}  // namespace cobaltine
