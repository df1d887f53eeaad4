#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"

#include <QAbstractButton>
#include <QLineF>
#include <QList>
#include <QPointF>

namespace mirvel {

class ThemeStore;

// One choice of board background: a small drawn sample in the current chrome palette over the kind's
// name, ringed in the accent colour when chosen. Main thread.
class BackgroundChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSizeF previewSize{44, 30};

    BackgroundChip(cobaltine::BoardBackground kind, ThemeStore& theme, QWidget* parent = nullptr);

    cobaltine::BoardBackground kind() const { return m_kind; }
    // Checked when chosen, which is how a screen reader learns it.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    // The dot centres of a dots sample of `size`: every 7 points from 4, both ways.
    static QList<QPointF> dotCentres(QSizeF size);
    // The lines of a grid sample of `size`: every 8 points from 4, vertical lines first.
    static QList<QLineF> gridLines(QSizeF size);
    // Draws the sample of `kind` into `size` at the origin.
    static void paintPreview(QPainter& painter, cobaltine::BoardBackground kind, QSizeF size, const QColor& canvas,
                             const QColor& dot);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Clicking never toggles: the store decides what is chosen.
    void nextCheckState() override {}

private:
    cobaltine::BoardBackground m_kind;
    ThemeStore& m_theme;
};

}  // namespace mirvel
