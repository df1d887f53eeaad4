/*
 * Shows a console's state as a bordered label with an optional dot. `update` stores the state and
 * derives text, tint, tooltip and dot from it, then starts or stops the blink timer, whose ticks
 * switch the dot's opacity. The pill doesn't resize itself: `intrinsicSize` tells what the new
 * text needs, and the frame stays as it was until `setSize` is called.
 */
#include "Mirvel/Cards/StatusPillView.h"

#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/PixelFonts.h"
#include "Mirvel/Widgets/PlainToolTip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace mirvel {

using cobaltine::ConsoleState;

StatusPillView::StatusPillView(QGraphicsItem* parent)
    : QGraphicsObject(parent), m_font(PixelFonts::monospaced(9, QFont::Bold)), m_text(QStringLiteral("READY")) {
    setObjectName(QStringLiteral("card-status"));
    setProperty("accessibilityRole", QStringLiteral("staticText"));
    setAcceptedMouseButtons(Qt::NoButton);
    m_blink.setInterval(blinkMilliseconds);
    connect(&m_blink, &QTimer::timeout, this, &StatusPillView::blinkTick);
    // Runs the same path as a later change, so the colours, tooltip and accessibility value are
    // set from the start.
    update(ConsoleState::ready, false, std::nullopt);
}

QString StatusPillView::label(ConsoleState state, bool paused) {
    // Paused hides the state itself, even an error.
    if (paused) return QStringLiteral("PAUSED");
    switch (state) {
    case ConsoleState::ready: return QStringLiteral("READY");
    case ConsoleState::working: return QStringLiteral("WORKING");
    case ConsoleState::needsYou: return QStringLiteral("NEEDS YOU");
    case ConsoleState::error: return QStringLiteral("ERROR");
    case ConsoleState::exited: return QStringLiteral("EXITED");
    }
    return {};
}

void StatusPillView::update(ConsoleState state, bool paused, const std::optional<QString>& detail) {
    m_state = state;
    m_paused = paused;
    m_text = label(state, paused);
    // Has to follow the two assignments above, because the colours are picked from `m_state` and
    // `m_paused`.
    applyTheme();
    m_dotShown =
        !paused && (state == ConsoleState::working || state == ConsoleState::needsYou || state == ConsoleState::error);
    if (paused)
        setToolTip(plainToolTip(QStringLiteral("Paused \u2014 Resume from the card menu")));
    else
        setToolTip(detail ? plainToolTip(*detail) : QString());
    setProperty("accessibilityValue", m_text);
    // Stopping first and resetting the opacity makes each update begin with a full dot, and leaves
    // no half-faded one behind when the state changes in mid-blink.
    m_blink.stop();
    m_dotOpacity = 1;
    if (state == ConsoleState::needsYou && !paused) m_blink.start();
    QGraphicsObject::update();
}

void StatusPillView::blinkTick() {
    // The exact comparison holds because the opacity is only ever set to 1 or 0.2.
    m_dotOpacity = m_dotOpacity == 1 ? 0.2 : 1;
    QGraphicsObject::update();
}

void StatusPillView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    const cobaltine::ThemePalette& palette = look.palette;
    if (m_paused) {
        m_tint = look.dimText();
    } else {
        switch (m_state) {
        case ConsoleState::ready: m_tint = look.dimText(); break;
        case ConsoleState::working: m_tint = ChromeLook::color(palette.accent); break;
        case ConsoleState::needsYou: m_tint = ChromeLook::color(palette.needsYou); break;
        case ConsoleState::error: m_tint = ChromeLook::color(palette.error); break;
        case ConsoleState::exited: m_tint = ChromeLook::color(palette.text, 0.35); break;
        }
    }
    m_border = m_tint;
    // Replaces the tint's alpha instead of scaling it, so the exited state has 0.35 text inside a
    // 0.8 border.
    m_border.setAlphaF(0.8f);
    m_background = m_state == ConsoleState::needsYou && !m_paused ? ChromeLook::color(palette.needsYou, 0.12)
                                                                  : QColor(Qt::transparent);
    QGraphicsObject::update();
}

qreal StatusPillView::labelWidth() const { return std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)); }

// With the dot, the text starts at 16 and keeps 8 on its right, which makes 24; without it, 7 on
// each side make 14. A label 40 wide needs 64 or 54. These numbers must match the offsets in
// `paint`.
QSizeF StatusPillView::intrinsicSize() const { return {labelWidth() + (m_dotShown ? 24 : 14), height}; }

void StatusPillView::setSize(const QSizeF& size) {
    if (size == m_size) return;
    // Must come before `m_size` changes, since the scene still needs the old `boundingRect`.
    prepareGeometryChange();
    m_size = size;
}

QRectF StatusPillView::boundingRect() const { return QRectF(QPointF(0, 0), m_size); }

void StatusPillView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const qreal w = m_size.width();
    const qreal h = m_size.height();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 1));
    painter->setBrush(m_background);
    painter->drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    if (m_dotShown) {
        QColor dot = m_tint;
        dot.setAlphaF(dot.alphaF() * float(m_dotOpacity));
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        painter->drawRoundedRect(QRectF(6, (h - 6) / 2, 6, 6), 3, 3);
    }
    // The dot covers 6 to 12, so the text starts 4 after it.
    const qreal x = m_dotShown ? 16 : 7;
    painter->setFont(m_font);
    painter->setPen(m_tint);
    painter->drawText(QRectF(x, (h - 12) / 2 + 1, w - x - 4, 12), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

}  // namespace mirvel
