#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

namespace cobaltine {

ClaudeAccountsModel::ClaudeAccountsModel(std::shared_ptr<ClaudeAccountStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_accounts(m_store->accounts()),
      m_defaultAccountId(m_store->defaultAccountId()), m_listUnreadable(m_store->isCorrupt()),
      m_tokensAreTemporary(!m_store->keepsTokensAfterQuit()) {}

void ClaudeAccountsModel::reload() {
    QList<ClaudeAccount> accounts = m_store->accounts();
    const std::optional<QUuid> defaultAccountId = m_store->defaultAccountId();
    const bool listUnreadable = m_store->isCorrupt();
    // All three are taken in before any observer hears of one, so no observer sees a half-new model.
    const bool accountsDiffer = accounts != m_accounts;
    const bool defaultDiffers = defaultAccountId != m_defaultAccountId;
    const bool unreadableDiffers = listUnreadable != m_listUnreadable;
    m_accounts = std::move(accounts);
    m_defaultAccountId = defaultAccountId;
    m_listUnreadable = listUnreadable;
    if (accountsDiffer) Q_EMIT accountsChanged();
    if (defaultDiffers) Q_EMIT defaultAccountIdChanged();
    if (unreadableDiffers) Q_EMIT listUnreadableChanged();
    if (onChange) onChange();
}

QList<ClaudeAccountChoice> ClaudeAccountsModel::choices() const {
    QList<ClaudeAccountChoice> list{{std::nullopt, ClaudeAccountStore::mainName}};
    for (const ClaudeAccount& account : m_accounts) list.append({account.id, account.name});
    return list;
}

QList<ClaudeAccountChoice> ClaudeAccountsModel::otherChoices(const std::optional<QUuid>& current) const {
    if (m_accounts.isEmpty()) return {};
    QList<ClaudeAccountChoice> list = choices();
    list.removeIf([&](const ClaudeAccountChoice& choice) { return choice.accountId == current; });
    return list;
}

}  // namespace cobaltine
