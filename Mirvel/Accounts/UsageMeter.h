#pragma once

#include "Mirvel/Accounts/UsageViewContext.h"

#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace mirvel {

// Five cells across the available width, ⌈percent ÷ 20⌉ of them filled in the colour of the percent's
// level, the rest in the hairline colour. Built by the usage popover's rows; main thread.
class UsageMeter : public QWidget, public cobaltine::ThemeAware {
    Q_OBJECT

public:
    static constexpr int cellCount = 5;
    static constexpr int cellGap = 3;
    static constexpr int cellHeight = 5;

    UsageMeter(int percent, std::function<cobaltine::ThemePalette()> palette, QWidget* parent = nullptr);

    int percent() const { return m_percent; }
    // 0 % fills none, 1–20 % one cell, 81–100 % all five.
    static int filledCells(int percent);
    QColor fillColor() const;
    // The cells' places in the widget, left to right.
    QList<QRectF> cellRects() const;

    QSize sizeHint() const override;
    void applyTheme() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_percent;
    std::function<cobaltine::ThemePalette()> m_paletteSource;
    cobaltine::ThemePalette m_palette;
};

}  // namespace mirvel
