#include "CobaltineKit/Accounts/ClaudeAccountStore.h"

#include "CobaltineKit/Base/SetAside.h"

#include "CobaltineKit/Accounts/ClaudeToken.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Base/DataFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <QStringDecoder>

#include <cerrno>

namespace cobaltine {

namespace {

// The file keeps whole seconds; so does the account in memory, so that both compare equal.
QDateTime wholeSeconds(const QDateTime& time) {
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

// The token bytes as text: none unless they are valid UTF-8 and not empty.
std::optional<QString> tokenText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

JsonResult<ClaudeAccountStore::File> ClaudeAccountStore::File::fromJson(const QJsonValue& value) {
    JsonObjectReader in(value);
    File file;
    file.accounts = in.required<QList<ClaudeAccount>>(u"accounts");
    file.defaultAccountId = in.optional<QUuid>(u"defaultAccountId");
    return in.finish(std::move(file));
}

JsonResult<QJsonObject> ClaudeAccountStore::File::toJson() const {
    JsonObjectWriter out;
    out.put(u"accounts", accounts);
    out.putIfPresent(u"defaultAccountId", defaultAccountId);
    return out.finish();
}

QString ClaudeAccountStore::keychainKey(const QUuid& accountId) {
    return QStringLiteral("claude-account.") + accountId.toString(QUuid::WithoutBraces).toLower();
}

ClaudeAccountStore::ClaudeAccountStore(const QString& folder, std::shared_ptr<SecretStore> secrets, Clock now)
    : m_file(folder + QLatin1Char('/') + fileName), m_secrets(std::move(secrets)), m_now(std::move(now)) {
    // No write of the file can be running before its store exists.
    DataFiles::removeLeftoverTemporaries(m_file);
    const DataFiles::ReadResult read = DataFiles::readRegularFile(m_file);
    if (!read.ok()) {
        // A missing file is a first start; one that exists and can't be read is damaged.
        m_corrupt = read.error != ENOENT && DataFiles::itemExists(m_file);
        return;
    }
    auto decoded = storeDecoder().decode<File>(read.bytes);
    if (decoded) {
        m_state = std::move(decoded).value();
    } else {
        m_corrupt = true;
    }
}

ClaudeAccountStore::CredentialLookup ClaudeAccountStore::credentialLookup(std::shared_ptr<ClaudeAccountStore> store) {
    return [store = std::move(store)](const QUuid& accountId) { return store->credential(accountId); };
}

QList<ClaudeAccount> ClaudeAccountStore::accounts() const {
    std::lock_guard guard(m_lock);
    return m_state.accounts;
}

std::optional<QUuid> ClaudeAccountStore::defaultAccountId() const {
    std::lock_guard guard(m_lock);
    return m_state.defaultAccountId;
}

bool ClaudeAccountStore::isCorrupt() const {
    std::lock_guard guard(m_lock);
    return m_corrupt;
}

QString ClaudeAccountStore::accountName(const std::optional<QUuid>& accountId) const {
    std::lock_guard guard(m_lock);
    const ClaudeAccount* account = accountId ? find(*accountId) : nullptr;
    return account ? account->name : mainName;
}

ClaudeAccountResult<QString> ClaudeAccountStore::validateName(const QString& proposed,
                                                              const std::optional<QUuid>& except) const {
    std::lock_guard guard(m_lock);
    return checkName(proposed, except);
}

ClaudeAccountResult<ClaudeAccount> ClaudeAccountStore::add(const QString& name, const QString& token) {
    std::lock_guard guard(m_lock);
    auto trimmed = checkName(name, std::nullopt);
    if (!trimmed) return trimmed.error();
    if (!ClaudeToken::isPlausible(token)) return ClaudeAccountError::implausibleToken();

    const QDateTime stamp = wholeSeconds(m_now());
    const ClaudeAccount account{QUuid::createUuid(), *trimmed, stamp, stamp};
    const QString key = keychainKey(account.id);
    if (auto error = m_secrets->write(token.toUtf8(), key)) return ClaudeAccountError::keyring(*error);

    File next = m_state;
    next.accounts.append(account);
    if (auto error = save(next)) {
        m_secrets->deleteKey(key);  // the file says nothing of it, so the token must not stay either
        return *error;
    }
    m_state = std::move(next);
    m_tokens.insert(account.id, token);
    return account;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::rename(const QUuid& accountId, const QString& name) {
    std::lock_guard guard(m_lock);
    if (!find(accountId)) return ClaudeAccountError::unknownAccount();
    auto trimmed = checkName(name, accountId);
    if (!trimmed) return trimmed.error();

    File next = m_state;
    for (ClaudeAccount& account : next.accounts)
        if (account.id == accountId) account.name = *trimmed;
    if (auto error = save(next)) return error;
    m_state = std::move(next);
    return std::nullopt;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::renewToken(const QUuid& accountId, const QString& token) {
    std::lock_guard guard(m_lock);
    if (!find(accountId)) return ClaudeAccountError::unknownAccount();
    if (!ClaudeToken::isPlausible(token)) return ClaudeAccountError::implausibleToken();
    if (auto error = m_secrets->write(token.toUtf8(), keychainKey(accountId)))
        return ClaudeAccountError::keyring(*error);
    m_tokens.insert(accountId, token);

    File next = m_state;
    const QDateTime stamp = wholeSeconds(m_now());
    for (ClaudeAccount& account : next.accounts)
        if (account.id == accountId) account.tokenSavedAt = stamp;
    if (auto error = save(next)) return error;
    m_state = std::move(next);
    return std::nullopt;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::remove(const QUuid& accountId) {
    std::lock_guard guard(m_lock);
    const ClaudeAccount* account = find(accountId);
    if (!account) return ClaudeAccountError::unknownAccount();
    const QString name = account->name;

    File next = m_state;
    next.accounts.removeIf([&](const ClaudeAccount& a) { return a.id == accountId; });
    if (next.defaultAccountId == accountId) next.defaultAccountId.reset();
    if (auto error = save(next)) return error;
    m_state = std::move(next);
    m_tokens.remove(accountId);
    if (auto error = m_secrets->deleteKey(keychainKey(accountId)))
        return ClaudeAccountError::tokenNotDeleted(name, *error);
    return std::nullopt;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::setDefaultAccount(const std::optional<QUuid>& accountId) {
    std::lock_guard guard(m_lock);
    if (accountId && !find(*accountId)) return ClaudeAccountError::unknownAccount();
    File next = m_state;
    next.defaultAccountId = accountId;
    if (auto error = save(next)) return error;
    m_state = std::move(next);
    return std::nullopt;
}

ClaudeCredentialLookup ClaudeAccountStore::credential(const QUuid& accountId) {
    std::lock_guard guard(m_lock);
    const ClaudeAccount* account = find(accountId);
    if (m_corrupt)
        return ClaudeCredentialLookup::unreadable(account ? account->name : unknownAccountName,
                                                  fileName + QStringLiteral(" can't be read"));
    if (!account) return ClaudeCredentialLookup::removed();
    if (const auto cached = m_tokens.constFind(accountId); cached != m_tokens.cend())
        return ClaudeCredentialLookup::token(*cached);

    const SecretRead read = m_secrets->read(keychainKey(accountId));
    if (read.error) return ClaudeCredentialLookup::unreadable(account->name, read.error->description());
    const std::optional<QString> token = read.value ? tokenText(*read.value) : std::nullopt;
    if (!token) return ClaudeCredentialLookup::missing(account->name);
    m_tokens.insert(accountId, *token);
    return ClaudeCredentialLookup::token(*token);
}

const ClaudeAccount* ClaudeAccountStore::find(const QUuid& accountId) const {
    for (const ClaudeAccount& account : m_state.accounts)
        if (account.id == accountId) return &account;
    return nullptr;
}

ClaudeAccountResult<QString> ClaudeAccountStore::checkName(const QString& proposed,
                                                           const std::optional<QUuid>& except) const {
    const QString trimmed = proposed.trimmed();
    if (trimmed.isEmpty()) return ClaudeAccountError::emptyName();
    const QString folded = trimmed.toLower();
    if (folded == mainName.toLower()) return ClaudeAccountError::nameTaken(mainName);
    for (const ClaudeAccount& account : m_state.accounts) {
        if (account.id == except) continue;
        if (account.name.toLower() == folded) return ClaudeAccountError::nameTaken(account.name);
    }
    return trimmed;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::save(const File& body) {
    if (auto error = StoreError::makeFolder(QFileInfo(m_file).absolutePath()))
        return ClaudeAccountError::storage(*error);
    if (m_corrupt && DataFiles::itemExists(m_file)) {
        if (auto error = moveDamagedFileAside()) return error;
    }
    auto bytes = storeEncoder().encode(body);
    if (!bytes) return ClaudeAccountError::storage(StoreError::encoding(m_file, bytes.error()));
    if (const auto error = DataFiles::writeAtomically(m_file, *bytes))
        return ClaudeAccountError::storage(StoreError(StoreError::Kind::write, m_file, *error));
    m_corrupt = false;
    return std::nullopt;
}

std::optional<ClaudeAccountError> ClaudeAccountStore::moveDamagedFileAside() {
    // A copy set aside earlier in the same second is kept: this one gets a number.
    const SetAside::MoveResult moved = SetAside::move(SetAside::Form::backup, m_file);
    if (moved.ok()) return std::nullopt;
    return ClaudeAccountError::storage(
        StoreError::fromErrno(StoreError::Kind::move, m_file, moved.error,
                              SetAside::pathFor(SetAside::Form::backup, m_file, QDateTime::currentDateTime())));
}

}  // namespace cobaltine
