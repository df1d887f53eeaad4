/*
 * Picks a secret store by asking the bus daemon whether a keyring name is owned or could be
 * started, without calling the keyring itself. chooseStore() asks on the calling thread;
 * chooseStoreAside() asks on a worker and returns at once with a store that wraps the future.
 */
#include "Mirvel/Desktop/SecretServiceCheck.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "Mirvel/Desktop/KeychainSecretStore.h"
#include "Mirvel/Desktop/PendingSecretStore.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QtConcurrent/QtConcurrentRun>

namespace mirvel {

const QStringList& SecretServiceCheck::keyringServices() {
    static const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                   QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    return names;
}

bool SecretServiceCheck::keyringAnswers(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return false;
    for (const QString& name : keyringServices()) {
        const QDBusReply<bool> registered = daemon->isServiceRegistered(name);
        if (registered.isValid() && registered.value()) return true;
    }
    // Reached only when no keyring is running. One that the bus can start on demand counts as
    // well, and a failed query counts as none.
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    if (!activatable.isValid()) return false;
    for (const QString& name : keyringServices())
        if (activatable.value().contains(name)) return true;
    return false;
}

std::shared_ptr<cobaltine::SecretStore> SecretServiceCheck::chooseStore(const QString& service,
                                                                        const QDBusConnection& bus) {
    if (keyringAnswers(bus)) return std::make_shared<KeychainSecretStore>(service);
    return cobaltine::MemorySecretStore::withoutKeyring();
}

// The lambda copies `service`, since the caller's string may be gone before the worker runs. Its
// return type is spelled out to match the future that PendingSecretStore takes.
std::shared_ptr<cobaltine::SecretStore> SecretServiceCheck::chooseStoreAside(const QString& service) {
    return std::make_shared<PendingSecretStore>(
        QtConcurrent::run([service]() -> std::shared_ptr<cobaltine::SecretStore> { return chooseStore(service); }));
}

}  // namespace mirvel
