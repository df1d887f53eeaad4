#include "CobaltineKit/Accounts/TokenCapture.h"

#include "CobaltineKit/Base/Graphemes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <random>

using namespace cobaltine;

namespace {

// A token of the real form with every kind of character in it. Tests compare tokens by equality only.
QByteArray makeToken() {
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QByteArray token = "sk-ant-oat01-";
    for (int i = 0; token.size() < ClaudeToken::length; ++i) token += alphabet[(i * 7 + 3) % alphabet.size()];
    return token;
}

const QByteArray token = makeToken();
const QByteArray head = token.left(60);
const QByteArray tail = token.mid(60);

// What Claude Code's token command prints at its end: the token in colour, wrapped by the terminal.
const QByteArray printed =
    "\x1b[32m\xe2\x9c\x93 Long-lived authentication token created successfully!\x1b[39m\r\n\r\n"
    "Your OAuth token (valid for 1 year):\r\n\r\n\x1b[33m" +
    head + "\r\n  " + tail + "\x1b[39m\r\n\r\nStore this token securely.\r\n";

// Feeds the chunks in order; gives the index of the chunk that was answered (-1: none) and the answer.
struct Outcome {
    int answeredAt = -1;
    std::optional<QString> answer;
    int answers = 0;
};

Outcome feedAll(TokenCapture& capture, const QList<QByteArray>& chunks) {
    Outcome outcome;
    for (int i = 0; i < chunks.size(); ++i) {
        if (std::optional<QString> answer = capture.feed(chunks[i])) {
            ++outcome.answers;
            if (outcome.answeredAt < 0) {
                outcome.answeredAt = i;
                outcome.answer = answer;
            }
        }
    }
    return outcome;
}

QByteArray noise(qsizetype bytes) {
    QByteArray out;
    for (int line = 0; out.size() < bytes; ++line)
        out += "\x1b[2K\x1b[1G\x1b[38;5;" + QByteArray::number(line % 256) + "m\xc3\xa9tape " +
               QByteArray::number(line) + " \xe2\x94\x80\xe2\x94\x80 waiting for the browser\x1b[0m\r\n";
    return out;
}

}  // namespace

TEST(TokenCapture, AnswersOnlyAWholeTokenOfTheExpectedLength) {
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        int answeredAt;  // -1: never
    };
    const QByteArray shortRun = "sk-ant-oat01-" + QByteArray(40, 'x');
    const QList<Case> cases = {
        {"the command's own output", {printed}, 0},
        {"split across two chunks: answered on the second", {"Token: " + token.left(50), token.mid(50) + "\r\n"}, 1},
        {"wrapped with a carriage return, a line feed and indentation", {head + "\r\n  " + tail + "\r\n"}, 0},
        {"wrapped with a line feed and indentation", {head + "\n    " + tail + "\n"}, 0},
        {"wrapped with a bare carriage return", {head + "\r" + tail + " "}, 0},
        {"coloured in its middle", {"\x1b[1m" + token.left(30) + "\x1b[1;38;5;214m" + token.mid(30) + "\x1b[0m"}, 0},
        {"a colour between the lines of a wrapped token", {head + "\x1b[0m\r\n\x1b[33m  " + tail + "\x1b[0m"}, 0},
        {"followed by a line break and more text", {token + "\r\nStore this token securely."}, 0},
        {"only the end of the output after it: answered with the next byte", {token, "\r"}, 1},
        {"only the end of the output after it, then a space", {"> " + token, " "}, 1},
        {"a run longer than the expected length", {token + "Ab", "\r\n", "more\r\n"}, -1},
        {"a longer run cut between chunks", {token, "Z", "\r\n"}, -1},
        {"a short run ending in a space", {shortRun + " is not it\r\n"}, -1},
        {"a short run, then a whole token", {shortRun + " nope\r\n", "> " + token + "\r\n"}, 1},
        {"the prefix in other letter case", {"SK-ANT-OAT01-" + token.mid(13) + "\r\n"}, -1},
        {"inside a window title ended by BEL", {"\x1b]0;" + token + "\x07\r\nready\r\n"}, -1},
        {"inside a window title ended by ESC \\", {"\x1b]2;" + token + "\x1b\\ready\r\n"}, -1},
        {"inside a link target", {"\x1b]8;;https://x/" + token + "\x07link\x1b]8;;\x07\r\n"}, -1},
        {"its last letter carrying an accent", {token + "\xcc\x81 \r\n"}, -1},
        {"a space inside it", {token.left(70) + " " + token.mid(70) + "\r\n"}, -1},
        {"blank lines inside it are joined like a wrap", {token.left(40) + "\r\n\r\n " + token.mid(40) + "\r\n"}, 0},
    };
    for (const Case& c : cases) {
        TokenCapture capture;
        const Outcome outcome = feedAll(capture, c.chunks);
        EXPECT_EQ(outcome.answeredAt, c.answeredAt) << c.name;
        if (c.answeredAt >= 0) {
            EXPECT_TRUE(outcome.answer == QString::fromLatin1(token)) << c.name << ": not the token";
            EXPECT_TRUE(capture.done()) << c.name;
            EXPECT_TRUE(capture.text().isEmpty()) << c.name << ": the kept output goes with the token";
        } else {
            EXPECT_FALSE(capture.done()) << c.name;
        }
    }
}

