/*
 * Runs a table of terminal escape sequences through EscapeSequence::starting, as bytes and as
 * UTF-16 text, and compares where each one ends. The sequences start at index 1, so an end counted
 * from the ESC instead of from the start of the text shows up. Two rule sets make the same input
 * end in different places. Further tests cut the finished cases short and feed in characters that
 * don't fit in a byte.
 */
#include "CobaltineKit/Base/EscapeSequence.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

using cobaltine::EscapeSequence;

namespace {

// The first string holds characters that, after ESC, open a string running to BEL or ESC
// backslash; the second holds those that take one more character. For ESC P q, kWide reads on to
// the terminator, while kNarrow lacks P and ends at 3.
const EscapeSequence::Rules kWide{"]PX^_", "#()*+-./"};
const EscapeSequence::Rules kNarrow{"]", "()*+"};

struct Case {
    const char* name;
    QByteArray text;  // the sequence starts at index 1, after an "a"
    const EscapeSequence::Rules* rules;
    // Index just past the sequence: in the colour case ESC is at 1 and m at 7, which gives 8.
    qsizetype end;  // -1: unfinished
    char finalByte;
};

// The 7 of the two-character escape has its own literal because a hex escape takes in every hex
// digit after it.
const Case kCases[] = {
    {"colour", "a\x1b[1;31mz", &kWide, 8, 'm'},
    {"column move", "a\x1b[12Gz", &kNarrow, 6, 'G'},
    {"private mode", "a\x1b[?2004hz", &kWide, 9, 'h'},
    {"control sequence without its final byte", "a\x1b[1;3", &kWide, -1, 0},
    {"title ended by BEL", "a\x1b]0;title\x07z", &kWide, 11, 0},
    {"title ended by ESC backslash", "a\x1b]0;t\x1b\\z", &kNarrow, 8, 0},
    {"BEL before ESC backslash", "a\x1b]0;t\x07\x1b\\z", &kNarrow, 7, 0},
    {"title without its end", "a\x1b]0;title\x1b", &kWide, -1, 0},
    {"device control string as a string", "a\x1bPq#0\x1b\\z", &kWide, 8, 0},
    {"device control string as two characters", "a\x1bPq#0\x1b\\z", &kNarrow, 3, 0},
    {"application command", "a\x1b_payload\x07z", &kWide, 11, 0},
    {"character set", "a\x1b(Bz", &kNarrow, 4, 0},
    {"character set without its designator", "a\x1b(", &kNarrow, -1, 0},
    {"screen alignment as a designator", "a\x1b#8z", &kWide, 4, 0},
    {"screen alignment as two characters", "a\x1b#8z", &kNarrow, 3, 0},
    {"two-character escape",
     "a\x1b"
     "7z",
     &kWide, 3, 0},
    {"escape at the end", "a\x1b", &kWide, -1, 0},
};

}  // namespace

TEST(EscapeSequence, FindsTheEndOfEachKind) {
    for (const Case& c : kCases) {
        const EscapeSequence inBytes = EscapeSequence::starting(QByteArrayView(c.text), 1, *c.rules);
        EXPECT_EQ(inBytes.end, c.end) << c.name;
        EXPECT_EQ(inBytes.isFinished(), c.end >= 0) << c.name;
        EXPECT_EQ(inBytes.finalByte, char16_t(c.finalByte)) << c.name;
        // The same sequence read as text.
        const QString text = QString::fromLatin1(c.text);
        // Latin-1 turns each byte into one UTF-16 unit, so the same indexes hold for both forms.
        const EscapeSequence inText = EscapeSequence::starting(QStringView(text), 1, *c.rules);
        EXPECT_EQ(inText.end, c.end) << c.name;
        EXPECT_EQ(inText.finalByte, char16_t(c.finalByte)) << c.name;
    }
}

TEST(EscapeSequence, EveryCutBeforeTheEndIsUnfinished) {
    for (const Case& c : kCases) {
        if (c.end < 0) continue;
        // Starts at 2 to keep the ESC itself. The colour case is cut at 2 to 7, the last cut
        // losing just the m.
        for (qsizetype cut = 2; cut < c.end; ++cut) {
            const EscapeSequence head = EscapeSequence::starting(QByteArrayView(c.text).first(cut), 1, *c.rules);
            EXPECT_FALSE(head.isFinished()) << c.name << " cut at " << cut;
        }
        // Without the trailing z the end must stay the same: a finished sequence needs no
        // character after it.
        const EscapeSequence whole = EscapeSequence::starting(QByteArrayView(c.text).first(c.end), 1, *c.rules);
        EXPECT_EQ(whole.end, c.end) << c.name;
    }
}

TEST(EscapeSequence, CharactersBeyondAsciiNeverIntroduceOrEnd) {
    struct TextCase {
        const char* name;
        QString text;
        qsizetype end;
    };
    // U+0107 has the low byte of BEL; a reader that narrowed it would end the string at 6 instead
    // of 7.
    const TextCase cases[] = {
        // U+015B has the low byte of "[" and U+0140 that of a final byte: neither counts.
        {"after ESC", QStringLiteral("a\x1b\u015Bz"), 3},
        {"inside a control sequence", QStringLiteral("a\x1b[1\u0140m"), 6},
        {"inside a string", QStringLiteral("a\x1b]0;\u0107\x07"), 7},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(EscapeSequence::starting(QStringView(c.text), 1, kWide).end, c.end) << c.name;
}
