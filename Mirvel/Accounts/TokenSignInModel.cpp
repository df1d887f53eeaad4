/*
 * Turns terminal output or pasted text into one stored account token and reports progress as a
 * phase. Output passes through the capture, and a token found there takes the same save path as a
 * paste, so both get the same cleaning and check. The phase and the two flags signal a change only
 * when their value really differs, which lets a view redraw on every signal.
 */
#include "Mirvel/Accounts/TokenSignInModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

namespace mirvel {

using cobaltine::ClaudeAccountError;

namespace {

QString withoutWhiteSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

}  // namespace

TokenSignInModel::TokenSignInModel(Purpose purpose, cobaltine::ClaudeAccountsModel* accounts, QObject* parent)
    : QObject(parent), m_purpose(std::move(purpose)), m_accounts(accounts) {}

void TokenSignInModel::setFindingClaude(bool finding) {
    if (m_findingClaude == finding) return;
    m_findingClaude = finding;
    Q_EMIT findingClaudeChanged();
}

QString TokenSignInModel::title() const {
    if (const auto* add = std::get_if<Add>(&m_purpose)) return QStringLiteral("Add ") + add->name;
    const QUuid& id = std::get<Renew>(m_purpose).accountId;
    const QString name = m_accounts ? m_accounts->store()->accountName(id) : QStringLiteral("Main");
    return QStringLiteral("Renew the token for ") + name;
}

void TokenSignInModel::feed(QByteArrayView chunk) {
    // After a failed save, output is still read, so a later token from the same run can be tried.
    if (m_phase.kind == Phase::Kind::saving || m_phase.kind == Phase::Kind::saved) return;
    std::optional<QString> token = m_capture.feed(chunk);
    if (!token) return;
    // Queued so that the save starts after feed has returned; with the model as context, Qt drops
    // the call if the model is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, token = std::move(*token)] { save(token); }, Qt::QueuedConnection);
}

void TokenSignInModel::save(const QString& token) {
    const QString cleaned = withoutWhiteSpace(token);
    // Checked before the store is touched: an implausible token changes no account and causes no
    // reload.
    if (!cobaltine::ClaudeToken::isPlausible(cleaned)) {
        setPhase(Phase::failed(ClaudeAccountError::implausibleToken().description()));
        setNeedsPaste();
        return;
    }
    if (!m_accounts) return;
    setPhase({Phase::Kind::saving, {}});
    const std::shared_ptr<cobaltine::ClaudeAccountStore>& store = m_accounts->store();
    std::optional<ClaudeAccountError> error;
    QString savedName;
    if (const auto* add = std::get_if<Add>(&m_purpose)) {
        auto added = store->add(add->name, cleaned);
        if (added)
            savedName = added->name;
        else
            error = added.error();
    } else {
        const QUuid& id = std::get<Renew>(m_purpose).accountId;
        error = store->renewToken(id, cleaned);
        // A renewal carries just the account's id, so the name to show is read back from the
        // store.
        if (!error) savedName = store->accountName(id);
    }
    m_accounts->reload();
    if (error) {
        setPhase(Phase::failed(error->description()));
        setNeedsPaste();
        return;
    }
    setPhase(Phase::saved(savedName));
}

void TokenSignInModel::requestPaste() {
    if (m_phase.kind != Phase::Kind::saved) setNeedsPaste();
}

void TokenSignInModel::runEnded() {
    // A run that ends in any other phase changes nothing: a failed save has already asked for the
    // paste field.
    if (m_phase.kind == Phase::Kind::waiting) setNeedsPaste();
}

void TokenSignInModel::setPhase(Phase phase) {
    if (m_phase == phase) return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

// One-way: once the paste field has been asked for, it stays asked for during the model's life.
void TokenSignInModel::setNeedsPaste() {
    if (m_needsPaste) return;
    m_needsPaste = true;
    Q_EMIT needsPasteChanged();
}

}  // namespace mirvel
