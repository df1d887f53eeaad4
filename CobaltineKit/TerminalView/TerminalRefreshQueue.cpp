#include "CobaltineKit/TerminalView/TerminalRefreshQueue.h"

#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalItem.h"

#include <QCoreApplication>

#include <algorithm>

namespace cobaltine {

namespace {

constexpr qint64 kIntervalNanoseconds = qint64(TerminalRefreshQueue::intervalMilliseconds) * 1'000'000;
constexpr qint64 kBudgetNanoseconds = qint64(TerminalRefreshQueue::budgetMilliseconds) * 1'000'000;

}  // namespace

TerminalRefreshQueue& TerminalRefreshQueue::instance() {
    // Owned by the application, so it goes before the event loop does.
    static QPointer<TerminalRefreshQueue> queue;
    if (!queue) queue = new TerminalRefreshQueue(QCoreApplication::instance());
    return *queue;
}

TerminalRefreshQueue::TerminalRefreshQueue(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TerminalRefreshQueue::run);
}

bool TerminalRefreshQueue::contains(const TerminalItem* item) const {
    return std::any_of(m_items.begin(), m_items.end(), [item](const QPointer<TerminalItem>& p) { return p == item; });
}

void TerminalRefreshQueue::add(TerminalItem* item) {
    if (contains(item)) return;
    m_items.emplace_back(item);
    schedule();
}

// Now when this interval's budget is left, else at the start of the next interval.
void TerminalRefreshQueue::schedule() {
    if (m_timer.isActive() || m_items.empty()) return;
    if (!m_window.isValid() || m_window.nsecsElapsed() >= kIntervalNanoseconds ||
        m_spentNanoseconds < kBudgetNanoseconds) {
        m_timer.start(0);
        return;
    }
    const qint64 left = kIntervalNanoseconds - m_window.nsecsElapsed();
    m_timer.start(static_cast<int>((left + 999'999) / 1'000'000));
}

void TerminalRefreshQueue::roll() {
    if (!m_window.isValid() || m_window.nsecsElapsed() >= kIntervalNanoseconds) {
        m_window.start();
        m_spentNanoseconds = 0;
    }
}

void TerminalRefreshQueue::spend(qint64 nanoseconds) {
    m_spentNanoseconds += nanoseconds;
    TerminalEngine::chargeFrameWork(nanoseconds);
}

bool TerminalRefreshQueue::hasBudget(qint64 nanoseconds) {
    roll();
    return m_spentNanoseconds + std::max<qint64>(0, nanoseconds) < kBudgetNanoseconds;
}

// The latest cost, or the earlier ones fading: one slow picture does not hold the others back for long.
void TerminalRefreshQueue::spendOnWholePicture(qint64 nanoseconds) {
    spend(nanoseconds);
    m_wholePictureNanoseconds = std::max(nanoseconds, m_wholePictureNanoseconds * 3 / 4);
}

void TerminalRefreshQueue::run() {
    roll();
    QElapsedTimer cost;
    cost.start();
    std::size_t done = 0;
    std::vector<QPointer<TerminalItem>> unfinished;
    // At least one band of one item per interval, so a single slow terminal still moves on; a picture not
    // finished in the budget waits behind the others.
    while (done < m_items.size() && (m_spentNanoseconds + cost.nsecsElapsed() < kBudgetNanoseconds || done == 0)) {
        const QPointer<TerminalItem> item = m_items[done++];
        const qint64 left = std::max<qint64>(1, kBudgetNanoseconds - m_spentNanoseconds - cost.nsecsElapsed());
        if (item && !item->refreshSnapshot(left)) unfinished.push_back(item);
        if (m_spentNanoseconds + cost.nsecsElapsed() >= kBudgetNanoseconds) break;
    }
    spend(cost.nsecsElapsed());
    m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(done));
    m_items.insert(m_items.end(), unfinished.begin(), unfinished.end());
    schedule();
}

}  // namespace cobaltine
