/*
 * Carries the outcome of a token lookup as exactly one of four alternatives, so a token and a
 * reason for its absence cannot both be present. The static functions build the outcomes, and a
 * reader branches on the variant in value.
 */
#pragma once

#include <QString>

#include <variant>

namespace cobaltine {

// Which token a console on a Claude account starts with, or why there is none.
struct ClaudeCredentialLookup {
    struct Token {
        QString token;
        friend bool operator==(const Token&, const Token&) = default;
    };
    struct Missing {
        QString accountName;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct Unreadable {
        QString accountName;
        QString reason;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct Removed {
        friend bool operator==(const Removed&, const Removed&) = default;
    };

    // Token is the first alternative, so a default-constructed lookup holds a Token with a null
    // string, not Missing. Reordering the alternatives would change that.
    std::variant<Token, Missing, Unreadable, Removed> value;

    static ClaudeCredentialLookup token(QString text) { return {Token{std::move(text)}}; }
    static ClaudeCredentialLookup missing(QString accountName) { return {Missing{std::move(accountName)}}; }
    static ClaudeCredentialLookup unreadable(QString accountName, QString reason) {
        return {Unreadable{std::move(accountName), std::move(reason)}};
    }
    static ClaudeCredentialLookup removed() { return {Removed{}}; }

    friend bool operator==(const ClaudeCredentialLookup&, const ClaudeCredentialLookup&) = default;
};

}  // namespace cobaltine
