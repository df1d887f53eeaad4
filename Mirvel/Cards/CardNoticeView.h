#pragma once

#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace mirvel {

// A transient one-line notice near the top of a card's terminal ("Couldn't resume — started fresh"). It hides
// itself the given number of seconds after the last `show`, counted on a clock that keeps running while the
// computer sleeps; `hide` takes it away at once. The card places it. Main thread.
class CardNoticeView : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    static constexpr qreal height = 22;

    explicit CardNoticeView(QGraphicsItem* parent = nullptr);

    void show(const QString& text, double seconds);
    // Hides at once; a pending automatic hide is cancelled.
    void hide();
    void applyTheme() override;

    QString text() const { return m_text; }
    // The label's own width; the card makes the notice this + 20 wide.
    qreal labelWidth() const;
    bool hidePending() const { return m_deadline.has_value(); }
    // Hides when the time is up (the timer's tick); otherwise waits again for at most a second.
    void hideIfDue();
    // The clock the automatic hide counts on (tests give their own).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Called after the notice was shown or hidden: the card lays out again.
    std::function<void()> onLayoutChange;

    void setSize(const QSizeF& size);
    QSizeF size() const { return m_size; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void waitForDeadline();

    QFont m_font;
    QString m_text;
    QColor m_background;
    QColor m_border;
    QColor m_textColor;
    QSizeF m_size{40, height};
    Clock m_clock;
    std::optional<std::chrono::milliseconds> m_deadline;
    QTimer m_timer;  // a child: gone with the notice
};

}  // namespace mirvel
