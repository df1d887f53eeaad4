/*
 * Draws a percentage as a row of rounded cells, coloured from a palette that is fetched when the
 * theme is applied and kept for painting. The percentage is fixed at construction.
 */
#include "Mirvel/Accounts/UsageMeter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirvel {

using namespace cobaltine;

UsageMeter::UsageMeter(int percent, std::function<ThemePalette()> palette, QWidget* parent)
    : QWidget(parent), m_percent(percent), m_paletteSource(std::move(palette)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(cellHeight);
    applyTheme();
}

// Integer division rounded up: 20 gives 39 / 20 = 1, 21 gives 40 / 20 = 2. The clamp holds 130,
// which gives 7, at five cells, and a negative percentage at none.
int UsageMeter::filledCells(int percent) { return std::clamp((percent + 19) / 20, 0, cellCount); }

QColor UsageMeter::fillColor() const {
    return UsageViewContext::levelColor(UsagePresenter::level({m_percent}), m_palette);
}

QList<QRectF> UsageMeter::cellRects() const {
    // At a width of 120 the four gaps take 12, leaving 21.6 per cell; the last cell starts at 98.4
    // and ends at 120. Below 12 pixels the width stays at zero instead of turning negative.
    const qreal cellWidth = std::max<qreal>(0, (width() - cellGap * (cellCount - 1)) / qreal(cellCount));
    QList<QRectF> rects;
    for (int i = 0; i < cellCount; ++i) rects.append(QRectF(i * (cellWidth + cellGap), 0, cellWidth, cellHeight));
    return rects;
}

QSize UsageMeter::sizeHint() const { return {120, cellHeight}; }

void UsageMeter::applyTheme() {
    m_palette = m_paletteSource ? m_paletteSource() : UsageViewContext().currentPalette();
    update();
}

void UsageMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int filled = filledCells(m_percent);
    const QColor fill = fillColor(), empty = UsageViewContext::color(m_palette.hairline);
    const QList<QRectF> cells = cellRects();
    for (int i = 0; i < cells.size(); ++i) {
        painter.setBrush(i < filled ? fill : empty);
        painter.drawRoundedRect(cells[i], 2, 2);
    }
}

}  // namespace mirvel
