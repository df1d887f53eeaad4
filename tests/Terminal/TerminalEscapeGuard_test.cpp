/*
 * Feeds byte streams to a TerminalEscapeGuard and compares what comes out on two channels: the
 * forwarded bytes and the callbacks for strings, repeats, private CSIs and cursor restores.
 * RecordingSink stamps an event with the number of bytes forwarded so far, so a comparison covers
 * the order across both channels as well as the content. The table test gets a new guard for each
 * run; the two tests after it keep one guard and sink over several feeds, so their later checks
 * build on earlier ones.
 */
#include "CobaltineKit/Terminal/TerminalEscapeGuard.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

using cobaltine::TerminalEscapeGuard;

namespace {

// Records what the guard hands on: forwarded bytes joined, events in order with a marker where
// they fell in the forwarded stream.
struct RecordingSink : TerminalEscapeGuard::Sink {
    QByteArray forwarded;
    // An entry starts with name@offset, the offset being forwarded.size() when the callback ran.
    // For x, an OSC, then y, the entry says osc@1: x must be forwarded before the report and y
    // only after it.
    QList<QByteArray> events;
    // Appending makes the result independent of how many calls the guard splits its output into,
    // which may differ between whole and bytewise feeding.
    void forward(const char* data, std::size_t length) override {
        forwarded.append(data, static_cast<qsizetype>(length));
    }
    void osc(const QByteArray& payload, bool bel) override {
        events << "osc@" + QByteArray::number(forwarded.size()) + (bel ? " bel:" : " st:") + payload;
    }
    void repeat(int count) override {
        events << "rep@" + QByteArray::number(forwarded.size()) + " " + QByteArray::number(count);
    }
    // The params come without the leading question mark: ESC [ ? 2031 h is expected as "csi@8
    // 2031h", reported once its eight bytes have been forwarded.
    void privateCsi(char finalByte, const QByteArray& params) override {
        events << "csi@" + QByteArray::number(forwarded.size()) + " " + params + finalByte;
    }
    void cursorRestored() override { events << "restore@" + QByteArray::number(forwarded.size()); }
};

// A literal with its NUL bytes.
template <std::size_t N>
QByteArray raw(const char (&text)[N]) {
    // N counts the terminator that ends the literal, so N - 1 drops just that one. Building from
    // the pointer alone would stop at the first NUL inside the text.
    return QByteArray(text, N - 1);
}

// A new guard per call keeps a sequence left open at the end of one input from changing the next
// case.
RecordingSink run(const QList<QByteArray>& chunks) {
    TerminalEscapeGuard guard;
    RecordingSink sink;
    for (const QByteArray& chunk : chunks) guard.feed(chunk.constData(), static_cast<std::size_t>(chunk.size()), sink);
    return sink;
}

}  // namespace

