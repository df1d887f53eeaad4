/*
 * Draws a small card with an icon, two lines of text and a close button, and reports the answer
 * through callbacks. A left press on the toast or an assistive press calls `onAccept`, and a click
 * on the close button calls `onDismiss`. Neither hides the toast. The geometry is fixed, so a
 * theme change only swaps colours and repaints.
 */
#include "Mirvel/Cards/ResumeToastView.h"

#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Widgets/PixelFonts.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace mirvel {

namespace {

const QString kTitle = QStringLiteral("Resume last conversation?");
const QString kSubtitle = QStringLiteral("Click to pick it back up \u00b7 typing starts fresh");

// Frames from the top left (the toast's own layout is given from the bottom left: y = 38 - y - height).
constexpr QRectF kIcon(8, 12, 16, 16);
// For example, 18 up from the bottom with a height of 14 gives y = 38 - 18 - 14 = 6.
constexpr QRectF kTitleFrame(30, 6, 200, 14);
// Ends at x = 260, two short of the close button's left edge at 262.
constexpr QRectF kSubtitleFrame(30, 21, 230, 12);
constexpr QRectF kClose(262, 12, 14, 14);

}  // namespace

ResumeToastView::ResumeToastView(QGraphicsItem* parent)
    : QGraphicsObject(parent), m_icon(new IconItem(Icon::clockArrow, QString(), false, this)),
      m_close(new IconItem(Icon::xmark, QStringLiteral("Dismiss"), true, this)),
      m_titleFont(PixelFonts::system(11, QFont::Bold)), m_subtitleFont(PixelFonts::system(9)) {
    setObjectName(QStringLiteral("resume-toast"));
    setProperty("accessibilityRole", QStringLiteral("button"));
    setProperty("accessibilityLabel", kTitle);
    m_icon->setPos(kIcon.topLeft());
    m_icon->setSize(kIcon.size());
    m_close->setObjectName(QStringLiteral("resume-toast-dismiss"));
    m_close->setPos(kClose.topLeft());
    m_close->setSize(kClose.size());
    // Looks up `onDismiss` at the click, so the owner can set it after construction.
    m_close->onClick = [this] {
        if (onDismiss) onDismiss();
    };
    applyTheme();
}

void ResumeToastView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    m_background = ChromeLook::color(look.palette.card);
    m_border = ChromeLook::color(look.palette.hairline);
    m_icon->setTint(ChromeLook::color(look.palette.accent));
    m_title = ChromeLook::color(look.palette.text);
    m_subtitle = look.dimText();
    m_close->setTint(look.dimText());
    update();
}

bool ResumeToastView::accessibilityPerformPress() {
    if (onAccept) onAccept();
    // Reports the press as handled even when no `onAccept` is set.
    return true;
}

QRectF ResumeToastView::boundingRect() const { return QRectF(QPointF(0, 0), size); }

void ResumeToastView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 1));
    painter->setBrush(m_background);
    // The half-point inset keeps the whole 1-wide border inside the bounding rectangle, since a
    // pen is centred on its path.
    painter->drawRoundedRect(boundingRect().adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter->setFont(m_titleFont);
    painter->setPen(m_title);
    painter->drawText(kTitleFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kTitle);
    painter->setFont(m_subtitleFont);
    painter->setPen(m_subtitle);
    painter->drawText(kSubtitleFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kSubtitle);
}

void ResumeToastView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the items beneath the toast.
        event->ignore();
        return;
    }
    // The close button takes its own presses; anywhere else accepts.
    if (onAccept) onAccept();
}

}  // namespace mirvel
