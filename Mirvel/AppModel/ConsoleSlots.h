#pragma once

#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Records/ConsoleState.h"
#include "Mirvel/AppModel/ConsoleSlot.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace mirvel {

class ConsoleCardHandle;
class OpenProject;

// Every mounted console of one application model's open project, of all its workspaces, by console id; their
// running and needs-you counts; and the controllers and cards of removed consoles on their way out. Made and
// owned by the AppModel, which mounts and removes consoles; its satellites find consoles here. Main thread;
// observed properties notify only when the value changes.
class ConsoleSlots : public QObject {
    Q_OBJECT
public:
    using Map = std::map<QUuid, ConsoleSlot>;

    explicit ConsoleSlots(const OpenProject& project, QObject* parent = nullptr);
    ~ConsoleSlots() override;

    // The slots, as a map from console id.
    Map::iterator begin() { return m_slots.begin(); }
    Map::iterator end() { return m_slots.end(); }
    Map::const_iterator begin() const { return m_slots.begin(); }
    Map::const_iterator end() const { return m_slots.end(); }
    Map::iterator find(const QUuid& id) { return m_slots.find(id); }
    Map::const_iterator find(const QUuid& id) const { return m_slots.find(id); }
    std::size_t count(const QUuid& id) const { return m_slots.count(id); }
    ConsoleSlot& at(const QUuid& id) { return m_slots.at(id); }
    const ConsoleSlot& at(const QUuid& id) const { return m_slots.at(id); }
    ConsoleSlot& operator[](const QUuid& id) { return m_slots[id]; }
    Map::iterator erase(Map::iterator at) { return m_slots.erase(at); }
    std::size_t erase(const QUuid& id) { return m_slots.erase(id); }
    std::size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }
    void clear() { m_slots.clear(); }

    // The slot whose card this is, or null.
    ConsoleSlot* slotForCard(const ConsoleCardHandle* card);
    // The state of every live console, one per slot.
    QList<cobaltine::ConsoleState> consoleStates() const;
    // Consoles working or waiting for the user.
    int busyConsoleCount() const;
    // The active workspace's console ids in record order.
    QList<QUuid> activeConsoleIds() const;

    // Observed: consoles running, and consoles waiting for the user, over every slot.
    int liveCount() const { return m_liveCount; }
    void setLiveCount(int count);
    int needsYouCount() const { return m_needsYouCount; }
    void setNeedsYouCount(int count);
    // Counts both again.
    void recount();

    // Where stopped children finish; shared with every controller.
    const std::shared_ptr<cobaltine::ConsoleController::RetiringSet>& retiring() const { return m_retiring; }
    // A card mount made: deleted with the slots when still alive.
    void adoptCard(QObject* card);
    // A removed console's card and controller, released on the next pass of the event loop (a callback of theirs
    // may be running further up the stack) or with the slots.
    void retire(QObject* card, std::shared_ptr<cobaltine::ConsoleController> controller);
    // The end: retired objects released, the cards deleted (each before its controller, which takes the terminal
    // host with it), the slots emptied.
    void releaseAll();

Q_SIGNALS:
    void liveCountChanged(int count);
    void needsYouCountChanged(int count);

private:
    void releaseRetired();

    const OpenProject& m_project;
    Map m_slots;
    int m_liveCount = 0;
    int m_needsYouCount = 0;
    const std::shared_ptr<cobaltine::ConsoleController::RetiringSet> m_retiring;
    QList<QPointer<QObject>> m_ownedCards;
    std::vector<std::pair<QPointer<QObject>, std::shared_ptr<cobaltine::ConsoleController>>> m_retired;
};

}  // namespace mirvel
