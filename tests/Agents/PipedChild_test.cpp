/*
 * Runs a small shell script that writes to both of its streams and exits with 4, once for each way
 * of routing the error stream. Each round starts the child, takes its descriptors, reads them to
 * the end and then waits for the exit status.
 */
#include "CobaltineKit/Agents/PipedChild.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

// Collects bytes until end of file or a read error, retrying when a signal interrupts the read. It
// closes the descriptor, so the caller must not use it afterwards.
QByteArray readAll(int fd) {
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            all.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return all;
}

}  // namespace

TEST(PipedChild, ErrorStreamIntoTheOutputArrivesInTheOrderWritten) {
    struct Case {
        const char* name;
        PipedChild::Stream error;
        const char* expectedOutput;
        bool errorPipe;
    };
    const Case cases[] = {
        {"merged", PipedChild::Stream::toOutput, "one\ntwo\nthree\n", false},
        {"apart", PipedChild::Stream::pipe, "one\nthree\n", true},
        {"dropped", PipedChild::Stream::null, "one\nthree\n", false},
    };
    for (const Case& c : cases) {
        PipedChild::Spec spec;
        spec.executable = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"), QStringLiteral("echo one; echo two >&2; echo three; exit 4")};
        spec.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        spec.input = PipedChild::Stream::null;
        spec.error = c.error;
        int error = 0;
        auto child = PipedChild::start(spec, error);
        ASSERT_TRUE(child) << c.name << " errno " << error;
        const int errorFd = child->takeError();
        // A negative descriptor means the error stream has no pipe of its own, as when it is
        // merged or dropped.
        EXPECT_EQ(errorFd >= 0, c.errorPipe) << c.name;
        // Output is drained before the error pipe; the script's four error bytes fit in the pipe
        // meanwhile, so the child isn't held up.
        EXPECT_EQ(readAll(child->takeOutput()), QByteArray(c.expectedOutput)) << c.name;
        if (errorFd >= 0) {
            EXPECT_EQ(readAll(errorFd), QByteArray("two\n")) << c.name;
        }
        ASSERT_TRUE(child->pumpUntil(std::chrono::steady_clock::now() + 10s)) << c.name;
        EXPECT_EQ(child->terminationStatus(), 4) << c.name;
    }
}
