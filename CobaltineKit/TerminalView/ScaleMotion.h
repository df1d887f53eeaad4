#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace cobaltine {

// Tells a board item whether the zoom it is painted at is still moving. While it moves, pictures are scaled
// coarsely and kept at the resolution they have; once the zoom has held still for `settleMilliseconds`,
// `settled` runs so the owner repaints finely. Owned by the item; GUI thread.
class ScaleMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMilliseconds = 150;

    explicit ScaleMotion(std::function<void()> settled, QObject* parent = nullptr);

    // Notes the scale of a paint; returns whether the zoom is moving.
    bool note(qreal scale);
    bool isMoving() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
    qreal m_scale = 0;
    std::function<void()> m_settled;
};

}  // namespace cobaltine
