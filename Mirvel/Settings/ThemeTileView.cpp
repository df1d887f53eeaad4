/*
 * Draws a clickable miniature of a theme with its name below, and a ring around it when selected.
 * The preview uses the colours of the tile's own palette, while the name and the faint outline use
 * the widget's palette and the ring colour is handed in. A click only runs `action`; the owner
 * decides what is selected and reports back through `setSelected` and `setRingColour`, which
 * repaint only on a real change.
 */
#include "Mirvel/Settings/ThemeTileView.h"

#include "Mirvel/Widgets/ThemeColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>
#include <QTextLayout>

namespace mirvel {

using namespace cobaltine;

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// The pen is centred on the path, so half its width falls outside `rect`. Callers inset the
// rectangle by half the pen width to keep the stroke within a shape.
void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.strokePath(path, QPen(colour, width));
}

}  // namespace

// Lets QTextLayout find the line breaks, but returns plain strings for the caller to draw. With a
// limit of two lines, a name needing three gives its first line whole and the remainder elided on
// the second.
QStringList ThemeTileView::nameLines(const QString& name, const QFont& font, int width) {
    QTextLayout layout(name, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read or the next line is created,
        // since it decides where the text breaks.
        line.setLineWidth(width);
        if (lines.size() == maxNameLines - 1) {
            // The last line takes the rest of the name, cut with an ellipsis.
            const QString rest = name.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(name.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

ThemeTileView::ThemeTileView(ThemePalette palette, bool isSelected, QColor ringColour, QWidget* parent)
    : QAbstractButton(parent), m_palette(std::move(palette)), m_ring(ringColour) {
    setObjectName(QStringLiteral("theme-tile-") + m_palette.id);
    setAccessibleName(m_palette.name);
    setToolTip(m_palette.name);
    setCheckable(true);
    setChecked(isSelected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action) action();
    });
}

// The parts from top to bottom: room for the ring, the preview, the gap and the name. The
// constructor fixes the widget at this size.
QSize ThemeTileView::sizeHint() const { return {tileWidth, ringOverhang + previewHeight + nameSpacing + nameHeight}; }

void ThemeTileView::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    update();
}

void ThemeTileView::setRingColour(const QColor& colour) {
    if (colour == m_ring) return;
    m_ring = colour;
    update();
}

void ThemeTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF preview(previewOrigin(), QSizeF(previewWidth, previewHeight));

    fillRounded(painter, preview, 7, themeColor(m_palette.canvas));
    const QRectF card = preview.adjusted(7, 9, -7, -7);
    fillRounded(painter, card, 4, themeColor(m_palette.card));
    strokeRounded(painter, card.adjusted(0.25, 0.25, -0.25, -0.25), 4, themeColor(m_palette.hairline), 0.5);
    fillRounded(painter, QRectF(preview.topLeft() + QPointF(12, 15), QSizeF(26, 3)), 1.5, themeColor(m_palette.accent));
    fillRounded(painter, QRectF(preview.topLeft() + QPointF(12, 22), QSizeF(38, 3)), 1.5,
                themeColor(m_palette.textDim()));

    // Taken from the widget's palette, not the tile's, so that a preview whose canvas matches the
    // window behind it still has a visible edge.
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12f);
    strokeRounded(painter, preview.adjusted(0.5, 0.5, -0.5, -0.5), 7, outline, 1);
    // The path lies one less than the overhang outside the preview, and the 2-wide pen adds one
    // more. With an overhang of 3, the stroke covers 1 to 3 outside, leaving a gap of 1.
    if (isChecked())
        strokeRounded(painter,
                      preview.adjusted(-ringOverhang + 1, -ringOverhang + 1, ringOverhang - 1, ringOverhang - 1), 9,
                      m_ring, 2);

    QFont font = this->font();
    font.setPixelSize(10);
    // Set before the name is split, because the bolder weight is wider: a selected tile may break
    // or elide its name differently.
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF nameFrame(0, preview.bottom() + nameSpacing, tileWidth, nameHeight);
    const QStringList lines = nameLines(m_palette.name, font, tileWidth);
    const QFontMetricsF metrics(font);
    qreal y = nameFrame.top();
    for (const QString& line : lines) {
        painter.drawText(QRectF(0, y, tileWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.height();
    }
}

}  // namespace mirvel
