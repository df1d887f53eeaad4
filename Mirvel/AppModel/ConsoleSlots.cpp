/*
 * Keeps the live console slots, the counts drawn from them, and the orderly end of cards and
 * controllers. A recount reads the controllers and signals only the counts that changed. A retired
 * card and controller wait in a list until a queued call releases them, while destruction empties
 * that list at once and then deletes the remaining cards before the slots let go of their
 * controllers.
 */
#include "Mirvel/AppModel/ConsoleSlots.h"

#include "Mirvel/AppModel/OpenProject.h"

namespace mirvel {

using namespace cobaltine;

ConsoleSlots::ConsoleSlots(const OpenProject& project, QObject* parent)
    : QObject(parent), m_project(project), m_retiring(std::make_shared<ConsoleController::RetiringSet>()) {}

ConsoleSlots::~ConsoleSlots() { releaseAll(); }

ConsoleSlot* ConsoleSlots::slotForCard(const ConsoleCardHandle* card) {
    // A slot whose card is gone also yields null, so a null argument would otherwise match it.
    if (!card) return nullptr;
    for (auto& [id, slot] : m_slots)
        if (slot.card.get() == card) return &slot;
    return nullptr;
}

QList<ConsoleState> ConsoleSlots::consoleStates() const {
    QList<ConsoleState> states;
    states.reserve(qsizetype(m_slots.size()));
    for (const auto& [id, slot] : m_slots)
        if (slot.controller) states.append(slot.controller->status().state);
    return states;
}

int ConsoleSlots::busyConsoleCount() const {
    int busy = 0;
    for (ConsoleState state : consoleStates())
        if (state == ConsoleState::working || state == ConsoleState::needsYou) ++busy;
    return busy;
}

QList<QUuid> ConsoleSlots::activeConsoleIds() const {
    QList<QUuid> ids;
    if (const Workspace* shown = m_project.activeWorkspace())
        for (const ConsoleRecord& record : shown->consoles) ids.append(record.id);
    return ids;
}

void ConsoleSlots::setLiveCount(int count) {
    if (m_liveCount == count) return;
    // Stored before the signal, so a listener reads the new value.
    m_liveCount = count;
    Q_EMIT liveCountChanged(count);
}

void ConsoleSlots::setNeedsYouCount(int count) {
    if (m_needsYouCount == count) return;
    m_needsYouCount = count;
    Q_EMIT needsYouCountChanged(count);
}

void ConsoleSlots::recount() {
    int live = 0;
    int needsYou = 0;
    for (const auto& [id, slot] : m_slots) {
        if (!slot.controller) continue;
        if (slot.controller->isRunning()) ++live;
        if (slot.controller->status().state == ConsoleState::needsYou) ++needsYou;
    }
    setLiveCount(live);
    setNeedsYouCount(needsYou);
}

void ConsoleSlots::adoptCard(QObject* card) {
    // Drops the entries of cards deleted elsewhere, so the list doesn't grow with dead pointers.
    m_ownedCards.removeAll(QPointer<QObject>());
    m_ownedCards.append(card);
}

// The posted call holds nothing but the slots: a queued closure owning QObjects would be destroyed with the
// application's event queue, under its lock, which their own destruction takes again.
void ConsoleSlots::retire(QObject* card, std::shared_ptr<ConsoleController> controller) {
    m_retired.emplace_back(QPointer<QObject>(card), std::move(controller));
    // After several retirements in a row, the first queued call releases them all and the later
    // ones find the list empty.
    QMetaObject::invokeMethod(this, &ConsoleSlots::releaseRetired, Qt::QueuedConnection);
}

void ConsoleSlots::releaseRetired() {
    std::vector<std::pair<QPointer<QObject>, std::shared_ptr<ConsoleController>>> retired;
    // Swapped out first, so a retirement made during the deletions goes into the fresh list and
    // can't upset the loop.
    retired.swap(m_retired);
    // Each card goes before its controller, which takes the terminal host with it.
    for (auto& [card, controller] : retired) {
        if (controller) {
            // Another holder may keep the controller alive past this point; without callbacks it
            // can no longer reach the model.
            controller->onChange = nullptr;
            controller->onNeedsYou = nullptr;
            controller->onFinished = nullptr;
            controller->onNotice = nullptr;
        }
        delete card.data();
        controller.reset();
    }
}

void ConsoleSlots::releaseAll() {
    releaseRetired();
    // Retired cards deleted just above read as null here, so none is deleted twice.
    for (const QPointer<QObject>& card : std::as_const(m_ownedCards)) delete card.data();
    m_ownedCards.clear();
    m_slots.clear();
}

}  // namespace mirvel
