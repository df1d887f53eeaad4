#include "Mirvel/Shell/SettingsWindow.h"

#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/AgentsSettingsView.h"
#include "Mirvel/Settings/AppearanceSettingsView.h"
#include "Mirvel/Settings/SettingsView.h"

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvel {

SettingsWindow::SettingsWindow(ThemeStore& theme, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(theme, SettingsView::initialPane(*theme.defaults()), this);
    m_view->addPane(SettingsPane::appearance, new AppearanceSettingsView(theme));
    layout->addWidget(m_view);
    setFixedSize(SettingsView::windowSize);
}

void SettingsWindow::addAgentsPane(cobaltine::ClaudeAccountsModel* accounts, SignInServices services) {
    auto* section = new ClaudeAccountsSettings(accounts, std::move(services));
    m_view->addPane(SettingsPane::agents, new AgentsSettingsView(section));
}

void SettingsWindow::openOver(const QWidget* over) {
    if (!isVisible() && over && over->isVisible()) {
        QRect frame = frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        if (const QScreen* screen = over->screen()) {
            const QRect room = screen->availableGeometry();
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
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

}  // namespace mirvel
