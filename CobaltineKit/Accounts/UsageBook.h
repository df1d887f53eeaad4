#pragma once

#include "CobaltineKit/Accounts/AccountUsage.h"
#include "CobaltineKit/Agents/UsageSnapshot.h"

#include <QDateTime>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace cobaltine {

// The latest known usage of every Claude account a console has run on, merged from the status lines of all
// its consoles. The key none is Main, the agent's own sign-in. A plain value without a lock: the usage
// bookkeeper owns it on the main thread and compares it before and after recording to know whether to save.
class UsageBook {
public:
    using AccountKey = std::optional<QUuid>;

    // Two reset times at most this far apart name the same window.
    static constexpr qint64 sameWindowTolerance = 600;  // seconds
    // A reset time further ahead than this is not believed (a millisecond count read as seconds lies
    // thousands of years ahead and would pin its window for good): the window counts as having none.
    static constexpr qint64 furthestReset = 31 * 86400;  // seconds

    // Invariant: every key of `accounts` is in `order` once, and every entry of `order` is a key.
    std::map<AccountKey, AccountUsage> accounts;
    std::vector<AccountKey> order;  // first-seen order

    const AccountUsage* find(const AccountKey& account) const;

    // Files one status line's snapshot under `account`; `now` becomes the account's `updatedAt` when its
    // windows changed. An account seen for the first time is added even when the snapshot has no window.
    void record(const UsageSnapshot& snapshot, const AccountKey& account, const QDateTime& now);

    // The window to keep of a stored and a reported one: the same window (reset times within the tolerance)
    // keeps the higher percent and the later reset; otherwise the later reset wins whole.
    static std::optional<UsageWindow> merge(const std::optional<UsageWindow>& stored,
                                            const std::optional<UsageWindow>& reported);

    // `window` without its reset time when that lies more than `furthestReset` after `now`.
    static std::optional<UsageWindow> withBelievableReset(const std::optional<UsageWindow>& window,
                                                          const QDateTime& now);

    bool operator==(const UsageBook&) const = default;
};

}  // namespace cobaltine