TEST(TerminalEscapeGuard, HandsOnWholeStringsAndPassesTheRest) {
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray forwarded;
        QList<QByteArray> events;
    };
    // A CAN (\x18) in an expected stream is put there by the guard to make libvterm drop a
    // sequence it has begun. In the repeat case, x ESC [ 3 has gone out when b arrives; CAN
    // replaces the b, five bytes are forwarded, and the event is "rep@5 3". A missing count is
    // reported as 1. Literals are split where a hex digit follows a \x escape, which would
    // otherwise absorb it.
    const Case cases[] = {
        {"plain text and CSI pass through",
         "a\x1b[1;31mb\x1b(Bc\x1b"
         "7",
         "a\x1b[1;31mb\x1b(Bc\x1b"
         "7",
         {}},
        {"OSC with BEL", "x\x1b]0;title\x07y", "xy", {"osc@1 bel:0;title"}},
        {"OSC with ST", "\x1b]9;hi\x1b\\z", "z", {"osc@0 st:9;hi"}},
        {"ESC other than backslash ends the OSC and starts a sequence", "\x1b]2;t\x1b[Am", "\x1b[Am", {"osc@0 st:2;t"}},
        {"DCS goes on whole with ST", "\x1bP$qm\x07!", "\x1bP$qm\x1b\\!", {}},
        {"unanswered DCS is dropped", "\x1bP$qmr\x1b\\\x1bP1;2|xyz\x1b\\!", "!", {}},
        {"APC, PM and SOS are swallowed",
         "a\x1b_Gf=1;xyz\x1b\\b\x1b^pm\x07"
         "c\x1bXsos\x1b\\d",
         "abcd",
         {}},
        {"CAN cancels a string",
         "\x1b]2;lost\x18"
         "after",
         "after",
         {}},
        {"a cut-off CSI is cancelled for libvterm before a string",
         "\x1b[12\x1b]2;t\x07",
         "\x1b[12\x18",
         {"osc@5 bel:2;t"}},
        {"ESC ESC then a sequence", "a\x1b\x1b[1mb", "a\x1b[1mb", {}},
        {"ESC ESC starts a string", "\x1b\x1b]1;x\x07", "", {"osc@0 bel:1;x"}},
        {"C0 inside an escape runs first", "\x1b\n]9;x\x07", "\n", {"osc@1 bel:9;x"}},
        {"ill-formed UTF-8 becomes U+FFFD",
         "a\xff\xf8\x80"
         "b\xe6\xbc\x1b[m\xed\xa0\x80",
         "a\uFFFD\uFFFD\uFFFD"
         "b\uFFFD\x1b[m\uFFFD\uFFFD\uFFFD",
         {}},
        {"repeat is cancelled for libvterm",
         "x\x1b[3by\x1b[b\x1b[1;2b",
         "x\x1b[3\x18y\x1b[\x18\x1b[1;2\x18",
         {"rep@5 3", "rep@9 1"}},
        {"over-long CSI is cancelled and dropped",
         "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m!\x1b[1234567890mx",
         "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16\x18!\x1b[123456789\x18x",
         {}},
        {"ESC or CSI before a high byte", "\x1b\xc3\xa4[1b\x1b[1\xc3\xa4", "\xc3\xa4[1b\x1b[1\x18\xc3\xa4", {}},
        {"an escape with intermediates before [ or ]",
         "\x1b*[2b\x1b(]2;t\x07",
         "\x1b*[2\x18\x1b(\x18",
         {"rep@5 2", "osc@8 bel:2;t"}},
        {"private modes and reports",
         "\x1b[?2031h\x1b[?996n\x1b[6n",
         "\x1b[?2031h\x1b[?996n\x1b[6n",
         {"csi@8 2031h", "csi@15 996n"}},
        {"DEL and NUL change nothing inside a sequence",
         raw("\x1b\x7f[2b\x1b\x00[3b\x1b[?20\x7f\x00"
             "04h\x1b(\x7f\x1b[1b"),
         raw("\x1b[2\x18\x1b[3\x18\x1b[?20\x7f\x00"
             "04h\x1b(\x7f\x1b[1\x18"),
         {"rep@4 2", "rep@8 3", "csi@18 2004h", "rep@25 1"}},
        {"a sequence libvterm has begun is cancelled when an ESC before a high byte abandons it",
         "\x1b(\x1b\xc3\xa9[2b\x1b$\x1b\x8c!\x1b[5\x1b\xc3\xa4",
         "\x1b(\x18\xc3\xa9[2b\x1b$\x18\uFFFD!\x1b[5\x18\xc3\xa4",
         {}},
        {"a byte libvterm does not take inside a CSI ends it",
         "\x1b[1?2b\x1b[1 2b\x1b[ ?3b\x1b[?1;2?h",
         "\x1b[1?2b\x1b[1 2b\x1b[ ?3b\x1b[?1;2?h",
         {}},
        {"only a plain CSI b repeats", "x\x1b[?2b\x1b[2 b", "x\x1b[?2b\x1b[2 b", {}},
        {"cursor restores and line widths",
         "\x1b"
         "8\x1b[u\x1b[1u\x1b[?u\x1b#8\x1b[>u\x1b#6",
         "\x1b"
         "8\x1b[u\x1b[1u\x1b[?u\x1b#8\x1b[>u\x1b#6",
         {"restore@2", "restore@5", "restore@9", "restore@16", "restore@23"}},
    };
    for (const Case& c : cases) {
        // Whole, and fed one byte at a time.
        QList<QByteArray> bytes;
        for (char ch : c.input) bytes << QByteArray(1, ch);
        // Both runs must match the same expectations, offsets included, so parser state has to
        // survive a chunk boundary at any byte, even inside a UTF-8 character.
        for (const RecordingSink& sink : {run({c.input}), run(bytes)}) {
            EXPECT_EQ(sink.forwarded, c.forwarded) << c.name;
            EXPECT_EQ(sink.events, c.events) << c.name;
        }
    }
}

TEST(TerminalEscapeGuard, HoldsIncompleteSequencesUntilTheyEnd) {
    TerminalEscapeGuard guard;
    RecordingSink sink;
    const QByteArray first = "ok\x1b]7501;state=wor";
    guard.feed(first.constData(), static_cast<std::size_t>(first.size()), sink);
    // Text before the unfinished OSC must not wait for it.
    EXPECT_EQ(sink.forwarded, "ok");
    EXPECT_TRUE(sink.events.isEmpty());
    EXPECT_GT(guard.heldBytes(), 0u);
    // The ESC may be the first half of ST or the start of a new sequence, so the string can't be
    // reported until the next byte decides.
    guard.feed("king\x1b", 5, sink);
    EXPECT_TRUE(sink.events.isEmpty());
    guard.feed("\\\xe6\xbc", 3, sink);  // ST, then half a character
    EXPECT_EQ(sink.events, QList<QByteArray>({"osc@2 st:7501;state=working"}));
    EXPECT_EQ(sink.forwarded, "ok");
    // This third byte completes the character begun in the last feed. Until then its first two
    // bytes were held, not replaced by U+FFFD.
    guard.feed("\xa2", 1, sink);
    EXPECT_EQ(sink.forwarded, "ok漢");
    EXPECT_EQ(guard.heldBytes(), 0u);
}

TEST(TerminalEscapeGuard, DropsOversizedStringsWhole) {
    TerminalEscapeGuard guard;
    RecordingSink sink;
    const QByteArray body(TerminalEscapeGuard::maxStringBytes, 'p');
    // The body alone reaches the bound and "more" goes past it. The guard must still look for the
    // ST, or the tail would show up as text before "after".
    for (const QByteArray& chunk : {QByteArray("\x1bP"), body, QByteArray("more"), QByteArray("\x1b\\after")})
        guard.feed(chunk.constData(), static_cast<std::size_t>(chunk.size()), sink);
    EXPECT_EQ(sink.forwarded, "after");
    // Exactly at the bound still goes through.
    const QByteArray osc = "\x1b]" + QByteArray(TerminalEscapeGuard::maxStringBytes, '7') + "\x07";
    guard.feed(osc.constData(), static_cast<std::size_t>(osc.size()), sink);
    // Asserted, not expected, because the next line indexes the list.
    ASSERT_EQ(sink.events.size(), 1);
    // The ten extra characters are the prefix "osc@5 bel:". The 5 is the length of "after", still
    // in the sink from the first half of the test.
    EXPECT_EQ(sink.events[0].size(), qsizetype(TerminalEscapeGuard::maxStringBytes) + 10);
}
