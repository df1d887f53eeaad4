// The model's satellites (teams, layout, accounts, hand-offs): each gets the parts of the model it uses and the
// few operations it calls, as callbacks into this model, which owns and outlives them. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Agents/AgentRunner.h"
#include "Mirvel/AppModel/BoardLayout.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/Handoffs.h"
#include "Mirvel/AppModel/TeamsModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

namespace mirvel {

using namespace cobaltine;

// Wires the satellites to the model through callbacks, so they reach its operations without
// holding the model itself. The accounts, teams and layout parts are built here, while handoffs
// builds its part on first use. Most callbacks look things up when they are called, so a satellite
// sees the current board, offers and defaults; the practice flag is copied once. The callbacks
// hold a plain pointer to the model, so they must not be called after it is gone.
void AppModel::makeSatellites(std::shared_ptr<SecretStore> secrets, std::function<QDateTime()> clock) {
    ConsoleAccounts::Calls accounts;
    accounts.practice = isPractice();
    accounts.transcriptExists = [this](AgentKind agent, const QString& sessionId) {
        return transcriptExists(agent, sessionId);
    };
    accounts.confirm = [this](const QString& message, const QString& button) { return confirm(message, button); };
    // Reads the live offers, so one accepted or dismissed a moment ago no longer counts.
    accounts.hasResumeOffer = [this](const QUuid& consoleId) { return m_resumeOffers.contains(consoleId); };
    accounts.acceptResumeOffer = [this](const QUuid& consoleId) { acceptResumeOffer(consoleId); };
    // Made first, because the teams' default account and unmount both go through m_accounts.
    m_accounts =
        std::make_unique<ConsoleAccounts>(*m_project, *m_slots, std::move(secrets), std::move(clock), std::move(accounts));

    TeamsModel::Calls teams;
    teams.practice = isPractice();
    // Asked for at each call, so a change of default account reaches teams launched later.
    teams.defaultClaudeAccount = [this] { return m_accounts->claudeAccounts().defaultAccountId(); };
    teams.board = [this] { return board(); };
    teams.mount = [this](const ConsoleRecord& record, const QUuid& workspaceId) { return mount(record, workspaceId); };
    teams.fitCamera = [this](const QList<QRectF>& frames) { fitCamera(frames); };
    teams.fleetMembers = [this](const QUuid& workspaceId) { return fleetMembers(workspaceId); };
    teams.pauseConsoles = [this](const QList<QUuid>& ids) { pauseConsoles(ids); };
    teams.resumeConsoles = [this](const QList<QUuid>& ids) { resumeConsoles(ids); };
    teams.closeConsoles = [this](const QList<QUuid>& ids, const std::optional<QString>& question) {
        // The result is handed back, so the teams model can tell how the closing went.
        return closeConsoles(ids, question);
    };
    teams.askText = [this](const QString& message, const std::optional<QString>& informative, const QString& text,
                           const QString& confirmTitle) { return askText(message, informative, text, confirmTitle); };
    teams.addOrchestrator = [this] { return addOrchestrator(); };
    teams.toggleOrchestratorLink = [this](const QUuid& orchestrator, const std::optional<QUuid>& console,
                                          const std::optional<QUuid>& team) {
        toggleOrchestratorLink(orchestrator, console, team);
    };
    teams.setNotice = [this](const std::optional<QString>& notice) { setNotice(notice); };
    m_teams = std::make_unique<TeamsModel>(*m_project, *m_slots, *m_fleet, std::move(teams));

    BoardLayout::Calls layout;
    layout.board = [this] { return board(); };
    layout.selectWorkspace = [this](const QUuid& id) { selectWorkspace(id); };
    layout.fitCamera = [this](const QList<QRectF>& frames) { fitCamera(frames); };
    // Goes through m_teams, which is set just above, before the layout exists to call this.
    layout.refitWorkspaceTeams = [this] { m_teams->refitWorkspaceTeams(); };
    layout.beep = [this] { beep(); };
    m_layout = std::make_unique<BoardLayout>(*m_project, *m_slots, std::move(layout));
}

// Returns the same object on every call; the first one builds it, so a caller needs no setup
// beyond the model's own parts.
Handoffs& AppModel::handoffs() {
    if (m_handoffs) return *m_handoffs;
    Handoffs::Calls calls;
    calls.practice = isPractice();
    calls.board = [this] { return board(); };
    calls.fleetMembers = [this] { return fleetMembers(); };
    // A hand-off names its workspace outright, while the practice board leaves that argument
    // empty.
    calls.spawnConsole = [this](AgentKind agent, const QUuid& workspaceId, const std::optional<QRectF>& near,
                                const ClaudeAccountSelection& account) {
        return spawnConsole(agent, std::nullopt, workspaceId, near, account);
    };
    calls.agentRunner = [this] { return agentRunner(); };
    calls.defaults = [this] { return theme().defaults(); };
    calls.claudeProjectsDirectory = [this] { return claudeProjectsDirectory(m_environment); };
    // Lines logged by a hand-off take the usual route, so they are saved and raise the fleet's
    // revision like others.
    calls.appendOrchestratorLog = [this](const QUuid& orchestrator, OrchestratorLogLine::Kind kind,
                                         const QString& text) { appendOrchestratorLog(orchestrator, kind, text); };
    // The model is passed as the Qt parent and deletes this object with its other children, so
    // m_handoffs is a plain pointer, unlike the three built above.
    m_handoffs = new Handoffs(*m_project, *m_slots, *m_fleet, std::move(calls), this);
    return *m_handoffs;
}

}  // namespace mirvel
