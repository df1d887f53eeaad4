#include "CobaltineKit/Terminal/TerminalOutputSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using cobaltine::TerminalOutputSink;

TEST(TerminalOutputSink, TakesInOrderInBoundedPieces) {
    TerminalOutputSink sink;
    int wakes = 0;
    sink.setWakeHandler([&] { ++wakes; });
    sink.send("abcdef");
    sink.send("gh");
    sink.sendText(QStringLiteral("✓"));
    EXPECT_EQ(wakes, 1);  // only when the queue turns non-empty
    EXPECT_EQ(sink.backlog(), 11u);

    QByteArray out;
    QByteArray all;
    while (sink.take(out, 4)) {
        EXPECT_LE(out.size(), 4);
        all += out;
    }
    EXPECT_EQ(all, QByteArray("abcdefgh") + QStringLiteral("✓").toUtf8());
    EXPECT_EQ(sink.backlog(), 0u);
    sink.send("x");
    EXPECT_EQ(wakes, 2);
}

TEST(TerminalOutputSink, PauseReportsAlternateAndEndInTheTrueState) {
    TerminalOutputSink sink;
    std::atomic<int> reports = 0;
    std::atomic<bool> lastReported = false;
    std::atomic<bool> alternated = true;
    sink.setBackpressureHandler([&](bool paused) {
        if (paused == lastReported.load()) alternated = false;
        lastReported = paused;
        ++reports;
    });
    const QByteArray chunk(64 * 1024, 'z');
    std::atomic<bool> done = false;
    std::thread producer([&] {
        for (int i = 0; i < 400; ++i) sink.send(chunk);  // 25 MiB
        done = true;
    });
    // Let the backlog pass the limit first, however fast the consumer would be, so a pause is certain.
    while (!done && !sink.isPaused()) std::this_thread::yield();
    QByteArray out;
    while (!done || sink.backlog() > 0) {
        if (!sink.take(out, 64 * 1024)) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(alternated.load());
    EXPECT_GE(reports.load(), 2);
    EXPECT_FALSE(sink.isPaused());
    EXPECT_FALSE(lastReported.load());
}

// A stream sent in pieces of every size from another thread comes out whole and in order, each take within its
// bound, while the storage of taken chunks serves later sends; bytes a consumer still holds are never reused.
TEST(TerminalOutputSink, PiecesArriveWholeAndInOrderWhileStorageIsReused) {
    struct Case {
        const char* name;
        int maxPiece;     // sends are 1 … maxPiece bytes
        std::size_t take;  // the consumer's bound
    };
    const Case cases[] = {
        {"reads of a terminal, whole chunks taken", 4096, TerminalOutputSink::chunkBytes},
        {"bytes and small pieces, small takes", 7, 5},
        {"pieces larger than a chunk", 200000, TerminalOutputSink::chunkBytes},
    };
    for (const Case& c : cases) {
        QByteArray stream;
        std::mt19937 random(11);
        while (stream.size() < 3'000'000) stream.append(char('a' + random() % 26));
        TerminalOutputSink sink;
        std::thread producer([&] {
            std::mt19937 sizes(12);
            for (qsizetype at = 0; at < stream.size();) {
                const qsizetype n = std::min<qsizetype>(1 + sizes() % c.maxPiece, stream.size() - at);
                sink.send(QByteArrayView(stream).sliced(at, n));
                at += n;
            }
        });
        QByteArray received;
        QByteArray out;
        QByteArray held;
        QByteArray heldCopy;
        while (received.size() < stream.size()) {
            if (!sink.take(out, c.take)) {
                std::this_thread::yield();
                continue;
            }
            EXPECT_LE(static_cast<std::size_t>(out.size()), c.take) << c.name;
            received += out;
            if (held.isEmpty() && received.size() > stream.size() / 2) {
                held = out;  // shares the taken chunk
                heldCopy = QByteArray(out.constData(), out.size());
            }
        }
        producer.join();
        EXPECT_FALSE(sink.take(out, c.take)) << c.name;
        EXPECT_TRUE(received == stream) << c.name;
        EXPECT_TRUE(held == heldCopy) << c.name;
        EXPECT_EQ(sink.backlog(), 0u) << c.name;
    }
}

// What a reader hands on in one send comes out in one take, however the earlier sends were taken.
TEST(TerminalOutputSink, ASendUpToAChunkIsTakenWhole) {
    TerminalOutputSink sink;
    QByteArray out;
    for (int round = 0; round < 5; ++round) {
        const QByteArray piece(qsizetype(TerminalOutputSink::chunkBytes) - round, char('k' + round));
        sink.send(piece);
        ASSERT_TRUE(sink.take(out, TerminalOutputSink::chunkBytes)) << round;
        EXPECT_TRUE(out == piece) << round;
    }
    EXPECT_FALSE(sink.take(out, TerminalOutputSink::chunkBytes));
    EXPECT_TRUE(out.isEmpty());
}
