// The token a console on a Claude account starts with.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"

namespace mirvel {

cobaltine::ClaudeCredentialLookup AppModel::claudeCredential(const QUuid& accountId) const {
    // The store keeps its own lock and token cache; the token is read from the keyring at most once a run.
    return m_claudeAccountStore->credential(accountId);
}

}  // namespace mirvel
