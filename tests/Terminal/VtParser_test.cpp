/*
 * Checks how VtParser cuts a byte stream into text, controls and escape, CSI, OSC and DCS
 * sequences. Recorder receives the parser's callbacks and turns them into a list of strings, and
 * parse() feeds pieces in order to one new parser and returns that list. The table tests compare
 * the list with expected strings. The split tests compare it with the list from the same bytes in
 * one piece, which works because Recorder joins neighbouring text and the parser carries its state
 * from one feed() to the next.
 */
#include "CobaltineKit/Terminal/VtParser.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>

using namespace cobaltine;

namespace {

// Everything the parser hands on, as text; adjacent text is joined, so where it was split does not show.
struct Recorder final : VtParser::Handler {
    // Plain text can arrive here or through print(); both end in appendText(), so the tests do not
    // depend on which path the parser picks.
    void printAscii(const char* text, std::size_t length) override {
        appendText(QString::fromLatin1(text, static_cast<qsizetype>(length)));
    }
    void print(const char32_t* text, std::size_t length) override {
        appendText(QString::fromUcs4(text, static_cast<qsizetype>(length)));
    }
    // Two lowercase hex digits with zero padding, so a carriage return reads "C0:0d".
    void execute(char32_t control) override { events << QStringLiteral("C0:%1").arg(uint(control), 2, 16, QChar('0')); }
    void escape(const VtSequence& s) override { events << "ESC " + describe(s); }
    void csi(const VtSequence& s) override { events << "CSI " + describe(s); }
    // The terminator is part of the event because BEL and ST must stay distinguishable. The
    // payload is copied into the event, so nothing recorded points into the parser's view.
    void osc(std::string_view payload, bool bel) override {
        events << QStringLiteral("OSC%1 ").arg(bel ? "(bel)" : "") +
                      QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
    }
    void dcs(const VtSequence& s, std::string_view payload) override {
        events << "DCS " + describe(s) + " " +
                      QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
    }

    void appendText(const QString& text) {
        // Only the last event is extended, so a control or sequence between two runs of text still
        // separates them.
        if (!events.isEmpty() && events.last().startsWith("text:"))
            events.last() += text;
        else
            events << "text:" + text;
    }
    // Writes leader, parameters, intermediates and final byte, with a space before the
    // intermediates and another before the final byte. Empty parts leave their spaces behind:
    // "\x1b[H" gives "CSI  H" with two spaces, and "\x1b[2 q", whose intermediate is itself a
    // space, gives three before the q.
    static QString describe(const VtSequence& s) {
        QString out;
        if (s.leader) out += QChar(s.leader);
        for (int i = 0; i < s.params.count; ++i) {
            if (i) out += ';';
            // The bound is inclusive because index 0 stands for the parameter's own value and
            // sub-parameters start at 1. For "4:3" subCount is 1 and the loop writes 4, then 3.
            for (int k = 0; k <= s.params.subCount(i); ++k) {
                if (k) out += ':';
                out += QString::number(k == 0 ? s.params.raw(i) : s.params.sub(i, k));
            }
        }
        const std::string_view inter = s.intermediate();
        if (!inter.empty()) out += ' ' + QString::fromLatin1(inter.data(), static_cast<qsizetype>(inter.size()));
        return out + ' ' + QChar(s.finalByte);
    }

    QStringList events;
};

QStringList parse(const QList<QByteArray>& pieces) {
    Recorder recorder;
    // The parser reports to the recorder, which is declared first and so outlives it.
    VtParser parser(recorder);
    for (const QByteArray& piece : pieces) parser.feed(piece.constData(), static_cast<std::size_t>(piece.size()));
    return recorder.events;
}

}  // namespace

