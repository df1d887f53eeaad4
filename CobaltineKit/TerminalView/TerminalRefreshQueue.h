#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace cobaltine {

class TerminalItem;

// Shares out the drawing of board terminals' pictures: items whose output changed wait here, and at most
// `budgetMilliseconds` of each frame interval redraw them, the longest-waiting first, so fifty flooding
// terminals never hold a frame of the board for long. The drawing also counts against the engines' parse
// budget, so parsing and drawing together stay within it. One per application; GUI thread.
class TerminalRefreshQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMilliseconds = 16;
    static constexpr int budgetMilliseconds = 5;

    static TerminalRefreshQueue& instance();

    // Queues the item unless it already waits (it keeps its place).
    void add(TerminalItem* item);
    bool contains(const TerminalItem* item) const;
    int waiting() const { return static_cast<int>(m_items.size()); }
    // Whether this interval's budget has room left for `nanoseconds` more, and what a drawing done outside the
    // queue cost of it.
    bool hasBudget(qint64 nanoseconds = 0);
    void spend(qint64 nanoseconds);
    // What a whole picture (a first one, or one for a new size) cost lately: one is drawn outside the queue
    // only where it fits in what is left, so a frame never pays for several at once beyond the budget.
    qint64 wholePictureCost() const { return m_wholePictureNanoseconds; }
    void spendOnWholePicture(qint64 nanoseconds);

private:
    explicit TerminalRefreshQueue(QObject* parent);
    void run();
    void schedule();
    // Starts a new interval once the current one is over.
    void roll();

    std::vector<QPointer<TerminalItem>> m_items;  // oldest first
    QTimer m_timer;
    QElapsedTimer m_window;  // the current interval
    qint64 m_spentNanoseconds = 0;
    qint64 m_wholePictureNanoseconds = 0;
};

}  // namespace cobaltine
