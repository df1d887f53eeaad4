#pragma once

#include "CobaltineKit/Accounts/KeychainError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cobaltine {

// The answer of a secret-store read: the bytes, nothing stored (both empty), or why the store failed.
struct SecretRead {
    std::optional<QByteArray> value;
    std::optional<KeychainError> error;

    bool operator==(const SecretRead&) const = default;
};

// Keyed storage of secret bytes: the desktop keyring, or memory. The account store calls it under its
// own lock, from whichever thread calls the account store; a call may block (an unlock prompt).
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The value under `key`; nothing stored is not an error.
    virtual SecretRead read(const QString& key) = 0;
    // Stores `value` under `key`, replacing any earlier value. A failure leaves the old value.
    virtual std::optional<KeychainError> write(const QByteArray& value, const QString& key) = 0;
    // Removes the value under `key`; a key that holds nothing is not an error.
    virtual std::optional<KeychainError> deleteKey(const QString& key) = 0;
    // Whether what is written survives the application (false for memory).
    virtual bool keepsValuesAfterQuit() const = 0;
};

}  // namespace cobaltine
