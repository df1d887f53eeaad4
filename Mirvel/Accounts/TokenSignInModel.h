#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/TokenCapture.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <variant>

namespace mirvel {

// Behind one use of the token sign-in sheet: adds an account under a name already checked, or renews an
// account's token. Takes the token command's output (through a token capture) or a pasted token, saves it in
// the account store and reloads the accounts model after every save attempt. Owns no process and no view.
// Main thread; the capture's kept output goes with the model.
class TokenSignInModel : public QObject {
    Q_OBJECT
public:
    struct Add {
        QString name;
        bool operator==(const Add&) const = default;
    };
    struct Renew {
        QUuid accountId;
        bool operator==(const Renew&) const = default;
    };
    using Purpose = std::variant<Add, Renew>;

    struct Phase {
        enum class Kind { waiting, saving, saved, failed };
        Kind kind = Kind::waiting;
        QString text;  // saved: the account's name; failed: what the user is told

        static Phase saved(QString name) { return {Kind::saved, std::move(name)}; }
        static Phase failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const Phase&) const = default;
    };

    TokenSignInModel(Purpose purpose, cobaltine::ClaudeAccountsModel* accounts, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const Purpose& purpose() const { return m_purpose; }
    const Phase& phase() const { return m_phase; }
    bool needsPaste() const { return m_needsPaste; }
    bool findingClaude() const { return m_findingClaude; }
    void setFindingClaude(bool finding);
    const cobaltine::TokenCapture& capture() const { return m_capture; }
    cobaltine::ClaudeAccountsModel* accounts() const { return m_accounts; }

    // "Add <name>", or "Renew the token for <name>" ("Main" once the account is gone).
    QString title() const;

    // One chunk of the token command's output; dropped while saving or once saved. A whole token is saved
    // from a task of its own.
    void feed(QByteArrayView chunk);
    // Cleans the text of every white space and line break, checks it looks like a token, and stores it.
    void save(const QString& token);
    // Asks for the paste field, unless the token is saved.
    void requestPaste();
    // The token command has ended.
    void runEnded();

Q_SIGNALS:
    void phaseChanged();
    void needsPasteChanged();
    void findingClaudeChanged();

private:
    void setPhase(Phase phase);
    void setNeedsPaste();

    QUuid m_id = QUuid::createUuid();
    Purpose m_purpose;
    Phase m_phase;
    bool m_needsPaste = false;
    bool m_findingClaude = true;
    cobaltine::TokenCapture m_capture;
    QPointer<cobaltine::ClaudeAccountsModel> m_accounts;
};

}  // namespace mirvel
