#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace mirvel {

// Turns SIGTERM and SIGINT into a `quitRequested` signal on the main thread, so the system's request to end
// takes the same quit road as the Quit command. The handler only writes the signal's number into a pipe (the
// one thing safe there); a socket notifier reads it in the event loop. One per process, made by the entry on
// the main thread; the default actions come back when it goes. Children start with the default actions, as
// exec resets caught signals.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // Whether the pipe and both handlers are in place.
    bool isInstalled() const { return m_installed; }

Q_SIGNALS:
    // Main thread; `signalNumber` is SIGTERM or SIGINT.
    void quitRequested(int signalNumber);

private:
    void readPipe();

    bool m_installed = false;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
};

}  // namespace mirvel
