#include "CobaltineKit/Pty/PTYProcess.h"

#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/SerialQueue.h"
#include "CobaltineKit/Pty/PTYLaunch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace cobaltine {

namespace {

// A null-terminated array of C strings for the spawn.
class CStringArray {
public:
    explicit CStringArray(const std::vector<QByteArray>& items) : m_storage(items) {
        m_pointers.reserve(m_storage.size() + 1);
        for (QByteArray& item : m_storage) m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char* const* pointer() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_pointers;
};

// Exit code from a wait status: the exit status, or 128 + the terminating signal.
int exitCodeFromStatus(int status) {
    const int signalNumber = status & 0x7F;
    return signalNumber != 0 ? 0x80 | signalNumber : (status >> 8) & 0xFF;
}

// A wait status rebuilt from a waitid report, for when the child was collected elsewhere.
int statusFromSiginfo(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return (info.si_status & 0xFF) << 8;
    return info.si_status & 0x7F;
}

// Starts every console's terminal, reader and child in turn; never shut down, so a start queued at exit is no
// one's to wait for.
SerialQueue& launchQueue() {
    static SerialQueue* const queue = new SerialQueue("cobaltine.pty.launch");
    return *queue;
}

// The hold on starts: while `until` is set, the launch queue waits before each start.
struct LaunchHold {
    std::mutex lock;
    std::condition_variable released;
    std::optional<std::chrono::steady_clock::time_point> until;
};

LaunchHold& launchHold() {
    static LaunchHold* const hold = new LaunchHold;
    return *hold;
}

// Launch queue: returns once the hold is released or has run out.
void waitWhileHeld() {
    LaunchHold& hold = launchHold();
    std::unique_lock guard(hold.lock);
    while (hold.until) {
        if (hold.released.wait_until(guard, *hold.until) == std::cv_status::timeout) hold.until.reset();
    }
}

void resizeTerminal(int fd, PTYSize size) {
    winsize windowSize{};
    windowSize.ws_row = size.rows;
    windowSize.ws_col = size.cols;
    ioctl(fd, TIOCSWINSZ, &windowSize);
}

// After the child died a process it left behind may keep writing; the last drain gives up after this.
constexpr auto kDrainLimit = 1s;

// Reads are gathered while at least this much room is left: a terminal hands out at most about this much a read.
constexpr std::size_t kMinimumRead = 4096;

}  // namespace

// What the reader thread needs to start the child; the strings stay alive for the spawn.
struct PTYProcess::PendingLaunch {
    QByteArray executable;
    QByteArray cwd;
    std::string slaveName;
    CStringArray argv;
    CStringArray envp;
};

std::shared_ptr<PTYProcess> PTYProcess::spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                              PTYExitHandler onExit) {
    std::vector<QByteArray> argumentItems{spec.executable.toUtf8()};
    for (const QString& argument : spec.arguments) argumentItems.push_back(argument.toUtf8());
    std::vector<QByteArray> environmentItems;
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it)
        environmentItems.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    std::sort(environmentItems.begin(), environmentItems.end());
    auto pending = std::make_unique<PendingLaunch>(PendingLaunch{
        spec.executable.toUtf8(), spec.cwd.toUtf8(), {}, CStringArray(argumentItems), CStringArray(environmentItems)});
    // A child whose folder is gone could only end with status 126 and no word why.
    struct stat folder {};
    if (::stat(pending->cwd.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw PTYError::missingFolder(spec.cwd);

    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) throw PTYError::forkFailed(errno);
    std::shared_ptr<PTYProcess> process(new PTYProcess(size, wakeFd, std::move(onOutput), std::move(onExit)));
    process->m_pending = std::move(pending);
    // The terminal, the threads and the child are made on the launch queue: the caller only queues the start
    // (many consoles start together when a project opens). Writes, resizes and signals wait for it.
    launchQueue().async([process] {
        waitWhileHeld();
        process->openAndStart();
    });
    return process;
}

void PTYProcess::holdLaunches(std::chrono::milliseconds limit) {
    LaunchHold& hold = launchHold();
    std::lock_guard guard(hold.lock);
    hold.until = std::chrono::steady_clock::now() + limit;
}

void PTYProcess::releaseLaunches() {
    LaunchHold& hold = launchHold();
    {
        std::lock_guard guard(hold.lock);
        if (!hold.until) return;
        hold.until.reset();
    }
    hold.released.notify_all();
}

bool PTYProcess::launchesHeld() {
    LaunchHold& hold = launchHold();
    std::lock_guard guard(hold.lock);
    return hold.until && *hold.until > std::chrono::steady_clock::now();
}

void PTYProcess::waitLaunched(std::unique_lock<std::mutex>& guard) const {
    if (m_launched) return;
    // The hold is taken after m_lock is let go: the launch queue takes m_lock after the hold's lock.
    guard.unlock();
    releaseLaunches();
    guard.lock();
    m_launchedChanged.wait(guard, [this] { return m_launched; });
}

