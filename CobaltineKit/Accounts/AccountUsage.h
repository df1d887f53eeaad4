#pragma once

#include "CobaltineKit/Agents/UsageSnapshot.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace cobaltine {

// What is known about the usage of one Claude account: the windows last merged in from the status lines of
// its consoles, and when they last changed. A plain value, kept by UsageBook on the main thread.
struct AccountUsage {
    std::optional<UsageWindow> fiveHour;
    std::optional<UsageWindow> sevenDay;
    std::vector<ScopedUsageWindow> modelScoped;  // labels unique, in first-seen order, 4 at most
    std::optional<QDateTime> updatedAt;          // none until the windows first changed

    bool hasAnyWindow() const { return fiveHour || sevenDay || !modelScoped.empty(); }

    bool operator==(const AccountUsage&) const = default;
};

}  // namespace cobaltine
