/*
 * Folds reported usage windows into the stored ones, account by account. Recording first strips
 * reset times that lie too far ahead, then merges each window with its stored counterpart, and
 * replaces the account's entry only when the result differs.
 */
#include "CobaltineKit/Accounts/UsageBook.h"

#include <algorithm>
#include <cstdlib>

namespace cobaltine {

const AccountUsage* UsageBook::find(const AccountKey& account) const {
    const auto it = accounts.find(account);
    return it == accounts.end() ? nullptr : &it->second;
}

void UsageBook::record(const UsageSnapshot& snapshot, const AccountKey& account, const QDateTime& now) {
    auto it = accounts.find(account);
    if (it == accounts.end()) {
        it = accounts.emplace(account, AccountUsage{}).first;
        // Done together with the map insert and ahead of the return below, so both containers gain
        // the account even for a snapshot without windows.
        order.push_back(account);
    }
    if (!snapshot.hasAnyWindow()) return;

    AccountUsage& stored = it->second;
    AccountUsage next = stored;
    next.fiveHour = merge(next.fiveHour, withBelievableReset(snapshot.fiveHour, now));
    next.sevenDay = merge(next.sevenDay, withBelievableReset(snapshot.sevenDay, now));
    for (const ScopedUsageWindow& reported : snapshot.modelScoped) {
        const std::optional<UsageWindow> window = withBelievableReset(reported.window, now);
        auto same = std::find_if(next.modelScoped.begin(), next.modelScoped.end(),
                                 [&](const ScopedUsageWindow& kept) { return kept.label == reported.label; });
        // The dereference relies on both arguments holding a value: merge answers none only when
        // both are none. A known label is still updated when the list is full; only new labels are
        // turned away.
        if (same != next.modelScoped.end())
            same->window = *merge(same->window, window);
        else if (next.modelScoped.size() < size_t(UsageSnapshot::maxModelScoped))
            next.modelScoped.emplace_back(reported.label, *window);
    }
    // updatedAt still has its old value here, so a repeat of the same numbers leaves the entry,
    // time included, as it was.
    if (next == stored) return;
    next.updatedAt = now;
    stored = std::move(next);
}

std::optional<UsageWindow> UsageBook::merge(const std::optional<UsageWindow>& stored,
                                            const std::optional<UsageWindow>& reported) {
    if (!reported) return stored;
    // With no reset time on the stored side the report wins, even with a lower percent.
    if (!stored || !stored->resetsAt) return reported;
    if (!reported->resetsAt) return stored;
    // Stored 40% resetting at 12:00 and reported 35% at 12:05 give 300000 ms, within 600000, so
    // 40% and 12:05 are kept. A report of 2% at 17:00 gives 18000000 ms and replaces the stored
    // window whole.
    const qint64 gap = stored->resetsAt->msecsTo(*reported->resetsAt);  // > 0: the reported one resets later
    if (std::llabs(gap) <= sameWindowTolerance * 1000)
        return UsageWindow(std::max(stored->percent, reported->percent),
                           gap >= 0 ? reported->resetsAt : stored->resetsAt);
    return gap > 0 ? reported : stored;
}

std::optional<UsageWindow> UsageBook::withBelievableReset(const std::optional<UsageWindow>& window,
                                                          const QDateTime& now) {
    // The limit is one-sided: a reset time already past gives a negative distance and is kept.
    if (!window || !window->resetsAt || now.msecsTo(*window->resetsAt) <= furthestReset * 1000) return window;
    return UsageWindow(window->percent, std::nullopt);
}

}  // namespace cobaltine
