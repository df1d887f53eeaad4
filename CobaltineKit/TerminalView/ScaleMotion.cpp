#include "CobaltineKit/TerminalView/ScaleMotion.h"

#include <cmath>

namespace cobaltine {

ScaleMotion::ScaleMotion(std::function<void()> settled, QObject* parent)
    : QObject(parent), m_settled(std::move(settled)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(settleMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_settled) m_settled();
    });
}

bool ScaleMotion::note(qreal scale) {
    // The first paint sets the scale; only a change after it is motion.
    if (m_scale > 0 && std::abs(scale - m_scale) > m_scale * 1e-4) m_timer.start();
    m_scale = scale;
    return isMoving();
}

}  // namespace cobaltine
