#pragma once

// Real sockets and processes for the hook relay and hook helper tests.

#include "CobaltineKit/Relay/HookMessage.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hooktest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string lengthPrefix(uint32_t length) {
    return {char(length >> 24), char((length >> 16) & 0xFF), char((length >> 8) & 0xFF), char(length & 0xFF)};
}

inline std::string frame(const std::string& body) { return lengthPrefix(uint32_t(body.size())) + body; }

inline std::string hookBody(const std::string& consoleId, const std::string& event) {
    return R"({"v":1,"consoleId":")" + consoleId + R"(","agent":"claude","payload":{"hook_event_name":")" + event +
           R"("}})";
}

// A connected client socket, or -1.
inline int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += size_t(count);
    }
    return true;
}

// Connects, sends the bytes and closes; false when it could not connect.
inline bool sendOnce(const std::string& path, const std::string& bytes) {
    const int fd = connectTo(path);
    if (fd < 0) return false;
    sendAll(fd, bytes);
    ::close(fd);
    return true;
}

// Whether the peer closed the connection within the time.
inline bool peerClosesWithin(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char buffer[256];
    while (Clock::now() < deadline) {
        pollfd waiter{fd, POLLIN, 0};
        if (::poll(&waiter, 1, 20) <= 0) continue;
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

// Everything the relay delivered, in order.
struct Collector {
    std::mutex mutex;
    std::vector<cobaltine::HookMessage> hooks;
    std::vector<cobaltine::StatusLineMessage> statuses;

    auto onMessage() {
        return [this](const cobaltine::HookMessage& message) {
            std::lock_guard lock(mutex);
            hooks.push_back(message);
        };
    }
    auto onStatus() {
        return [this](const cobaltine::StatusLineMessage& message) {
            std::lock_guard lock(mutex);
            statuses.push_back(message);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return hooks.size() + statuses.size();
    }
    std::vector<cobaltine::HookMessage> hookMessages() {
        std::lock_guard lock(mutex);
        return hooks;
    }
    std::vector<cobaltine::StatusLineMessage> statusMessages() {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

// A plain listener that records the raw bytes of every connection, up to its end.
class RawListener {
public:
    explicit RawListener(const std::string& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 16) == 0;
        if (m_ok) m_thread = std::thread([this] { run(); });
    }
    ~RawListener() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool ok() const { return m_ok; }
    std::vector<std::string> connections() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    size_t accepted() const { return m_accepted; }

private:
    void run() {
        while (!m_stop) {
            pollfd waiter{m_fd, POLLIN, 0};
            if (::poll(&waiter, 1, 10) <= 0) continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++m_accepted;
            std::string bytes;
            char buffer[65536];
            for (;;) {
                const ssize_t count = ::read(client, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break;
                bytes.append(buffer, size_t(count));
            }
            ::close(client);
            std::lock_guard lock(m_mutex);
            m_received.push_back(std::move(bytes));
        }
    }

    std::string m_path;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_received;
};

struct RunResult {
    std::optional<int> exitStatus;  // nothing: it did not end on its own in time, or a signal ended it
    std::string output;
    bool stdinLeftUnread = false;
    Clock::duration elapsed{};
};

// Runs a program with the given environment overrides (a value of nothing removes the variable) and input.
// With `holdInputOpen` its standard input stays open until it ends. Standard output is collected.
inline RunResult runProgram(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& overrides,
                            const std::string& input, bool holdInputOpen = false,
                            std::chrono::milliseconds timeout = 10s) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& text : argvCopy) args.push_back(text.data());
    args.push_back(nullptr);

    int in[2], out[2];
    RunResult result;
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return result;
    }
    // Non-blocking, so that a program that stops reading early cannot leave the writer stuck; what fits in
    // the pipe is written before the program starts, so a small input is there from its first instruction.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    // A large input goes into the pipe before the program starts where the pipe can be made big enough, so
    // that the program's own time budget is not spent waiting for this process on a busy machine.
    if (input.size() > 65536) {
        const int wanted = int(std::min<size_t>(input.size() + 4096, 64u << 20));
        if (::fcntl(in[1], F_SETPIPE_SZ, wanted) < 0) ::fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    }
    size_t prefilled = 0;
    while (prefilled < input.size()) {
        const ssize_t count = ::write(in[1], input.data() + prefilled, input.size() - prefilled);
        if (count <= 0) break;
        prefilled += size_t(count);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }

    std::atomic<bool> gone{false};
    std::thread writer([&] {
        size_t done = prefilled;
        while (done < input.size() && !gone) {
            const ssize_t count = ::write(in[1], input.data() + done, input.size() - done);
            if (count > 0) {
                done += size_t(count);
            } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd waiter{in[1], POLLOUT, 0};
                ::poll(&waiter, 1, 5);
            } else {
                break;
            }
        }
        if (!holdInputOpen) {
            ::close(in[1]);
            in[1] = -1;
        }
    });
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(out[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            result.output.append(buffer, size_t(count));
        }
    });
    int status = 0;
    bool ended = false;
    const auto deadline = start + timeout;
    while (!ended && Clock::now() < deadline) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(1ms);
    }
    result.elapsed = Clock::now() - start;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    gone = true;
    writer.join();
    // Whatever is still in the pipe was never read by the program.
    int pending = 0;
    ::ioctl(in[0], FIONREAD, &pending);
    result.stdinLeftUnread = pending > 0;
    if (in[1] >= 0) ::close(in[1]);
    ::close(in[0]);
    reader.join();
    ::close(out[0]);
    if (ended && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace hooktest
