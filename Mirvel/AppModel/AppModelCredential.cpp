// The token a console on a Claude account starts with.

#include "Mirvel/AppModel/AppModel.h"

namespace mirvel {

cobaltine::ClaudeCredentialLookup AppModel::claudeCredential(const QUuid& accountId) const {
    // No accounts are kept yet: every account counts as removed, so its console runs on the user's own sign-in.
    Q_UNUSED(accountId);
    return cobaltine::ClaudeCredentialLookup::removed();
}

}  // namespace mirvel
