#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsObject>

namespace mirvel {

// A one-line plain-text label on the board: its text is never read as markup, and it is cut short with an
// ellipsis when it does not fit its frame. Main thread.
class LabelItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit LabelItem(QGraphicsItem* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setFont(const QFont& font);
    QFont font() const { return m_font; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setSize(const QSizeF& size);
    QSizeF size() const { return m_size; }
    // The width the whole text needs.
    qreal intrinsicWidth() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    QSizeF m_size;
};

}  // namespace mirvel
