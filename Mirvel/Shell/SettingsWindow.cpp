/*
 * Puts the settings view and its panes into a window of fixed size and brings that window forward.
 * The constructor adds the panes that need just the theme; addAgentsPane adds the one that also
 * needs accounts and sign-in services. openOver works out a position, then leaves showing,
 * restoring and activating to open.
 */
#include "Mirvel/Shell/SettingsWindow.h"

#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/AgentsSettingsView.h"
#include "Mirvel/Settings/AppearanceSettingsView.h"
#include "Mirvel/Settings/BoardSettingsView.h"
#include "Mirvel/Settings/SettingsView.h"
#include "Mirvel/Settings/TerminalSettingsView.h"

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvel {

SettingsWindow::SettingsWindow(ThemeStore& theme, QWidget* parent) : QWidget(parent, Qt::Window), m_theme(theme) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(theme, SettingsView::initialPane(*theme.defaults()), this);
    m_view->addPane(SettingsPane::appearance, new AppearanceSettingsView(theme));
    m_view->addPane(SettingsPane::terminal, new TerminalSettingsView(theme));
    m_view->addPane(SettingsPane::board, new BoardSettingsView(theme));
    layout->addWidget(m_view);
    setFixedSize(SettingsView::windowSize);
}

void SettingsWindow::addAgentsPane(cobaltine::ClaudeAccountsModel* accounts, SignInServices services,
                                   std::optional<PreferenceBinding<bool>> showTips) {
    auto* section = new ClaudeAccountsSettings(accounts, std::move(services));
    m_view->addPane(SettingsPane::agents, new AgentsSettingsView(section, m_theme.defaults(), std::move(showTips)));
}

void SettingsWindow::openOver(const QWidget* over) {
    // A window already on screen stays where the user put it.
    if (!isVisible() && over && over->isVisible()) {
        QRect frame = frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        if (const QScreen* screen = over->screen()) {
            const QRect room = screen->availableGeometry();
            // QRect's right() is left + width − 1, hence the + 1: in a room from 0 to 1919, a
            // frame 720 wide may start at 1200 at most. std::max keeps this bound from falling
            // below room.left() when the frame is wider than the room, as std::clamp requires.
            const int right = std::max(room.left(), room.right() - frame.width() + 1);
            const int bottom = std::max(room.top(), room.bottom() - frame.height() + 1);
            frame.moveTopLeft(
                QPoint(std::clamp(frame.left(), room.left(), right), std::clamp(frame.top(), room.top(), bottom)));
        }
        move(frame.topLeft());
    }
    open();
}

void SettingsWindow::open() {
    // Read before show() makes it true, so a window already open keeps its focus where it is.
    const bool wasShown = isVisible();
    show();
    // The sidebar has the keys, so Up and Down move between panes.
    if (!wasShown) m_view->setFocus(Qt::ActiveWindowFocusReason);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

}  // namespace mirvel
