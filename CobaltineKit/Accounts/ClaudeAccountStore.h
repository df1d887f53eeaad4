#pragma once

#include "CobaltineKit/Accounts/ClaudeAccount.h"
#include "CobaltineKit/Accounts/ClaudeAccountError.h"
#include "CobaltineKit/Accounts/SecretStore.h"
#include "CobaltineKit/Agents/ClaudeCredentialLookup.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace cobaltine {

// The user's extra Claude accounts: the list and the default account in "claude-accounts.json" in the
// data folder, each account's token in the secret store under "claude-account.<lower-case id>". One per
// application model. Any thread: every operation runs whole under the store's lock, keyring and file
// work included. An unreadable file is never overwritten: the first change moves it aside.
class ClaudeAccountStore {
public:
    using Clock = std::function<QDateTime()>;  // callable from any thread

    // The body of the accounts file.
    struct File {
        QList<ClaudeAccount> accounts;          // in the order they were added
        std::optional<QUuid> defaultAccountId;  // none: new consoles use Main

        static JsonResult<File> fromJson(const QJsonValue& value);
        JsonResult<QJsonObject> toJson() const;
        bool operator==(const File&) const = default;
    };

    static inline const QString fileName = QStringLiteral("claude-accounts.json");
    static inline const QString mainName = QStringLiteral("Main");
    static inline const QString unknownAccountName = QStringLiteral("That Claude account");
    static QString keychainKey(const QUuid& accountId);

    // Loads the file of `folder`; a missing file is a first start, any other failure marks it corrupt.
    ClaudeAccountStore(const QString& folder, std::shared_ptr<SecretStore> secrets, Clock now);

    // The console environment's `claudeCredential`: asks `store`, which it keeps alive.
    using CredentialLookup = std::function<ClaudeCredentialLookup(const QUuid&)>;
    static CredentialLookup credentialLookup(std::shared_ptr<ClaudeAccountStore> store);

    const QString& filePath() const { return m_file; }
    bool keepsTokensAfterQuit() const { return m_secrets->keepsValuesAfterQuit(); }

    QList<ClaudeAccount> accounts() const;
    std::optional<QUuid> defaultAccountId() const;
    bool isCorrupt() const;
    // The account's name; "Main" for none and for an identity that names no account.
    QString accountName(const std::optional<QUuid>& accountId) const;

    // The trimmed name, or why it can't be used; `except` is left out of the comparison.
    ClaudeAccountResult<QString> validateName(const QString& proposed, const std::optional<QUuid>& except = {}) const;
    ClaudeAccountResult<ClaudeAccount> add(const QString& name, const QString& token);
    std::optional<ClaudeAccountError> rename(const QUuid& accountId, const QString& name);
    std::optional<ClaudeAccountError> renewToken(const QUuid& accountId, const QString& token);
    // The account is gone once the file is saved; a token the keyring then keeps is reported
    // (tokenNotDeleted), so the user knows a secret stayed behind.
    std::optional<ClaudeAccountError> remove(const QUuid& accountId);
    std::optional<ClaudeAccountError> setDefaultAccount(const std::optional<QUuid>& accountId);

    // The token a console on `accountId` starts with, or why there is none. Never fails; reads the
    // keyring at most once per account and run.
    ClaudeCredentialLookup credential(const QUuid& accountId);

private:
    const ClaudeAccount* find(const QUuid& accountId) const;
    ClaudeAccountResult<QString> checkName(const QString& proposed, const std::optional<QUuid>& except) const;
    std::optional<ClaudeAccountError> save(const File& body);
    std::optional<ClaudeAccountError> moveDamagedFileAside();

    QString m_file;
    std::shared_ptr<SecretStore> m_secrets;
    Clock m_now;
    mutable std::mutex m_lock;
    File m_state;
    bool m_corrupt = false;
    QHash<QUuid, QString> m_tokens;
};

}  // namespace cobaltine