PTYProcess::PTYProcess(PTYSize size, int wakeFd, PTYOutputHandler onOutput, PTYExitHandler onExit)
    : m_wakeFd(wakeFd), m_size(size), m_onOutput(std::move(onOutput)), m_onExit(std::move(onExit)) {}

PTYProcess::~PTYProcess() {
    m_writeQueue.reset();
    m_escalationQueue.reset();
    if (m_masterFd) ::close(*m_masterFd);  // only when starting failed
    ::close(m_wakeFd);
}

void PTYProcess::openAndStart() {
    PTYSize size;
    {
        std::lock_guard guard(m_lock);
        size = m_size;
    }
    int master = -1;
    try {
        master = PTYLaunch::openTerminal(size, m_pending->slaveName);
    } catch (const PTYError& error) {
        qCWarning(logProcess, "Couldn't open a pseudo-terminal: %s", std::strerror(error.errorNumber()));
        failStart();
        return;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard guard(m_lock);
        m_masterFd = master;
        if (m_size != size) resizeTerminal(master, m_size);  // resized meanwhile
    }
    try {
        // The reader keeps the process alive until the exit has been delivered.
        std::thread([self = shared_from_this()] {
            self->launchChild();
            self->readerMain();
        }).detach();
    } catch (const std::system_error& error) {
        qCWarning(logProcess, "Couldn't start a pseudo-terminal reader: %s", error.what());
        failStart();
    }
}

void PTYProcess::failStart() {
    {
        std::lock_guard guard(m_lock);
        if (m_masterFd) ::close(*m_masterFd);
        m_masterFd.reset();
        m_launched = true;
        m_reaped = true;
    }
    m_launchedChanged.notify_all();
    PTYExitHandler onExit = std::move(m_onExit);
    m_onOutput = nullptr;
    if (onExit) onExit(126);
}

void PTYProcess::launchChild() {
    const std::unique_ptr<PendingLaunch> pending = std::move(m_pending);
    PTYLaunch launch;
    try {
        launch = PTYLaunch::spawnOn(pending->slaveName.c_str(), pending->executable.constData(),
                                    pending->argv.pointer(), pending->envp.pointer(), pending->cwd.constData());
    } catch (const PTYError& error) {
        qCWarning(logProcess, "Couldn't start %s: %s", pending->executable.constData(),
                  std::strerror(error.errorNumber()));
        launch.failedExitCode = 126;
    }
    if (launch.runs()) {
        try {
            std::thread([self = shared_from_this(), pid = launch.pid] { self->waiterMain(pid); }).detach();
        } catch (const std::system_error&) {
            // Nobody could collect it: it is ended and collected here.
            ::kill(-launch.pid, SIGKILL);
            ::kill(launch.pid, SIGKILL);
            int status = 0;
            while (waitpid(launch.pid, &status, 0) < 0 && errno == EINTR) {}
            launch.pid = 0;
            launch.failedExitCode = 126;
        }
    }
    std::lock_guard guard(m_lock);
    m_pid = launch.pid;
    m_launched = true;
    // A program that could not be run ends as a child that exited with its code; there is nothing to collect.
    if (!launch.runs()) {
        m_reaped = true;
        m_exitStatus = (launch.failedExitCode & 0xFF) << 8;
    }
    m_launchedChanged.notify_all();
}

int PTYProcess::pid() const {
    std::unique_lock guard(m_lock);
    waitLaunched(guard);
    return m_pid;
}

bool PTYProcess::isRunning() const {
    std::lock_guard guard(m_lock);
    return !m_launched || m_masterFd.has_value();
}

void PTYProcess::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void PTYProcess::pauseReading() {
    m_paused.store(true);
    wake();
}

void PTYProcess::resumeReading() {
    m_paused.store(false);
    wake();
}

void PTYProcess::readerMain() {
    for (;;) {
        int fd = -1;
        std::optional<int> status;
        {
            std::lock_guard guard(m_lock);
            fd = *m_masterFd;  // only this thread clears it
            status = m_exitStatus;
        }
        if (status) {
            handleExit(fd, *status);
            return;
        }
        // After end of output (EOF, or EIO once the terminal's other side closed) the master is not
        // polled again: it would report a hang-up for ever.
        const bool watchMaster = !m_reachedEOF && !m_paused.load();
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, watchMaster ? 2 : 1, -1) < 0) {
            if (errno != EINTR) {
                qCWarning(logProcess, "poll on a pseudo-terminal failed: %s", std::strerror(errno));
                std::this_thread::sleep_for(10ms);
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
        }
        if (watchMaster && fds[1].revents != 0) readLoop(fd, 16, false);
    }
}

