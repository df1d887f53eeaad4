/*
 * Keeps a list of usage segments and paints them as a clickable capsule. Signals from the
 * bookkeeper, a timer and each show lead to one refresh, which recomputes the list and decides
 * whether the pill is visible. Painting takes its positions from the same layout that callers can
 * query, while the size hint adds up the same widths and gaps separately, so the two must be
 * changed together. The open flag follows the popover and picks the outline colour.
 */
#include "Mirvel/Accounts/UsagePillView.h"

#include "Mirvel/Accounts/UsageFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace mirvel {

using namespace cobaltine;

UsagePillView::UsagePillView(UsageBookkeeper& model, UsageViewContext context, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_context(std::move(context)), m_palette(m_context.currentPalette()) {
    setObjectName(QStringLiteral("usage-pill"));
    setFont(UsageFont::font(fontSize, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard from the terminal the user is typing in.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_refresh.setInterval(refreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &UsagePillView::refresh);
    connect(this, &QAbstractButton::clicked, this, &UsagePillView::toggle);
    connect(&m_model, &UsageBookkeeper::usageChanged, this, &UsagePillView::refresh);
    connect(&m_model, &UsageBookkeeper::accountsChanged, this, &UsagePillView::refresh);
    refresh();
}

void UsagePillView::refresh() {
    QList<UsageSegment> segments = UsagePresenter::segments(
        m_model.usage(), m_model.usageAccountIds(),
        [this](const std::optional<QUuid>& account) { return m_model.accountName(account); }, m_context.moment());
    // Time alone can change a segment, so the timer recomputes them; when they come out equal, no
    // new layout or painting is requested.
    if (segments != m_segments) {
        m_segments = std::move(segments);
        QStringList texts;
        for (const UsageSegment& segment : m_segments) texts << segment.text;
        setAccessibleName(texts.join(QStringLiteral(", ")));
        updateGeometry();
        update();
    }
    // Nothing to show before the first status line or usage file.
    const bool empty = m_segments.isEmpty();
    // A popover must not stay open below a pill that is about to vanish.
    if (empty && m_popover) m_popover->close();
    // isHidden tells of this widget's own state: a pill inside a window that isn't on screen
    // doesn't count as hidden, so it isn't shown again needlessly.
    if (empty != isHidden()) setVisible(!empty);
}

void UsagePillView::toggle() {
    // The flag isn't cleared here but in popoverClosed, so closing the popover by other means ends
    // in the same state.
    if (m_open) {
        if (m_popover) m_popover->close();
        return;
    }
    m_open = true;
    m_popover = new UsagePopoverView(m_model, m_context, this);
    // Qt deletes the popover when it closes, which sets the guarded pointer to null; the next
    // opening builds a new one.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_popover, &UsagePopoverView::closed, this, &UsagePillView::popoverClosed);
    m_popover->showBelow(this);
    update();
}

void UsagePillView::popoverClosed() {
    m_open = false;
    update();
}

void UsagePillView::applyTheme() {
    m_palette = m_context.currentPalette();
    update();
}

QColor UsagePillView::outlineColor() const {
    return UsageViewContext::color(m_open ? m_palette.accent : m_palette.hairline);
}

// Walks from left to right with x as the next free position. Each segment after the first is
// preceded by a divider with the spacing on both sides.
QList<UsagePillView::Piece> UsagePillView::pieces() const {
    const QFontMetricsF metrics(font());
    const qreal height = this->height();
    QList<Piece> pieces;
    qreal x = paddingX;
    for (const UsageSegment& segment : m_segments) {
        if (!pieces.isEmpty()) {
            // On whole pixels, so the hairline stays crisp.
            x = std::round(x + spacing);
            pieces.append({QRectF(x, std::round((height - dividerHeight) / 2), 1, dividerHeight), QString(),
                           UsageViewContext::color(m_palette.hairline)});
            // With a first text 50.4 wide, x goes from 12 to 62.4, the divider lands on 70 (70.4
            // rounded), and the next text starts at 79.
            x += 1 + spacing;
        }
        const qreal width = metrics.horizontalAdvance(segment.text);
        pieces.append({QRectF(x, (height - metrics.height()) / 2, width, metrics.height()), segment.text,
                       UsageViewContext::levelColor(segment.level, m_palette)});
        x += width;
    }
    return pieces;
}

QSize UsagePillView::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = 2 * paddingX;
    // Every segment after the first adds 17: two spacings of 8 and the 1-pixel divider. Texts 50
    // and 40 wide thus give 24 + 50 + 17 + 40 = 131.
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        width += metrics.horizontalAdvance(m_segments[i].text) + (i > 0 ? 2 * spacing + 1 : 0);
    const qreal height = std::max<qreal>(metrics.height(), dividerHeight) + 2 * paddingY;
    // Rounded up, so that a fraction of a pixel doesn't cut off the text.
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void UsagePillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path; the half-pixel inset keeps the outline inside the
    // widget and on whole pixels.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(outlineColor(), 1));
    painter.setBrush(UsageViewContext::color(m_palette.card));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setFont(font());
    for (const Piece& piece : pieces()) {
        // Empty text marks a divider, which is filled as a plain rectangle.
        if (piece.text.isEmpty()) {
            painter.fillRect(piece.rect, piece.color);
        } else {
            painter.setPen(piece.color);
            painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
        }
    }
}

void UsagePillView::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // The timer runs just while the pill is shown. The refresh right after catches up with the
    // time that passed while it was hidden, rather than waiting for the first tick.
    m_refresh.start();
    refresh();
}

void UsagePillView::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    m_refresh.stop();
}

}  // namespace mirvel