TEST(TokenCapture, AnswersOnceAndThenIgnoresEverything) {
    TokenCapture capture;
    ASSERT_TRUE(capture.feed(token + "\r\n").has_value());
    EXPECT_FALSE(capture.feed(token + "\r\n").has_value());
    const QByteArray other = "sk-ant-oat01-" + QByteArray(95, 'q');
    EXPECT_FALSE(capture.feed(other + "\r\n").has_value());
    EXPECT_TRUE(capture.done());
    EXPECT_TRUE(capture.text().isEmpty());
    EXPECT_EQ(capture.expectedLength(), 108);
}

TEST(TokenCapture, SplitAtEveryOffsetAnswersTheTokenOnceAndNeverEarly) {
    const qsizetype tokenEnd = printed.indexOf(tail) + tail.size();
    for (qsizetype cut = 0; cut <= printed.size(); ++cut) {
        TokenCapture capture;
        const Outcome outcome = feedAll(capture, {printed.left(cut), printed.mid(cut)});
        EXPECT_EQ(outcome.answers, 1) << "cut at " << cut;
        EXPECT_TRUE(outcome.answer == QString::fromLatin1(token)) << "cut at " << cut << ": not the token";
        // The first chunk can answer only once a byte after the token is in it.
        EXPECT_EQ(outcome.answeredAt, cut > tokenEnd ? 0 : 1) << "cut at " << cut;
    }
}

TEST(TokenCapture, RandomChunkingOfALongRunAnswersTheToken) {
    std::mt19937 random(33);
    const QByteArray stream = noise(3000) + printed + noise(500);
    for (int round = 0; round < 200; ++round) {
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = std::uniform_int_distribution<qsizetype>(1, 97)(random);
            chunks << stream.mid(at, size);
            at += size;
        }
        TokenCapture capture;
        const Outcome outcome = feedAll(capture, chunks);
        EXPECT_EQ(outcome.answers, 1) << "round " << round;
        EXPECT_TRUE(outcome.answer == QString::fromLatin1(token)) << "round " << round << ": not the token";
    }
}

TEST(TokenCapture, LongOutputIsCutBackAndStillWorks) {
    TokenCapture capture;
    const QByteArray before = noise(100 * 1024);
    for (qsizetype at = 0; at < before.size(); at += 4096) {
        EXPECT_FALSE(capture.feed(before.mid(at, 4096)).has_value());
        EXPECT_LE(capture.text().toUtf8().size(), TokenCapture::keptBytesLimit) << "after byte " << at;
    }
    EXPECT_GE(capture.text().toUtf8().size(), TokenCapture::keptCharactersAfterCut) << "far more than a screen kept";
    EXPECT_TRUE(capture.feed(printed).value_or(QString()) == QString::fromLatin1(token)) << "not the token";
}

