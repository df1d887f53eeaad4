#include "CobaltineKit/Accounts/ClaudeAccountError.h"

#include "CobaltineKit/Accounts/ClaudeToken.h"

namespace cobaltine {

ClaudeAccountError ClaudeAccountError::nameTaken(QString name) {
    ClaudeAccountError error(Kind::nameTaken);
    error.m_name = std::move(name);
    return error;
}

ClaudeAccountError ClaudeAccountError::tokenNotDeleted(QString name, KeychainError reason) {
    ClaudeAccountError error(Kind::tokenNotDeleted);
    error.m_name = std::move(name);
    error.m_keychainError = reason;
    return error;
}

ClaudeAccountError ClaudeAccountError::keyring(KeychainError keychainError) {
    ClaudeAccountError error(Kind::keyring);
    error.m_keychainError = keychainError;
    return error;
}

ClaudeAccountError ClaudeAccountError::storage(StoreError storeError) {
    ClaudeAccountError error(Kind::storage);
    error.m_storeError = std::move(storeError);
    return error;
}

QString ClaudeAccountError::description() const {
    switch (m_kind) {
    case Kind::nameTaken: return QStringLiteral("There is already an account named ") + m_name + QLatin1Char('.');
    case Kind::emptyName: return QStringLiteral("Give the account a name.");
    case Kind::unknownAccount: return QStringLiteral("That account no longer exists.");
    case Kind::implausibleToken:
        return QStringLiteral("That isn't a Claude token (it starts with ") + ClaudeToken::prefix +
               QStringLiteral(").");
    case Kind::tokenNotDeleted:
        return m_name + QStringLiteral(" was removed, but its token is still in the keyring (") +
               m_keychainError->description() + QStringLiteral(").");
    case Kind::keyring: return m_keychainError->description();
    case Kind::storage: return m_storeError->localizedDescription();
    }
    return {};
}

}  // namespace cobaltine
