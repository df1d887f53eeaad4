#include "Mirvel/Cards/CardBody.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mirvel {

namespace {

// The middle of the model, stretched along the card's edges.
constexpr int kMiddle = 2;

}  // namespace

qreal CardBody::stepFor(qreal scale) {
    const qreal clamped = std::clamp<qreal>(scale, 1.0 / 64, 64);
    return std::exp2(std::ceil(std::log2(clamped) * 4 - 1e-6) / 4);
}

void CardBody::paintModel(QPainter& painter, const QSizeF& size, const Look& look) {
    const QRectF bounds(QPointF(0, 0), size);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    if (look.hole) {
        QPainterPath body;
        body.addRoundedRect(bounds, look.radius, look.radius);
        body.addRect(bounds.marginsRemoved(*look.hole));  // odd-even: a hole
        painter.drawPath(body);
    } else {
        painter.drawRoundedRect(bounds, look.radius, look.radius);
    }
    // The border as a filled ring: the same outline a centred stroke gives, at a fraction of a stroke's cost.
    if (look.border > 0) {
        const qreal w = look.border;
        const qreal inner = std::max<qreal>(0, look.radius - w);
        QPainterPath ring;
        ring.addRoundedRect(bounds, look.radius, look.radius);
        ring.addRoundedRect(bounds.adjusted(w, w, -w, -w), inner, inner);
        painter.setBrush(look.borderColor);
        painter.drawPath(ring);
    }
}

// The model is a card just big enough for its corners and the hole's edges, so that every row of its middle
// column (and every column of its middle row) is what the real card has all along that edge.
void CardBody::render(const Look& look, qreal step) {
    const QMarginsF hole = look.hole.value_or(QMarginsF());
    const qreal corner = std::max(look.radius, look.border) + 1;
    const auto side = [&](qreal inset) { return int(std::ceil((std::max(corner, inset + 1)) * step)); };
    m_left = side(hole.left());
    m_top = side(hole.top());
    m_right = side(hole.right());
    m_bottom = side(hole.bottom());
    m_slices = QImage(m_left + kMiddle + m_right, m_top + kMiddle + m_bottom, QImage::Format_ARGB32_Premultiplied);
    m_slices.fill(Qt::transparent);
    QPainter painter(&m_slices);
    painter.scale(step, step);
    paintModel(painter, QSizeF(m_slices.size()) / step, look);
    m_look = look;
    m_step = step;
    ++m_renders;
}

void CardBody::paint(QPainter& painter, const QSizeF& size, const Look& look, bool smooth) {
    const QTransform& device = painter.deviceTransform();
    const qreal step = stepFor(std::hypot(device.m11(), device.m12()));
    if (m_slices.isNull() || step != m_step || !(look == m_look)) render(look, step);
    const qreal l = m_left / step;
    const qreal t = m_top / step;
    const qreal r = m_right / step;
    const qreal b = m_bottom / step;
    const qreal w = size.width();
    const qreal h = size.height();
    painter.save();
    if (w < l + r || h < t + b) {
        // Smaller than its corners: drawn as it is.
        paintModel(painter, size, look);
        painter.restore();
        return;
    }
    // Slices meet edge to edge: no antialiasing between them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    const int ml = m_left;
    const int mt = m_top;
    const int mr = m_left + kMiddle;
    const int mb = m_top + kMiddle;
    const auto part = [&](QRectF target, QRectF source) { painter.drawImage(target, m_slices, source); };
    part({0, 0, l, t}, QRectF(0, 0, ml, mt));
    part({w - r, 0, r, t}, QRectF(mr, 0, m_right, mt));
    part({0, h - b, l, b}, QRectF(0, mb, ml, m_bottom));
    part({w - r, h - b, r, b}, QRectF(mr, mb, m_right, m_bottom));
    part({l, 0, w - l - r, t}, QRectF(ml, 0, kMiddle, mt));
    part({l, h - b, w - l - r, b}, QRectF(ml, mb, kMiddle, m_bottom));
    part({0, t, l, h - t - b}, QRectF(0, mt, ml, kMiddle));
    part({w - r, t, r, h - t - b}, QRectF(mr, mt, m_right, kMiddle));
    if (!look.hole) part({l, t, w - l - r, h - t - b}, QRectF(ml, mt, kMiddle, kMiddle));
    painter.restore();
}

}  // namespace mirvel
