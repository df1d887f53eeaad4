#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"
#include "CobaltineKit/Agents/AgentRunner.h"
#include "CobaltineKit/Agents/BrainAgent.h"
#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Board/SendEligibility.h"
#include "CobaltineKit/Orchestrator/ResolvedAction.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/OrchestratorRecord.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

class BoardControl;
class ConsoleSlots;
class FleetState;
class OpenProject;

// Hands one console's conversation to another console: checks source and target (starting a new target when
// asked), has a brief written from the source's transcript tail and git state on a thread of its own, waits
// for the target by polling, and types the brief without Enter or puts it on the clipboard. Called by the card
// menus and the orchestrator's hand-off action. Owned by the application model (a child of it), main thread.
class Handoffs : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{250};
    static constexpr std::chrono::milliseconds quietTime{1500};
    static constexpr std::chrono::milliseconds newTargetWait{20000};
    static constexpr std::chrono::milliseconds existingTargetWait{60000};
    static constexpr qint64 transcriptTailBytes = 8 * 1024 * 1024;
    static constexpr double noticeSeconds = 6;

    // Everything one hand-off needs, copied when it starts.
    struct Job {
        cobaltine::ConsoleRecord source;
        QString projectPath;
        std::optional<QString> transcript;
        QUuid target;
        bool targetIsNew = false;
        QUuid projectToken;
        std::optional<QUuid> orchestrator;
        cobaltine::AgentRunner runner;
        cobaltine::BrainAgent agent = cobaltine::BrainAgent::claude;
    };

    // The model's operations a hand-off uses, filled by the AppModel.
    struct Calls {
        // The practice board's model: no hand-offs.
        bool practice = false;
        std::function<BoardControl*()> board;
        // The members of every workspace.
        std::function<QList<cobaltine::FleetMember>()> fleetMembers;
        // A new console (AppModel::spawnConsole): agent, workspace, the frame to place it near, account.
        std::function<std::optional<QUuid>(cobaltine::AgentKind, const QUuid& workspaceId,
                                           const std::optional<QRectF>& near, const cobaltine::ClaudeAccountSelection&)>
            spawnConsole;
        std::function<cobaltine::AgentRunner()> agentRunner;
        // The preferences that choose the agent writing the brief; none: Claude.
        std::function<std::shared_ptr<cobaltine::UserDefaults>()> defaults;
        std::function<QString()> claudeProjectsDirectory;
        std::function<void(const QUuid& orchestrator, cobaltine::OrchestratorLogLine::Kind, const QString&)>
            appendOrchestratorLog;
    };

    Handoffs(OpenProject& project, ConsoleSlots& slots, FleetState& fleet, Calls calls, QObject* parent = nullptr);
    ~Handoffs() override;

    // How long the wait gives a new and an existing target (tests shorten them).
    void setWaitLimits(std::chrono::milliseconds newTarget, std::chrono::milliseconds existing);

    // Starts a hand-off; a request that can't be served ends silently. `account` serves a new Claude target.
    void startHandoff(const QUuid& source, const cobaltine::ResolvedHandoffDestination& destination,
                      const cobaltine::ClaudeAccountSelection& account, const std::optional<QUuid>& orchestrator);
    // The console's send eligibility among the members of every workspace; none for an unknown console.
    std::optional<cobaltine::SendEligibility> handoffEligibility(const QUuid& console) const;
    // Polls the target every 250 ms until it may take the brief (true) or the wait gives up (false); `done` runs
    // on the main thread, once, unless this object goes first.
    void waitForHandoffTarget(const QUuid& target, bool isNew, std::function<void(bool ready)> done);
    // The last step: types the brief or puts it on the clipboard, with the notices and log lines that say so.
    void deliverBrief(const Job& job, const QString& brief, bool ready);
    // Briefs being written (tests).
    std::size_t jobsOut() const { return m_jobs.size(); }

private:
    class Wait;
    void briefWritten(quint64 jobId, const Job& job, const QString& brief);
    void showNotice(const QUuid& console, const QString& text);
    void appendLog(const Job& job, cobaltine::OrchestratorLogLine::Kind kind, const QString& text);
    std::optional<QUuid> target(const QUuid& source, const cobaltine::ResolvedHandoffDestination& destination,
                                const cobaltine::ClaudeAccountSelection& account, bool& isNew);

    OpenProject& m_project;
    ConsoleSlots& m_slots;
    FleetState& m_fleet;
    const Calls m_calls;
    std::chrono::milliseconds m_newTargetWait = newTargetWait;
    std::chrono::milliseconds m_existingTargetWait = existingTargetWait;
    quint64 m_nextJob = 0;
    // Brief writers still out; joined when their brief arrives or when this object goes.
    std::map<quint64, std::jthread> m_jobs;
};

}  // namespace mirvel
