#pragma once

#include "CobaltineKit/Accounts/MemorySecretStore.h"

#include <functional>
#include <optional>

namespace testsupport {

// A memory store whose chosen operations fail, as those of a locked keyring do. `keeps` says whether it
// passes for a store whose values outlive the application; `onWrite` runs before every write.
class RefusingSecrets : public cobaltine::SecretStore {
public:
    cobaltine::MemorySecretStore inner;
    std::optional<cobaltine::KeychainError> readError, writeError, deleteError;
    bool keeps = false;
    std::function<void()> onWrite;

    cobaltine::SecretRead read(const QString& key) override {
        if (readError) return {std::nullopt, readError};
        return inner.read(key);
    }
    std::optional<cobaltine::KeychainError> write(const QByteArray& value, const QString& key) override {
        if (onWrite) onWrite();
        return writeError ? writeError : inner.write(value, key);
    }
    std::optional<cobaltine::KeychainError> deleteKey(const QString& key) override {
        return deleteError ? deleteError : inner.deleteKey(key);
    }
    bool keepsValuesAfterQuit() const override { return keeps; }
};

}  // namespace testsupport
