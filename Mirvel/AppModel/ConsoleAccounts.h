#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"
#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Relay/HookMessage.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cobaltine {
class ClaudeAccountStore;
class ClaudeAccountsModel;
class SecretStore;
class UsageBook;
class UsageBookkeeper;
}  // namespace cobaltine

namespace mirvel {

class ConsoleSlots;
class OpenProject;

// The application model's Claude accounts and usage meters: the account store on the data folder, the accounts
// model over it, the usage book, and what live Claude consoles do with them (the card's account label, moving a
// console to another account, the reactions to a usage limit or a dead token). Owned by the AppModel, main thread;
// none of it acts on the practice board.
class ConsoleAccounts : public QObject {
public:
    // The model's operations the accounts use, filled by the AppModel.
    struct Calls {
        bool practice = false;
        // Whether that conversation can still be resumed.
        std::function<bool(cobaltine::AgentKind, const QString& sessionId)> transcriptExists;
        // The destructive question: message and button; true for that button.
        std::function<bool(const QString& message, const QString& button)> confirm;
        std::function<bool(const QUuid& consoleId)> hasResumeOffer;
        std::function<void(const QUuid& consoleId)> acceptResumeOffer;
    };

    // The two models become children of this object. Null secrets: in memory for this run; no clock: the current
    // time.
    ConsoleAccounts(OpenProject& project, ConsoleSlots& slots, std::shared_ptr<cobaltine::SecretStore> secrets,
                    std::function<QDateTime()> clock, Calls calls);

    cobaltine::ClaudeAccountsModel& claudeAccounts() const { return *m_claudeAccounts; }
    const std::shared_ptr<cobaltine::ClaudeAccountStore>& claudeAccountStore() const { return m_claudeAccountStore; }
    // The usage meters: the book, "usage.json" and the accounts the usage views show. The views observe it.
    cobaltine::UsageBookkeeper& usageBookkeeper() const { return *m_usageBookkeeper; }
    const cobaltine::UsageBook& usage() const;
    // Where "usage.json" lives: none until the start loaded it (never on the practice board).
    const std::optional<QString>& usageRoot() const;
    // Files a status line under its console's account; saves when the book changed.
    void recordUsage(const cobaltine::StatusLineMessage& message, const QDateTime& now);
    void saveUsage();
    // Sets the usage folder to the data folder and reads the book, unless lines were filed before.
    void loadUsage();
    // Main (none), then every account in the accounts model's order.
    std::vector<std::optional<QUuid>> usageAccountIds() const;
    // The token of a Claude account for a console about to start. Any thread.
    cobaltine::ClaudeCredentialLookup claudeCredential(const QUuid& accountId) const;

    // The account name a console's card shows: none for other agents and while the user has no extra
    // account; else the account's name, "Main" for none and for an account that is gone.
    std::optional<QString> claudeAccountName(const cobaltine::ConsoleRecord& record) const;
    // The title-bar label and accessible description of every card, or of one; the accounts model's onChange.
    void refreshAccountLabels();
    void refreshAccountLabel(const QUuid& consoleId);
    // The card menu's "Continue on" entries: the accounts other than the console's own.
    QList<cobaltine::ClaudeAccountChoice> continueTargets(const QUuid& consoleId) const;
    // Moves a console to another account (none: Main), carrying its conversation over when its transcript
    // exists; a target without a usable token only says why, for 10 s. Asks first while the console is
    // working or waiting for the user.
    void switchClaudeAccount(const QUuid& consoleId, const std::optional<QUuid>& target);
    // The card refresh's last step: reacts once per change of the console's stop failure (the limit toast,
    // the token notice).
    void handleStopFailure(cobaltine::ConsoleController& controller);
    void dismissLimitToast(const QUuid& consoleId);
    // The stop failure last reacted to, per console; a console that goes is forgotten.
    const std::map<QUuid, cobaltine::StopFailureKind>& lastStopFailures() const { return m_lastStopFailures; }
    void forget(const QUuid& consoleId) { m_lastStopFailures.erase(consoleId); }

private:
    bool transcriptExists(const cobaltine::ConsoleRecord& record) const;
    void showConsoleNotice(const QUuid& consoleId, const QString& text, double seconds);
    void showLimitToast(const QUuid& consoleId, const cobaltine::ConsoleRecord& record);

    OpenProject& m_project;
    ConsoleSlots& m_slots;
    const Calls m_calls;
    std::shared_ptr<cobaltine::ClaudeAccountStore> m_claudeAccountStore;
    cobaltine::ClaudeAccountsModel* m_claudeAccounts = nullptr;
    cobaltine::UsageBookkeeper* m_usageBookkeeper = nullptr;
    std::map<QUuid, cobaltine::StopFailureKind> m_lastStopFailures;
};

}  // namespace mirvel
