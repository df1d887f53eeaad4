#pragma once

// Tests of the real window run again in a child process inside `xvfb-run … dbus-run-session --`: an X server and
// a session bus of their own, both started with a private desktop (HOME and the XDG folders in a temporary
// folder), so nothing the session starts on demand writes into the real home.

#include <QMap>
#include <QString>
#include <QStringList>

namespace testsupport {

// Whether this process is the child that `runInXSession` started with `childVariable` set. In the child, it
// also checks (as expectations of the current test) that the session bus runs with the private desktop.
bool inXSession(const char* childVariable);

// Runs the current test again in such a session and reports the child's outcome as this test's: skipped when a
// tool is missing or the child skipped. `extra` variables are set for the child (QT_QPA_PLATFORM for widget
// tests), and `tools` must be installed besides xvfb-run and dbus-run-session.
void runInXSession(const char* childVariable, const QMap<QString, QString>& extra = {},
                   const QStringList& tools = {});

// For a child on a bus of its own: expects the session bus's daemon to run with HOME and every XDG folder of the
// private desktop the parent made (its root in MIRVEL_PRIVATE_DESKTOP).
void expectPrivateSessionBus();

}  // namespace testsupport
