#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"
#include "Mirvel/Widgets/Icons.h"

#include <QColor>
#include <QGraphicsObject>

#include <functional>
#include <optional>

class QGraphicsTextItem;

namespace mirvel {

class IconItem;
class LabelItem;
class StatusPillView;

// The 30-point strip across the top of a console card: agent glyph, menu chevron, colour dot, the name (renamed
// in place by a double click), the Claude account, the focus marker, the status pill and the restart, duplicate
// and close buttons. It is also the card's drag handle: a press, its drag steps in board points and the release
// go out through plain callbacks, which the card connects. Main thread.
class CardTitleBar : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr qreal height = 30;

    CardTitleBar(cobaltine::AgentKind agent, const QColor& dotColor, QGraphicsItem* parent = nullptr);

    static Icon glyphIcon(cobaltine::AgentKind agent);

    void setWidth(qreal width);
    qreal width() const { return m_width; }
    // Places every element for the current width, texts and pill (cheap; called after each change).
    void layout();
    void applyTheme() override;

    void setName(const QString& name);
    QString name() const;
    // With a name the account shows as "· name"; without one it hides.
    void setAccountName(const std::optional<QString>& name);
    bool hasAccount() const { return m_hasAccount; }

    void beginRename();
    // Ends a rename: the trimmed text when it is not empty (reported when it changed), else the old name.
    void commitRename();
    // Ends a rename keeping the old name.
    void cancelRename();
    bool isRenaming() const { return m_renaming; }

    // The press, its drag steps and its release, at board points (the card's hit area uses them too).
    void pressAt(QPointF boardPoint);
    void dragTo(QPointF boardPoint);
    void releasePress();

    IconItem* glyph() const { return m_glyph; }
    IconItem* chevronButton() const { return m_chevron; }
    QGraphicsTextItem* nameField() const;
    LabelItem* accountField() const { return m_account; }
    IconItem* focusIcon() const { return m_focusIcon; }
    StatusPillView* pill() const { return m_pill; }
    IconItem* restartButton() const { return m_restart; }
    IconItem* duplicateButton() const { return m_duplicate; }
    IconItem* closeButton() const { return m_close; }

    std::function<void()> onDragBegan;
    std::function<void(QPointF delta)> onDrag;
    std::function<void()> onDragEnded;
    std::function<void()> onClick;
    std::function<void(const QString& name)> onRename;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    class NameField;
    void endRename(bool keepText);

    cobaltine::AgentKind m_agent;
    QColor m_dotColor;
    qreal m_width = 640;
    IconItem* m_glyph;
    IconItem* m_chevron;
    NameField* m_name;
    LabelItem* m_account;
    IconItem* m_focusIcon;
    StatusPillView* m_pill;
    IconItem* m_restart;
    IconItem* m_duplicate;
    IconItem* m_close;
    std::optional<QPointF> m_dragOrigin;
    bool m_dragged = false;
    QString m_nameBeforeRename;
    bool m_hasAccount = false;
    bool m_renaming = false;
};

}  // namespace mirvel
