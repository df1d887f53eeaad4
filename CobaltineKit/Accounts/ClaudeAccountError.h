#pragma once

#include "CobaltineKit/Accounts/KeychainError.h"
#include "CobaltineKit/Store/StoreError.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace cobaltine {

// Why a change to the Claude accounts failed: one of the account rules, the keyring, or the data folder.
// The settings and the sign-in show description() as it is. A plain value.
class ClaudeAccountError {
public:
    enum class Kind {
        nameTaken,  // name(): the taken name as stored ("Main" for the user's own sign-in)
        emptyName,
        unknownAccount,
        implausibleToken,
        tokenNotDeleted,  // the account is gone, its token is not: name() and keychainError()
        keyring,          // keychainError()
        storage,          // storeError(): the accounts file could not be written
    };

    static ClaudeAccountError nameTaken(QString name);
    static ClaudeAccountError emptyName() { return ClaudeAccountError(Kind::emptyName); }
    static ClaudeAccountError unknownAccount() { return ClaudeAccountError(Kind::unknownAccount); }
    static ClaudeAccountError implausibleToken() { return ClaudeAccountError(Kind::implausibleToken); }
    static ClaudeAccountError tokenNotDeleted(QString name, KeychainError reason);
    static ClaudeAccountError keyring(KeychainError error);
    static ClaudeAccountError storage(StoreError error);

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const std::optional<KeychainError>& keychainError() const { return m_keychainError; }
    const std::optional<StoreError>& storeError() const { return m_storeError; }

    QString description() const;

    bool operator==(const ClaudeAccountError&) const = default;

private:
    explicit ClaudeAccountError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_name;
    std::optional<KeychainError> m_keychainError;
    std::optional<StoreError> m_storeError;
};

// A value, or the reason there is none.
template <typename T>
class ClaudeAccountResult {
public:
    ClaudeAccountResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    ClaudeAccountResult(ClaudeAccountError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !ok().
    const ClaudeAccountError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, ClaudeAccountError> m_state;
};

}  // namespace cobaltine
