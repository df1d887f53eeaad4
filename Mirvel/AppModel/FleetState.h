#pragma once

#include "Mirvel/AppModel/OwnedTimer.h"
#include "Mirvel/AppModel/PendingConfirm.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace cobaltine {
class LoopEngine;
}

namespace mirvel {

class OrchestratorCardHandle;

using PendingConfirms = QHash<QUuid, PendingConfirm>;
using ThinkingTokens = QHash<QUuid, QUuid>;
using TeamFrames = QHash<QUuid, ViewHandle<TeamFrameHandle>>;
using OrchestratorCards = QHash<QUuid, ViewHandle<OrchestratorCardHandle>>;

// The view state of everything on a board above single consoles: which panels are open, team frames,
// orchestrator cards and links, loops. One per application model, made with it and never replaced; the fleet
// views observe it and the features read and write it, all on the main thread. Observed properties notify only
// when the value changes; `revision` only grows.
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

    // Plain. The open project's loop scheduler, none until one is built.
    const std::shared_ptr<cobaltine::LoopEngine>& loopEngine() const { return m_loopEngine; }
    void setLoopEngine(std::shared_ptr<cobaltine::LoopEngine> engine) { m_loopEngine = std::move(engine); }
    // Its tick, a child of this object while it runs; cancelling stops it and lets it go (safe from inside its own
    // timeout).
    QTimer* loopTimer() const { return m_loopTimer.get(); }
    void setLoopTimer(QTimer* timer) { m_loopTimer.adopt(timer); }
    void cancelLoopTimer() { m_loopTimer.release(); }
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
    void revisionChanged(qint64 revision);
    void enabledLoopsChanged(int count);
    void linkingOrchestratorChanged();
    void pendingConfirmsChanged();
    void thinkingChanged();

private:
    bool m_composerOpen = false;
    bool m_mapOpen = false;
    bool m_loopsOpen = false;
    bool m_liveOpen = false;
    qint64 m_revision = 0;
    int m_enabledLoops = 0;
    std::shared_ptr<cobaltine::LoopEngine> m_loopEngine;
    OwnedTimer m_loopTimer{this};
    TeamFrames m_teamFrames;
    OrchestratorCards m_orchestratorCards;
    std::optional<QUuid> m_linkingOrchestrator;
    PendingConfirms m_pendingConfirms;
    ThinkingTokens m_thinking;
    QUuid m_projectToken = QUuid::createUuid();
};

}  // namespace mirvel
