/*
 * Starts a child on pipes, waits for it and ends its process group. Noticing the exit and
 * collecting it are separate steps: waitForExit sets m_exited but leaves the pid reserved, and
 * collect releases it and fills m_status. Signals may be sent only while m_status is empty, since
 * the pid could belong to another process afterwards. The pipe ends stay with the object until a
 * caller takes them.
 */
#include "CobaltineKit/Agents/PipedChild.h"

#include "CobaltineKit/Pty/SpawnSetup.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace cobaltine {

namespace {

// A null-terminated array of C strings for posix_spawn.
class CStringArray {
public:
    explicit CStringArray(std::vector<QByteArray> items) : m_storage(std::move(items)) {
        m_pointers.reserve(m_storage.size() + 1);
        for (QByteArray& item : m_storage) m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char* const* pointer() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    // These point into the bytes of m_storage, which must therefore stay unchanged while the array
    // is in use.
    std::vector<char*> m_pointers;
};

// The descriptor moved above the standard streams, so that placing the pipes on 0, 1 and 2 in the child
// never overwrites another of them.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // Picks the lowest free descriptor from 3 up and keeps close-on-exec. On failure the old
    // descriptor is closed all the same and the result is -1.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;

    // After a failure one end may still be open, so the caller has to call closeBoth.
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = aboveStandardStreams(fds[0]);
        write = aboveStandardStreams(fds[1]);
        return read >= 0 && write >= 0;
    }
    void closeBoth() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

int milliseconds(std::chrono::steady_clock::duration duration) {
    // Rounding up turns 0.3 ms into 1, where 0 would make poll return at once and the wait loop
    // spin. The cap fits the value into poll's int; longer waits are made up of several rounds.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::unique_ptr<PipedChild> PipedChild::start(const Spec& spec, int& error) {
    std::vector<QByteArray> argumentItems{QFile::encodeName(spec.executable)};
    for (const QString& argument : spec.arguments) argumentItems.push_back(argument.toUtf8());
    std::vector<QByteArray> environmentItems;
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it)
        environmentItems.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    // Both arrays have to outlive the spawn call below, which gets bare pointers into them.
    const CStringArray argv(std::move(argumentItems));
    const CStringArray envp(std::move(environmentItems));
    const QByteArray executable = QFile::encodeName(spec.executable);
    const QByteArray cwd = QFile::encodeName(spec.cwd);

    Pipe input, output, errors;
    if ((spec.input == Stream::pipe && !input.open()) || !output.open() ||
        (spec.error == Stream::pipe && !errors.open())) {
        // Falls back to EMFILE so that a failure is not reported as 0.
        error = errno ? errno : EMFILE;
        input.closeBoth();
        output.closeBoth();
        errors.closeBoth();
        return nullptr;
    }

    // A process group of its own, so the whole group can be ended.
    SpawnSetup setup(SpawnSetup::Detach::newGroup);
    if (spec.input == Stream::pipe)
        setup.duplicate(input.read, STDIN_FILENO);
    else
        setup.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    setup.duplicate(output.write, STDOUT_FILENO);
    if (spec.error == Stream::pipe)
        setup.duplicate(errors.write, STDERR_FILENO);
    else if (spec.error == Stream::toOutput)
        setup.duplicate(output.write, STDERR_FILENO);
    else
        setup.open(STDERR_FILENO, "/dev/null", O_WRONLY);
    if (!cwd.isEmpty()) setup.changeFolder(cwd.constData());
    setup.closeFrom(3);

    pid_t pid = -1;
    const int spawned = setup.spawn(pid, executable.constData(), argv.pointer(), envp.pointer());
    // The child has its own copies of these ends. Were the write ends kept open here, reading the
    // output would not reach its end after the child exits.
    closeIfOpen(input.read);
    closeIfOpen(output.write);
    closeIfOpen(errors.write);
    if (spawned != 0) {
        error = spawned;
        closeIfOpen(input.write);
        closeIfOpen(output.read);
        closeIfOpen(errors.read);
        return nullptr;
    }
    // The child is not collected yet, so the pid still names it. A result of -1 makes waitForExit
    // fall back to timed looks.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<PipedChild>(new PipedChild(pid, pidFd, input.write, output.read, errors.read));
}

