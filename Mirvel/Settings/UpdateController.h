#pragma once

#include "CobaltineKit/Records/ConsoleState.h"

#include <QList>
#include <QObject>

#include <functional>

namespace mirvel {

// The application's side of software updates. Mirvel is updated by the system's package manager, so no update
// feed is configured: `isEnabled` is false, nothing is ever checked or downloaded, and the application never quits
// to install one. It still keeps the console-states provider the entry installs, for a future prompt that must
// know which agents would be ended. One per process, made by the entry; main thread.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isRestartingToUpdate READ isRestartingToUpdate NOTIFY isRestartingToUpdateChanged)
public:
    using ConsoleStates = std::function<QList<cobaltine::ConsoleState>()>;

    explicit UpdateController(QObject* parent = nullptr);

    // Whether an update feed is configured.
    bool isEnabled() const { return false; }
    bool canCheckForUpdates() const { return false; }

    // True only while the application quits to install an update the user chose to install now.
    bool isRestartingToUpdate() const { return m_restartingToUpdate; }
    void setRestartingToUpdate(bool restarting);

    // The states of every open console; empty until the entry installs a provider.
    QList<cobaltine::ConsoleState> consoleStates() const;
    void setConsoleStates(ConsoleStates provider) { m_consoleStates = std::move(provider); }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void isRestartingToUpdateChanged();

private:
    bool m_restartingToUpdate = false;
    ConsoleStates m_consoleStates;
};

}  // namespace mirvel
