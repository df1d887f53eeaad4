#pragma once

#include <QString>
#include <QUuid>

namespace mirvel {

// What a console that starts waiting for the user while the application is not active tells the desktop.
struct NeedsYouAlert {
    QUuid consoleId;
    QString title;  // "<name> needs you"
    QString body;   // the status detail, else "Claude Code", "Codex" or "Terminal"
};

}  // namespace mirvel
