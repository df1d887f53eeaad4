// The application model's Claude accounts: the account store on the data folder, the accounts model over it,
// and the usage bookkeeper that files status lines under the consoles' accounts.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

namespace mirvel {

using namespace cobaltine;

void AppModel::initClaudeAccounts(std::shared_ptr<SecretStore> secrets, std::function<QDateTime()> clock) {
    if (!secrets) secrets = std::make_shared<MemorySecretStore>();
    if (!clock) clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_claudeAccountStore = std::make_shared<ClaudeAccountStore>(m_store->root(), std::move(secrets), clock);
    m_claudeAccounts = new ClaudeAccountsModel(m_claudeAccountStore, this);
    QPointer<AppModel> self(this);
    m_claudeAccounts->onChange = [self] {
        if (self) self->refreshAccountLabels();
    };
    // The bookkeeper reads the console's record when a line is handled, so a switched console files under its
    // new account.
    auto console = [this](const QUuid& id) -> const ConsoleRecord* {
        const auto found = m_slots.find(id);
        if (found == m_slots.end() || !found->second.controller) return nullptr;
        return &found->second.controller->record();
    };
    m_usageBookkeeper = new UsageBookkeeper(m_claudeAccounts, std::move(console), std::move(clock), this);
}

}  // namespace mirvel
