/*
 * Shows that an account has reached its limit and offers buttons for continuing on other accounts,
 * plus one to dismiss. The constructor builds a real push button for each choice, wraps it in a
 * hosted widget and records the account it stands for. Those three lists grow together, so one
 * index serves them all, and a button's tag is that index. The toast's width follows from its
 * buttons, and the title and close frames follow from that width. Presses only run the owner's
 * callbacks; the toast does not remove itself.
 */
#include "Mirvel/Cards/LimitToastView.h"

#include "Mirvel/Board/BoardButton.h"
#include "Mirvel/Board/BoardHostedWidget.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Widgets/PixelFonts.h"

#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace mirvel {

using namespace cobaltine;

LimitToastView::LimitToastView(const QString& accountName, const QList<ClaudeAccountChoice>& choices,
                               QGraphicsItem* parent)
    : QGraphicsObject(parent), m_title(QStringLiteral("Limit reached on ") + accountName),
      m_titleFont(PixelFonts::system(11, QFont::Bold)),
      m_close(new IconItem(Icon::xmark, QStringLiteral("Dismiss"), true, this)) {
    setObjectName(QStringLiteral("limit-toast"));
    setProperty("accessibilityRole", QStringLiteral("group"));
    setProperty("accessibilityLabel", m_title);

    // Choices beyond maxButtons are left out without notice, and an empty list leaves just the
    // title and the close button.
    const qsizetype shown = std::min<qsizetype>(choices.size(), maxButtons);
    for (qsizetype i = 0; i < shown; ++i) {
        const ClaudeAccountChoice& choice = choices[i];
        BoardButton description;
        description.title = QStringLiteral("Continue on ") + choice.name;
        description.small = true;
        description.identifier = QStringLiteral("limit-continue-") + choice.id();
        const int tag = int(i);
        description.action = [this, tag] { continueTapped(tag); };
        QPushButton* button = description.make();
        button->setFont(PixelFonts::system(11));
        button->setProperty("tag", tag);
        // Fixed after the font is set, since the size hint depends on it. preferredSize() and
        // layoutButtons() both rely on this width.
        button->setFixedSize(button->sizeHint().width(), int(buttonHeight));
        auto* host = new BoardHostedWidget(this);
        host->setWidget(button);
        m_buttons.append(button);
        m_hosts.append(host);
        m_targets.append(choice.accountId);
    }

    m_close->setObjectName(QStringLiteral("limit-toast-dismiss"));
    m_close->onClick = [this] { dismissTapped(); };
    layoutButtons();
    applyTheme();
}

// Buttons 100 and 120 wide need 220 plus one gap and two margins; a narrower sum is raised to
// minimumWidth.
QSizeF LimitToastView::preferredSize() const {
    qreal row = 0;
    for (const QPushButton* button : m_buttons) row += button->width();
    if (!m_buttons.isEmpty()) row += buttonGap * qreal(m_buttons.size() - 1) + 2 * margin;
    return {std::max(row, minimumWidth), height};
}

// At a width of 200 the title runs from 10 to 176 and the close button from 180 to 194, which
// keeps 4 points between them.
QRectF LimitToastView::titleFrame() const { return {10, 6, preferredSize().width() - 34, 14}; }

QRectF LimitToastView::closeFrame() const { return {preferredSize().width() - 20, 6, 14, 14}; }

QRectF LimitToastView::buttonFrame(qsizetype index) const {
    // An index out of range yields an empty rectangle.
    if (index < 0 || index >= m_hosts.size()) return {};
    return {m_hosts[index]->pos(), QSizeF(m_buttons[index]->size())};
}

void LimitToastView::layoutButtons() {
    qreal x = margin;
    for (qsizetype i = 0; i < m_hosts.size(); ++i) {
        m_hosts[i]->setPos(x, buttonTop);
        x += m_buttons[i]->width() + buttonGap;
    }
    // Taken from preferredSize(), so the buttons must already exist with their fixed widths.
    const QRectF close = closeFrame();
    m_close->setPos(close.topLeft());
    m_close->setSize(close.size());
}

void LimitToastView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    m_background = ChromeLook::color(look.palette.card);
    m_border = ChromeLook::color(look.palette.hairline);
    m_titleColor = ChromeLook::color(look.palette.text);
    m_close->setTint(look.dimText());
    update();
}

void LimitToastView::continueTapped(int tag) {
    if (!onContinue || tag < 0 || tag >= m_targets.size()) return;
    // A copy: the action may remove this toast.
    const auto run = onContinue;
    run(m_targets[tag]);
}

void LimitToastView::dismissTapped() {
    if (!onDismiss) return;
    // Copied for the same reason as in continueTapped(): the owner may clear or replace onDismiss
    // while it runs.
    const auto run = onDismiss;
    run();
}

QRectF LimitToastView::boundingRect() const { return QRectF(QPointF(0, 0), preferredSize()); }

void LimitToastView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 1));
    painter->setBrush(m_background);
    // The half-point inset keeps the 1-wide border, which is centred on its path, inside
    // boundingRect().
    painter->drawRoundedRect(boundingRect().adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter->setFont(m_titleFont);
    painter->setPen(m_titleColor);
    const QRectF frame = titleFrame();
    // A long account name is cut with an ellipsis at the right, so it cannot run under the close
    // button.
    const QString shown =
        QFontMetricsF(m_titleFont).elidedText(m_title, Qt::ElideRight, frame.width(), Qt::TextSingleLine);
    painter->drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void LimitToastView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // The toast's body takes the press, so it neither drags nor selects the card beneath.
    if (event->button() != Qt::LeftButton) event->ignore();
}

}  // namespace mirvel