void PTYProcess::readLoop(int fd, int limit, bool drain) {
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    // Reads are gathered in the buffer and handed on together once the master runs dry or the buffer fills: a
    // flood comes in pieces of a few KiB, and each handing on costs the consumer a wake-up. Nothing waits for
    // more to come, so a lone echo goes out at once.
    std::size_t filled = 0;
    const auto handOn = [&] {
        if (filled > 0 && m_onOutput) m_onOutput(QByteArrayView(m_readBuffer.data(), qsizetype(filled)));
        filled = 0;
    };
    int reads = 0;
    while (!m_reachedEOF) {
        if (!drain && (m_paused.load() || reads >= limit)) break;
        if (drain && std::chrono::steady_clock::now() > deadline) break;
        const ssize_t count = ::read(fd, m_readBuffer.data() + filled, m_readBuffer.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            m_reachedEOF = true;  // EIO: the other side closed and everything has been read
            break;
        }
        if (count == 0) {
            m_reachedEOF = true;
            break;
        }
        ++reads;
        filled += std::size_t(count);
        if (m_readBuffer.size() - filled < kMinimumRead) handOn();
    }
    handOn();
}

void PTYProcess::waiterMain(pid_t pid) {
    siginfo_t info;
    int status = 0;
    std::unique_lock guard(m_lock, std::defer_lock);
    for (;;) {
        std::memset(&info, 0, sizeof info);
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
            // Collect under the lock that every signal takes, so no signal reaches a recycled pid.
            for (;;) {
                guard.lock();
                const pid_t collected = waitpid(pid, &status, WNOHANG);
                if (collected < 0 && errno == EINTR) {
                    guard.unlock();
                    continue;
                }
                if (collected < 0) status = statusFromSiginfo(info);  // collected elsewhere
                if (collected != 0) break;
                guard.unlock();
                std::this_thread::sleep_for(1ms);
            }
            break;
        }
        if (errno == EINTR) continue;
        qCWarning(logProcess, "waitid for pid %d failed: %s", pid, std::strerror(errno));
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        guard.lock();
        break;
    }
    m_reaped = true;
    m_exitStatus = status;
    guard.unlock();
    wake();
}

void PTYProcess::handleExit(int fd, int status) {
    readLoop(fd, 0, true);  // every byte still in the terminal goes out before the exit
    {
        std::lock_guard guard(m_lock);
        m_masterFd.reset();
    }
    ::close(fd);
    // Drop the callbacks once done, so nothing they hold outlives the child.
    PTYExitHandler onExit = std::move(m_onExit);
    m_onOutput = nullptr;
    if (onExit) onExit(exitCodeFromStatus(status));
}

void PTYProcess::write(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    SerialQueue* queue = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_launched && !m_masterFd) return;
        // Made on the first write: most children are never written to while many start together.
        if (!m_writeQueue) m_writeQueue = std::make_unique<SerialQueue>("cobaltine.pty.write");
        queue = m_writeQueue.get();
    }
    queue->async([self = shared_from_this(), bytes] { self->writeAll(bytes); });
}

void PTYProcess::writeAll(const QByteArray& bytes) {
    // A full terminal is waited out for as long as the child lives, so typed or pasted input is never
    // dropped; the write gives up only when the master is gone or fails outright.
    {
        std::unique_lock guard(m_lock);
        waitLaunched(guard);
    }
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        std::unique_lock guard(m_lock);
        if (!m_masterFd) return;
        const int fd = *m_masterFd;
        const ssize_t written = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        const int error = errno;
        guard.unlock();
        if (written > 0) {
            offset += written;
            continue;
        }
        if (written == 0) return;
        if (error == EINTR) continue;
        if (error != EAGAIN) return;
        pollfd writable{fd, POLLOUT, 0};  // a spurious wake-up is harmless: the master is checked again
        poll(&writable, 1, 50);
    }
}

void PTYProcess::resize(PTYSize size) {
    std::lock_guard guard(m_lock);
    m_size = size;  // a terminal not opened yet gets it when it is
    if (m_masterFd) resizeTerminal(*m_masterFd, size);
}

void PTYProcess::signalUnlessReaped(int signalNumber) {
    std::unique_lock guard(m_lock);
    waitLaunched(guard);
    if (m_reaped) return;
    ::kill(-m_pid, signalNumber);  // the child leads its own session and process group
    ::kill(m_pid, signalNumber);
}

void PTYProcess::kill9() { signalUnlessReaped(SIGKILL); }

void PTYProcess::sendSignal(int signalNumber) { signalUnlessReaped(signalNumber); }

void PTYProcess::terminate() {
    SerialQueue* escalation = nullptr;
    {
        std::unique_lock guard(m_lock);
        waitLaunched(guard);
        if (!m_masterFd) return;
        if (!m_reaped) {
            ::kill(-m_pid, SIGHUP);
            ::kill(m_pid, SIGHUP);
        }
        if (!m_escalationQueue) m_escalationQueue = std::make_unique<SerialQueue>("cobaltine.pty.escalation");
        escalation = m_escalationQueue.get();
    }
    // Both delays count from now. A process already gone needs no signal, so the tasks hold it weakly.
    const std::weak_ptr<PTYProcess> weak = weak_from_this();
    escalation->asyncAfter(2s, [weak] {
        if (auto self = weak.lock()) self->signalUnlessReaped(SIGTERM);
    });
    escalation->asyncAfter(5s, [weak] {
        if (auto self = weak.lock()) self->signalUnlessReaped(SIGKILL);
    });
}

}  // namespace cobaltine
