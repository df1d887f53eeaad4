/*
 * Checks the UTF-8 helpers against hand-written byte sequences, then against Qt's own converter.
 * Encoding and decoding are tested on the edges between the lengths, where an off-by-one would
 * show. The validity checks tell ill-formed input from input that merely stops early, which
 * matters to a reader that gets its bytes in pieces. The last tests combine the helpers, splitting
 * mixed text at every offset and walking a long random string.
 */
#include "CobaltineKit/Base/Utf8.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <random>
#include <string>

namespace Utf8 = cobaltine::Utf8;

namespace {

// Passes the whole string as a begin and end pointer. The result is the length of a valid
// sequence, 0 if more bytes are needed, or minus the number of bytes in the ill-formed part.
int sequenceLength(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return Utf8::sequenceLength(p, p + bytes.size());
}

// Characters of one to four bytes, and the edges between the lengths.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF";

}  // namespace

TEST(Utf8, EncodesAndDecodesEveryLength) {
    struct Case {
        const char* name;
        char32_t cp;
        std::string bytes;
    };
    const Case cases[] = {
        {"NUL", 0, std::string(1, '\0')},
        {"last ASCII", 0x7F, "\x7F"},
        {"first two-byte", 0x80, "\xC2\x80"},
        {"e acute", 0xE9, "\xC3\xA9"},
        {"last two-byte", 0x7FF, "\xDF\xBF"},
        {"first three-byte", 0x800, "\xE0\xA0\x80"},
        {"euro sign", 0x20AC, "\xE2\x82\xAC"},
        {"last three-byte", 0xFFFF, "\xEF\xBF\xBF"},
        {"first four-byte", 0x10000, "\xF0\x90\x80\x80"},
        {"emoji", 0x1F600, "\xF0\x9F\x98\x80"},
        {"last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // The leading x shows that append keeps what is there and that decode starts at pos, not
        // at the front.
        std::string out = "x";
        Utf8::append(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << c.name;
        std::size_t pos = 1;
        EXPECT_EQ(Utf8::decode(out, pos), c.cp) << c.name;
        // decode moves pos past the character it read, so after the single character it must stand
        // at the end.
        EXPECT_EQ(pos, out.size()) << c.name;
        EXPECT_EQ(Utf8::leadLength(c.bytes[0]), static_cast<int>(c.bytes.size())) << c.name;
        EXPECT_EQ(sequenceLength(c.bytes), static_cast<int>(c.bytes.size())) << c.name;
        for (std::size_t i = 1; i < c.bytes.size(); ++i) EXPECT_TRUE(Utf8::isContinuation(c.bytes[i])) << c.name;
        EXPECT_FALSE(Utf8::isContinuation(c.bytes[0])) << c.name;
    }
}

TEST(Utf8, DecodingACutCharacterStopsAtTheEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t cp;  // what the bytes there are give
    };
    // The payload bits present are joined and nothing is added for the missing bytes. E2 gives 2
    // and 82 gives 2, so the value is 2 * 64 + 2 = 0x82.
    const Case cases[] = {
        {"two-byte without its last byte", "\xC3", 0x03},
        {"three-byte without its last byte", "\xE2\x82", 0x82},
        {"four-byte with one byte", "\xF0", 0x00},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(Utf8::decode(c.bytes, pos), c.cp) << c.name;
        // pos stops at the end of the data rather than at the length the lead byte promised.
        EXPECT_EQ(pos, c.bytes.size()) << c.name;
    }
}

TEST(Utf8, IllFormedSequencesGiveTheirMaximalSubpart) {
    struct Case {
        const char* name;
        std::string bytes;
        int length;
    };
    // The negative count covers the bytes that could still have begun a character. E2 82 followed
    // by "(" gives -2 and leaves the "(" to be read by itself. E0 80 gives -1 and not 0, because
    // 80 can never follow E0 and more input wouldn't help.
    const Case cases[] = {
        {"ASCII", "A", 1},
        {"lone continuation byte", "\x80", -1},
        {"overlong two-byte lead", "\xC0\x80", -1},
        {"overlong C1 lead", "\xC1\xBF", -1},
        {"overlong three-byte", "\xE0\x80\x80", -1},
        {"surrogate", "\xED\xA0\x80", -1},
        {"overlong four-byte", "\xF0\x80\x80\x80", -1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", -1},
        {"lead F5", "\xF5\x80\x80\x80", -1},
        {"lead FF", "\xFF", -1},
        {"ASCII where the second byte belongs", "\xC3(", -1},
        {"ASCII where the third byte belongs", "\xE2\x82(", -2},
        {"ASCII where the fourth byte belongs", "\xF0\x9F\x98(", -3},
        {"new lead where the fourth byte belongs", "\xF0\x9F\x98\xF0", -3},
        {"truncated two-byte", "\xC3", 0},
        {"truncated three-byte", "\xE2\x82", 0},
        {"truncated four-byte", "\xF0\x9F\x98", 0},
        {"truncated after an invalid second byte", "\xE0\x80", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(sequenceLength(c.bytes), c.length) << c.name;
}

TEST(Utf8, UnfinishedTailByTheLeadByte) {
    struct Case {
        const char* name;
        QByteArray text;
        qsizetype tail;
    };
    // The tail is counted from the last lead byte if fewer bytes follow than it calls for: E2 82
    // needs a third byte, so 2 are held back. Continuation bytes with no lead, or more of them
    // than the lead needs, give 0, since waiting couldn't complete them.
    const Case cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 0},
        {"whole two-byte", "a\xC3\xA9", 0},
        {"two-byte lead alone", "a\xC3", 1},
        {"three-byte with one continuation", "a\xE2\x82", 2},
        {"whole four-byte", "\xF0\x9F\x98\x80", 0},
        {"four-byte with two continuations", "a\xF0\x9F\x98", 3},
        {"continuation bytes without a lead", "\x80\x80", 0},
        {"four continuation bytes after a lead", "\xF0\x80\x80\x80\x80", 0},
        {"ASCII after a lead", "\xC3z", 0},
        {"lead after a whole character", "\xC3\xA9\xE2", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8::unfinishedTail(c.text), c.tail) << c.name;
}

TEST(Utf8, SplitAtEveryOffsetHoldsBackOnlyTheCutCharacter) {
    const QByteArray whole = QByteArray::fromStdString(kMixed);
    // Includes both ends, the empty head and the whole text. At split 8 the head ends in F0 9F, so
    // 2 bytes are held back and the 6 before them are complete.
    for (qsizetype split = 0; split <= whole.size(); ++split) {
        const QByteArray head = whole.left(split);
        const qsizetype tail = Utf8::unfinishedTail(head);
        const QByteArray complete = head.left(head.size() - tail);
        // What is kept ends on a character boundary, and the held bytes start the next character.
        EXPECT_EQ(QString::fromUtf8(complete).toUtf8(), complete) << "split at " << split;
        EXPECT_FALSE(QString::fromUtf8(complete).contains(QChar(0xFFFD))) << "split at " << split;
        // The size is tested first because at the last split there is no next byte to look at.
        EXPECT_TRUE(split == whole.size() || !Utf8::isContinuation(whole[complete.size()])) << "split at " << split;
        // A cut character is a well-formed start still missing bytes.
        if (tail > 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + complete.size());
            EXPECT_EQ(Utf8::sequenceLength(p, p + tail), 0) << "split at " << split;
        }
    }
}

TEST(Utf8, RandomCodePointsSurviveEncodingAndDecoding) {
    // A fixed seed, and a generator whose output the standard defines, give the same code points
    // on each run.
    std::mt19937 random(15);
    std::u32string points;
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        char32_t cp = static_cast<char32_t>(random() % 0x110000);
        // Surrogates have no valid UTF-8 form and wouldn't survive the round trip, so another
        // character takes their place.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = U'?';
        points.push_back(cp);
        Utf8::append(bytes, cp);
    }
    // Qt decodes independently, so an error that append and decode had in common would still show
    // here.
    const std::u32string viaQt = QString::fromStdString(bytes).toStdU32String();
    EXPECT_EQ(viaQt, points);
    std::u32string decoded;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t pos = 0; pos < bytes.size();) {
        // Equal lengths mean the sequence is valid and complete. The assertion ends the test at
        // the first mismatch, before decode reads from a wrong position.
        ASSERT_EQ(Utf8::sequenceLength(p + pos, p + bytes.size()), Utf8::leadLength(bytes[pos])) << "at " << pos;
        // Advances pos, which is why the loop header has no increment.
        decoded.push_back(Utf8::decode(bytes, pos));
    }
    EXPECT_EQ(decoded, points);
}
