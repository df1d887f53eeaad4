#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountChoice.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class QPushButton;

namespace mirvel {

class BoardHostedWidget;
class IconItem;

// The toast over a console card whose account reached its usage limit: "Limit reached on <name>" and one
// "Continue on <name>" button per other account (three at most), and a close button. It only reports which
// button was pressed; the application model builds it, puts it in the card's limit-toast slot and removes it.
// The card places it at its preferred size. Main thread.
class LimitToastView : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr int maxButtons = 3;
    static constexpr qreal height = 54;
    static constexpr qreal minimumWidth = 240;
    static constexpr qreal margin = 8, buttonGap = 6, buttonTop = 26, buttonHeight = 22;

    LimitToastView(const QString& accountName, const QList<cobaltine::ClaudeAccountChoice>& choices,
                   QGraphicsItem* parent = nullptr);

    // Called with the chosen account (none: Main). The toast doesn't remove itself.
    std::function<void(const std::optional<QUuid>& accountId)> onContinue;
    std::function<void()> onDismiss;

    const QString& title() const { return m_title; }
    // One per shown choice, in order; a button's "tag" property is its index into `targets`.
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    const QList<std::optional<QUuid>>& targets() const { return m_targets; }
    IconItem* closeButton() const { return m_close; }
    // The frames (toast coordinates) of the title, the close button and each Continue button.
    QRectF titleFrame() const;
    QRectF closeFrame() const;
    QRectF buttonFrame(qsizetype index) const;

    // Wide enough for the buttons with 6 between them and 8 on each side, never under 240; 54 high.
    QSizeF preferredSize() const;
    void applyTheme() override;
    QColor backgroundColor() const { return m_background; }
    QColor borderColor() const { return m_border; }
    QColor titleColor() const { return m_titleColor; }

    // A Continue button with this tag was pressed; tags that are no index of `targets` are ignored.
    void continueTapped(int tag);
    void dismissTapped();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void layoutButtons();

    QString m_title;
    QFont m_titleFont;
    QList<QPushButton*> m_buttons;
    QList<BoardHostedWidget*> m_hosts;
    QList<std::optional<QUuid>> m_targets;
    IconItem* m_close;
    QColor m_background;
    QColor m_border;
    QColor m_titleColor;
};

}  // namespace mirvel
