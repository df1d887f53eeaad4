// Live Claude consoles and the user's Claude accounts: the account label on each card, moving a console to
// another account with its conversation, and the reactions to a turn stopped by a usage limit or a token that
// no longer works.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/CredentialProblemText.h"
#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/TranscriptLocator.h"
#include "Mirvel/AppModel/ConsoleCardHandle.h"

namespace mirvel {

using namespace cobaltine;

namespace {

// Settles which Claude account a live console runs under, shows that name on its card and moves
// the console to another account. handleStopFailure turns a change in the controller's last stop
// failure into a notice or a limit toast, and a choice in that toast leads back into
// switchClaudeAccount, which continues the console on the target and then refreshes the label.
// Slots are looked up afresh by console id, as a console, its controller or its card may be gone
// by the time a call arrives. m_lastStopFailures remembers the failure last reacted to.
constexpr double problemSeconds = 10;
constexpr double switchedSeconds = 6;
constexpr double tokenFailedSeconds = 12;

}  // namespace

// No value means the card gets no account name. A Claude console with a null account id is still
// named by the store, but not before the user has at least one account.
std::optional<QString> AppModel::claudeAccountName(const ConsoleRecord& record) const {
    if (record.agent != AgentKind::claude || isPractice() || m_claudeAccounts->accounts().isEmpty())
        return std::nullopt;
    return m_claudeAccountStore->accountName(record.claudeAccountId);
}

void AppModel::refreshAccountLabel(const QUuid& consoleId) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end() || !found->second.controller) return;
    if (ConsoleCardHandle* card = found->second.card.get())
        card->setAccountName(claudeAccountName(found->second.controller->record()));
}

void AppModel::refreshAccountLabels() {
    for (const auto& [id, slot] : m_slots) refreshAccountLabel(id);
}

QList<ClaudeAccountChoice> AppModel::continueTargets(const QUuid& consoleId) const {
    const auto found = m_slots.find(consoleId);
    if (isPractice() || found == m_slots.end() || !found->second.controller) return {};
    const ConsoleRecord& record = found->second.controller->record();
    if (record.agent != AgentKind::claude) return {};
    return m_claudeAccounts->otherChoices(record.claudeAccountId);
}

// A record without a session id has no transcript to look for. When the override is set, its
// answer replaces the search on disk.
bool AppModel::transcriptExists(const ConsoleRecord& record) const {
    if (!record.sessionId) return false;
    if (transcriptExistsOverride) return transcriptExistsOverride(*record.sessionId);
    return TranscriptLocator::hasTranscript(record.agent, *record.sessionId, claudeProjectsDirectory(m_environment),
                                            CodexRollout::defaultSessionsRoot());
}

void AppModel::showConsoleNotice(const QUuid& consoleId, const QString& text, double seconds) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end()) return;
    if (ConsoleCardHandle* card = found->second.card.get()) card->showNotice(text, seconds);
}

// A null target is a valid choice: it skips the credential check and is named by the store like
// the others. Nothing is changed until the credential check and the question are both passed, so
// an early return leaves the console as it was.
void AppModel::switchClaudeAccount(const QUuid& consoleId, const std::optional<QUuid>& target) {
    if (isPractice()) return;
    auto found = m_slots.find(consoleId);
    if (found == m_slots.end() || !found->second.controller) return;
    // Held across the question, which runs an event loop in which the console may go.
    const std::shared_ptr<ConsoleController> controller = found->second.controller;
    // A copy, so the name and session id used below stay as they were on entry, whatever the
    // controller does while the question is open.
    const ConsoleRecord record = controller->record();
    if (record.agent != AgentKind::claude) return;

    // Only the outcome is kept: the token itself is looked up again, by the console, when it starts.
    if (target) {
        if (const std::optional<QString> problem = problemText(m_claudeAccountStore->credential(*target))) {
            showConsoleNotice(consoleId, *problem, problemSeconds);
            return;
        }
    }
    const QString targetName = m_claudeAccountStore->accountName(target);
    const ConsoleState state = controller->status().state;
    // These two states have a turn that the switch would stop; from any other state the switch
    // goes ahead without asking.
    if (state == ConsoleState::working || state == ConsoleState::needsYou) {
        const QString question =
            QStringLiteral("Continue %1 on %2? Its current turn will stop.").arg(record.name, targetName);
        if (!confirm(question, QStringLiteral("Continue"))) return;
        // The event loop may have changed the map, so the old iterator can't be used. Comparing
        // controllers also catches a slot that got a new one under the same id; as the old one is
        // still held here, its address can't have been reused.
        found = m_slots.find(consoleId);
        if (found == m_slots.end() || found->second.controller != controller) return;
    }

    if (ConsoleCardHandle* card = found->second.card.get()) card->removeLimitToast();
    if (m_resumeOffers.contains(consoleId)) {
        // The offered conversation is taken up on the new account; its toast goes with the offer.
        controller->setClaudeAccount(target);
        // The target is set on the controller before this call, so the offer is not accepted on
        // the old account.
        acceptResumeOffer(consoleId);
    } else {
        // A resume the controller still holds for its next start is declined: this start decides.
        controller->setResumeTarget(std::nullopt);
        controller->continueOn(target, transcriptExists(record));
    }
    // The label is read from the controller's live record, not from the copy above, so this has to
    // follow the switch.
    refreshAccountLabel(consoleId);
    showConsoleNotice(consoleId, QStringLiteral("Now on %1 — type to continue").arg(targetName), switchedSeconds);
}

