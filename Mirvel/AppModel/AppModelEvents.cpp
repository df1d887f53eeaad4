// Events reaching the application model from outside: hook messages and status lines from the relay's delivery
// queue and the board's camera, typing and gesture callbacks.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Console/ResumePlanner.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/FleetState.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace mirvel {

using namespace cobaltine;

void AppModel::routeHook(QPointer<AppModel> model, const HookMessage& message) {
    // The application object outlives every model, so the task always runs; the model may not.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [model, message] {
            if (model) model->deliverHook(message);
        },
        Qt::QueuedConnection);
}

void AppModel::routeStatusLine(QPointer<AppModel> model, const StatusLineMessage& message) {
    // The application object outlives every model, so the task always runs; the model may not. The time is
    // read when the line is handled, not when it arrived.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [model, message] {
            if (!model) return;
            ConsoleAccounts& accounts = model->accounts();
            accounts.recordUsage(message, accounts.usageBookkeeper().now());
        },
        Qt::QueuedConnection);
}

void AppModel::receiveHook(const HookMessage& message) { routeHook(m_self, message); }

void AppModel::receiveStatusLine(const StatusLineMessage& message) { routeStatusLine(m_self, message); }

void AppModel::deliverHook(const HookMessage& message) {
    const auto found = m_slots->find(message.consoleId);
    if (found == m_slots->end() || !found->second.controller) return;
    found->second.controller->receiveHook(message.event);
}

// ---- Board

void AppModel::wireBoardCallbacks() {
    BoardControl* board = m_board.get();
    if (!board) return;
    QPointer<AppModel> self(this);
    board->setOnCameraChange([self] {
        if (self) self->cameraChanged();
    });
    board->setOnUserTyped([self](ConsoleCardHandle* card) {
        if (self) self->userTyped(card);
    });
    board->setOnUserGesture([self](BoardGesture gesture) {
        if (self) self->boardGesture(gesture);
    });
}

void AppModel::cameraChanged() {
    BoardControl* board = m_board.get();
    if (!board || m_movingCamera) return;
    const double zoom = board->magnification();
    setZoomPercent(int(std::lround(zoom * 100)));
    if (!m_project->activeWorkspaceId()) return;

    QList<Workspace> next = m_project->workspaces();
    for (Workspace& workspace : next) {
        if (workspace.id != *m_project->activeWorkspaceId()) continue;
        Camera camera = workspace.camera;  // keeps keys this version doesn't know
        const QPointF centre = board->centerPoint();
        camera.x = centre.x();
        camera.y = centre.y();
        camera.zoom = zoom;
        if (camera == workspace.camera) return;
        workspace.camera = camera;
        const Workspace changed = workspace;
        m_project->setWorkspaces(next);
        m_project->scheduleSave(changed);
        return;
    }
}

void AppModel::userTyped(ConsoleCardHandle* card) {
    ConsoleSlot* slot = m_slots->slotForCard(card);
    if (!slot) return;
    if (ConsoleCardHandle* handle = slot->card.get()) handle->hideNotice();
    // Typing into a console restarted fresh means going on with the new conversation.
    const QUuid id = slot->controller ? slot->controller->record().id : QUuid();
    if (slot->controller &&
        ResumePlanner::shouldDeclineOnTyping(m_resumeOffers.contains(id), slot->controller->record().resumeSessionId))
        dismissResumeOffer(id);
}

void AppModel::boardGesture(BoardGesture gesture) {
    cameraTakenByUser();
    if (!onSignal) return;
    if (gesture == BoardGesture::zoom)
        onSignal(BoardSignal{BoardSignal::Zoomed{}});
    else
        onSignal(BoardSignal{BoardSignal::Panned{}});
}

}  // namespace mirvel
