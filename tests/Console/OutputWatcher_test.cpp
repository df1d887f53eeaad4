/*
 * Feeds terminal output to an OutputWatcher in pieces and checks the plain text that take() hands
 * back. Sequences and UTF-8 characters cut by a chunk boundary are held until later bytes complete
 * them, so chunking must not change the text. take() empties the collected text, while
 * receivedBytes() keeps counting raw input. The static plainText() does the same for one whole
 * buffer.
 */
#include "CobaltineKit/Console/OutputWatcher.h"

#include <QList>

#include <gtest/gtest.h>

#include <thread>

using cobaltine::OutputWatcher;

namespace {

QString feedAll(const QList<QByteArray>& chunks) {
    OutputWatcher watcher;
    for (const QByteArray& chunk : chunks) watcher.feed(chunk);
    return watcher.take();
}

}  // namespace

TEST(OutputWatcher, StripsSequencesAcrossChunkBoundaries) {
    const struct {
        const char* name;
        // A literal is split after an escape such as \x1b when a hex digit follows, because C++
        // would read that digit into the escape. The case with a NUL passes its length, 7, since
        // the NUL would otherwise end the array.
        QList<QByteArray> chunks;
        QString text;
    } cases[] = {
        {"colour in one chunk", {"\x1b[31mred\x1b[0m"}, "red"},
        {"colour cut after its first digit", {"\x1b[3", "1mred\x1b[0m"}, "red"},
        {"lone escape at a chunk end", {"a\x1b", "[1mb"}, "ab"},
        {"title ended by BEL", {"a\x1b]0;title\x07z"}, "az"},
        {"title ended by ESC backslash", {"a\x1b]0;ti", "tle\x1b", "\\z"}, "az"},
        {"device control string", {"a\x1bPq#0;2;0\x1b\\z"}, "az"},
        {"charset selection", {"a\x1b(Bz", "\x1b(", "0y"}, "azy"},
        {"two-byte escape",
         {"a\x1b"
          "7z\x1b"
          "8"},
         "az"},
        {"CR LF line ends", {"one\r\ntwo\r\n"}, "one\n\ntwo\n\n"},
        {"controls dropped, tab kept", {QByteArray("a\x00\x07\x08\x7f\tb", 7)}, "a\tb"},
        {"UTF-8 character split", {"caf\xc3", "\xa9!"}, QString::fromUtf8("caf\xc3\xa9!")},
        {"four-byte character in three pieces", {"\xf0\x9f", "\x98", "\x80"}, QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"invalid bytes replaced",
         {"a\xff"
          "b"},
         QStringLiteral("a\uFFFDb")},
    };
    for (const auto& c : cases) EXPECT_EQ(feedAll(c.chunks), c.text) << c.name;
}

TEST(OutputWatcher, AnyChunkingGivesTheTextOfTheWhole) {
    const QByteArray output =
        "\x1b[?2004h\x1b]0;title\x07\x1b[1;32mgr\xc3\xbcn\x1b[0m\r\n"
        "\x1b(B\x1b"
        "7tab\there\x1bP+q\x1b\\\xf0\x9f\x98\x80 end\r\n";
    const QString whole = OutputWatcher::plainText(output);
    EXPECT_EQ(whole, QString::fromUtf8("gr\xc3\xbcn\n\ntab\there\xf0\x9f\x98\x80 end\n\n"));
    // Step 1 cuts inside every sequence and every multi-byte character; the larger steps move the
    // cuts around. mid() shortens the last chunk.
    for (qsizetype step = 1; step <= 7; ++step) {
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < output.size(); at += step) chunks.append(output.mid(at, step));
        EXPECT_EQ(feedAll(chunks), whole) << "chunks of " << step;
    }
}

