#include "CobaltineKit/Terminal/TerminalOutputSink.h"

#include <gtest/gtest.h>

#include <atomic>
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
