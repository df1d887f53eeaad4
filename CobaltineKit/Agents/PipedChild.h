#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <sys/types.h>

namespace cobaltine {

// A child process with pipes on its standard streams, for headless agent runs and git. It is started
// from an argument array (never through a shell) in a process group of its own, with every other
// descriptor closed and signal mask and dispositions reset. One thread starts, waits for and stops it.
class PipedChild {
public:
    // `toOutput` (for the error stream only) sends it into the output pipe, so both arrive interleaved
    // as the child wrote them.
    enum class Stream { pipe, null, toOutput };

    struct Spec {
        QString executable;  // a path; also the child's first argument
        QStringList arguments;
        Environment environment;  // the child's whole environment
        QString cwd;              // empty: this process's folder
        Stream input = Stream::pipe;
        Stream error = Stream::pipe;
    };

    // Starts the child; on failure gives nothing and sets `error` to the errno of the failure.
    static std::unique_ptr<PipedChild> start(const Spec& spec, int& error);

    // Stops a child that still runs (SIGKILL to its group) and collects it.
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return m_pid; }

    // The parent's ends of the pipes; the caller owns what it takes (-1 for a stream that is not piped).
    int takeInput() { return std::exchange(m_input, -1); }
    int takeOutput() { return std::exchange(m_output, -1); }
    int takeError() { return std::exchange(m_error, -1); }

    // Blocks until the child ended (and collects it), `deadline` passed or `stop` was requested.
    // Returns whether it ended.
    bool pumpUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});

    // Its termination status once ended: the exit status, or the number of the signal that ended it.
    std::optional<int> terminationStatus() const { return m_status; }

    // SIGTERM to the child's group, and SIGKILL to the group once the child ended or 2 s later,
    // whichever comes first; then collects the child. Not cut short by anything.
    void terminateGroup();

    static constexpr std::chrono::seconds killDelay{2};

private:
    PipedChild(pid_t pid, int pidFd, int input, int output, int error)
        : m_pid(pid), m_pidFd(pidFd), m_input(input), m_output(output), m_error(error) {}
    // Whether the child has ended, without collecting it (its pid, and so its group, stays reserved).
    bool waitForExit(std::chrono::steady_clock::time_point deadline, int wakeFd);
    void collect();

    pid_t m_pid;
    int m_pidFd;  // -1 when the kernel offers no process descriptors
    int m_input;
    int m_output;
    int m_error;
    bool m_exited = false;
    std::optional<int> m_status;
};

}  // namespace cobaltine
