/*
 * Draws a small rounded label and takes it away when its time is up. show sets a deadline on the
 * injected clock and starts a single-shot timer; each tick runs hideIfDue, which either hides the
 * notice or starts the timer again. m_deadline is set exactly while an automatic hide is pending.
 */
#include "Mirvel/Cards/CardNoticeView.h"

#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/PixelFonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <ctime>

namespace mirvel {

namespace {

// CLOCK_BOOTTIME counts the time the computer slept, unlike the monotonic clock timers run on.
std::chrono::milliseconds bootClock() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
    return std::chrono::milliseconds(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

CardNoticeView::CardNoticeView(QGraphicsItem* parent)
    : QGraphicsObject(parent), m_font(PixelFonts::system(10, QFont::Medium)), m_clock(bootClock) {
    setObjectName(QStringLiteral("card-notice"));
    setProperty("accessibilityRole", QStringLiteral("staticText"));
    setVisible(false);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CardNoticeView::hideIfDue);
    applyTheme();
}

void CardNoticeView::show(const QString& text, double seconds) {
    prepareGeometryChange();
    m_text = text;
    setProperty("accessibilityValue", text);
    setVisible(true);
    setOpacity(1);
    // Negative seconds count as zero, and 2.5 gives 2500 ms. Even zero leaves the hiding to the
    // timer's tick. A repeated show replaces the earlier deadline.
    const auto wait = std::chrono::milliseconds(qint64(std::max(0.0, seconds) * 1000));
    m_deadline = m_clock() + wait;
    waitForDeadline();
    QGraphicsObject::update();
    if (onLayoutChange) onLayoutChange();
}

void CardNoticeView::hide() {
    m_timer.stop();
    m_deadline.reset();
    setVisible(false);
    // Called last, so the card lays out with the notice already hidden and no hide pending.
    if (onLayoutChange) onLayoutChange();
}

void CardNoticeView::waitForDeadline() {
    if (!m_deadline) return;
    // Negative once the deadline has passed. With 2500 ms left the timer runs for 1000, 1000 and
    // about 500 ms.
    const qint64 left = (*m_deadline - m_clock()).count();
    // At most a second at a time: after the computer slept, the notice goes within a second of waking.
    m_timer.start(int(std::clamp<qint64>(left, 0, 1000)));
}

void CardNoticeView::hideIfDue() {
    if (!m_deadline) return;
    if (m_clock() >= *m_deadline) {
        hide();
        return;
    }
    waitForDeadline();
}

void CardNoticeView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    m_background = ChromeLook::color(look.palette.card);
    m_border = ChromeLook::color(look.palette.hairline);
    m_textColor = look.dimText();
    QGraphicsObject::update();
}

qreal CardNoticeView::labelWidth() const { return std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)); }

void CardNoticeView::setSize(const QSizeF& size) {
    if (size == m_size) return;
    // Must come before m_size changes, because boundingRect reads it and the scene needs the old
    // bounds.
    prepareGeometryChange();
    m_size = size;
}

QRectF CardNoticeView::boundingRect() const { return QRectF(QPointF(0, 0), m_size); }

void CardNoticeView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 1));
    painter->setBrush(m_background);
    // The half-pixel inset keeps the 1-wide border inside the bounds.
    painter->drawRoundedRect(boundingRect().adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setFont(m_font);
    painter->setPen(m_textColor);
    // The 10 on each side is the 20 the card adds to labelWidth.
    painter->drawText(boundingRect().adjusted(10, 4, -10, -4), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

}  // namespace mirvel
