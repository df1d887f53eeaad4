#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QRectF>

class QGraphicsItem;

namespace cobaltine {
class ScaleMotion;
}

namespace mirvel {

// Draws an item and its children (a card's title bar with its name, pill and buttons) from a picture made once
// per zoom step: text and icons at a new size on every frame of a moving zoom cost more than the rest of a card.
// While the zoom moves, the picture keeps its step unless it is too coarse to read, and is made anew for the
// zoom once it holds still: fifty title bars made again at each step crossed would stall the board. Any change
// to the item or a child drops the picture. Set on the item it was made for; main thread.
class CachedChromeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CachedChromeEffect(QGraphicsItem& item, QObject* parent = nullptr);

    // How many times the picture was made (tests).
    int renders() const { return m_renders; }
    // The zoom step of the picture; 0 before the first.
    qreal step() const { return m_step; }

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    void render(const QRectF& area, qreal step);
    bool sourceIsUnchanged();

    QGraphicsItem& m_item;
    QImage m_picture;
    QRectF m_area;  // item coordinates
    qreal m_step = 0;
    bool m_stale = true;  // the item changed since the picture was made
    qint64 m_sourceKey = 0;
    int m_renders = 0;
    cobaltine::ScaleMotion* m_motion;
};

}  // namespace mirvel
