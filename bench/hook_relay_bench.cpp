// Hook relay figures: the latency from starting tq-hook to its message delivered by a running relay, and the
// number of frames per second the relay absorbs from 8 concurrent clients.
// Targets on an idle machine: helper p50 <= 1 ms and p99 <= 5 ms; relay >= 10,000 frames/s with none lost.

#include "CobaltineKit/Relay/HookRelayServer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Measures a relay server running in this process on a socket in a temporary folder. The first
// benchmark starts one hook process at a time and waits for its message; the second lets threads
// write ready-made frames straight to the socket, without the hook. In both, the server's callback
// counts deliveries while the benchmark waits, so the count is shared under a mutex or as an
// atomic. Both report their own times, which leaves clean-up out of the figures.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using cobaltine::HookMessage;
using cobaltine::HookRelayServer;

const std::string kId = "6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13";

struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/tq-bench-XXXXXX";
        path = ::mkdtemp(name) ? name : "/tmp";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Needs at least one sample, which the caller checks. Rounds to the nearest position: for 1,000
// samples, 0.99 × 999 + 0.5 = 989.51 gives index 989, and 0.50 gives index 500.
double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const size_t index = std::min(samples.size() - 1, size_t(fraction * double(samples.size() - 1) + 0.5));
    return samples[index];
}

void HelperStartToDelivery(benchmark::State& state) {
    TempFolder folder;
    const std::string socketPath = folder.path + "/tq.sock";
    std::mutex mutex;
    std::condition_variable arrival;
    long delivered = 0;
    // The callback borrows the mutex, the condition and the count by reference, so they are
    // declared before the server and outlive it.
    HookRelayServer server(
        QString::fromStdString(socketPath),
        [&](const HookMessage&) {
            std::lock_guard lock(mutex);
            ++delivered;
            arrival.notify_one();
        },
        nullptr);
    server.start();

    // The two values for this run come first, and inherited variables with the same prefix are
    // skipped, so the hook sees one console id and one socket.
    std::vector<std::string> envText{"COBALTINE_CONSOLE_ID=" + kId, "COBALTINE_SOCKET=" + socketPath};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "COBALTINE_", 10) != 0) envText.emplace_back(*entry);
    std::vector<char*> envp;
    // Taken after the last emplace_back, because a growing vector may move its strings and leave
    // these pointers dangling.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    char program[] = MIRVEL_TQ_HOOK;
    char agent[] = "claude";
    char* argv[] = {program, agent, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Claude Code hands the hook a JSON object on standard input; a null payload would not be delivered.
    const std::string inputPath = folder.path + "/input.json";
    {
        const std::string input =
            R"({"session_id":"0b3c6f9e-1d2a","hook_event_name":"PostToolUse","tool_name":"Bash"})";
        const int fd = ::open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, input.data(), input.size()) != ssize_t(input.size())) {
            state.SkipWithError("cannot write the input file");
            return;
        }
        ::close(fd);
    }
    // One set of actions serves all the spawns: each child opens the file anew and reads it from
    // the start.
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);

    std::vector<double> micros;
    int lost = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start tq-hook");
            break;
        }
        bool arrived;
        {
            std::unique_lock lock(mutex);
            // The predicate covers a message that arrives before the wait begins, when its
            // notification finds nobody waiting.
            arrived = arrival.wait_for(lock, std::chrono::seconds(1), [&] { return delivered > 0; });
            if (arrived) --delivered;
        }
        // Read before waitpid, so the time the hook needs to exit after its delivery is not
        // counted.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A message that misses the one-second limit counts as lost, and its time of about a
        // second stays among the samples and raises the percentiles.
        if (!arrived) ++lost;
        micros.push_back(elapsed * 1e6);
        state.SetIterationTime(elapsed);
    }
    posix_spawn_file_actions_destroy(&actions);
    server.stop();
    if (!micros.empty()) {
        state.counters["p50_us"] = percentile(micros, 0.50);
        state.counters["p99_us"] = percentile(micros, 0.99);
        state.counters["lost"] = lost;
    }
}
// The fixed count keeps the library from choosing its own and gives the percentiles 1,000 samples,
// ten of them above p99.
BENCHMARK(HelperStartToDelivery)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RelayFramesFromEightClients(benchmark::State& state) {
    constexpr int kClients = 8;
    const int perClient = int(state.range(0));
    TempFolder folder;
    const std::string socketPath = folder.path + "/tq.sock";
    std::atomic<long> delivered{0};
    HookRelayServer server(
        QString::fromStdString(socketPath), [&](const HookMessage&) { ++delivered; }, nullptr);
    server.start();

    const std::string body = R"({"v":1,"consoleId":")" + kId +
                             R"(","agent":"claude","payload":{"hook_event_name":"PostToolUse","tool_name":"Bash"}})";
    const uint32_t length = uint32_t(body.size());
    // The frame is a four-byte length, highest byte first, and then the body. A body of 300 bytes
    // would start with 0, 0, 1, 44.
    const std::string frame =
        std::string{char(length >> 24), char((length >> 16) & 0xFF), char((length >> 8) & 0xFF), char(length & 0xFF)} +
        body;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and the last byte is never copied to, so the path always ends with
    // a null.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);

    long totalSent = 0;
    long totalDelivered = 0;
    double totalSeconds = 0;
    for (auto _ : state) {
        delivered = 0;
        std::atomic<long> sent{0};
        const auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                for (int i = 0; i < perClient; ++i) {
                    // Each frame gets its own connection, as it would from a separate hook
                    // process, so the relay's accepting is part of the load.
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (fd < 0) continue;
                    // Only a frame handed over whole counts as sent. MSG_NOSIGNAL turns a closed
                    // connection into an error result; without it, SIGPIPE would end the
                    // benchmark.
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size()))
                        ++sent;
                    ::close(fd);
                }
            });
        }
        for (auto& client : clients) client.join();
        const long expected = long(kClients) * perClient;
        const auto giveUp = Clock::now() + std::chrono::seconds(5);
        // Waits for all attempted frames, 8 × 2,500 = 20,000, so if even one fails to arrive the
        // wait lasts its full five seconds, and that time enters the rate.
        while (delivered < expected && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        totalSent += sent;
        totalDelivered += delivered;
        totalSeconds += seconds;
    }
    server.stop();
    state.counters["frames_per_s"] = double(totalDelivered) / totalSeconds;
    state.counters["sent"] = double(totalSent);
    // Compared with the frames sent and not with those attempted, so a failed connection lowers
    // `sent` but is not reported as a loss in the relay.
    state.counters["lost"] = double(totalSent - totalDelivered);
}
BENCHMARK(RelayFramesFromEightClients)->Arg(2500)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
