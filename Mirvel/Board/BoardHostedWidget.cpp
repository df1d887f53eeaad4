/*
 * Decides whether a mouse press or double click on an embedded widget tree goes to the widgets or
 * to the graphics item that hosts them. Both handlers ask reachesContent, which tests the widgets
 * under the point with isInteractive, from the innermost outwards. An ignored event is offered by
 * the scene to the next item below.
 */
#include "Mirvel/Board/BoardHostedWidget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace mirvel {

BoardHostedWidget::BoardHostedWidget(QGraphicsItem* parent) : QGraphicsProxyWidget(parent) {}

bool BoardHostedWidget::isInteractive(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
        qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    // Default label flags only make links clickable, so an ordinary caption lets the press
    // through.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextEditable);
    return false;
}

bool BoardHostedWidget::reachesContent(const QPointF& position) const {
    const QWidget* root = widget();
    if (!isVisible() || !root || !subWidgetRect(root).contains(position)) return false;
    // The deepest widget there, then up through its parents to the hosted root: the first control decides.
    const QPoint local = (position - subWidgetRect(root).topLeft()).toPoint();
    // The climb is needed because a control's inner parts, such as a text edit's viewport, are not
    // in the list themselves. With no child at the point the loop is skipped and the root alone
    // decides.
    for (const QWidget* hit = root->childAt(local); hit && hit != root; hit = hit->parentWidget())
        if (isInteractive(hit)) return true;
    return isInteractive(root);
}

void BoardHostedWidget::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (!reachesContent(event->pos())) return event->ignore();  // the hosting item's
    QGraphicsProxyWidget::mousePressEvent(event);
}

void BoardHostedWidget::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    if (!reachesContent(event->pos())) return event->ignore();
    QGraphicsProxyWidget::mouseDoubleClickEvent(event);
}

}  // namespace mirvel
