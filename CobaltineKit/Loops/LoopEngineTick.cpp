// The once-a-second pass and a finished turn: time limits, schedules, deferred finishes and output matches.
#include "CobaltineKit/Loops/LoopEngine.h"

#include <algorithm>

namespace cobaltine {

namespace {

qint64 gapMs() { return std::chrono::milliseconds(LoopEngine::sendGap).count(); }

// One pattern's answer for one console's whole output in this tick: loops that look for the same text share it.
struct MatchKey {
    QString text;
    bool isRegex;
    QUuid console;
    bool operator==(const MatchKey&) const = default;
};

size_t qHash(const MatchKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.isRegex, key.console);
}

}  // namespace

// Each console's output is taken at most once per tick; every loop that watches it sees the same text.
struct LoopEngine::TickOutput {
    struct Entry {
        QString carried;  // taken before the tick (see `Carry`)
        QHash<QUuid, qsizetype> skip;
        QString fresh;
    };
    QHash<QUuid, Entry> entries;
    // Filled only by loops that see a console's full text; a loop that skips part of it does its
    // own match.
    QHash<MatchKey, bool> answers;
};

void LoopEngine::tick() {
    const QDateTime now = m_env.now();
    const std::optional<QUuid> active = m_env.activeWorkspaceId();
    const QList<FleetMember> members = m_env.members();
    TickOutput taken;
    // Runs and stops write to `m_boards`, so the pass walks a copy; `trigger` and `stop` look the
    // current record up again by id.
    const QList<Board> boards = m_boards;  // as they were when the tick began
    for (const Board& b : boards) {
        for (const LoopRecord& loop : b.loops) {
            if (!loop.enabled) continue;
            // Tested before the board is, so a loop on a hidden board is stopped on time too.
            if (timeLimitReached(loop, now)) {
                stop(loop.id, QStringLiteral("Stopped: time limit reached"));
                continue;
            }
            // Due times and deferred finishes are left as they are until the board is shown.
            if (b.id != active && !loop.keepRunningInOtherTabs) continue;
            if (m_deferredFinishes.contains(loop.id)) actOnDeferredFinishes(loop, b.id, members, now);
            switch (loop.trigger.kind) {
            case LoopTrigger::Kind::schedule: {
                const auto due = m_nextDue.constFind(loop.id);
                if (due == m_nextDue.cend() || now < *due) break;
                // Set before the trigger, which may stop the loop and clear its due time; set
                // afterwards, the entry would come back. Counting from `now` skips missed points:
                // due at 10:15 every 15 minutes from 10:00 but reached at 10:50, the loop runs
                // once and is next due at 11:00.
                m_nextDue.insert(loop.id, dueAfter(now, loop.startedAt.value_or(now), loop.trigger.minutes));
                trigger(loop.id, b.id, std::nullopt);
                break;
            }
            case LoopTrigger::Kind::agentFinished: break;
            case LoopTrigger::Kind::outputContains: matchOutput(loop, b.id, members, now, taken); break;
            }
        }
    }
    // What no loop watched stays for a later tick, as long as its console is there.
    if (!m_carry.isEmpty()) {
        QSet<QUuid> live;
        for (const FleetMember& member : members) live.insert(member.id);
        m_carry.removeIf([&](const auto& entry) { return !live.contains(entry.key()); });
    }
}

bool LoopEngine::timeLimitReached(const LoopRecord& loop, const QDateTime& now) const {
    if (!loop.stop.afterMinutes || !loop.startedAt) return false;
    // Keeps the seconds below from overflowing. A limit of zero minutes is already reached at the
    // first tick after the start.
    const qint64 minutes = std::clamp(*loop.stop.afterMinutes, -longestMinutes, longestMinutes);
    return now >= loop.startedAt->addSecs(minutes * 60);
}

void LoopEngine::actOnDeferredFinishes(const LoopRecord& loop, const QUuid& workspace,
                                       const QList<FleetMember>& members, const QDateTime& now) {
    const ConsoleSet deferred = m_deferredFinishes.value(loop.id);
    ConsoleSet kept, ready;
    // Walking the targets forgets a deferred console that is no longer one of them, as it lands in
    // neither set.
    for (const FleetMember& target : targets(loop, workspace, members)) {
        if (!deferred.contains(target.id)) continue;
        // The finish may lie some time back, so the console's present state decides; one that
        // cannot take text now waits for another tick.
        const bool canTake = target.isRunning && !target.isPaused && !target.resumePending &&
                             !target.hasUnsentDraft && target.state == ConsoleState::ready &&
                             !recentlySent(loop.id, target.id, now);
        (canTake ? ready : kept).insert(target.id);
    }
    // Stored before the trigger, whose run may end the loop and clear this state.
    if (kept.isEmpty())
        m_deferredFinishes.remove(loop.id);
    else
        m_deferredFinishes.insert(loop.id, kept);
    // Consoles that are ready in the same tick share one trigger and so count as one run.
    if (!ready.isEmpty()) trigger(loop.id, workspace, ready);
}

std::shared_ptr<const OutputPattern> LoopEngine::pattern(const LoopRecord& loop) {
    std::shared_ptr<OutputPattern>& compiled = m_patterns[loop.id];
    if (!compiled || compiled->text() != loop.trigger.text || compiled->isRegex() != loop.trigger.isRegex)
        compiled = std::make_shared<OutputPattern>(loop.trigger.text, loop.trigger.isRegex);
    return compiled;
}

