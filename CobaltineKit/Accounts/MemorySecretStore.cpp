/*
 * Answers secret-store calls from a hash guarded by one mutex, so a write or delete has nothing to
 * fail on and returns no error. A read that misses returns the error the store was set up with:
 * none for an ordinary store, a keyring error for one made by withoutKeyring.
 */
#include "CobaltineKit/Accounts/MemorySecretStore.h"

namespace cobaltine {

MemorySecretStore::MemorySecretStore(QHash<QString, QByteArray> values) : m_values(std::move(values)) {}

std::shared_ptr<MemorySecretStore> MemorySecretStore::withoutKeyring() {
    auto store = std::make_shared<MemorySecretStore>();
    // Set before the pointer is handed out, so no other thread can be reading it yet and no lock
    // is taken.
    store->m_unheldReadError = KeychainError(KeychainError::noBackendAvailable);
    return store;
}

SecretRead MemorySecretStore::read(const QString& key) {
    std::lock_guard guard(m_lock);
    const auto found = m_values.constFind(key);
    if (found != m_values.cend()) return {*found, std::nullopt};
    return {std::nullopt, m_unheldReadError};
}

std::optional<KeychainError> MemorySecretStore::write(const QByteArray& value, const QString& key) {
    std::lock_guard guard(m_lock);
    m_values.insert(key, value);
    return std::nullopt;
}

std::optional<KeychainError> MemorySecretStore::deleteKey(const QString& key) {
    std::lock_guard guard(m_lock);
    m_values.remove(key);
    return std::nullopt;
}

QSet<QString> MemorySecretStore::storedKeys() const {
    std::lock_guard guard(m_lock);
    return QSet<QString>(m_values.keyBegin(), m_values.keyEnd());
}

}  // namespace cobaltine
