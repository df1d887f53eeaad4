#include "Mirvel/Cards/CardBody.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mirvel {

namespace {

// The middle of the model, stretched along the card's edges.
constexpr int kMiddle = 2;
// Looks kept beyond those in use: a bell flash passes through many border colours.
constexpr qsizetype kSpareLooks = 16;

struct SliceKey {
    qreal step;
    CardBody::Look look;
    friend bool operator==(const SliceKey&, const SliceKey&) = default;
};

size_t qHash(const SliceKey& key, size_t seed = 0) {
    const QMarginsF hole = key.look.hole.value_or(QMarginsF(-1, -1, -1, -1));
    return qHashMulti(seed, key.step, key.look.radius, key.look.border, key.look.fill.rgba(),
                      key.look.borderColor.rgba(), hole.left(), hole.top(), hole.right(), hole.bottom());
}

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
CardBody::Slices CardBody::render(const Look& look, qreal step) {
    const QMarginsF hole = look.hole.value_or(QMarginsF());
    const qreal corner = std::max(look.radius, look.border) + 1;
    const auto side = [&](qreal inset) { return int(std::ceil((std::max(corner, inset + 1)) * step)); };
    Slices slices;
    slices.left = side(hole.left());
    slices.top = side(hole.top());
    slices.right = side(hole.right());
    slices.bottom = side(hole.bottom());
    slices.image = QImage(slices.left + kMiddle + slices.right, slices.top + kMiddle + slices.bottom,
                          QImage::Format_ARGB32_Premultiplied);
    slices.image.fill(Qt::transparent);
    QPainter painter(&slices.image);
    painter.scale(step, step);
    paintModel(painter, QSizeF(slices.image.size()) / step, look);
    return slices;
}

// Fifty cards of one look reaching a new zoom step in the same frame render it once.
std::shared_ptr<const CardBody::Slices> CardBody::slicesFor(const Look& look, qreal step) {
    static QHash<SliceKey, std::shared_ptr<const Slices>> shared;
    const SliceKey key{step, look};
    if (const auto found = shared.constFind(key); found != shared.constEnd()) return *found;
    if (shared.size() >= kSpareLooks) {
        // Those no card holds go; the ones in use stay however many there are.
        for (auto it = shared.begin(); it != shared.end();)
            it = it->use_count() == 1 ? shared.erase(it) : std::next(it);
    }
    auto slices = std::make_shared<const Slices>(render(look, step));
    shared.insert(key, slices);
    return slices;
}

void CardBody::paint(QPainter& painter, const QSizeF& size, const Look& look, bool smooth) {
    const QTransform& device = painter.deviceTransform();
    const qreal step = stepFor(std::hypot(device.m11(), device.m12()));
    if (!m_slices || step != m_step || !(look == m_look)) {
        m_slices = slicesFor(look, step);
        m_look = look;
        m_step = step;
        ++m_renders;
    }
    const QImage& image = m_slices->image;
    const int left = m_slices->left;
    const int top = m_slices->top;
    const int right = m_slices->right;
    const int bottom = m_slices->bottom;
    const qreal l = left / step;
    const qreal t = top / step;
    const qreal r = right / step;
    const qreal b = bottom / step;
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
    const int ml = left;
    const int mt = top;
    const int mr = left + kMiddle;
    const int mb = top + kMiddle;
    const auto part = [&](QRectF target, QRectF source) { painter.drawImage(target, image, source); };
    part({0, 0, l, t}, QRectF(0, 0, ml, mt));
    part({w - r, 0, r, t}, QRectF(mr, 0, right, mt));
    part({0, h - b, l, b}, QRectF(0, mb, ml, bottom));
    part({w - r, h - b, r, b}, QRectF(mr, mb, right, bottom));
    part({l, 0, w - l - r, t}, QRectF(ml, 0, kMiddle, mt));
    part({l, h - b, w - l - r, b}, QRectF(ml, mb, kMiddle, bottom));
    part({0, t, l, h - t - b}, QRectF(0, mt, ml, kMiddle));
    part({w - r, t, r, h - t - b}, QRectF(mr, mt, right, kMiddle));
    if (!look.hole) part({l, t, w - l - r, h - t - b}, QRectF(ml, mt, kMiddle, kMiddle));
    painter.restore();
}

}  // namespace mirvel
