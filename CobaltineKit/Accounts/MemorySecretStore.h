#pragma once

#include "CobaltineKit/Accounts/SecretStore.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <mutex>

namespace cobaltine {

// Secrets kept in a map for the life of the object: the store of tests, and of a run on a machine where
// no keyring answers (withoutKeyring), where a key it does not hold cannot be told apart from a token
// kept in a keyring that isn't running. Any thread: every operation holds the lock.
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(QHash<QString, QByteArray> values = {});
    // Reads of a key it does not hold fail with "Keyring error 5: no keyring is running".
    static std::shared_ptr<MemorySecretStore> withoutKeyring();

    SecretRead read(const QString& key) override;
    std::optional<KeychainError> write(const QByteArray& value, const QString& key) override;
    std::optional<KeychainError> deleteKey(const QString& key) override;
    bool keepsValuesAfterQuit() const override { return false; }

    QSet<QString> storedKeys() const;

private:
    mutable std::mutex m_lock;
    QHash<QString, QByteArray> m_values;
    std::optional<KeychainError> m_unheldReadError;
};

}  // namespace cobaltine
