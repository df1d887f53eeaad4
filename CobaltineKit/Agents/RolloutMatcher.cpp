#include "CobaltineKit/Agents/RolloutMatcher.h"

namespace cobaltine {

void RolloutMatcher::registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt,
                                  EnterTimes enterTimes) {
    std::lock_guard guard(m_lock);
    m_pending.insert_or_assign(tail, Pending{cwd, spawnedAt, std::move(enterTimes)});
}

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
                                           const std::optional<QDateTime>& firstTaskStartedAt) {
    std::lock_guard guard(m_lock);
    if (m_claimed.contains(path)) return std::nullopt;
    if (const auto it = m_assigned.find(path); it != m_assigned.end()) {
        // Never recomputed: a log goes to the console first chosen or to no one.
        if (m_pending.contains(it->second)) return it->second;
        return std::nullopt;
    }
    if (!firstTaskStartedAt) return std::nullopt;
    const std::optional<QUuid> chosen = choose(eligibleLocked(cwd, createdAt), *firstTaskStartedAt);
    if (chosen) m_assigned.emplace(path, *chosen);
    return chosen;
}

bool RolloutMatcher::bind(const QUuid& tail, const QString& path) {
    std::lock_guard guard(m_lock);
    if (!m_pending.contains(tail)) return false;
    const auto it = m_assigned.find(path);
    if (it == m_assigned.end() || it->second != tail) return false;
    if (!m_claimed.insert(path).second) return false;
    m_pending.erase(tail);
    return true;
}

std::vector<RolloutMatcher::Eligible> RolloutMatcher::eligibleLocked(const QString& cwd,
                                                                     const QDateTime& createdAt) const {
    const QDateTime from = createdAt.addMSecs(-eligibleBeforeMs);
    const QDateTime to = createdAt.addMSecs(eligibleAfterMs);
    std::vector<Eligible> eligible;
    for (const auto& [id, pending] : m_pending) {
        if (pending.cwd != cwd) continue;
        QList<QDateTime> kept;
        // Takes the console's Enter-tracker lock inside ours.
        for (const QDateTime& at : pending.enterTimes ? pending.enterTimes() : QList<QDateTime>())
            if (at >= from && at <= to) kept.append(at);
        if (!kept.isEmpty()) eligible.push_back({id, pending.spawnedAt, std::move(kept)});
    }
    return eligible;
}

std::optional<QUuid> RolloutMatcher::choose(const std::vector<Eligible>& eligible, const QDateTime& taskStartedAt) {
    const QDateTime latestAllowed = taskStartedAt.addMSecs(taskAfterMs);
    if (eligible.size() == 1) {
        const QDateTime earliestAllowed = taskStartedAt.addMSecs(-taskBeforeMs);
        for (const QDateTime& at : eligible.front().enters)
            if (at >= earliestAllowed && at <= latestAllowed) return eligible.front().id;
        return std::nullopt;
    }
    // Several consoles: the one whose last Enter before the task began is latest; ties go to the
    // older console, then to the smaller identity text, so every tail reaches the same answer.
    const Eligible* best = nullptr;
    QDateTime bestEnter;
    const auto idText = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    for (const Eligible& candidate : eligible) {
        std::optional<QDateTime> latest;
        for (const QDateTime& at : candidate.enters)
            if (at <= latestAllowed && (!latest || at > *latest)) latest = at;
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
