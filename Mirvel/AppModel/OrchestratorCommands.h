#pragma once

#include "CobaltineKit/Orchestrator/BrainOutcome.h"
#include "CobaltineKit/Orchestrator/ResolvedAction.h"
#include "CobaltineKit/Orchestrator/ValidatedAction.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace mirvel {

class AppModel;

// Board commands typed into orchestrator cards: one assistant run per orchestrator at a time, each on a thread
// of its own; the outcome applied when it comes back; accepted actions run at once or parked for the user's OK
// for a lifetime; and the execution of each board action. Owned by the application model (a child of it),
// main thread; the runs never touch it, they post their outcome back and are joined when it goes.
class OrchestratorCommands : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds confirmLifetime{60000};

    explicit OrchestratorCommands(AppModel& model);
    ~OrchestratorCommands() override;

    // How long a parked confirmation waits (tests shorten it).
    std::chrono::milliseconds lifetime() const { return m_lifetime; }
    void setLifetime(std::chrono::milliseconds lifetime) { m_lifetime = lifetime; }

    // A command typed into the card; the typed line is in the log already.
    void runOrchestratorCommand(const QUuid& orchestrator, const QString& command);
    // The continuation of an assistant run on the main thread: dropped unless the run token is still the
    // orchestrator's and the orchestrator still lies on the workspace the command was made on.
    void handleBrainOutcome(const QUuid& orchestrator, const QUuid& token, const QUuid& workspaceId,
                            const QString& command, const cobaltine::BrainOutcome& outcome);
    // Logs the rejections, runs what needs no OK and parks the rest.
    void applyValidatedActions(const QUuid& orchestrator, const QUuid& workspaceId,
                               const QList<cobaltine::ValidatedAction>& accepted, const QStringList& rejected,
                               bool fromAI);
    // The card's Confirm and Cancel.
    void confirmPendingCommand(const QUuid& orchestrator);
    void cancelPendingCommand(const QUuid& orchestrator);
    // The live console whose card is selected on the board.
    std::optional<QUuid> selectedConsoleId() const;
    // Performs one action of the orchestrator's command on the main thread; raises the revision when done.
    void executeBoardAction(const cobaltine::ResolvedAction& action, const QUuid& orchestrator,
                            const QUuid& workspaceId);
    // Assistant runs still out (tests).
    std::size_t runsOut() const { return m_runs.size(); }

private:
    void expire(const QUuid& orchestrator);
    void armExpiry(const QUuid& orchestrator, std::chrono::milliseconds after);
    void forgetRun(const QUuid& token);
    // Execution, one case each (OrchestratorCommandActions.cpp); false when the case stopped without effect.
    bool execute(const cobaltine::ResolvedAction::Spawn& spawn, const QUuid& workspaceId);
    bool execute(const cobaltine::ResolvedAction::AddToTeam& add);
    bool executeLinks(const QList<QUuid>& consoles, const QList<QUuid>& teams, const QUuid& orchestrator, bool link);
    bool executeSend(const QList<QUuid>& consoles, const QString& text, const QUuid& orchestrator);
    bool executeMessage(const QString& text, const QUuid& orchestrator);
    bool executeCloseTeam(const QUuid& teamId);

    AppModel& m_model;
    std::chrono::milliseconds m_lifetime = confirmLifetime;
    // Run token → its thread; joined when its outcome arrives or when this object goes.
    std::map<QUuid, std::jthread> m_runs;
};

}  // namespace mirvel
