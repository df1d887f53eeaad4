#pragma once

#include "Mirvel/Widgets/Icons.h"

#include <QColor>
#include <QGraphicsObject>

#include <functional>

namespace mirvel {

// A tinted icon on the board: a plain image, or a borderless button that calls `onClick` when a left press is
// released over it. It carries its accessibility text in the "accessibilityLabel" property; a button shows the
// same text as its tool tip and takes presses in a square of at least `minimumHitSide` round its icon, however
// small the icon is drawn. Main thread.
class IconItem : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr qreal minimumHitSide = 20;

    IconItem(Icon icon, const QString& accessibilityText, bool button, QGraphicsItem* parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return m_icon; }
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    void setSize(const QSizeF& size);
    // The icon's own frame, from the item's origin; a button's bounding rect may reach round it.
    QSizeF size() const { return m_size; }
    QRectF iconRect() const { return QRectF(QPointF(0, 0), m_size); }
    // Room left round the icon inside the item's frame.
    void setPadding(qreal padding);
    bool isButton() const { return m_button; }
    // Presses the button as a click would (accessibility, tests); nothing for a plain image.
    void click();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    std::function<void()> onClick;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    Icon m_icon;
    bool m_button;
    QColor m_tint = Qt::black;
    QSizeF m_size{14, 14};
    qreal m_padding = 0;
    bool m_pressed = false;
};

}  // namespace mirvel
