#pragma once

#include "CobaltineKit/Agents/LiveCaptionCache.h"
#include "Mirvel/AppModel/PendingConfirm.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace cobaltine {
class LoopEngine;
}

namespace mirvel {

class OrchestratorCardHandle;

// The camera to go back to after the live panel brought one console into view.
struct LiveReturn {
    QUuid workspaceId;
    double zoom = 1;
    QPointF center;

    friend bool operator==(const LiveReturn&, const LiveReturn&) = default;
};

using LiveTasks = QHash<QUuid, QString>;
using PendingConfirms = QHash<QUuid, PendingConfirm>;
using ThinkingTokens = QHash<QUuid, QUuid>;
using TeamFrames = QHash<QUuid, ViewHandle<TeamFrameHandle>>;
using OrchestratorCards = QHash<QUuid, ViewHandle<OrchestratorCardHandle>>;

// The view state of everything on a board above single consoles: panels, team frames, orchestrator cards and
// links, loops, the live panel. One per application model, made with it and never replaced; the fleet views
// observe it and the features read and write it, all on the main thread. Observed properties notify only when
// the value changes; `revision` only grows.
class FleetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool composerOpen READ composerOpen WRITE setComposerOpen NOTIFY composerOpenChanged)
    Q_PROPERTY(bool mapOpen READ mapOpen WRITE setMapOpen NOTIFY mapOpenChanged)
    Q_PROPERTY(bool loopsOpen READ loopsOpen WRITE setLoopsOpen NOTIFY loopsOpenChanged)
    Q_PROPERTY(bool liveOpen READ liveOpen WRITE setLiveOpen NOTIFY liveOpenChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int enabledLoops READ enabledLoops WRITE setEnabledLoops NOTIFY enabledLoopsChanged)

public:
    explicit FleetState(QObject* parent = nullptr);
    ~FleetState() override;

    // Observed.
    bool composerOpen() const { return m_composerOpen; }
    void setComposerOpen(bool open);
    bool mapOpen() const { return m_mapOpen; }
    void setMapOpen(bool open);
    bool loopsOpen() const { return m_loopsOpen; }
    void setLoopsOpen(bool open);
    bool liveOpen() const { return m_liveOpen; }
    void setLiveOpen(bool open);
    // The console the live panel brought into view.
    const std::optional<QUuid>& liveFocus() const { return m_liveFocus; }
    void setLiveFocus(const std::optional<QUuid>& console);
    // Per console, the task text the live panel shows.
    const LiveTasks& liveTasks() const { return m_liveTasks; }
    void setLiveTasks(const LiveTasks& tasks);
    qint64 revision() const { return m_revision; }
    // One more, after a fleet-relevant change, so the board map and the panels re-read their data.
    void bumpRevision();
    int enabledLoops() const { return m_enabledLoops; }
    void setEnabledLoops(int count);
    // The orchestrator whose link mode is on.
    const std::optional<QUuid>& linkingOrchestrator() const { return m_linkingOrchestrator; }
    void setLinkingOrchestrator(const std::optional<QUuid>& orchestrator);
    const PendingConfirms& pendingConfirms() const { return m_pendingConfirms; }
    void setPendingConfirms(const PendingConfirms& confirms);
    // Per orchestrator, the token of the command being worked out; no entry means idle.
    const ThinkingTokens& thinking() const { return m_thinking; }
    void setThinking(const ThinkingTokens& thinking);

    // Plain. The live panel's periodic refresh, a child of this object while it runs.
    QTimer* liveTicker() const { return m_liveTicker.data(); }
    void setLiveTicker(QTimer* ticker);
    // Stops the ticker and lets it go (safe from inside its own timeout).
    void cancelLiveTicker();
    // A ticker that finds another id stops.
    QUuid liveTickerId() const { return m_liveTickerId; }
    void setLiveTickerId(const QUuid& id) { m_liveTickerId = id; }
    cobaltine::LiveCaptionCache& liveCaptions() { return *m_liveCaptions; }
    const std::optional<LiveReturn>& liveReturn() const { return m_liveReturn; }
    void setLiveReturn(const std::optional<LiveReturn>& camera) { m_liveReturn = camera; }
    // The open project's loop scheduler, none until one is built.
    const std::shared_ptr<cobaltine::LoopEngine>& loopEngine() const { return m_loopEngine; }
    void setLoopEngine(std::shared_ptr<cobaltine::LoopEngine> engine) { m_loopEngine = std::move(engine); }
    QTimer* loopTimer() const { return m_loopTimer.data(); }
    void setLoopTimer(QTimer* timer);
    void cancelLoopTimer();
    // The frame views of the active workspace's teams and its orchestrator cards. Removing one means taking
    // the view off the board and the entry out of the map.
    TeamFrames& teamFrames() { return m_teamFrames; }
    OrchestratorCards& orchestratorCards() { return m_orchestratorCards; }
    // Replaced whenever a project opens or closes; late work compares the token it started with.
    QUuid projectToken() const { return m_projectToken; }
    void renewProjectToken() { m_projectToken = QUuid::createUuid(); }

Q_SIGNALS:
    void composerOpenChanged(bool open);
    void mapOpenChanged(bool open);
    void loopsOpenChanged(bool open);
    void liveOpenChanged(bool open);
    void liveFocusChanged();
    void liveTasksChanged();
    void revisionChanged(qint64 revision);
    void enabledLoopsChanged(int count);
    void linkingOrchestratorChanged();
    void pendingConfirmsChanged();
    void thinkingChanged();

private:
    void adoptTimer(QPointer<QTimer>& slot, QTimer* timer);
    static void releaseTimer(QPointer<QTimer>& slot);

    bool m_composerOpen = false;
    bool m_mapOpen = false;
    bool m_loopsOpen = false;
    bool m_liveOpen = false;
    std::optional<QUuid> m_liveFocus;
    LiveTasks m_liveTasks;
    QPointer<QTimer> m_liveTicker;
    QUuid m_liveTickerId = QUuid::createUuid();
    std::unique_ptr<cobaltine::LiveCaptionCache> m_liveCaptions;
    std::optional<LiveReturn> m_liveReturn;
    qint64 m_revision = 0;
    int m_enabledLoops = 0;
    std::shared_ptr<cobaltine::LoopEngine> m_loopEngine;
    QPointer<QTimer> m_loopTimer;
    TeamFrames m_teamFrames;
    OrchestratorCards m_orchestratorCards;
    std::optional<QUuid> m_linkingOrchestrator;
    PendingConfirms m_pendingConfirms;
    ThinkingTokens m_thinking;
    QUuid m_projectToken = QUuid::createUuid();
};

}  // namespace mirvel
