#include "Mirvel/Cards/CachedChromeEffect.h"

#include "CobaltineKit/TerminalView/ScaleMotion.h"
#include "Mirvel/Cards/CardBody.h"

#include <QGraphicsItem>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace mirvel {

namespace {

bool behind(const QGraphicsItem* item) {
    return item->zValue() < 0 || (item->flags() & QGraphicsItem::ItemStacksBehindParent);
}

// The item and its visible children in stacking order, as the scene would paint them.
void paintTree(QPainter& painter, QGraphicsItem& item, bool root) {
    if (!item.isVisible() || (!root && item.opacity() <= 0)) return;
    painter.save();
    if (!root) {
        painter.translate(item.pos());
        painter.setTransform(item.transform(), true);
        painter.setOpacity(painter.opacity() * item.opacity());
    }
    if (item.flags() & QGraphicsItem::ItemClipsToShape) painter.setClipPath(item.shape(), Qt::IntersectClip);
    const QList<QGraphicsItem*> children = item.childItems();  // in stacking order
    for (QGraphicsItem* child : children)
        if (behind(child)) paintTree(painter, *child, false);
    if (!(item.flags() & QGraphicsItem::ItemHasNoContents)) {
        QStyleOptionGraphicsItem option;
        option.exposedRect = item.boundingRect();
        option.rect = option.exposedRect.toAlignedRect();
        item.paint(&painter, &option, nullptr);
    }
    for (QGraphicsItem* child : children)
        if (!behind(child)) paintTree(painter, *child, false);
    painter.restore();
}

}  // namespace

CachedChromeEffect::CachedChromeEffect(QGraphicsItem& item, QObject* parent)
    : QGraphicsEffect(parent), m_item(item), m_motion(new cobaltine::ScaleMotion([this] { update(); }, this)) {}

void CachedChromeEffect::sourceChanged(ChangeFlags) { m_stale = true; }

// The scene drops the source's own picture (drawn at actual size) whenever the item or a child changes, even
// when it does not tell `sourceChanged` yet: its key tells whether ours is still the item as it is.
bool CachedChromeEffect::sourceIsUnchanged() {
    QPoint offset;
    const qint64 key = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad).cacheKey();
    const bool same = key == m_sourceKey;
    m_sourceKey = key;
    return same;
}

void CachedChromeEffect::render(const QRectF& area, qreal step) {
    m_area = area;
    m_step = step;
    m_stale = false;
    // The same size again (a new status, say) draws over the old picture: fresh memory costs page faults.
    const QSize size = (area.size() * step).toSize().expandedTo(QSize(1, 1));
    if (m_picture.size() != size) m_picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_picture.fill(Qt::transparent);
    QPainter painter(&m_picture);
    painter.scale(qreal(m_picture.width()) / area.width(), qreal(m_picture.height()) / area.height());
    painter.translate(-area.topLeft());
    paintTree(painter, m_item, true);
    ++m_renders;
}

void CachedChromeEffect::draw(QPainter* painter) {
    const QRectF area = (m_item.boundingRect() | m_item.childrenBoundingRect()).toAlignedRect();
    if (area.isEmpty()) return;
    const QTransform& device = painter->deviceTransform();
    const qreal scale = std::hypot(device.m11(), device.m12());
    const bool moving = m_motion->note(scale);
    qreal step = CardBody::stepFor(scale);
    // Made anew while the zoom moves (the item changed), it keeps its step too.
    if (moving && m_step > 0 && m_step * 2 >= step) step = m_step;
    if (!sourceIsUnchanged() || m_stale || m_picture.isNull() || step != m_step || area != m_area) render(area, step);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(area, m_picture);
    painter->restore();
}

}  // namespace mirvel
