#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountError.h"
#include "CobaltineKit/Agents/ClaudeCredentialLookup.h"

#include <QString>

#include <ostream>

// How failure messages of the account tests show texts, lookups and errors. A token is never shown:
// tests compare tokens by equality only, and a lookup that holds one prints as "token(…)".
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace cobaltine {

inline void PrintTo(const ClaudeCredentialLookup& lookup, std::ostream* out) {
    if (std::holds_alternative<ClaudeCredentialLookup::Token>(lookup.value)) {
        *out << "token(…)";
    } else if (const auto* missing = std::get_if<ClaudeCredentialLookup::Missing>(&lookup.value)) {
        *out << "missing(" << missing->accountName.toStdString() << ")";
    } else if (const auto* unreadable = std::get_if<ClaudeCredentialLookup::Unreadable>(&lookup.value)) {
        *out << "unreadable(" << unreadable->accountName.toStdString() << ", " << unreadable->reason.toStdString()
             << ")";
    } else {
        *out << "removed";
    }
}

inline void PrintTo(const KeychainError& error, std::ostream* out) { *out << error.description().toStdString(); }

inline void PrintTo(const ClaudeAccountError& error, std::ostream* out) { *out << error.description().toStdString(); }

}  // namespace cobaltine
