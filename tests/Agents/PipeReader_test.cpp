/*
 * Sends 200,000 patterned bytes through a real pipe from a second thread and checks what the
 * reader hands back when it keeps everything, the last 64 KiB or nothing. The value must also be
 * reported as complete, which depends on the writer closing its end.
 */
#include "CobaltineKit/Agents/PipeReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;

TEST(PipeReader, KeepsEverythingOrOnlyTheLastBytesAsAsked) {
    struct Case {
        const char* name;
        qsizetype keepLast;
        qsizetype kept;
    };
    const Case cases[] = {{"everything", -1, 200'000}, {"the last 64 KiB", 65536, 65536}, {"nothing", 0, 0}};
    QByteArray written(200'000, Qt::Uninitialized);
    // The repeating alphabet exposes a shifted tail: the last 65536 bytes begin at index 134464,
    // which is 18 modulo 26, so they must start with 's'.
    for (qsizetype i = 0; i < written.size(); ++i) written[i] = char('a' + i % 26);
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::shared_ptr<PipeReader> reader = PipeReader::start(fds[0], c.keepLast);
        // Written in uneven pieces, as a child's output arrives.
        std::thread writer([&] {
            for (qsizetype at = 0; at < written.size();) {
                // Piece sizes follow from the position: 1 byte at 0, 8 at 1, 64 at 9. The second
                // bound trims the final piece to what is left.
                const qsizetype piece = std::min<qsizetype>(1 + (at * 7) % 30'000, written.size() - at);
                ASSERT_EQ(::write(fds[1], written.constData() + at, size_t(piece)), piece);
                at += piece;
            }
            ::close(fds[1]);
        });
        bool complete = false;
        const QByteArray read = reader->value(std::chrono::steady_clock::now() + 30s, &complete);
        writer.join();
        EXPECT_TRUE(complete) << c.name;
        EXPECT_EQ(read, written.right(c.kept)) << c.name;
    }
}