TEST(VtParser, SequencesAndTextComeOutAsTheyWereWritten) {
    struct Case {
        const char* name;
        // Literals are broken up where a hex digit follows an escape: "\x1b" "7" would otherwise
        // be read as one longer hex escape. The input with NULs passes its length, 7, since it
        // would end at the first NUL without it.
        QByteArray input;
        QStringList events;
    };
    // An ill-formed UTF-8 run gives one U+FFFD for a cut but valid start and one per byte
    // otherwise: E6 BC is a valid start, so one, while ED does not allow A0 after it, so ED A0 80
    // gives three. Forty "1;" and a final 2 make 41 values, of which the first 32 remain. C2 9B
    // decodes to U+009B, the one-character form of ESC [, so "5m" after it completes a CSI.
    const Case cases[] = {
        {"plain text", "hello world", {"text:hello world"}},
        {"controls between text", "a\r\nb\tc\x07", {"text:a", "C0:0d", "C0:0a", "text:b", "C0:09", "text:c", "C0:07"}},
        {"DEL is ignored everywhere",
         "a\x7f"
         "b\x1b[\x7f"
         "1\x7fm",
         {"text:ab", "CSI 1 m"}},
        {"NUL is executed in text and ignored in a sequence",
         QByteArray("a\0\x1b[\0"
                    "2J",
                    7),
         {"text:a", "C0:00", "CSI 2 J"}},
        {"CSI with parameters", "\x1b[1;22;333H", {"CSI 1;22;333 H"}},
        {"omitted parameters read as 0", "\x1b[;5H\x1b[5;H\x1b[H", {"CSI 0;5 H", "CSI 5;0 H", "CSI  H"}},
        {"leading zeros", "\x1b[0000000000000000000012;0000003H", {"CSI 12;3 H"}},
        {"values saturate", "\x1b[99999999999999999999m", {"CSI 65535 m"}},
        {"sub-parameters", "\x1b[4:3;38:2::10:20:30m", {"CSI 4:3;38:2:0:10:20:30 m"}},
        {"private marker and intermediate",
         "\x1b[?1049h\x1b[>c\x1b[2 q\x1b[!p",
         {"CSI ?1049 h", "CSI > c", "CSI 2   q", "CSI  ! p"}},
        {"a marker after digits ignores the sequence", "\x1b[1?2hx", {"text:x"}},
        {"more than 32 values keep the first 32",
         "\x1b[" + QByteArray("1;").repeated(40) + "2m",
         {"CSI " + QStringLiteral("1;").repeated(31) + "1 m"}},
        {"C0 inside a sequence is executed", "\x1b[1\n2H", {"C0:0a", "CSI 12 H"}},
        {"CAN and SUB abort a sequence",
         "\x1b[12\x18"
         "a\x1b[3\x1a"
         "b\x1b]0;t\x18"
         "c",
         {"text:abc"}},
        {"ESC restarts a sequence", "\x1b[12\x1b[3m", {"CSI 3 m"}},
        {"escape sequences",
         "\x1b"
         "7\x1b(0\x1b#8\x1bM",
         {"ESC  7", "ESC  ( 0", "ESC  # 8", "ESC  M"}},
        {"OSC ended by BEL and by ST", "\x1b]0;one\x07\x1b]2;two\x1b\\", {"OSC(bel) 0;one", "OSC 2;two"}},
        {"OSC ended by another escape", "\x1b]2;t\x1b[1mx", {"OSC 2;t", "CSI 1 m", "text:x"}},
        {"OSC keeps UTF-8 bytes", "\x1b]2;caf\xc3\xa9\x07", {"OSC(bel) 2;café"}},
        {"DCS with its parameters", "\x1bP$q\"q\x1b\\\x1bP1;2|ab\x1b\\", {"DCS  $ q \"q", "DCS 1;2 | ab"}},
        {"SOS, PM and APC are swallowed",
         "a\x1bXsos\x1b\\b\x1b^pm\x07"
         "c\x1b_apc\x1b\\d",
         {"text:abcd"}},
        {"UTF-8 of every length", "a\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", {"text:aé漢😀"}},
        {"every ill-formed sequence is one U+FFFD",
         "a\xff"
         "b\xc3"
         "c\xe6\xbc"
         "d\xed\xa0\x80"
         "e\xf4\x90\x80\x80",
         {"text:a\uFFFDb\uFFFDc\uFFFDd\uFFFD\uFFFD\uFFFDe\uFFFD\uFFFD\uFFFD\uFFFD"}},
        {"overlong forms and lead bytes past F4 too",
         "a\xc0\xaf"
         "b\xe0\x80\xaf"
         "c\xf0\x80\x80\xaf"
         "d\xf5\x80\x80\x80"
         "e",
         {"text:a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD\uFFFDe"}},
        {"a cut character before a control", "x\xe6\xbc\r", {"text:x\uFFFD", "C0:0d"}},
        {"text bytes abandon a sequence", "\x1b[1\xc3\xa9", {"text:é"}},
        {"C1 controls as code points",
         "\xc2\x9b"
         "5m\xc2\x84"
         "x\xc2\x9d"
         "0;t\x07",
         {"CSI 5 m", "ESC  D", "text:x", "OSC(bel) 0;t"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse({c.input}), c.events) << c.name;
}

TEST(VtParser, OversizedStringsAreDroppedWhole) {
    // The payload is "2;" plus maxStringBytes + 1 characters, over the limit. Expecting just
    // "after" shows that the string is not cut short and that text resumes after its BEL.
    const QByteArray huge = "\x1b]2;" + QByteArray(VtParser::maxStringBytes + 1, 'x') +
                            "\x07"
                            "after";
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < huge.size(); at += 4093) pieces << huge.mid(at, 4093);
    EXPECT_EQ(parse(pieces), QStringList({"text:after"}));
    // "2;" and maxStringBytes - 2 characters fill the limit exactly, so the string must survive.
    // The recorded event is 9 longer, the length of "OSC(bel) ".
    const QByteArray fits = "\x1b]2;" + QByteArray(VtParser::maxStringBytes - 2, 'y') + "\x07";
    EXPECT_EQ(parse({fits}).value(0).size(), static_cast<qsizetype>(VtParser::maxStringBytes + 9));
}

TEST(VtParser, WhereTheStreamSplitsChangesNothing) {
    // The stream mixes multi-byte characters, strings with both terminators, ill-formed UTF-8 and
    // an unfinished "\x1b[" at the end, so cuts fall inside many kinds of parser state.
    const QByteArray stream = QByteArray("plain é 漢字 😀\r\n\x1b[1;31mred\x1b[0m\x1b[?1049h\x1b]0;title ✓\x07") +
                              "\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\\x1bP$qm\x1b\\\x1b_apc\x1b\\" +
                              "\x1b[38:2::1:2:3m\x1b"
                              "7\x1b(0qqq\x1b(B\xff\xc3\x28 \xe2\x82 end\x1b[4:3m\x1b[";
    const QStringList whole = parse({stream});
    // Both ends are included, so the first or the last piece is empty and feed() must accept a
    // length of 0.
    for (qsizetype split = 0; split <= stream.size(); ++split)
        ASSERT_EQ(parse({stream.left(split), stream.mid(split)}), whole) << "split at " << split;
    QList<QByteArray> bytes;
    for (char c : stream) bytes << QByteArray(1, c);
    EXPECT_EQ(parse(bytes), whole);

    // A fixed seed makes the rounds the same on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(25);
    for (int round = 0; round < 500; ++round) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < stream.size();) {
            // Lengths run from 1 to 12; a 0 would keep the inner loop from advancing. mid()
            // shortens a piece that reaches past the end.
            const qsizetype length = 1 + static_cast<qsizetype>(random() % 12);
            pieces << stream.mid(at, length);
            at += length;
        }
        ASSERT_EQ(parse(pieces), whole) << "round " << round;
    }
}

TEST(VtParser, RandomBytesNeverHurt) {
    std::mt19937 random(7);
    // Holds introducers, terminators, digits and loose UTF-8 bytes, drawn one at a time, so that
    // sequences start often and characters are often broken.
    const char alphabet[] = "\x1b[]P;:?0123456789mHJ\x07\\\x18\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\x90\x9b ab";
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            bytes += random() % 4 ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>(random());
        const QStringList whole = parse({bytes});
        // An empty input has no position to draw, and a remainder by 0 is undefined, so it splits
        // at 0.
        const qsizetype split = bytes.isEmpty() ? 0 : static_cast<qsizetype>(random() % bytes.size());
        ASSERT_EQ(parse({bytes.left(split), bytes.mid(split)}), whole) << bytes.toHex().constData();
    }
}
