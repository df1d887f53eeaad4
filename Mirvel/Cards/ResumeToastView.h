#pragma once

#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>

#include <functional>

namespace mirvel {

class IconItem;

// The small toast on a freshly restored card that offers to resume the console's last conversation: a press
// anywhere but its close button accepts, the close button dismisses. Its owner removes it. Main thread.
class ResumeToastView : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr QSizeF size{284, 38};

    explicit ResumeToastView(QGraphicsItem* parent = nullptr);

    void applyTheme() override;
    // What an assistive press does: accepts.
    bool accessibilityPerformPress();
    IconItem* closeButton() const { return m_close; }

    std::function<void()> onAccept;
    std::function<void()> onDismiss;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    IconItem* m_icon;
    IconItem* m_close;
    QFont m_titleFont;
    QFont m_subtitleFont;
    QColor m_background;
    QColor m_border;
    QColor m_title;
    QColor m_subtitle;
};

}  // namespace mirvel
