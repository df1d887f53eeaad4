#pragma once

#include <QString>

#include <optional>

namespace cobaltine {

// The user's own Claude Code status-line setting, as found in one of their settings files.
struct OwnerStatusLine {
    QString command;  // exactly as written, not trimmed
    std::optional<int> padding;
    std::optional<int> refreshInterval;
    std::optional<bool> hideVimModeIndicator;

    friend bool operator==(const OwnerStatusLine&, const OwnerStatusLine&) = default;
};

}  // namespace cobaltine