// Gathers candidates from new matches and from matches held earlier, then triggers for those that
// can take text and holds the others. A held console needs no new output to be tried again.
void LoopEngine::matchOutput(const LoopRecord& loop, const QUuid& workspace, const QList<FleetMember>& members,
                             const QDateTime& now, TickOutput& taken) {
    const QList<FleetMember> aimed = targets(loop, workspace, members);
    const std::shared_ptr<const OutputPattern> looked = pattern(loop);
    ConsoleSet held = m_heldOutputs.value(loop.id);
    ConsoleSet candidates = held;
    for (const FleetMember& target : aimed) {
        auto entry = taken.entries.find(target.id);
        // The first loop to look at a console takes its output for the whole tick; a second take
        // would come back without that text.
        if (entry == taken.entries.end()) {
            TickOutput::Entry fresh;
            if (const auto carry = m_carry.find(target.id); carry != m_carry.end()) {
                fresh.carried = carry->text;
                fresh.skip = carry->skip;
                m_carry.erase(carry);
            }
            fresh.fresh = m_env.takeOutput(target.id);  // taken even when the text is empty
            entry = taken.entries.insert(target.id, fresh);
        }
        const qsizetype skip = std::min(entry->skip.value(loop.id, 0), entry->carried.size());
        bool matched = false;
        // An answer is shared only when nothing is skipped. With "abcdef" carried and a skip of 4,
        // this loop sees "ef" and the fresh output, which may match differently.
        if (skip == 0) {
            const MatchKey key{loop.trigger.text, loop.trigger.isRegex, target.id};
            const auto known = taken.answers.constFind(key);
            if (known != taken.answers.cend()) {
                matched = *known;
            } else {
                // Carried text goes first, as it was taken first; joining the two lets a match run
                // across the border.
                matched = looked->matches(entry->carried.isEmpty() ? entry->fresh : entry->carried + entry->fresh);
                taken.answers.insert(key, matched);
            }
        } else {
            matched = looked->matches(QStringView(entry->carried).mid(skip).toString() + entry->fresh);
        }
        if (matched) candidates.insert(target.id);
    }

    ConsoleSet toFire;
    for (const QUuid& candidate : candidates) {
        const auto member = std::find_if(aimed.cbegin(), aimed.cend(),
                                         [&](const FleetMember& m) { return m.id == candidate; });
        // No longer a target, so a match held for it is forgotten.
        if (member == aimed.cend()) {
            held.remove(candidate);
            continue;
        }
        // The echo of a prompt (this loop's or anyone's) is never an answer: a match that soon is dropped.
        const std::optional<QDateTime> prompted = m_env.lastPromptSentAt(candidate);
        // A new match is not recorded here, but one already held stays held and is tried again
        // later.
        if (prompted && prompted->msecsTo(now) < gapMs()) continue;
        if (member->sendEligibility().kind() == SendEligibility::Kind::eligible) {
            toFire.insert(candidate);
            held.remove(candidate);
        } else {
            held.insert(candidate);
        }
    }
    if (held.isEmpty())
        m_heldOutputs.remove(loop.id);
    else
        m_heldOutputs.insert(loop.id, held);
    if (!toFire.isEmpty()) trigger(loop.id, workspace, toFire);
}

void LoopEngine::agentFinished(const QUuid& console, ConsoleState previous, ConsoleState next) {
    if (previous != ConsoleState::working || next != ConsoleState::ready) return;
    const QList<FleetMember> members = m_env.members();
    const auto member =
        std::find_if(members.cbegin(), members.cend(), [&](const FleetMember& m) { return m.id == console; });
    if (member == members.cend()) return;
    const QUuid workspace = member->workspaceId;
    const Board* held = board(workspace);
    if (!held) return;
    const bool shown = m_env.activeWorkspaceId() == workspace;
    const QDateTime now = m_env.now();
    // A copy, because the triggers and checks below can write to the held records while this pass
    // walks them.
    const QList<LoopRecord> loops = held->loops;
    for (const LoopRecord& loop : loops) {
        if (!loop.enabled) continue;
        const QList<FleetMember> aimed = targets(loop, workspace, members);
        if (std::none_of(aimed.cbegin(), aimed.cend(), [&](const FleetMember& m) { return m.id == console; }))
            continue;
        // A loop with another kind of trigger does not type because of a finish. At most its goal
        // is checked again, and with no pending entry a `notMet` then sends nothing.
        const bool onFinish = loop.trigger.kind == LoopTrigger::Kind::agentFinished;
        if (!shown && !loop.keepRunningInOtherTabs) {
            // Several turns finished by one console while the board is hidden become a single
            // entry.
            if (onFinish) m_deferredFinishes[loop.id].insert(console);  // acted on once the board is shown
            continue;
        }
        if (onFinish) {
            // Too soon after this loop's own prompt: the finish is put off, and a tick acts on it
            // once the gap is over and the console can take text.
            if (recentlySent(loop.id, console, now)) {
                m_deferredFinishes[loop.id].insert(console);
                continue;
            }
            // This finish also covers an earlier deferred one of the same console, which would
            // otherwise set off a second run.
            if (const auto deferred = m_deferredFinishes.find(loop.id); deferred != m_deferredFinishes.end()) {
                deferred->remove(console);
                if (deferred->isEmpty()) m_deferredFinishes.erase(deferred);
            }
            trigger(loop.id, workspace, ConsoleSet{console});
        } else if (loop.stop.goal && !m_checks.contains(loop.id)) {
            // A schedule or output loop with a goal is checked again whenever a target finishes a turn.
            startCheck(loop, workspace);
        }
    }
}

}  // namespace cobaltine
