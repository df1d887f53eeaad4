// Consoles of a project just opened: each starts fresh with its restored-lane line, and where its previous
// conversation still exists the user is offered to resume it, one card at a time or all at once.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Console/ResumePlanner.h"

namespace mirvel {

using namespace cobaltine;

void AppModel::relaunchRestored(const QUuid& consoleId) {
    const auto found = m_slots->find(consoleId);
    if (found == m_slots->end() || !found->second.controller) return;
    const ConsoleSlot slot = found->second;
    const std::optional<QString> offer =
        m_resumeOffers.contains(consoleId) ? std::optional(m_resumeOffers.value(consoleId)) : std::nullopt;
    slot.controller->setResumeTarget(offer);
    // The terminal's size reaches the controller before the child starts.
    slot.layoutAndResize();
    if (const std::optional<QString> banner = ResumePlanner::restoredBanner(slot.controller->record().agent)) {
        if (slot.host) slot.host->printNotice(*banner);
        if (ConsoleCardHandle* card = slot.card.get()) card->showNotice(*banner, restoredNoticeSeconds);
    }
    slot.controller->start(ConsoleController::StartMode::fresh);
    if (!offer) return;
    ConsoleCardHandle* card = slot.card.get();
    if (!card) return;
    QPointer<AppModel> self(this);
    card->showResumeToast(
        [self, consoleId] {
            if (self) self->acceptResumeOffer(consoleId);
        },
        [self, consoleId] {
            if (self) self->dismissResumeOffer(consoleId);
        });
}

void AppModel::removeOffer(const QUuid& consoleId) {
    if (!m_resumeOffers.contains(consoleId)) return;
    QHash<QUuid, QString> offers = m_resumeOffers;
    offers.remove(consoleId);
    setResumeOffers(offers);
}

void AppModel::acceptResumeOffer(const QUuid& consoleId) {
    const auto found = m_slots->find(consoleId);
    ConsoleSlot* slot = found == m_slots->end() ? nullptr : &found->second;
    if (slot)
        if (ConsoleCardHandle* card = slot->card.get()) card->hideResumeToast();
    if (!m_resumeOffers.contains(consoleId)) return;
    const QString session = m_resumeOffers.value(consoleId);
    removeOffer(consoleId);
    if (!slot || !slot->controller) return;
    // The controller may go while it restarts (a callback closing the console): hold it for the call.
    const std::shared_ptr<ConsoleController> controller = slot->controller;
    controller->resume(session);
    m_acceptedSinceOffers = true;
    reportResumedAllIfDone();
}

void AppModel::dismissResumeOffer(const QUuid& consoleId) {
    removeOffer(consoleId);
    const auto found = m_slots->find(consoleId);
    if (found != m_slots->end()) {
        if (ConsoleCardHandle* card = found->second.card.get()) card->hideResumeToast();
        if (found->second.controller) found->second.controller->setResumeTarget(std::nullopt);
    }
    reportResumedAllIfDone();
}

void AppModel::acceptAllResumeOffers() {
    const QList<QUuid> ids = m_resumeOffers.keys();
    for (const QUuid& id : ids) acceptResumeOffer(id);
}

void AppModel::dismissAllResumeOffers() {
    const QList<QUuid> ids = m_resumeOffers.keys();
    for (const QUuid& id : ids) dismissResumeOffer(id);
}

void AppModel::reportResumedAllIfDone() {
    if (!m_resumeOffers.isEmpty() || !m_acceptedSinceOffers) return;
    m_acceptedSinceOffers = false;
    if (onSignal) onSignal(BoardSignal{BoardSignal::ResumedAll{}});
}

void AppModel::showNotice(const QUuid& consoleId, const QString& text) {
    const auto found = m_slots->find(consoleId);
    if (found == m_slots->end()) return;
    if (ConsoleCardHandle* card = found->second.card.get()) card->showNotice(text, featureNoticeSeconds);
}

void AppModel::renameConsole(const QUuid& consoleId, const QString& name) {
    const auto found = m_slots->find(consoleId);
    if (found == m_slots->end()) return;
    const ConsoleSlot slot = found->second;
    // The controller's change callback carries the new name into the stored record.
    if (slot.controller) slot.controller->rename(name);
    if (ConsoleCardHandle* card = slot.card.get()) card->setName(name);
}

}  // namespace mirvel
