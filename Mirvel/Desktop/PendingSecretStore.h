#pragma once

#include "CobaltineKit/Accounts/SecretStore.h"

#include <QFuture>

#include <memory>

namespace mirvel {

// A secret store still being chosen on a worker thread (the keyring check asks the session bus, which takes a
// moment at start-up): each call waits for the choice, normally long made by then, and goes to the chosen
// store. Made by the shell; called from any thread, as the store it stands for.
class PendingSecretStore : public cobaltine::SecretStore {
public:
    explicit PendingSecretStore(QFuture<std::shared_ptr<cobaltine::SecretStore>> choice);

    cobaltine::SecretRead read(const QString& key) override;
    std::optional<cobaltine::KeychainError> write(const QByteArray& value, const QString& key) override;
    std::optional<cobaltine::KeychainError> deleteKey(const QString& key) override;
    bool keepsValuesAfterQuit() const override;

private:
    cobaltine::SecretStore& chosen() const;

    QFuture<std::shared_ptr<cobaltine::SecretStore>> m_choice;
};

}  // namespace mirvel
