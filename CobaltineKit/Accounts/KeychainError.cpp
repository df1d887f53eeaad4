#include "CobaltineKit/Accounts/KeychainError.h"

namespace cobaltine {

QString KeychainError::description() const {
    const QString text = QStringLiteral("Keyring error ") + QString::number(m_code);
    switch (m_code) {
    case noBackendAvailable: return text + QStringLiteral(": no keyring is running");
    case accessDeniedByUser:
    case accessDenied: return text + QStringLiteral(": the keyring is locked");
    default: return text;
    }
}

}  // namespace cobaltine
