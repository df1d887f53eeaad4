// The application model's Claude accounts: the account store and accounts model on the data folder, the usage
// book fed by the consoles' status lines, the account label on each card, moving a console to another account
// with its conversation, and the reactions to a turn stopped by a usage limit or a token that no longer works.

#include "Mirvel/AppModel/ConsoleAccounts.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/CredentialProblemText.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/OpenProject.h"

#include <QPointer>

namespace mirvel {

using namespace cobaltine;

namespace {

constexpr double problemSeconds = 10;
constexpr double switchedSeconds = 6;
constexpr double tokenFailedSeconds = 12;

}  // namespace

ConsoleAccounts::ConsoleAccounts(OpenProject& project, ConsoleSlots& slots, std::shared_ptr<SecretStore> secrets,
                                 std::function<QDateTime()> clock, Calls calls)
    : m_project(project), m_slots(slots), m_calls(std::move(calls)) {
    if (!secrets) secrets = std::make_shared<MemorySecretStore>();
    if (!clock) clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_claudeAccountStore = std::make_shared<ClaudeAccountStore>(project.store()->root(), std::move(secrets), clock);
    m_claudeAccounts = new ClaudeAccountsModel(m_claudeAccountStore, this);
    QPointer<ConsoleAccounts> self(this);
    m_claudeAccounts->onChange = [self] {
        if (self) self->refreshAccountLabels();
    };
    // The bookkeeper reads the console's record when a line is handled, so a switched console files under its
    // new account.
    auto console = [&slots](const QUuid& id) -> const ConsoleRecord* {
        const auto found = slots.find(id);
        if (found == slots.end() || !found->second.controller) return nullptr;
        return &found->second.controller->record();
    };
    m_usageBookkeeper = new UsageBookkeeper(m_claudeAccounts, std::move(console), std::move(clock), this);
}

const UsageBook& ConsoleAccounts::usage() const { return m_usageBookkeeper->usage(); }

const std::optional<QString>& ConsoleAccounts::usageRoot() const { return m_usageBookkeeper->usageRoot(); }

void ConsoleAccounts::recordUsage(const StatusLineMessage& message, const QDateTime& now) {
    m_usageBookkeeper->recordUsage(message, now);
}

void ConsoleAccounts::saveUsage() { m_usageBookkeeper->saveUsage(); }

void ConsoleAccounts::loadUsage() {
    // The practice board keeps no usage.
    if (m_calls.practice) return;
    m_usageBookkeeper->loadUsage(m_project.store()->root());
}

std::vector<std::optional<QUuid>> ConsoleAccounts::usageAccountIds() const {
    return m_usageBookkeeper->usageAccountIds();
}

ClaudeCredentialLookup ConsoleAccounts::claudeCredential(const QUuid& accountId) const {
    // The store keeps its own lock and token cache; the token is read from the keyring at most once a run.
    return m_claudeAccountStore->credential(accountId);
}

std::optional<QString> ConsoleAccounts::claudeAccountName(const ConsoleRecord& record) const {
    if (record.agent != AgentKind::claude || m_calls.practice || m_claudeAccounts->accounts().isEmpty())
        return std::nullopt;
    return m_claudeAccountStore->accountName(record.claudeAccountId);
}

void ConsoleAccounts::refreshAccountLabel(const QUuid& consoleId) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end() || !found->second.controller) return;
    if (ConsoleCardHandle* card = found->second.card.get())
        card->setAccountName(claudeAccountName(found->second.controller->record()));
}

void ConsoleAccounts::refreshAccountLabels() {
    for (const auto& [id, slot] : m_slots) refreshAccountLabel(id);
}

QList<ClaudeAccountChoice> ConsoleAccounts::continueTargets(const QUuid& consoleId) const {
    const auto found = m_slots.find(consoleId);
    if (m_calls.practice || found == m_slots.end() || !found->second.controller) return {};
    const ConsoleRecord& record = found->second.controller->record();
    if (record.agent != AgentKind::claude) return {};
    return m_claudeAccounts->otherChoices(record.claudeAccountId);
}

bool ConsoleAccounts::transcriptExists(const ConsoleRecord& record) const {
    if (!record.sessionId) return false;
    return m_calls.transcriptExists(record.agent, *record.sessionId);
}

void ConsoleAccounts::showConsoleNotice(const QUuid& consoleId, const QString& text, double seconds) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end()) return;
    if (ConsoleCardHandle* card = found->second.card.get()) card->showNotice(text, seconds);
}

void ConsoleAccounts::switchClaudeAccount(const QUuid& consoleId, const std::optional<QUuid>& target) {
    if (m_calls.practice) return;
    auto found = m_slots.find(consoleId);
    if (found == m_slots.end() || !found->second.controller) return;
    // Held across the question, which runs an event loop in which the console may go.
    const std::shared_ptr<ConsoleController> controller = found->second.controller;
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
    if (state == ConsoleState::working || state == ConsoleState::needsYou) {
        const QString question =
            QStringLiteral("Continue %1 on %2? Its current turn will stop.").arg(record.name, targetName);
        if (!m_calls.confirm(question, QStringLiteral("Continue"))) return;
        found = m_slots.find(consoleId);
        if (found == m_slots.end() || found->second.controller != controller) return;
    }

    if (ConsoleCardHandle* card = found->second.card.get()) card->removeLimitToast();
    if (m_calls.hasResumeOffer(consoleId)) {
        // The offered conversation is taken up on the new account; its toast goes with the offer.
        controller->setClaudeAccount(target);
        m_calls.acceptResumeOffer(consoleId);
    } else {
        // A resume the controller still holds for its next start is declined: this start decides.
        controller->setResumeTarget(std::nullopt);
        controller->continueOn(target, transcriptExists(record));
    }
    refreshAccountLabel(consoleId);
    showConsoleNotice(consoleId, QStringLiteral("Now on %1 — type to continue").arg(targetName), switchedSeconds);
}

void ConsoleAccounts::handleStopFailure(ConsoleController& controller) {
    if (m_calls.practice) return;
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

void ConsoleAccounts::showLimitToast(const QUuid& consoleId, const ConsoleRecord& record) {
    const auto found = m_slots.find(consoleId);
    ConsoleCardHandle* card = found == m_slots.end() ? nullptr : found->second.card.get();
    if (!card) return;
    QList<ClaudeAccountChoice> choices = m_claudeAccounts->otherChoices(record.claudeAccountId);
    if (choices.isEmpty()) return;
    choices = choices.mid(0, 3);
    QPointer<ConsoleAccounts> self(this);
    card->showLimitToast(
        m_claudeAccountStore->accountName(record.claudeAccountId), choices,
        [self, consoleId](const std::optional<QUuid>& accountId) {
            if (self) self->switchClaudeAccount(consoleId, accountId);
        },
        [self, consoleId] {
            if (self) self->dismissLimitToast(consoleId);
        });
}

void ConsoleAccounts::dismissLimitToast(const QUuid& consoleId) {
    const auto found = m_slots.find(consoleId);
    if (found == m_slots.end()) return;
    if (ConsoleCardHandle* card = found->second.card.get()) card->removeLimitToast();
}

}  // namespace mirvel
