/*
 * Waiting consoles are matched to session logs in three steps. registerTail puts a console into
 * m_pending, owner picks one for a log and records the pick in m_assigned, and bind turns that
 * pick into a claim in m_claimed and takes the console off the waiting list. So bind succeeds only
 * after owner has named that same console for that path. The picking is done by static functions
 * that work on a snapshot gathered by eligibleLocked, while the shared containers are touched only
 * under m_lock.
 */
#include "CobaltineKit/Agents/RolloutMatcher.h"

#include <algorithm>

namespace cobaltine {

// Registering a tail again replaces its entry, callback included, but keeps any log already
// assigned to it.
void RolloutMatcher::registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt,
                                  Submissions submissions) {
    std::lock_guard guard(m_lock);
    m_pending.insert_or_assign(tail, Pending{cwd, spawnedAt, std::move(submissions)});
}

void RolloutMatcher::registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt,
                                  EnterTimes enterTimes) {
    // These Enters carry no text, so choose can pick such a console only by time. An empty
    // callback yields an empty list, and the console is then never eligible.
    Submissions submissions = [enterTimes = std::move(enterTimes)] {
        QList<Submission> list;
        if (enterTimes)
            for (const QDateTime& at : enterTimes()) list.append({at, std::nullopt});
        return list;
    };
    registerTail(tail, cwd, spawnedAt, std::move(submissions));
}

// Assignments that name this tail stay behind, so owner answers none for those logs rather than
// giving them to another console.
void RolloutMatcher::unregister(const QUuid& tail) {
    std::lock_guard guard(m_lock);
    m_pending.erase(tail);
}

bool RolloutMatcher::isClaimed(const QString& path) const {
    std::lock_guard guard(m_lock);
    return m_claimed.contains(path);
}

bool RolloutMatcher::needsTaskStart(const QString& path, const QString& cwd, const QDateTime& createdAt) const {
    std::lock_guard guard(m_lock);
    if (m_claimed.contains(path) || m_assigned.contains(path)) return false;
    return !eligibleLocked(cwd, createdAt).empty();
}

std::optional<QUuid> RolloutMatcher::owner(const QString& path, const QString& cwd, const QDateTime& createdAt,
                                           const FirstTurn& turn) {
    std::lock_guard guard(m_lock);
    if (m_claimed.contains(path)) return std::nullopt;
    if (const auto it = m_assigned.find(path); it != m_assigned.end()) {
        // Never recomputed: a log goes to the console first chosen or to no one.
        if (m_pending.contains(it->second)) return it->second;
        return std::nullopt;
    }
    const std::optional<QUuid> chosen = choose(eligibleLocked(cwd, createdAt), turn);
    // A failed choice is not recorded, so a later call that knows more of the first turn can still
    // succeed.
    if (chosen) m_assigned.emplace(path, *chosen);
    return chosen;
}

bool RolloutMatcher::bind(const QUuid& tail, const QString& path) {
    std::lock_guard guard(m_lock);
    if (!m_pending.contains(tail)) return false;
    const auto it = m_assigned.find(path);
    if (it == m_assigned.end() || it->second != tail) return false;
    // The insert comes after the other checks because it is the first step that changes state; a
    // refusal leaves the containers as they were.
    if (!m_claimed.insert(path).second) return false;
    m_pending.erase(tail);
    return true;
}

std::vector<RolloutMatcher::Eligible> RolloutMatcher::eligibleLocked(const QString& cwd,
                                                                     const QDateTime& createdAt) const {
    // Both ends count: a log created at 12:00:30.000 accepts Enters from 12:00:00.000 to
    // 12:00:32.000.
    const QDateTime from = createdAt.addMSecs(-eligibleBeforeMs);
    const QDateTime to = createdAt.addMSecs(eligibleAfterMs);
    std::vector<Eligible> eligible;
    for (const auto& [id, pending] : m_pending) {
        if (pending.cwd != cwd) continue;
        QList<Submission> kept;
        // Takes the console's Enter-tracker lock inside ours.
        for (const Submission& enter : pending.submissions ? pending.submissions() : QList<Submission>())
            if (enter.at >= from && enter.at <= to) kept.append(enter);
        // A console without an Enter in the window is left out, so each entry handed to choose has
        // at least one.
        if (!kept.isEmpty()) eligible.push_back({id, pending.spawnedAt, std::move(kept)});
    }
    return eligible;
}

QString RolloutMatcher::comparable(const QString& text) {
    QString lines = text;
    // The pair must go first: replacing single CRs first would turn "a\r\nb" into "a\n\nb", which
    // no longer equals "a\nb".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.trimmed();
}

