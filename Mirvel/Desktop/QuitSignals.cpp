/*
 * Carries a signal from its handler to the event loop through a pipe: onSignal() writes one byte,
 * the notifier wakes readPipe(), and that emits quitRequested. The pipe ends are globals because a
 * C handler receives no object. g_readEnd also marks that an instance is installed, so a second
 * one stays inactive.
 */
#include "Mirvel/Desktop/QuitSignals.h"

#include "CobaltineKit/Base/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mirvel {

namespace {

// The pipe the handler writes into; -1 while no instance is installed.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;

void onSignal(int signalNumber) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; losing this one changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (g_readEnd >= 0) {
        qCWarning(logApp) << "Quit signals are already handled by another object";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(logApp) << "Couldn't make the quit-signal pipe:" << strerror(errno);
        return;
    }
    // Both ends are set before sigaction(), so the first signal already finds a pipe.
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    ::sigaction(SIGINT, &action, &m_oldInt);
    m_installed = true;
}

QuitSignals::~QuitSignals() {
    if (!m_installed) return;
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    // The old handlers are back by now, and g_writeEnd is cleared before the close, so onSignal()
    // can't write to a closed or reused descriptor.
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    delete m_notifier;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void QuitSignals::readPipe() {
    unsigned char bytes[16];
    ssize_t count;
    // The pipe is non-blocking, so an empty one returns -1 and ends the loop instead of hanging
    // the main thread.
    while ((count = ::read(g_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            qCInfo(logApp).noquote() << "Quitting on" << (bytes[i] == SIGINT ? "SIGINT" : "SIGTERM");
            Q_EMIT quitRequested(bytes[i]);
        }
    }
}

}  // namespace mirvel
