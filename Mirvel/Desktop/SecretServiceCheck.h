#pragma once

#include "CobaltineKit/Accounts/SecretStore.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirvel {

// Chooses where Claude account tokens live for this run: the desktop keyring when a Secret Service or
// KWallet answers, or can be started, on the session bus; otherwise a memory store whose tokens last
// until quit (never a clear-text file). The shell calls it once at start-up, on the main thread, or aside on a worker.
class SecretServiceCheck {
public:
    // The bus names of the keyrings the keyring library speaks to.
    static const QStringList& keyringServices();

    // Whether one of keyringServices() is running on `bus` or can be activated there.
    static bool keyringAnswers(const QDBusConnection& bus);

    // A KeychainSecretStore on `service`, or MemorySecretStore::withoutKeyring().
    static std::shared_ptr<cobaltine::SecretStore> chooseStore(
        const QString& service, const QDBusConnection& bus = QDBusConnection::sessionBus());
    // The same choice made on a worker thread, on the session bus: a store whose calls wait for it. Needs the
    // application object.
    static std::shared_ptr<cobaltine::SecretStore> chooseStoreAside(const QString& service);
};

}  // namespace mirvel
