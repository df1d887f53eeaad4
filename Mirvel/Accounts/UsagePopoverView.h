#pragma once

#include "Mirvel/Accounts/UsageViewContext.h"

#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Accounts/UsagePresenter.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace mirvel {

// The panel the usage pill opens: "Usage", then one block per account ("usage-account") with a row per
// window (value coloured by level, a meter, the reset line) and how old the numbers are. A popup frame that
// closes on a click elsewhere. Recomputed every 30 s while shown and at once when the book or the accounts
// change. Made by the pill; main thread.
class UsagePopoverView : public QFrame, public cobaltine::ThemeAware {
    Q_OBJECT

public:
    static constexpr int refreshInterval = 30'000;  // ms
    static constexpr int panelWidth = 280;

    UsagePopoverView(cobaltine::UsageBookkeeper& model, UsageViewContext context, QWidget* parent = nullptr);

    const QList<cobaltine::UsageAccountDetail>& details() const { return m_details; }
    QTimer* refreshTimer() { return &m_refresh; }

    // Shows the panel below `anchor` (above it where the screen has no room below), centred on it.
    void showBelow(QWidget* anchor);
    // Recomputes the texts for the current time; rebuilds the blocks only when they changed.
    void refresh();
    void applyTheme() override;

Q_SIGNALS:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    QWidget* accountBlock(const cobaltine::UsageAccountDetail& detail, const cobaltine::ThemePalette& palette);

    cobaltine::UsageBookkeeper& m_model;
    UsageViewContext m_context;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_content;
    QList<cobaltine::UsageAccountDetail> m_details;
    QTimer m_refresh;
};

}  // namespace mirvel