TEST(TokenCapture, EarlyOutputIsForgottenOnceCut) {
    // A token's first half long ago cannot join a second half that arrives after the cut.
    TokenCapture capture;
    EXPECT_FALSE(capture.feed(token.left(50)).has_value());
    const QByteArray filler(TokenCapture::keptBytesLimit + 1, 'x');
    EXPECT_FALSE(capture.feed(filler).has_value());
    EXPECT_FALSE(capture.text().contains(QStringLiteral("sk-ant")));
    EXPECT_EQ(capture.text().size(), TokenCapture::keptCharactersAfterCut);
}

TEST(TokenCapture, TheCutKeepsWholeUserPerceivedCharacters) {
    struct Case {
        const char* name;
        QByteArray unit;  // repeated until the kept text is cut
    };
    const QList<Case> cases = {
        {"a letter with a combining accent", "e\xcc\x81"},
        {"carriage return and line feed", "a\r\n"},
        {"an emoji with a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"},
        {"a family joined by joiners", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        {"a heart with a variation selector", "x\xe2\x9d\xa4\xef\xb8\x8f"},
    };
    for (const Case& c : cases) {
        TokenCapture capture;
        // Past the byte limit, and more characters than are kept, whatever a unit's size.
        const qsizetype units =
            std::max(TokenCapture::keptBytesLimit / c.unit.size() + 1, TokenCapture::keptCharactersAfterCut + 100);
        const QByteArray output = c.unit.repeated(units);
        EXPECT_FALSE(capture.feed(output).has_value()) << c.name;
        const QString kept = capture.text();
        EXPECT_EQ(Graphemes::count(kept), TokenCapture::keptCharactersAfterCut) << c.name;
        EXPECT_TRUE(output.endsWith(kept.toUtf8())) << c.name << ": not the end of the output";
        // Whole units only: none of them was cut in half.
        EXPECT_EQ(kept.toUtf8().size() % c.unit.size(), 0) << c.name;
    }
}

TEST(TokenCapture, StripEscapesKeepsOnlyTheEscapeCharacterOfEachSequence) {
    struct Case {
        const char* name;
        QString text;
        QString cleaned;
    };
    const QList<Case> cases = {
        {"plain text", "plain text\r\n", "plain text\r\n"},
        {"a control sequence", "a\x1b[1;32mb",
         "a\x1b"
         "b"},
        {"a control sequence with a private marker", "a\x1b[?2004hb",
         "a\x1b"
         "b"},
        {"a command ended by BEL",
         "a\x1b]0;title\x07"
         "b",
         "a\x1b"
         "b"},
        {"a command ended by ESC \\", "a\x1b]0;title\x1b\\b",
         "a\x1b"
         "b"},
        {"a command ended by ESC and any character", "a\x1b]0;x\x1bZb",
         "a\x1b"
         "b"},
        {"a two-character escape",
         "a\x1b"
         "7b",
         "a\x1b"
         "b"},
        {"a character-set escape keeps its last letter", "a\x1b(Bb",
         "a\x1b"
         "Bb"},
        {"an escape at the end", "a\x1b", "a\x1b"},
        {"an unended control sequence", "a\x1b[12", "a\x1b"},
        {"an unended command", "a\x1b]0;tit", "a\x1b"},
        {"an escape right after an escape drops only it", "a\x1b\x1b[0mb", "a\x1b[0mb"},
        {"an escape before a character outside the basic plane",
         QString("a\x1b") + QString::fromUtf8("\xf0\x9f\x98\x80") + "b",
         "a\x1b"
         "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(TokenCapture::stripEscapes(c.text), c.cleaned) << c.name;
}
