#pragma once

#include "CobaltineKit/Records/ConsoleState.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QTimer>

#include <optional>

namespace mirvel {

// The rounded status label in a card's title bar: the console's state in capitals, with a coloured dot that
// blinks while the console needs the user. The application model pushes each status change through `update`;
// the title bar then lays it out again, since its width follows the text and the dot. Main thread.
class StatusPillView : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr qreal height = 16;
    static constexpr int blinkMilliseconds = 600;

    explicit StatusPillView(QGraphicsItem* parent = nullptr);

    // The label for a state: "READY", "WORKING", "NEEDS YOU", "ERROR", "EXITED"; "PAUSED" when paused.
    static QString label(cobaltine::ConsoleState state, bool paused);

    using QGraphicsObject::update;
    void update(cobaltine::ConsoleState state, bool paused, const std::optional<QString>& detail = std::nullopt);
    void applyTheme() override;

    cobaltine::ConsoleState state() const { return m_state; }
    bool isPaused() const { return m_paused; }
    QString text() const { return m_text; }
    bool isDotShown() const { return m_dotShown; }
    qreal dotOpacity() const { return m_dotOpacity; }
    bool isBlinking() const { return m_blink.isActive(); }
    QColor tint() const { return m_tint; }
    QColor background() const { return m_background; }
    QColor border() const { return m_border; }
    // The label's own width; the pill is this + 14 without the dot and + 24 with it.
    qreal labelWidth() const;
    QSizeF intrinsicSize() const;

    // The frame's size, given by the title bar.
    void setSize(const QSizeF& size);
    QSizeF size() const { return m_size; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void blinkTick();

    QFont m_font;
    QString m_text;
    cobaltine::ConsoleState m_state = cobaltine::ConsoleState::ready;
    bool m_paused = false;
    bool m_dotShown = false;
    qreal m_dotOpacity = 1;
    QTimer m_blink;  // a child: stops with the pill
    QColor m_tint;
    QColor m_background = Qt::transparent;
    QColor m_border;
    QSizeF m_size{50, height};
};

}  // namespace mirvel
