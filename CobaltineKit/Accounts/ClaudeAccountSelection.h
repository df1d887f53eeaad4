#pragma once

#include "CobaltineKit/Records/AgentKind.h"

#include <QUuid>

#include <optional>
#include <variant>

namespace cobaltine {

// Which account a console that is about to be created runs on: the default account at that moment, or a
// given one (none: Main). The console-creating operation of the application model resolves it with
// accountFor when it builds the record. A plain value.
struct ClaudeAccountSelection {
    struct DefaultAccount {
        bool operator==(const DefaultAccount&) const = default;
    };
    struct Specific {
        std::optional<QUuid> accountId;
        bool operator==(const Specific&) const = default;
    };

    std::variant<DefaultAccount, Specific> value;

    static ClaudeAccountSelection defaultAccount() { return {DefaultAccount{}}; }
    static ClaudeAccountSelection specific(std::optional<QUuid> accountId) { return {Specific{accountId}}; }

    // The new record's `claudeAccountId`: none on the practice board and for agents other than Claude
    // Code; the default of this moment; or the given identity unchanged (an account removed meanwhile is
    // found out when the console starts, which then runs it on Main).
    std::optional<QUuid> accountFor(AgentKind agent, bool practiceBoard,
                                    const std::optional<QUuid>& currentDefault) const;

    bool operator==(const ClaudeAccountSelection&) const = default;
};

}  // namespace cobaltine
