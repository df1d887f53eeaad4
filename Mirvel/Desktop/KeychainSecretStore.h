#pragma once

#include "CobaltineKit/Accounts/SecretStore.h"

#include <QString>

namespace mirvel {

// Secrets in the desktop keyring (the Secret Service, or KWallet, as the keyring library chooses): one
// item per key under `service`, never a clear-text fallback. The keyring library works asynchronously,
// so every call runs on the one keyring thread of the process, with its own event loop, and the caller
// waits for the answer; no event loop is ever nested on the caller's thread. Any thread but that one.
class KeychainSecretStore : public cobaltine::SecretStore {
public:
    static inline const QString defaultService = QStringLiteral("com.ferrolumine.Mirvel");

    explicit KeychainSecretStore(QString service = defaultService);

    const QString& service() const { return m_service; }

    cobaltine::SecretRead read(const QString& key) override;
    std::optional<cobaltine::KeychainError> write(const QByteArray& value, const QString& key) override;
    std::optional<cobaltine::KeychainError> deleteKey(const QString& key) override;
    bool keepsValuesAfterQuit() const override { return true; }

private:
    QString m_service;
};

}  // namespace mirvel