PipedChild::~PipedChild() {
    if (!m_status) {
        if (::getpgid(m_pid) == m_pid) ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        // Collecting after SIGKILL keeps the child from staying behind as a zombie.
        collect();
    }
    closeIfOpen(m_pidFd);
    closeIfOpen(m_input);
    closeIfOpen(m_output);
    closeIfOpen(m_error);
}

bool PipedChild::waitForExit(std::chrono::steady_clock::time_point deadline, int wakeFd) {
    for (;;) {
        if (m_exited) return true;
        const auto now = std::chrono::steady_clock::now();
        if (m_pidFd < 0) {
            // Without a process descriptor: look every 50 ms.
            siginfo_t info{};
            // WNOWAIT leaves the status in place for collect. While the child still runs, WNOHANG
            // makes the call succeed with si_pid at 0.
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) {
                m_exited = true;  // not ours to wait for any more
                return true;
            }
            if (info.si_pid != 0) {
                m_exited = true;
                return true;
            }
        }
        if (now >= deadline) {
            // One look without waiting: a child that ended by the deadline counts as ended, even when the
            // caller only comes to ask once the deadline has passed.
            pollfd last{m_pidFd, POLLIN, 0};
            if (m_pidFd >= 0 && ::poll(&last, 1, 0) > 0) m_exited = true;
            return m_exited;
        }
        // poll skips negative descriptors, so either entry may be -1.
        pollfd fds[2] = {{m_pidFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int timeout = milliseconds(deadline - now);
        if (m_pidFd < 0) timeout = std::min(timeout, 50);
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return false;
        // A timeout or an interrupting signal goes round again, where the deadline is checked
        // afresh.
        if (ready <= 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) m_exited = true;
        // When the exit and the wake arrive together, the exit wins.
        if (!m_exited && (fds[1].revents & POLLIN)) return false;
    }
}

bool PipedChild::pumpUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    if (m_status) return true;
    if (stop.stop_requested()) return false;
    int wakeFd = -1;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stop.stop_possible()) {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd >= 0) {
            // A stop request may come from another thread, and the write makes it visible to poll.
            // If stop was requested since the check above, the callback runs right here and the
            // wait returns at once.
            onStop.emplace(stop, std::function<void()>([wakeFd] {
                               const eventfd_t one = 1;
                               (void)!::write(wakeFd, &one, sizeof one);
                           }));
        }
    }
    const bool ended = waitForExit(deadline, wakeFd);
    // Must come before the close: destroying the callback waits for one running on another thread,
    // so it cannot write to a closed or reused descriptor.
    onStop.reset();
    if (wakeFd >= 0) ::close(wakeFd);
    // Only after an exit, since waitpid would otherwise block past the deadline.
    if (ended) collect();
    return ended;
}

void PipedChild::terminateGroup() {
    if (m_status) return;
    // The child is not collected yet, so its pid (and with it the group's id) cannot have been reused.
    const bool leadsGroup = ::getpgid(m_pid) == m_pid;
    if (leadsGroup) ::kill(-m_pid, SIGTERM);
    if (!leadsGroup) ::kill(m_pid, SIGTERM);  // it left its group
    waitForExit(std::chrono::steady_clock::now() + killDelay, -1);
    // Sent even when the child itself ended in time, because other members of its group may have
    // outlived SIGTERM.
    if (leadsGroup) ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    collect();
}

// Blocks in waitpid, so callers first see the child end or send it SIGKILL. Each branch sets
// m_status, which marks the pid as no longer usable: an exit with 3 gives 3, an end by SIGKILL
// gives 9.
void PipedChild::collect() {
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(m_pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    m_exited = true;
    if (waited != m_pid)
        m_status = -1;  // collected elsewhere: the status is lost
    else if (WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_status = WTERMSIG(status);
    else
        m_status = status;
}

}  // namespace cobaltine
