/*
 * Paints one selectable background sample as a button whose checked state is the selection, with
 * colours read from the store's resolved chrome palette at each paint. paintEvent places and clips
 * the sample, lets paintPreview fill it, then adds the outline, the ring and the name. The preview
 * and its geometry are static functions of their arguments, usable without a chip. A click emits
 * the button's signal but leaves the checked state alone, so the owner has to call setSelected to
 * move the ring.
 */
#include "Mirvel/Settings/BackgroundChip.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QPainter>
#include <QPainterPath>

namespace mirvel {

using namespace cobaltine;

namespace {

constexpr qreal kRing = 3;     // the ring's gap around the sample
constexpr qreal kNameGap = 4;  // between the sample and the name
constexpr qreal kNameHeight = 14;

}  // namespace

BackgroundChip::BackgroundChip(BoardBackground kind, ThemeStore& theme, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_theme(theme) {
    setObjectName(QStringLiteral("board-background-") + rawValue(kind));
    setText(title(kind));
    setAccessibleName(title(kind));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A theme change alters colours but not the size, so a repaint is enough. qOverload picks the
    // update() without arguments from QWidget's overloads.
    connect(&m_theme, &ThemeStore::resolvedChanged, this, qOverload<>(&QWidget::update));
}

void BackgroundChip::setSelected(bool selected) {
    if (isChecked() == selected) return;
    setChecked(selected);
    update();
}

QList<QPointF> BackgroundChip::dotCentres(QSizeF size) {
    QList<QPointF> centres;
    // The bounds are strict, so a centre on the far edge is left out. At 44 by 30, x takes 4, 11,
    // 18, 25, 32, 39 and y takes 4, 11, 18, 25, which gives 24 dots, column by column.
    for (qreal x = 4; x < size.width(); x += 7)
        for (qreal y = 4; y < size.height(); y += 7) centres.append({x, y});
    return centres;
}

QList<QLineF> BackgroundChip::gridLines(QSizeF size) {
    QList<QLineF> lines;
    // At 44 by 30 this gives five vertical lines, at 4, 12, 20, 28 and 36, since 44 is not below
    // the width, and then four horizontal ones, at 4, 12, 20 and 28.
    for (qreal x = 4; x < size.width(); x += 8) lines.append(QLineF(x, 0, x, size.height()));
    for (qreal y = 4; y < size.height(); y += 8) lines.append(QLineF(0, y, size.width(), y));
    return lines;
}

void BackgroundChip::paintPreview(QPainter& painter, BoardBackground kind, QSizeF size, const QColor& canvas,
                                  const QColor& dot) {
    painter.fillRect(QRectF(QPointF(0, 0), size), canvas);
    switch (kind) {
    case BoardBackground::dots:
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        for (const QPointF& centre : dotCentres(size)) painter.drawEllipse(centre, 0.75, 0.75);
        break;
    case BoardBackground::grid:
        painter.setPen(QPen(dot, 0.5));
        painter.drawLines(gridLines(size));
        break;
    case BoardBackground::plain: break;
    }
}

QSize BackgroundChip::sizeHint() const {
    // For the 44 by 30 sample this is 52 by 54. The extra 2 in the width leaves one pixel on each
    // side for the outer half of the ring's pen.
    return QSizeF(previewSize.width() + 2 * kRing + 2, previewSize.height() + 2 * kRing + kNameGap + kNameHeight)
        .toSize();
}

void BackgroundChip::paintEvent(QPaintEvent*) {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted width of 52 the sample starts at x = (52 - 44) / 2 = 4 and y = 3 + 1 = 4. The
    // ring's rectangle then starts at 1, and its 2-wide pen reaches just to the widget's edge.
    const QRectF sample(QPointF((width() - previewSize.width()) / 2, kRing + 1), previewSize);

    QPainterPath clip;
    clip.addRoundedRect(sample, 6, 6);
    // The clip and the shifted origin are for the sample alone. Without the restore the ring,
    // which lies outside the clip, would be cut away and the name would be drawn out of place.
    painter.save();
    painter.setClipPath(clip);
    painter.translate(sample.topLeft());
    paintPreview(painter, m_kind, previewSize, themeColor(chrome.canvas), themeColor(chrome.gridDot));
    painter.restore();

    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.15f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(clip);
    if (isSelected()) {
        painter.setPen(QPen(themeColor(chrome.accent), 2));
        painter.drawRoundedRect(sample.adjusted(-kRing, -kRing, kRing, kRing), 8, 8);
    }

    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(isSelected() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF name(0, sample.bottom() + kRing + kNameGap, width(), kNameHeight);
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop, text());
}

}  // namespace mirvel
