#include "Mirvel/Desktop/PendingSecretStore.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"

namespace mirvel {

using namespace cobaltine;

PendingSecretStore::PendingSecretStore(QFuture<std::shared_ptr<SecretStore>> choice) : m_choice(std::move(choice)) {}

SecretStore& PendingSecretStore::chosen() const {
    // QFuture::result waits, and may be asked from several threads at once.
    const std::shared_ptr<SecretStore> store = m_choice.result();  // the future keeps it
    if (store) return *store;
    // A choice that brought nothing keeps tokens for this run only, as when no keyring answers.
    static const std::shared_ptr<SecretStore> memory = MemorySecretStore::withoutKeyring();
    return *memory;
}

SecretRead PendingSecretStore::read(const QString& key) { return chosen().read(key); }

std::optional<KeychainError> PendingSecretStore::write(const QByteArray& value, const QString& key) {
    return chosen().write(value, key);
}

std::optional<KeychainError> PendingSecretStore::deleteKey(const QString& key) { return chosen().deleteKey(key); }

bool PendingSecretStore::keepsValuesAfterQuit() const { return chosen().keepsValuesAfterQuit(); }

}  // namespace mirvel
