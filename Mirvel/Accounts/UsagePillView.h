#pragma once

#include "Mirvel/Accounts/UsagePopoverView.h"
#include "Mirvel/Accounts/UsageViewContext.h"

#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Accounts/UsagePresenter.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace mirvel {

// The capsule in the main window's bottom row with one segment per account ("Main 42% 5h · 7% wk"),
// coloured by level and divided by hairlines; a click opens or closes the usage popover below it. Hidden
// until the book holds an account. Recomputed every 30 s while shown and at once when the book or the
// accounts change. Built by the shell with the application model's usage bookkeeper; main thread.
class UsagePillView : public QAbstractButton, public cobaltine::ThemeAware {
    Q_OBJECT

public:
    static constexpr int refreshInterval = 30'000;  // ms
    static constexpr int fontSize = 12;
    static constexpr int paddingX = 12, paddingY = 6, spacing = 8, dividerHeight = 12;

    // One thing the pill draws: a segment's text, or the 1-pixel divider before a segment.
    struct Piece {
        QRectF rect;
        QString text;  // empty for a divider
        QColor color;
    };

    UsagePillView(cobaltine::UsageBookkeeper& model, UsageViewContext context, QWidget* parent = nullptr);

    const QList<cobaltine::UsageSegment>& segments() const { return m_segments; }
    bool isOpen() const { return m_open; }
    // The popover while open, else null.
    UsagePopoverView* popover() const { return m_popover; }
    QTimer* refreshTimer() { return &m_refresh; }
    QColor outlineColor() const;
    // Where the segments and dividers go, left to right, in widget coordinates.
    QList<Piece> pieces() const;

    // Opens the popover, or closes it.
    void toggle();
    // Recomputes the segments for the current time.
    void refresh();
    void applyTheme() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void popoverClosed();

    cobaltine::UsageBookkeeper& m_model;
    UsageViewContext m_context;
    cobaltine::ThemePalette m_palette;
    QList<cobaltine::UsageSegment> m_segments;
    bool m_open = false;
    QPointer<UsagePopoverView> m_popover;
    QTimer m_refresh;
};

}  // namespace mirvel