void AppModel::handleStopFailure(ConsoleController& controller) {
    if (isPractice()) return;
    const ConsoleRecord& record = controller.record();
    if (record.agent != AgentKind::claude) return;
    const QUuid consoleId = record.id;
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end()) return;

    const std::optional<StopFailureKind>& current = controller.status().lastStopFailure;
    const auto previous = m_lastStopFailures.find(consoleId);
    const std::optional<StopFailureKind> before =
        previous == m_lastStopFailures.end() ? std::nullopt : std::optional(previous->second);
    // Once per change of kind, however often the controller announces changes.
    if (current == before) return;
    // A missing entry stands for no failure. After usageLimit, usageLimit, none, the first call
    // stores the kind and shows the toast, the second returns early, and the third erases the
    // entry and removes the toast; a later usageLimit then counts as new.
    if (current)
        m_lastStopFailures[consoleId] = *current;
    else
        m_lastStopFailures.erase(consoleId);

    ConsoleCardHandle* card = found->second.card.get();
    if (!current) {
        if (card) card->removeLimitToast();
        return;
    }
    switch (current->kind) {
    case StopFailureKind::Kind::authentication:
        // The text names an account whose token can be renewed, so without an account id the
        // failure is recorded but nothing is shown.
        if (record.claudeAccountId)
            showConsoleNotice(consoleId,
                              m_claudeAccountStore->accountName(record.claudeAccountId) +
                                  QStringLiteral("'s token no longer works — Settings ▸ Agents ▸ Renew token"),
                              tokenFailedSeconds);
        break;
    case StopFailureKind::Kind::usageLimit: showLimitToast(consoleId, record); break;
    case StopFailureKind::Kind::other: break;
    }
}

void AppModel::showLimitToast(const QUuid& consoleId, const ConsoleRecord& record) {
    const auto found = m_slots.find(consoleId);
    ConsoleCardHandle* card = found == m_slots.end() ? nullptr : found->second.card.get();
    if (!card) return;
    QList<ClaudeAccountChoice> choices = m_claudeAccounts->otherChoices(record.claudeAccountId);
    if (choices.isEmpty()) return;
    // At most three accounts are offered: of five the first three are kept, and a list of two
    // stays whole.
    choices = choices.mid(0, 3);
    // The toast's callbacks hold the model weakly and the console by id, so a late click finds the
    // current slot or does nothing.
    QPointer<AppModel> self(this);
    card->showLimitToast(
        m_claudeAccountStore->accountName(record.claudeAccountId), choices,
        [self, consoleId](const std::optional<QUuid>& accountId) {
            if (self) self->switchClaudeAccount(consoleId, accountId);
        },
        [self, consoleId] {
            if (self) self->dismissLimitToast(consoleId);
        });
}

// Hides the toast but keeps the entry in m_lastStopFailures, so the same failure announced again
// doesn't bring it back; the failure has to clear or change first.
void AppModel::dismissLimitToast(const QUuid& consoleId) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end()) return;
    if (ConsoleCardHandle* card = found->second.card.get()) card->removeLimitToast();
}

}  // namespace mirvel
