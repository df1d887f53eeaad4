#include "CobaltineKit/Pty/RetiringProcesses.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace cobaltine {

void retiringPollWait() {
    constexpr int stepMs = 50;
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

ChildProcess::ChildProcess(pid_t pid) : m_pid(pid) {
    if (pid > 0) m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::~ChildProcess() {
    if (m_pidfd >= 0) ::close(m_pidfd);
}

bool ChildProcess::isRunning() const {
    if (m_pidfd < 0) return false;
    pollfd pfd{m_pidfd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&pfd, 1, 0);
    } while (rc < 0 && errno == EINTR);
    // The pidfd turns readable once the process has ended.
    return rc == 0;
}

void ChildProcess::kill9() {
    if (!isRunning()) return;
    // While the child has not ended its pid (and so its group id) cannot have been reused.
    ::kill(-m_pid, SIGKILL);
    ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0);
}

}  // namespace cobaltine
