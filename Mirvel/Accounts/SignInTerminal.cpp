/*
 * Places the host's view in a layout without margins and leaves the widget empty when the session
 * has no host or view.
 */
#include "Mirvel/Accounts/SignInTerminal.h"

#include "Mirvel/Accounts/SignInSession.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvel {

SignInTerminal::SignInTerminal(SignInSession& session, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!session.host()) return;
    QPointer<cobaltine::TerminalView> view = session.host()->view();
    if (!view) return;
    layout->addWidget(view);
    // Either widget may go before the timer fires: this one as context cancels the call, and the
    // guarded pointer covers the view. A view without a parent is its own window and is skipped.
    QTimer::singleShot(0, this, [view] {
        if (view && view->window() != view.data()) view->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace mirvel
