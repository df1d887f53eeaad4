/*
 * Passes the model's needs-you count to the launcher badge, and its alerts to the window and the
 * desktop notifications.
 */
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/Desktop/DesktopNotifications.h"
#include "Mirvel/Desktop/LauncherBadge.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/ShellParts.h"

#include <QApplication>
#include <QPointer>

namespace mirvel {

void wireDesktop(ShellParts& shell, LauncherBadge& badge, DesktopNotifications& notifications) {
    AppModel& model = shell.model;
    QObject::connect(&model, &AppModel::needsYouCountChanged, &badge, &LauncherBadge::setCount);
    badge.setCount(model.needsYouCount());
    // The model keeps the callback below, so the window and the notifier are held weakly: either
    // may be gone when an alert comes.
    QPointer<MainWindow> window(&shell.window);
    QPointer<DesktopNotifications> notifier(&notifications);
    model.onNeedsYouAlert = [window, notifier](const NeedsYouAlert& alert) {
        // One request for attention, then the notification that names the console.
        if (window) QApplication::alert(window);
        if (notifier) notifier->notify(alert.consoleId, alert.title, alert.body);
    };
}

}  // namespace mirvel