TEST(OutputWatcher, SplitCharacterIsCollectedOnceWhole) {
    OutputWatcher watcher;
    watcher.feed("x\xe2\x9c");
    // The two bytes of the unfinished character stay behind, neither shown nor replaced.
    EXPECT_EQ(watcher.take(), QStringLiteral("x"));
    watcher.feed("\x93y");
    EXPECT_EQ(watcher.take(), QString::fromUtf8("\xe2\x9c\x93y"));
    EXPECT_EQ(watcher.take(), QString());
    // Raw bytes count, not characters: 3 + 2 = 5 for a text of three characters.
    EXPECT_EQ(watcher.receivedBytes(), 5);
}

TEST(OutputWatcher, KeepsTheLastCharactersBetweenTakes) {
    OutputWatcher watcher;
    QByteArray output;
    for (int i = 0; i < 20000; ++i) output.append(char('a' + i % 26));
    for (qsizetype at = 0; at < output.size(); at += 1000) watcher.feed(output.mid(at, 1000));
    EXPECT_EQ(watcher.take(), QString::fromLatin1(output.right(OutputWatcher::capacity)));
    EXPECT_EQ(watcher.receivedBytes(), 20000);

    // A cut never leaves half a surrogate pair at the front.
    QByteArray emoji;
    // Each emoji is four bytes but two UTF-16 units, so 9000 of them make 18000 units.
    for (int i = 0; i < 9000; ++i) emoji.append("\xf0\x9f\x98\x80");
    watcher.feed("x" + emoji);
    const QString kept = watcher.take();
    EXPECT_LE(kept.size(), OutputWatcher::capacity);
    // One unit less is allowed: when the cut falls inside a pair, the orphaned low surrogate goes
    // too.
    EXPECT_GE(kept.size(), OutputWatcher::capacity - 1);
    EXPECT_TRUE(kept.front().isHighSurrogate());
}

TEST(OutputWatcher, AnUnendingStringSequenceIsDroppedPastTheCarryLimit) {
    OutputWatcher watcher;
    watcher.feed("before\x1b]0;");
    watcher.feed(QByteArray(3000, 't'));
    // The carry is now 4 + 3000 = 3004 bytes, still under the limit; the next feed brings it to
    // 5004.
    EXPECT_EQ(watcher.take(), QStringLiteral("before"));
    watcher.feed(QByteArray(2000, 'u'));  // the carried sequence now exceeds 4096 bytes
    EXPECT_EQ(watcher.take(), QString());
    // Dropping the sequence must also end it, or this text would be swallowed as more of the
    // title.
    watcher.feed("after\x1b[0m");
    EXPECT_EQ(watcher.take(), QStringLiteral("after"));
}

TEST(OutputWatcher, PlainTextDropsAnUnfinishedEnd) {
    // No later chunk can complete these ends, so a cut colour sequence, a lone UTF-8 lead byte and
    // an open title all vanish without a replacement character.
    EXPECT_EQ(OutputWatcher::plainText("a\x1b[1mb\x1b[3"), QStringLiteral("ab"));
    EXPECT_EQ(OutputWatcher::plainText("ok\xc3"), QStringLiteral("ok"));
    EXPECT_EQ(OutputWatcher::plainText("t\x1b]2;never ends"), QStringLiteral("t"));
}

TEST(OutputWatcher, FeedsFromAnotherThreadWhileTaking) {
    OutputWatcher watcher;
    const QByteArray chunk = "\x1b[32mline\x1b[0m\r\n";
    std::thread feeder([&] {
        for (int i = 0; i < 2000; ++i) watcher.feed(chunk);
    });
    QString all;
    while (watcher.receivedBytes() < 2000 * chunk.size()) all += watcher.take();
    // The loop may stop with text still uncollected, so the last take() has to follow the join.
    feeder.join();
    all += watcher.take();
    // Each 15-byte chunk leaves six characters, "line" and a newline each for CR and LF.
    EXPECT_EQ(all.size(), 2000 * 6);  // stays below the capacity: nothing may be lost
    EXPECT_EQ(all.count(QStringLiteral("line\n\n")), 2000);
}
