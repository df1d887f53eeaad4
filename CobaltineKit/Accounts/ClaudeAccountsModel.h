#pragma once

#include "CobaltineKit/Accounts/ClaudeAccount.h"
#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"
#include "CobaltineKit/Accounts/ClaudeAccountStore.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

// The observable mirror of the account store for views: its accounts, default account and unreadable
// flag, and the menus' choices with Main first. It never writes to the store: whoever changes the
// store calls reload. Main thread only; a change signal fires only when its value really changed.
class ClaudeAccountsModel : public QObject {
    Q_OBJECT

public:
    explicit ClaudeAccountsModel(std::shared_ptr<ClaudeAccountStore> store, QObject* parent = nullptr);

    const std::shared_ptr<ClaudeAccountStore>& store() const { return m_store; }
    const QList<ClaudeAccount>& accounts() const { return m_accounts; }
    const std::optional<QUuid>& defaultAccountId() const { return m_defaultAccountId; }
    // The accounts file exists but can't be read.
    bool listUnreadable() const { return m_listUnreadable; }
    // No keyring answered at start-up: tokens saved now last until quit.
    bool tokensAreTemporary() const { return m_tokensAreTemporary; }

    // Called after every reload, whether or not anything changed.
    std::function<void()> onChange;

    // Reads the three values from the store again, then calls onChange.
    void reload();

    // Main, then each account in list order. Never empty.
    QList<ClaudeAccountChoice> choices() const;
    // Empty without accounts; else the choices without the one of `current` (none: Main).
    QList<ClaudeAccountChoice> otherChoices(const std::optional<QUuid>& current) const;

Q_SIGNALS:
    void accountsChanged();
    void defaultAccountIdChanged();
    void listUnreadableChanged();

private:
    std::shared_ptr<ClaudeAccountStore> m_store;
    QList<ClaudeAccount> m_accounts;
    std::optional<QUuid> m_defaultAccountId;
    bool m_listUnreadable = false;
    bool m_tokensAreTemporary = false;
};

}  // namespace cobaltine
