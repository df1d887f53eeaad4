// Board commands of orchestrators: the assistant run, its outcome, the actions run at once or parked for the
// user's OK, and the OK itself. Main thread, but for the assistant runs.

#include "Mirvel/AppModel/OrchestratorCommands.h"

#include "CobaltineKit/Orchestrator/ActionValidator.h"
#include "CobaltineKit/Orchestrator/Brain.h"
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"
#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include <QDateTime>
#include <QTimer>

namespace mirvel {

using namespace cobaltine;
using Kind = OrchestratorLogLine::Kind;

namespace {

// Claude is the fallback: it is used when there are no defaults to read and for any preference
// other than Codex.
BrainAgent brainAgent(AppModel& model) {
    const std::shared_ptr<UserDefaults>& defaults = model.theme().defaults();
    if (!defaults) return BrainAgent::claude;
    return brainAgentPreference(*defaults) == AgentKind::codex ? BrainAgent::codex : BrainAgent::claude;
}

// Member names come first, then team names, with duplicates kept; the offline parser gets this
// list as the names it may meet in a command.
QStringList namesOf(const BoardContext& context) {
    QStringList names;
    for (const FleetMember& member : context.members) names.append(member.name);
    for (const TeamRecord& team : context.teams) names.append(team.name);
    return names;
}

}  // namespace

OrchestratorCommands::OrchestratorCommands(AppModel& model) : QObject(&model), m_model(model) {}

// Each run still out is asked to stop and joined: its outcome is never posted to an object that is gone.
OrchestratorCommands::~OrchestratorCommands() = default;

// Matches the selected card to its slot by address, so a slot whose controller is gone does not
// count even if its card is the selected one.
std::optional<QUuid> OrchestratorCommands::selectedConsoleId() const {
    BoardControl* board = m_model.board();
    ConsoleCardHandle* selected = board ? board->selectedCard() : nullptr;
    if (!selected) return std::nullopt;
    for (const auto& [id, slot] : m_model.consoleSlots())
        if (slot.controller && slot.card.get() == selected) return id;
    return std::nullopt;
}

// Takes one of two ways. With no run out for this orchestrator, an assistant run is started and
// its outcome comes back through handleBrainOutcome; with one out, the command goes through the
// offline parser and is applied before this returns. Practice mode and an orchestrator on no open
// workspace end it without a log line.
void OrchestratorCommands::runOrchestratorCommand(const QUuid& orchestrator, const QString& command) {
    if (m_model.isPractice()) return;
    const auto at = m_model.project().orchestratorLocation(orchestrator);
    if (!at) return;
    const Workspace& board = m_model.workspaces()[at->first];
    const QUuid workspaceId = board.id;

    BoardContext context;
    context.workspaceId = workspaceId;
    context.members = m_model.fleetMembers(workspaceId);
    context.teams = board.teams;
    context.selectedConsole = selectedConsoleId();
    // The preset names are read from the store for each command, so a preset saved since the last
    // one can be named.
    for (const PresetRecord& preset : PresetStore(m_model.store()->root()).all()) context.presets.append(preset.name);

    FleetState& fleet = m_model.fleet();
    if (fleet.thinking().contains(orchestrator)) {
        // One assistant run per orchestrator: meanwhile only what the offline parser understands runs.
        const QList<BoardAction> actions = LocalCommandParser::parse(command, namesOf(context));
        if (actions.isEmpty()) {
            m_model.appendOrchestratorLog(orchestrator, Kind::info,
                                          QStringLiteral("Still working on the last command — try again in a moment"));
            return;
        }
        const ActionValidator::Validation checked = ActionValidator::validate(actions, context, false);
        applyValidatedActions(orchestrator, workspaceId, checked.accepted, checked.rejected, false);
        return;
    }

    const BoardSnapshot snapshot =
        BoardSnapshot::make(board, context.members, context.selectedConsole, context.presets);
    Brain brain;
    brain.runner = m_model.agentRunner();
    brain.agent = brainAgent(m_model);
    // The token names this one run. It marks the orchestrator as thinking and is the key of the
    // thread in m_runs, so an outcome can be matched to the run that made it.
    const QUuid token = QUuid::createUuid();
    ThinkingTokens thinking = fleet.thinking();
    thinking.insert(orchestrator, token);
    fleet.setThinking(thinking);

    // A thread per run: a run may block for a minute and must not wait behind another orchestrator's.
    OrchestratorCommands* target = this;
    // The thread works on copies of the command, context and snapshot, so it needs nothing of the
    // model while the main thread goes on changing it. Even a run that ends at once finds its
    // entry in m_runs: the outcome is queued, and the main thread cannot take it up before this
    // emplace is finished.
    m_runs.emplace(token, std::jthread([target, brain, command, context, snapshot, orchestrator, token,
                                        workspaceId](std::stop_token stop) {
                       BrainOutcome outcome = brain.run(command, context, snapshot, stop);
                       // Joined before this object goes, so the target is alive; a queued call runs on its thread.
                       QMetaObject::invokeMethod(
                           target,
                           [target, orchestrator, token, workspaceId, command, outcome = std::move(outcome)] {
                               // The thread is dropped before the outcome is looked at, so its
                               // entry goes even when handleBrainOutcome discards the result.
                               target->forgetRun(token);
                               target->handleBrainOutcome(orchestrator, token, workspaceId, command, outcome);
                           },
                           Qt::QueuedConnection);
                   }));
}

void OrchestratorCommands::forgetRun(const QUuid& token) {
    // The thread has posted its last word; joining it now waits for its return only.
    m_runs.erase(token);
}

void OrchestratorCommands::handleBrainOutcome(const QUuid& orchestrator, const QUuid& token, const QUuid& workspaceId,
                                              const QString& command, const BrainOutcome& outcome) {
    FleetState& fleet = m_model.fleet();
    const auto entry = fleet.thinking().constFind(orchestrator);
    // Example: a run with token t1 is out, but the orchestrator's mark now holds t2. When t1's
    // outcome arrives the tokens differ, so it is dropped and the mark of t2 stays.
    if (entry == fleet.thinking().constEnd() || *entry != token) return;
    // The mark is cleared before the workspace check below; otherwise an orchestrator that has
    // moved to another workspace would stay thinking and its later commands would reach just the
    // offline parser.
    ThinkingTokens thinking = fleet.thinking();
    thinking.remove(orchestrator);
    fleet.setThinking(thinking);
    // The orchestrator may have been removed or moved while the run was out. The actions were
    // worked out against the old board, so they are not applied to another.
    const auto at = m_model.project().orchestratorLocation(orchestrator);
    if (!at || m_model.workspaces()[at->first].id != workspaceId) return;

    if (const auto* actions = std::get_if<BrainOutcome::Actions>(&outcome.value)) {
        applyValidatedActions(orchestrator, workspaceId, actions->accepted, actions->rejected, actions->fromAI);
    } else if (const auto* failed = std::get_if<BrainOutcome::Failed>(&outcome.value)) {
        m_model.appendOrchestratorLog(
            orchestrator, Kind::error,
            failed->text + QStringLiteral(" — nothing was run. Prefix with > to send it as a message."));
    } else {
        // The remaining outcome means the text is no board command, so the typed command itself
        // goes to the linked members.
        m_model.appendOrchestratorLog(orchestrator, Kind::ai,
                                      QStringLiteral("That reads as work for the agents — sent as a message"));
        const OrchestratorRecord* record = m_model.orchestrator(orchestrator);
        if (!record) return;
        m_model.deliverToMembers(
            command, OrchestratorRouter::linkedMembers(*record, workspaceId, m_model.fleetMembers(workspaceId)),
            orchestrator);
    }
}

// Handles rejections first, then the actions that need no OK, then the rest as one batch. Accepted
// [spawn, stop needing an OK, focus] runs spawn and focus now and parks stop, so a parked action
// can run after ones that followed it in the command.
void OrchestratorCommands::applyValidatedActions(const QUuid& orchestrator, const QUuid& workspaceId,
                                                 const QList<ValidatedAction>& accepted, const QStringList& rejected,
                                                 bool fromAI) {
    for (const QString& text : rejected) m_model.appendOrchestratorLog(orchestrator, Kind::error, text);
    QList<ValidatedAction> waiting;
    for (const ValidatedAction& action : accepted) {
        if (action.needsConfirm) {
            waiting.append(action);
            continue;
        }
        // Logged before the action runs, so lines the action adds itself come below its summary.
        m_model.appendOrchestratorLog(orchestrator, fromAI ? Kind::ai : Kind::info, action.summary);
        executeBoardAction(action.action, orchestrator, workspaceId);
    }
    if (!waiting.isEmpty()) {
        QStringList summaries;
        for (const ValidatedAction& action : waiting) summaries.append(action.summary);
        const QString joined = summaries.join(QStringLiteral("; "));
        FleetState& fleet = m_model.fleet();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto pending = fleet.pendingConfirms().constFind(orchestrator);
        // An orchestrator has one parked batch at most. While that one is still valid a new batch
        // is refused, not merged, so the user's OK applies to what was shown. A batch past its
        // time whose timer has not fired yet does not block; the insert below replaces it.
        if (pending != fleet.pendingConfirms().constEnd() && pending->expires > now) {
            m_model.appendOrchestratorLog(
                orchestrator, Kind::error,
                QStringLiteral("Confirm or cancel the waiting command first — not run: ") + joined);
        } else {
            PendingConfirms confirms = fleet.pendingConfirms();
            // The expiry is an absolute UTC time, by default 60000 ms after `now`. The workspace
            // is kept with it so that a later OK can be checked against the board the command was
            // made on.
            confirms.insert(orchestrator,
                            PendingConfirm{waiting, joined, now.addMSecs(m_lifetime.count()), workspaceId});
            fleet.setPendingConfirms(confirms);
            m_model.appendOrchestratorLog(orchestrator, Kind::info, QStringLiteral("Waiting for your OK: ") + joined);
            armExpiry(orchestrator, m_lifetime);
        }
    }
    // Tests the accepted list, not what ran: a command whose actions were all parked or refused
    // has had its line already.
    if (accepted.isEmpty() && rejected.isEmpty())
        m_model.appendOrchestratorLog(orchestrator, Kind::info, QStringLiteral("Nothing to do"));
}

void OrchestratorCommands::armExpiry(const QUuid& orchestrator, std::chrono::milliseconds after) {
    // Precise, because a coarse timer may be off by about 5 percent, some 3 seconds in 60. Firing
    // that early would leave more than the 1000 ms within which expire looks again, and the batch
    // would stay parked. With `this` as context, the callback is dropped if the object goes first.
    QTimer::singleShot(after, Qt::PreciseTimer, this, [this, orchestrator] { expire(orchestrator); });
}

// Timers are not cancelled when a batch is confirmed or cancelled, so one may find nothing, or a
// newer batch. Example: a batch parked at 0 s is confirmed and another parked at 15 s; the first
// timer fires at 60 s, sees 15000 ms left and returns, and the second removes the batch at 75 s.
void OrchestratorCommands::expire(const QUuid& orchestrator) {
    FleetState& fleet = m_model.fleet();
    const auto pending = fleet.pendingConfirms().constFind(orchestrator);
    if (pending == fleet.pendingConfirms().constEnd()) return;
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(pending->expires);
    if (left > 0) {
        // A timer a hair early against the wall clock looks again; one parked later has a timer of its own, so
        // only the one due soon is looked at again.
        if (left < 1000) armExpiry(orchestrator, std::chrono::milliseconds(left + 1));
        return;
    }
    PendingConfirms confirms = fleet.pendingConfirms();
    confirms.remove(orchestrator);
    fleet.setPendingConfirms(confirms);
    m_model.appendOrchestratorLog(orchestrator, Kind::info, QStringLiteral("Not confirmed in time — nothing was run"));
}

void OrchestratorCommands::confirmPendingCommand(const QUuid& orchestrator) {
    FleetState& fleet = m_model.fleet();
    PendingConfirms confirms = fleet.pendingConfirms();
    const auto found = confirms.constFind(orchestrator);
    if (found == confirms.constEnd()) return;
    // Copied out, since removing the entry ends what the iterator points to. The entry goes before
    // anything runs, so a second Confirm finds nothing and cannot run the batch twice.
    const PendingConfirm pending = *found;
    confirms.remove(orchestrator);
    fleet.setPendingConfirms(confirms);
    // An OK that comes at or after the deadline, but before the timer has fired, runs nothing. The
    // entry is already removed, so the timer finds none and logs nothing either.
    if (pending.expires <= QDateTime::currentDateTimeUtc()) return;
    const auto at = m_model.project().orchestratorLocation(orchestrator);
    // The batch is dropped without a log line if the orchestrator has gone or now lies on another
    // workspace.
    if (!at || m_model.workspaces()[at->first].id != pending.workspaceId) return;
    for (const ValidatedAction& action : pending.actions) {
        m_model.appendOrchestratorLog(orchestrator, Kind::info, action.summary);
        executeBoardAction(action.action, orchestrator, pending.workspaceId);
    }
}

void OrchestratorCommands::cancelPendingCommand(const QUuid& orchestrator) {
    FleetState& fleet = m_model.fleet();
    PendingConfirms confirms = fleet.pendingConfirms();
    // Removal tells whether there was a batch; with none, for example after it expired, nothing is
    // set or logged. The timer still armed for a cancelled batch later finds no entry and returns.
    if (!confirms.remove(orchestrator)) return;
    fleet.setPendingConfirms(confirms);
    m_model.appendOrchestratorLog(orchestrator, Kind::info, QStringLiteral("Cancelled — nothing was run"));
}

}  // namespace mirvel
