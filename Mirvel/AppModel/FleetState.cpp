/*
 * Each plain setter compares, stores and then emits, so a slot that reads the property back
 * already sees the new value, and setting an equal value stays silent. The revision counter skips
 * the comparison: each bump adds one and emits, which lets it announce changes that no property
 * here holds.
 */
#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

namespace {

// Stores `value` and tells whether it changed, so setters notify only on a change.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

FleetState::FleetState(QObject* parent) : QObject(parent) {}

FleetState::~FleetState() = default;

void FleetState::setComposerOpen(bool open) {
    if (assign(m_composerOpen, open)) Q_EMIT composerOpenChanged(open);
}

void FleetState::setMapOpen(bool open) {
    if (assign(m_mapOpen, open)) Q_EMIT mapOpenChanged(open);
}

void FleetState::setLoopsOpen(bool open) {
    if (assign(m_loopsOpen, open)) Q_EMIT loopsOpenChanged(open);
}

void FleetState::setLiveOpen(bool open) {
    if (assign(m_liveOpen, open)) Q_EMIT liveOpenChanged(open);
}

void FleetState::bumpRevision() {
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

void FleetState::setEnabledLoops(int count) {
    if (assign(m_enabledLoops, count)) Q_EMIT enabledLoopsChanged(count);
}

void FleetState::setLinkingOrchestrator(const std::optional<QUuid>& orchestrator) {
    if (assign(m_linkingOrchestrator, orchestrator)) Q_EMIT linkingOrchestratorChanged();
}

// Whole maps are compared, entry by entry, so a caller hands over the complete new map; one equal
// to the stored map emits nothing.
void FleetState::setPendingConfirms(const PendingConfirms& confirms) {
    if (assign(m_pendingConfirms, confirms)) Q_EMIT pendingConfirmsChanged();
}

void FleetState::setThinking(const ThinkingTokens& thinking) {
    if (assign(m_thinking, thinking)) Q_EMIT thinkingChanged();
}

}  // namespace mirvel
