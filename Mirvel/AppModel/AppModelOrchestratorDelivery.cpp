// What the user types into an orchestrator card: reading it, typing messages into consoles and saying in the
// card's log what happened. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Console/PromptSender.h"
#include "CobaltineKit/Orchestrator/LocalCommandParser.h"
#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"

namespace mirvel {

using namespace cobaltine;
using Kind = OrchestratorLogLine::Kind;

namespace {

// Busy, waiting for a resume answer or holding a draft: the user may send anyway. The rest never.
bool isSoftSkip(const SendEligibility& reason) {
    // deliverDirect uses this to sort the skipped consoles: these three kinds lead to a question,
    // and any other reason leaves the console out without asking.
    switch (reason.kind()) {
    case SendEligibility::Kind::busy:
    case SendEligibility::Kind::resumePending:
    case SendEligibility::Kind::draftPending: return true;
    default: return false;
    }
}

}  // namespace

// The location is a pair of indexes, first the workspace and then the orchestrator within it. An
// unknown orchestrator has no linked members.
QList<FleetMember> AppModel::linkedMembers(const QUuid& orchestrator) const {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return {};
    const Workspace& board = m_project->workspaces()[at->first];
    return OrchestratorRouter::linkedMembers(board.orchestrators[at->second], board.id, fleetMembers(board.id));
}

// A member is only a snapshot, so the console is looked up again by id. If it has no live
// controller by now, nothing is typed.
void AppModel::typeInto(const FleetMember& member, const QString& text) {
    const auto slot = m_slots->find(member.id);
    if (slot == m_slots->end() || !slot->second.controller) return;
    slot->second.controller->sendPrompt(text, true, PromptSender::submitDelay);
}

// The index is checked because it was taken earlier and the list may have become shorter. The
// names include plain shells, unlike the list submitOrchestratorInput hands to the parser.
bool AppModel::looksLikeCommand(const QString& text, qsizetype workspaceIndex) const {
    if (workspaceIndex < 0 || workspaceIndex >= m_project->workspaces().size()) return false;
    const Workspace& board = m_project->workspaces()[workspaceIndex];
    QStringList names;
    for (const ConsoleRecord& console : board.consoles) names.append(console.name);
    for (const TeamRecord& team : board.teams) names.append(team.name);
    return LocalCommandParser::looksLikeCommand(text, names);
}

// The parser sorts the text into one of four kinds. A broadcast goes to the linked consoles only,
// a direct message to whichever consoles or teams of the workspace it names, linked or not, and a
// command is run.
void AppModel::submitOrchestratorInput(const QUuid& orchestrator, const QString& text) {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return;
    const Workspace& board = m_project->workspaces()[at->first];
    const QUuid workspaceId = board.id;
    const qsizetype workspaceIndex = at->first;
    QList<FleetMember> members = fleetMembers(workspaceId);
    // Plain shells are taken out before names are gathered, so a message can't be typed into one,
    // and the name of a shell is not matched to a console.
    members.removeIf([](const FleetMember& member) { return member.agent == AgentKind::zsh; });
    // The teams are copied because they are needed after the log has been written, and writing it
    // may change the workspace that `board` refers to.
    const QList<TeamRecord> teams = board.teams;
    QStringList names;
    for (const FleetMember& member : members) names.append(member.name);
    for (const TeamRecord& team : teams) names.append(team.name);

    const OrchestratorInput input = OrchestratorRouter::parse(
        text, names, [this, workspaceIndex](const QString& plain) { return looksLikeCommand(plain, workspaceIndex); });
    switch (input.kind) {
    case OrchestratorInput::Kind::broadcast: {
        if (input.text.isEmpty()) return;
        appendOrchestratorLog(orchestrator, Kind::you, input.text);
        // The record is fetched only after the log line was added, so that no pointer is held
        // across that change.
        const OrchestratorRecord* record = this->orchestrator(orchestrator);
        if (!record) return;
        deliverToMembers(input.text, OrchestratorRouter::linkedMembers(*record, workspaceId, members), orchestrator);
        return;
    }
    case OrchestratorInput::Kind::direct: {
        // The full text is logged, names included, and before the checks, so that an error stands
        // below the line that caused it.
        appendOrchestratorLog(orchestrator, Kind::you, text);
        if (input.text.isEmpty()) {
            appendOrchestratorLog(orchestrator, Kind::error, QStringLiteral("Write the message after the name."));
            return;
        }
        // One wrong name doesn't stop the others: with one known and one unknown name the unknown
        // one is logged as an error and the message still goes to the known one.
        const auto [resolved, unmatched] = OrchestratorRouter::resolveNames(input.names, members, teams);
        if (!unmatched.isEmpty())
            appendOrchestratorLog(
                orchestrator, Kind::error,
                QStringLiteral("No console or team called ") + unmatched.join(QStringLiteral(", ")) + QLatin1Char('.'));
        deliverDirect(input.text, resolved, orchestrator);
        return;
    }
    case OrchestratorInput::Kind::command:
        if (input.text.isEmpty()) return;
        appendOrchestratorLog(orchestrator, Kind::you, text);
        runOrchestratorCommand(orchestrator, input.text);
        return;
    case OrchestratorInput::Kind::empty: return;
    }
}

// A broadcast asks no question. Consoles the plan skips are left out, whatever the reason, and the
// log gets the plan's own summary.
void AppModel::deliverToMembers(const QString& text, const QList<FleetMember>& members, const QUuid& orchestrator) {
    if (!m_project->orchestratorLocation(orchestrator)) return;
    const DeliveryPlan plan = OrchestratorRouter::plan(members);
    for (const FleetMember& member : plan.recipients) typeInto(member, text);
    appendOrchestratorLog(orchestrator, Kind::sent, plan.summary);
}

// Unlike a broadcast, this may ask the user about consoles that could still take the message, and
// so it writes its own log line from the final lists.
void AppModel::deliverDirect(const QString& text, const QList<FleetMember>& members, const QUuid& orchestrator) {
    if (!m_project->orchestratorLocation(orchestrator)) return;
    const DeliveryPlan plan = OrchestratorRouter::plan(members);
    QList<DeliveryPlan::Skip> soft, hard;
    // The condition picks the list to append to: a busy console goes to `soft`, one skipped for a
    // reason isSoftSkip doesn't know goes to `hard`.
    for (const DeliveryPlan::Skip& skip : plan.skipped) (isSoftSkip(skip.reason) ? soft : hard).append(skip);

    QList<FleetMember> recipients = plan.recipients;
    QList<DeliveryPlan::Skip> leftOut = hard;
    // One question covers all of them. With one console ready and two busy, agreeing sends to
    // three; declining sends to one and reports two as skipped, behind those left out for hard
    // reasons.
    if (!soft.isEmpty()) {
        QStringList phrases;
        for (const DeliveryPlan::Skip& skip : soft) phrases.append(skip.phrase());
        const bool anyway =
            confirm(phrases.join(QStringLiteral(", ")) + QStringLiteral(". Send anyway?"), QStringLiteral("Send"));
        for (const DeliveryPlan::Skip& skip : soft) {
            if (anyway)
                recipients.append(skip.member);
            else
                leftOut.append(skip);
        }
    }
    // The question ran an event loop: the orchestrator may be gone, and a console with it.
    if (!m_project->orchestratorLocation(orchestrator)) return;
    for (const FleetMember& member : recipients) typeInto(member, text);

    // The line is built from what was decided after the question, as the plan's summary knows
    // nothing of the answer. Without recipients it says so, and the skipped part is added only if
    // someone was left out.
    QStringList sentTo;
    for (const FleetMember& member : recipients) sentTo.append(member.name);
    QString line = sentTo.isEmpty() ? QStringLiteral("Sent to nobody")
                                    : QStringLiteral("Sent to ") + sentTo.join(QStringLiteral(", "));
    if (!leftOut.isEmpty()) {
        QStringList phrases;
        for (const DeliveryPlan::Skip& skip : leftOut) phrases.append(skip.phrase());
        line += QStringLiteral(" — skipped: ") + phrases.join(QStringLiteral("; "));
    }
    appendOrchestratorLog(orchestrator, Kind::sent, line);
}

}  // namespace mirvel
