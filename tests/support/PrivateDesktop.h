#pragma once

// A desktop session of a test's own: HOME and every XDG folder inside one temporary folder. A session bus started
// for a test (dbus-run-session) must run with these, not only the programs inside it: the services it starts on
// demand (the keyring, a notification daemon, the desktop portal) inherit the bus's environment, and would
// otherwise write into the real home.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class PrivateDesktop {
public:
    // The variables set, in this order.
    static const QStringList& variables();
    // Where a child learns the root of the desktop its parent made.
    static inline const QString rootVariable = QStringLiteral("MIRVEL_PRIVATE_DESKTOP");

    PrivateDesktop();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    // The environment with HOME and the XDG folders (XDG_RUNTIME_DIR private to its owner) set to this desktop's.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

private:
    QTemporaryDir m_dir;
};

// Inside dbus-run-session: the environment of the session bus's daemon (the sibling dbus-daemon of this process),
// which every service the bus starts on demand gets; empty when it can't be found.
QProcessEnvironment sessionBusEnvironment();

// The variables of `variables()` that `environment` does not set to a folder inside `root`, each with its value.
QStringList outsideOf(const QProcessEnvironment& environment, const QString& root);

}  // namespace testsupport
