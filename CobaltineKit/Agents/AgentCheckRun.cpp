// AgentCheck::run: a status command with a limit, its output and error read together from one pipe.
#include "CobaltineKit/Agents/AgentCheck.h"

#include "CobaltineKit/Agents/PipedChild.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace cobaltine {

namespace {

constexpr std::chrono::milliseconds kPollSlice = 250ms;
constexpr size_t kReadBytes = 4096;

// Reads `fd` until its end or `deadline`, keeping the first `limit` bytes; what comes after them is read and
// dropped, so a chatty child never blocks on a full pipe.
QByteArray drain(int fd, std::chrono::steady_clock::time_point deadline, qsizetype limit) {
    QByteArray collected;
    char buffer[kReadBytes];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // A silent child still meets the deadline within a slice.
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::steady_clock::duration>(
            deadline - now, kPollSlice));
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(slice.count()));
        if (polled < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (polled == 0) continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        const qsizetype room = limit - collected.size();
        if (room > 0) collected.append(buffer, std::min<qsizetype>(count, room));
    }
    return collected;
}

// Ends a child that outlived its limit without keeping the caller waiting: its group gets SIGTERM now and
// SIGKILL once it ended or 2 s later, then it is collected, on a thread that owns it from here on.
void reapOnWorker(std::unique_ptr<PipedChild> child) {
    PipedChild* const handed = child.release();
    try {
        std::thread([handed] { std::unique_ptr<PipedChild>(handed)->terminateGroup(); }).detach();
    } catch (const std::system_error&) {
        std::unique_ptr<PipedChild>(handed)->terminateGroup();  // no thread to spare: here, late rather than never
    }
}

}  // namespace

CommandResult AgentCheck::run(const QString& executable, const QStringList& arguments, const Environment& environment,
                              std::chrono::milliseconds limit) {
    PipedChild::Spec spec;
    spec.executable = executable;
    spec.arguments = arguments;
    spec.environment = environment;
    spec.input = PipedChild::Stream::null;
    spec.error = PipedChild::Stream::toOutput;
    int launchError = 0;
    std::unique_ptr<PipedChild> child = PipedChild::start(spec, launchError);
    if (!child) return {-1, {}, false};

    // The parent's copy of the pipe's write end is closed already: the end comes once the child and
    // everything it started have closed theirs.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int output = child->takeOutput();
    CommandResult result;
    result.output = QString::fromUtf8(drain(output, deadline, outputLimit));
    if (child->pumpUntil(deadline)) {
        result.exitCode = child->terminationStatus().value_or(-1);
    } else {
        reapOnWorker(std::move(child));
        result.exitCode = -1;
        result.timedOut = true;
    }
    ::close(output);
    return result;
}

}  // namespace cobaltine