std::optional<QUuid> RolloutMatcher::choose(const std::vector<Eligible>& eligible, const FirstTurn& turn) {
    const auto known = [](const Submission& enter) { return enter.text.has_value(); };
    if (turn.prompt) {
        const QString prompt = comparable(*turn.prompt);
        std::vector<Eligible> matching;
        std::vector<Eligible> untold;
        for (const Eligible& candidate : eligible) {
            // Only the Enters with the equal text are copied, so the console's other submissions
            // cannot sway the comparison by time.
            Eligible same{candidate.id, candidate.spawnedAt, {}};
            for (const Submission& enter : candidate.enters)
                if (enter.text && comparable(*enter.text) == prompt) same.enters.append(enter);
            if (!same.enters.isEmpty()) matching.push_back(std::move(same));
            // One Enter with unknown text is enough to land here, even beside known ones that
            // differ from the prompt.
            if (!std::all_of(candidate.enters.cbegin(), candidate.enters.cend(), known)) untold.push_back(candidate);
        }
        // The console that sent the text, whenever it pressed Enter; times only part equal texts.
        if (matching.size() == 1) return matching.front().id;
        if (!matching.empty()) {
            // With a task start at 10.0 s the bound is 10.5 s: of equal texts sent at 9.2 s and
            // 10.8 s, the first wins. If all came after the bound, the second call drops it and
            // takes the latest.
            const auto bound = turn.taskStartedAt ? std::optional(turn.taskStartedAt->addMSecs(taskAfterMs))
                                                  : std::nullopt;
            if (const auto chosen = latestEnter(matching, bound)) return chosen;
            return latestEnter(matching, std::nullopt);
        }
        // No text equals it: a console whose text is not known, else any (the agent may have rewritten it).
        if (!turn.taskStartedAt) return std::nullopt;
        return chooseByTime(untold.empty() ? eligible : untold, *turn.taskStartedAt);
    }
    // The prompt may still be on its way: wait for it while a text could tell.
    if (!turn.promptSettled) {
        for (const Eligible& candidate : eligible)
            if (std::any_of(candidate.enters.cbegin(), candidate.enters.cend(), known)) return std::nullopt;
    }
    if (!turn.taskStartedAt) return std::nullopt;
    return chooseByTime(eligible, *turn.taskStartedAt);
}

std::optional<QUuid> RolloutMatcher::chooseByTime(const std::vector<Eligible>& eligible,
                                                  const QDateTime& taskStartedAt) {
    // A lone console has no rival to be compared with, so its Enter must lie close to the start:
    // for a task at 10.0 s, from 7.0 s to 10.5 s. With several, only the upper limit holds and the
    // latest Enter wins. An empty list gives none.
    if (eligible.size() == 1) {
        const QDateTime earliestAllowed = taskStartedAt.addMSecs(-taskBeforeMs);
        const QDateTime latestAllowed = taskStartedAt.addMSecs(taskAfterMs);
        for (const Submission& enter : eligible.front().enters)
            if (enter.at >= earliestAllowed && enter.at <= latestAllowed) return eligible.front().id;
        return std::nullopt;
    }
    return latestEnter(eligible, taskStartedAt.addMSecs(taskAfterMs));
}

// The console whose last Enter not after `notAfter` is latest; ties go to the older console, then to the smaller
// identity text, so every tail reaches the same answer.
std::optional<QUuid> RolloutMatcher::latestEnter(const std::vector<Eligible>& eligible,
                                                 const std::optional<QDateTime>& notAfter) {
    // Points into `eligible`, which must not change during the loop.
    const Eligible* best = nullptr;
    QDateTime bestEnter;
    const auto idText = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    for (const Eligible& candidate : eligible) {
        std::optional<QDateTime> latest;
        for (const Submission& enter : candidate.enters)
            if ((!notAfter || enter.at <= *notAfter) && (!latest || enter.at > *latest)) latest = enter.at;
        // All Enters of this console lie after the bound, so it does not compete.
        if (!latest) continue;
        const bool better = !best || *latest > bestEnter ||
                            (*latest == bestEnter &&
                             (candidate.spawnedAt < best->spawnedAt ||
                              (candidate.spawnedAt == best->spawnedAt && idText(candidate.id) < idText(best->id))));
        if (better) {
            best = &candidate;
            bestEnter = *latest;
        }
    }
    if (!best) return std::nullopt;
    return best->id;
}

}  // namespace cobaltine
