// A child for board_cards_bench's pseudo-terminals: writes a file's bytes to stdout at a steady rate, a small
// chunk every few milliseconds, as an agent streaming its output does, rather than all of it at once.
//   paced_writer FILE BYTES_PER_SECOND [CHUNK_MILLISECONDS]
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: paced_writer FILE BYTES_PER_SECOND [CHUNK_MILLISECONDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long long rate = std::atoll(argv[2]);
    const int chunkMs = argc > 3 ? std::atoi(argv[3]) : 20;
    if (text.empty() || rate <= 0 || chunkMs <= 0) return 2;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    long long sent = 0;
    std::size_t at = 0;
    for (long long tick = 1;; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * chunkMs));
        const long long owed = rate * std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() /
                                   1'000'000 -
                               sent;
        for (long long left = owed; left > 0;) {
            const std::size_t n = std::min<std::size_t>(std::size_t(left), text.size() - at);
            const ssize_t written = ::write(1, text.data() + at, n);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return 1;
            at = (at + std::size_t(written)) % text.size();
            left -= written;
            sent += written;
        }
    }
}
