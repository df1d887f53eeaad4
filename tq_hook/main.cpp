// tq-hook: started by Claude Code for every hook (`tq-hook claude`) and for the status line
// (`tq-hook claude statusline`). It wraps its standard input with the console's identity, sends it as one
// length-prefixed frame to the application's relay socket and, in status-line mode, then becomes the user's
// own status-line command with the same input. It never prints anything itself and always exits 0; everything
// before the user's command must fit in 250 ms.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kBudgetNs = 250'000'000;
constexpr int64_t kStatusSendNs = 50'000'000;
constexpr size_t kReadChunk = 65'536;
constexpr size_t kInputLimit = 4'194'304;
constexpr size_t kMaxPathBytes = 103;
constexpr size_t kMaxFieldBytes = 64;

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Remaining time in whole milliseconds, rounded up; 0 once the deadline has passed.
int remainingMs(int64_t deadline) {
    const int64_t remaining = deadline - nowNs();
    if (remaining <= 0) return 0;
    return int((remaining + 999'999) / 1'000'000);
}

[[noreturn]] void finish() { _exit(0); }

void onAlarm(int) { _exit(0); }

bool validConsoleId(const char* id) {
    const size_t length = std::strlen(id);
    if (length == 0 || length > kMaxFieldBytes) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-')) return false;
    }
    return true;
}

bool validAgent(std::string_view agent) {
    if (agent.empty() || agent.size() > kMaxFieldBytes) return false;
    for (const char c : agent)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// Reads standard input to its end; exits when the deadline passes first or the input grows past the limit.
std::string readInput(int64_t deadline) {
    static char chunk[kReadChunk];
    std::string input;
    // Room for the largest input at once: untouched pages cost nothing, and growing by copies would spend
    // the time budget on a large input.
    input.reserve(kInputLimit + kReadChunk);
    while (input.size() <= kInputLimit) {
        pollfd in{0, POLLIN, 0};
        const int ready = poll(&in, 1, remainingMs(deadline));
        if (ready == 0) finish();  // timed out: nothing is sent and no command runs
        if (ready < 0 && errno == EINTR) continue;
        const ssize_t count = read(0, chunk, kReadChunk);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        input.append(chunk, size_t(count));
    }
    if (input.size() > kInputLimit) finish();
    return input;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The input trimmed of surrounding blanks when it is a JSON object, else `null`; never parsed.
std::string_view payloadOf(const std::string& input) {
    size_t end = input.size();
    while (end > 0 && isBlank(input[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && isBlank(input[begin])) ++begin;
    if (begin == end || input[begin] != '{') return "null";
    return std::string_view(input).substr(begin, end - begin);
}

// The frame around the payload: the length prefix and the body up to the payload, then what closes it. The
// payload itself is sent from where it lies, never copied.
struct Frame {
    std::string head;
    std::string_view payload;
    std::string_view tail = "}";
};

Frame buildFrame(std::string_view consoleId, std::string_view agent, bool status, std::string_view payload) {
    std::string prefix;
    prefix += "{\"v\":1,\"consoleId\":\"";
    prefix += consoleId;
    prefix += "\",\"agent\":\"";
    prefix += agent;
    prefix += "\",";
    if (status) prefix += "\"kind\":\"status\",";
    prefix += "\"payload\":";
    const uint32_t length = uint32_t(prefix.size() + payload.size() + 1);
    Frame frame;
    frame.head += char((length >> 24) & 0xFF);
    frame.head += char((length >> 16) & 0xFF);
    frame.head += char((length >> 8) & 0xFF);
    frame.head += char(length & 0xFF);
    frame.head += prefix;
    frame.payload = payload;
    return frame;
}

bool writeAll(int fd, const Frame& frame, int64_t deadline) {
    std::string_view parts[3] = {frame.head, frame.payload, frame.tail};
    size_t first = 0;
    while (first < 3) {
        iovec vectors[3];
        int count = 0;
        for (size_t i = first; i < 3; ++i)
            vectors[count++] = iovec{const_cast<char*>(parts[i].data()), parts[i].size()};
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = size_t(count);
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            size_t left = size_t(sent);
            while (first < 3 && left >= parts[first].size()) left -= parts[first++].size();
            if (first < 3) parts[first].remove_prefix(left);
        } else if (sent == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (remainingMs(deadline) == 0) return false;
        } else {
            return false;
        }
        while (first < 3 && parts[first].empty()) ++first;
    }
    return true;
}

void sendFrame(const char* socketPath, const Frame& frame, int64_t sendDeadline) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const timeval sendTimeout{0, 50'000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t pathLength = std::strlen(socketPath);
    if (pathLength > kMaxPathBytes) {
        close(fd);
        return;
    }
    std::memcpy(address.sun_path, socketPath, pathLength + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        writeAll(fd, frame, sendDeadline);
    close(fd);
}

// Becomes the user's status-line command with the exact input on its standard input; never returns.
[[noreturn]] void runStatusLineCommand(const std::string& input) {
    const char* value = getenv("COBALTINE_STATUSLINE_COMMAND");
    if (value == nullptr || *value == '\0') finish();
    const std::string command = value;
    unsetenv("COBALTINE_STATUSLINE_COMMAND");

    const itimerval disarmed{};
    setitimer(ITIMER_REAL, &disarmed, nullptr);
    signal(SIGALRM, SIG_DFL);

    char path[] = "/tmp/tq-status-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) finish();
    unlink(path);
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t count = write(fd, input.data() + done, input.size() - done);
        if (count > 0) {
            done += size_t(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            finish();
        }
    }
    if (lseek(fd, 0, SEEK_SET) != 0 || dup2(fd, 0) != 0) finish();
    // With standard input closed at start the file may already be descriptor 0.
    if (fd != 0) close(fd);
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command.c_str()), nullptr};
    execv("/bin/sh", argv);
    finish();
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction alarmAction;
    std::memset(&alarmAction, 0, sizeof alarmAction);
    alarmAction.sa_handler = onAlarm;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, nullptr);
    const itimerval alarm{{0, 0}, {0, 250'000}};
    setitimer(ITIMER_REAL, &alarm, nullptr);
    const int64_t deadline = nowNs() + kBudgetNs;

    const std::string_view agent = argc > 1 ? argv[1] : "";
    const bool statusLine = argc > 2 && std::string_view(argv[2]) == "statusline";
    const char* consoleId = getenv("COBALTINE_CONSOLE_ID");
    const char* socketPath = getenv("COBALTINE_SOCKET");
    const bool shouldSend =
        consoleId != nullptr && validConsoleId(consoleId) && socketPath != nullptr && validAgent(agent);
    if (!shouldSend && !statusLine) finish();

    const std::string input = readInput(deadline);
    if (shouldSend) {
        const int64_t sendDeadline = statusLine ? std::min(nowNs() + kStatusSendNs, deadline) : deadline;
        sendFrame(socketPath, buildFrame(consoleId, agent, statusLine, payloadOf(input)), sendDeadline);
    }
    if (statusLine) runStatusLineCommand(input);
    finish();
}
