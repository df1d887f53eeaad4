/*
 * Keeps each board's loop records together with the run state of its loops, and carries out the
 * editing operations on both. `find` hands out copies, so a change made to one takes effect once
 * `commit` writes it back and reports it, while `save` writes in place. Run state lives in hashes
 * keyed by loop id, which `clearState` empties when a loop is switched on or off, stopped or
 * removed. Output a loop must not react to is set aside by `carryOutput` for the next tick.
 */
#include "CobaltineKit/Loops/LoopEngine.h"

#include "CobaltineKit/Console/OutputWatcher.h"

#include <algorithm>

namespace cobaltine {

LoopEngine::LoopEngine(Environment environment) : m_env(std::move(environment)) {}

LoopEngine::~LoopEngine() {
    // The checks are only asked to end. A verdict that still arrives later finds `m_anchor` gone
    // and does not touch the engine.
    for (std::stop_source& check : m_checks) check.request_stop();
}

QString LoopEngine::limitRefusal() {
    return QStringLiteral("Up to %1 loops can be on per board. Switch one off first.").arg(maxEnabledLoopsPerBoard);
}

QDateTime LoopEngine::dueAfter(const QDateTime& t, const QDateTime& base, qint64 minutes) {
    // The lower bound keeps the division below from a zero or negative interval; the upper one
    // keeps the arithmetic within 64 bits.
    const qint64 interval = std::clamp(minutes, minimumScheduleMinutes, longestMinutes) * 60'000;
    const qint64 elapsed = base.msecsTo(t);
    // Whole intervals already past, so one more gives the next point. With base 10:00 and 15
    // minutes, 10:40 gives 2 and so 10:45, while 10:45 itself gives 3 and so 11:00.
    const qint64 whole = elapsed < 0 ? 0 : elapsed / interval;
    return base.addMSecs(interval * (whole + 1));
}

// ---- Boards

LoopEngine::Board* LoopEngine::board(const QUuid& workspace) {
    const auto it =
        std::find_if(m_boards.begin(), m_boards.end(), [&](const Board& b) { return b.id == workspace; });
    return it == m_boards.end() ? nullptr : &*it;
}

void LoopEngine::setLoops(const QList<LoopRecord>& loops, const QUuid& workspace) {
    if (Board* held = board(workspace))
        held->loops = loops;
    else
        m_boards.append({workspace, loops});
    // A last run long past can give a due time already behind the clock; the loop then runs once
    // at the next tick that reaches it.
    for (const LoopRecord& loop : loops)
        if (loop.enabled) scheduleNext(loop);
}

void LoopEngine::removeWorkspace(const QUuid& workspace) {
    const Board* held = board(workspace);
    if (!held) return;
    for (const LoopRecord& loop : held->loops) {
        clearState(loop.id);
        m_lastSendInto.remove(loop.id);
        m_patterns.remove(loop.id);
    }
    m_boards.removeIf([&](const Board& b) { return b.id == workspace; });
}

std::optional<QList<LoopRecord>> LoopEngine::loops(const QUuid& workspace) const {
    for (const Board& b : m_boards)
        if (b.id == workspace) return b.loops;
    return std::nullopt;
}

int LoopEngine::enabledCount(const QUuid& workspace) const {
    for (const Board& b : m_boards) {
        if (b.id == workspace)
            return int(std::count_if(b.loops.cbegin(), b.loops.cend(), [](const LoopRecord& l) { return l.enabled; }));
    }
    return 0;
}

// ---- Editing

void LoopEngine::save(const LoopRecord& loop, const QUuid& workspace) {
    Board* held = board(workspace);
    if (!held) {
        m_boards.append({workspace, {}});
        held = &m_boards.last();
    }
    const auto it = std::find_if(held->loops.begin(), held->loops.end(),
                                 [&](const LoopRecord& l) { return l.id == loop.id; });
    if (it == held->loops.end()) {
        LoopRecord added = loop;
        added.enabled = false;  // a new loop always starts switched off
        held->loops.append(added);
        m_env.changed(workspace, added);
        return;
    }
    // Only the edited fields are taken over. Storing `loop` whole would also overwrite the switch,
    // run count and start time with the editor's copy.
    LoopRecord stored = *it;
    const bool triggerChanged = !(stored.trigger == loop.trigger);
    stored.name = loop.name;
    stored.instruction = loop.instruction;
    stored.trigger = loop.trigger;
    stored.target = loop.target;
    stored.stop = loop.stop;
    stored.keepRunningInOtherTabs = loop.keepRunningInOtherTabs;
    *it = stored;
    if (triggerChanged) {
        // What the old trigger gathered must not set off a run under the new one. A goal check
        // under way goes on, but with its pending consoles gone it types nothing unless the new
        // trigger adds some.
        m_heldOutputs.remove(stored.id);
        m_deferredFinishes.remove(stored.id);
        m_pending.remove(stored.id);
        m_nextDue.remove(stored.id);
        if (stored.enabled) {
            scheduleNext(stored);
            // Output from before the change must not match the new text.
            if (stored.trigger.kind == LoopTrigger::Kind::outputContains) carryOutput(stored, workspace);
        }
    }
    m_env.changed(workspace, stored);
}

void LoopEngine::remove(const QUuid& loopId) {
    clearState(loopId);
    m_lastSendInto.remove(loopId);
    m_patterns.remove(loopId);
    for (Board& b : m_boards) b.loops.removeIf([&](const LoopRecord& l) { return l.id == loopId; });
}

std::optional<QString> LoopEngine::setEnabled(const QUuid& loopId, bool enabled) {
    std::optional<Found> found = find(loopId);
    if (!found) return std::nullopt;
    LoopRecord& loop = found->loop;
    if (!enabled) {
        loop.enabled = false;
        loop.lastResult = QStringLiteral("Switched off");
        clearState(loopId);
        commit(loop, found->workspace);
        return std::nullopt;
    }
    if (loop.enabled) return std::nullopt;
    if (enabledCount(found->workspace) >= maxEnabledLoopsPerBoard) return limitRefusal();
    // Must come before `carryOutput`, because it removes the skip marks which that call sets.
    clearState(loopId);
    loop.enabled = true;
    loop.runs = 0;
    loop.startedAt = m_env.now();
    loop.consecutiveCheckFailures = 0;
    loop.lastResult.reset();
    carryOutput(loop, found->workspace);
    commit(loop, found->workspace);
    scheduleNext(loop);
    return std::nullopt;
}

void LoopEngine::runNow(const QUuid& loopId) {
    if (const std::optional<Found> found = find(loopId))
        fire(loopId, found->workspace, std::nullopt, true, std::nullopt);
}

// ---- Helpers the algorithms share

std::optional<LoopEngine::Found> LoopEngine::find(const QUuid& loopId) const {
    for (const Board& b : m_boards) {
        for (const LoopRecord& loop : b.loops)
            if (loop.id == loopId) return Found{b.id, loop};
    }
    return std::nullopt;
}

// A record whose board or loop is gone is dropped without a report, so a late result cannot bring
// a deleted loop back.
void LoopEngine::commit(const LoopRecord& loop, const QUuid& workspace) {
    Board* held = board(workspace);
    if (!held) return;
    const auto it = std::find_if(held->loops.begin(), held->loops.end(),
                                 [&](const LoopRecord& l) { return l.id == loop.id; });
    if (it == held->loops.end()) return;
    *it = loop;
    m_env.changed(workspace, loop);
}

void LoopEngine::clearState(const QUuid& loopId) {
    if (const auto check = m_checks.find(loopId); check != m_checks.end()) {
        check->request_stop();
        m_checks.erase(check);
    }
    // Without its token, a verdict still on its way is ignored by `checkReturned`.
    // `m_lastSendInto` is not cleared here, so switching a loop off and on does not shorten the
    // send gap.
    m_checkTokens.remove(loopId);
    m_pending.remove(loopId);
    m_deferredFinishes.remove(loopId);
    m_heldOutputs.remove(loopId);
    m_nextDue.remove(loopId);
    for (Carry& carry : m_carry) carry.skip.remove(loopId);
}

void LoopEngine::scheduleNext(const LoopRecord& loop) {
    if (loop.trigger.kind != LoopTrigger::Kind::schedule) return;
    const QDateTime base = loop.startedAt.value_or(m_env.now());
    // A loop that never ran counts from just before its start. It is first due one full interval
    // after `startedAt`, as is a loop whose last run came before it was switched on.
    const QDateTime last = loop.lastRunAt.value_or(base.addSecs(-1));
    m_nextDue.insert(loop.id, dueAfter(last, base, loop.trigger.minutes));
}

QList<FleetMember> LoopEngine::targets(const LoopRecord& loop, const QUuid& workspace,
                                       const QList<FleetMember>& members) const {
    QList<FleetMember> result;
    for (const FleetMember& member : members) {
        // A zsh console is left out even when the target names it.
        if (member.workspaceId != workspace || member.agent == AgentKind::zsh) continue;
        bool aimed = false;
        switch (loop.target.kind) {
        case LoopTarget::Kind::allConsoles: aimed = true; break;
        case LoopTarget::Kind::team: aimed = member.teamId == loop.target.teamId; break;
        case LoopTarget::Kind::consoles: aimed = loop.target.consoleIds.contains(member.id); break;
        }
        if (aimed) result.append(member);
    }
    return result;
}

void LoopEngine::carryOutput(const LoopRecord& loop, const QUuid& workspace) {
    for (const FleetMember& member : targets(loop, workspace, m_env.members())) {
        Carry& carry = m_carry[member.id];
        carry.text += m_env.takeOutput(member.id);
        // As much as the console itself keeps between two takes; a surrogate pair is never cut.
        qsizetype cut = std::max<qsizetype>(carry.text.size() - OutputWatcher::capacity, 0);
        if (cut > 0 && cut < carry.text.size() && carry.text.at(cut).isLowSurrogate()) ++cut;
        if (cut > 0) {
            carry.text.remove(0, cut);
            // Skips count from the start of the text, so they move back with it: after a cut of
            // 10, a skip of 30 becomes 20 and one of 4 becomes 0.
            for (qsizetype& skip : carry.skip) skip = std::max<qsizetype>(skip - cut, 0);
        }
        carry.skip.insert(loop.id, carry.text.size());
    }
}

}  // namespace cobaltine
