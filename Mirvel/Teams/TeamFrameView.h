#pragma once

#include "CobaltineKit/Prefs/ThemePalette.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/Board/BoardItem.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace mirvel {

class TeamChipItem;
class TeamMenuButton;

// The frame round one team's cards on the board: a faint tint and outline in the team colour, and at its top
// left a chip with a colour dot, the header and a menu chevron. The chip is the team's only handle (drag it to
// move the team, click it, open the team menu); everywhere else clicks pass to the cards and the board below.
// The model makes one per team of the active workspace and sets its callbacks; it owns no team data. Main
// thread.
class TeamFrameView : public QGraphicsObject, public BoardItem, public TeamFrameHandle, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    using MenuAction = TeamMenuAction;

    explicit TeamFrameView(QGraphicsItem* parent = nullptr);
    ~TeamFrameView() override;

    std::function<void(QPointF)> onDrag;
    std::function<void()> onDragEnded;
    std::function<void(MenuAction)> onMenu;
    std::function<void()> onChipClick;

    // TeamFrameHandle
    void configure(const QColor& colour, const QString& header) override;
    void setHeader(const QString& header) override;
    QString header() const override { return m_header; }
    QRectF boardFrame() const override;
    void setBoardFrame(const QRectF& frame) override;
    bool isOnBoard() const override { return scene() != nullptr; }
    void removeFromBoard() override;
    void setOnDrag(std::function<void(QPointF)> callback) override { onDrag = std::move(callback); }
    void setOnDragEnded(std::function<void()> callback) override { onDragEnded = std::move(callback); }
    void setOnMenu(std::function<void(MenuAction)> callback) override { onMenu = std::move(callback); }
    void setOnChipClick(std::function<void()> callback) override { onChipClick = std::move(callback); }
    void setBorderWidth(qreal width) override;
    qreal borderWidth() const { return m_borderWidth; }

    // BoardItem
    Kind boardItemKind() const override { return Kind::teamFrame; }
    QGraphicsObject* boardObject() override { return this; }

    // ThemeAware: chip, label and chevron from the chrome palette; the team colour stays.
    void applyTheme() override;
    // Where the chrome palette comes from; the built-in dark theme until set.
    void setPaletteSource(std::function<cobaltine::ThemePalette()> source);

    QColor teamColour() const { return m_colour; }
    TeamChipItem* chip() const { return m_chip; }
    TeamMenuButton* menuButton() const { return m_menuButton; }
    // Frame-local rects of the chip, of the label inside the chip, and of the menu button.
    QRectF chipRect() const;
    QRectF labelRect() const;
    QRectF menuButtonRect() const;

    // Pops the team menu just below the chevron; the menu open now, if any.
    void showMenu();
    QMenu* menu() const;
    static QString menuTitle(MenuAction action);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void layoutChip();
    // A screen point in board points, through the view that delivered the event.
    std::optional<QPointF> toBoard(const QPointF& screen, QWidget* viewport) const;

    QSizeF m_size;
    qreal m_borderWidth = 1.5;
    QColor m_colour = QColor(0xE8, 0xA3, 0x3C);
    QString m_header;
    TeamChipItem* m_chip = nullptr;
    TeamMenuButton* m_menuButton = nullptr;
    std::function<cobaltine::ThemePalette()> m_paletteSource;
    QPointer<QMenu> m_menu;
    std::optional<QPointF> m_dragOrigin;  // screen point of the press or of the previous drag step
    QPointer<QWidget> m_dragViewport;
    bool m_dragged = false;
};

// The chip: the colour dot and the header on the palette's card colour. Its presses go to the frame; an
// accessibility press is `performPress`.
class TeamChipItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit TeamChipItem(QGraphicsItem* parent);

    // Called by an accessibility press; false when nothing took it.
    std::function<bool()> onPress;
    bool performPress() { return onPress ? onPress() : false; }

    void setGeometry(const QSizeF& size, const QRectF& label);
    void setColours(const QColor& background, const QColor& dot, const QColor& text);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QColor backgroundColour() const { return m_background; }
    QColor dotColour() const { return m_dot; }
    QColor textColour() const { return m_textColour; }
    static QFont labelFont();

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    QRectF m_label;
    QString m_text;
    QColor m_background, m_dot, m_textColour;
};

// The chevron that opens the team menu.
class TeamMenuButton : public QGraphicsObject {
    Q_OBJECT
public:
    explicit TeamMenuButton(QGraphicsItem* parent);

    std::function<void()> onClick;

    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }

    // The chevron is drawn in `drawnSide` × `drawnSide` from the origin; presses land in 20 × 20 round it.
    static constexpr qreal drawnSide = 14;
    QRectF boundingRect() const override { return QRectF(-3, -3, 20, 20); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QColor m_tint;
};

}  // namespace mirvel
