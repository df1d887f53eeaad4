#include "CobaltineKit/Accounts/CredentialProblemText.h"

namespace cobaltine {

std::optional<QString> problemText(const ClaudeCredentialLookup& lookup) {
    struct Visitor {
        std::optional<QString> operator()(const ClaudeCredentialLookup::Token&) const { return std::nullopt; }
        std::optional<QString> operator()(const ClaudeCredentialLookup::Missing& missing) const {
            return missing.accountName +
                   QStringLiteral(" has no token on this computer — Settings ▸ Agents ▸ Renew token");
        }
        std::optional<QString> operator()(const ClaudeCredentialLookup::Unreadable& unreadable) const {
            return QStringLiteral("Couldn't read the token for ") + unreadable.accountName + QStringLiteral(" (") +
                   unreadable.reason + QLatin1Char(')');
        }
        std::optional<QString> operator()(const ClaudeCredentialLookup::Removed&) const {
            return QStringLiteral("That Claude account was removed.");
        }
    };
    return std::visit(Visitor{}, lookup.value);
}

}  // namespace cobaltine
