/*
 * Checks how a text or regular expression is searched for in console output, ignoring case. find()
 * tells four outcomes apart, match, noMatch, unusable and gaveUp, and matches() reduces them to
 * yes or no, with everything but a match counting as no. The tests cover ordinary searches,
 * expressions that would backtrack almost without end, and random output compared with a plain
 * text search.
 */
#include "CobaltineKit/Loops/OutputPattern.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace cobaltine;
using PatternOutcome = OutputPattern::Outcome;

TEST(OutputPattern, FindsTextOrPatternWithoutRegardToCase) {
    struct Case {
        const char* name;
        QString text;
        bool isRegex;
        QString output;
        PatternOutcome outcome;
    };
    // A high surrogate without its partner is invalid UTF-16. Console output may contain such a
    // thing, and it must not make the whole search fail.
    const QString loneSurrogate = QString(QChar(0xD800)) + "error";
    // The same "(" is an ordinary character in plain text but an invalid expression as a pattern.
    // An empty text would match anywhere if taken literally, so it is defined to match nothing;
    // otherwise a loop with an empty trigger would fire on all output.
    const Case cases[] = {
        {"plain, other case", "Error", false, "an ERROR here", PatternOutcome::match},
        {"plain, accented other case", "ÉCHEC", false, "un échec", PatternOutcome::match},
        {"plain, missing", "error", false, "all good", PatternOutcome::noMatch},
        {"plain text with pattern characters", "a+b", false, "a+b", PatternOutcome::match},
        {"pattern, other case", "fail(ed|ure)", true, "BUILD FAILED", PatternOutcome::match},
        {"pattern, accented other case", "échec", true, "ÉCHEC", PatternOutcome::match},
        {"pattern, anywhere", "error:", true, "line 1\nsrc/a.c:3: error: x", PatternOutcome::match},
        {"pattern, missing", "FAILED|error:", true, "12 passed", PatternOutcome::noMatch},
        {"a lone parenthesis", "(", true, "(((", PatternOutcome::unusable},
        {"an empty text", "", true, "anything", PatternOutcome::noMatch},
        {"empty output", "x", true, "", PatternOutcome::noMatch},
        {"broken output still matches elsewhere", "error", true, loneSurrogate, PatternOutcome::match},
    };
    for (const Case& c : cases) {
        const OutputPattern pattern(c.text, c.isRegex);
        EXPECT_EQ(pattern.find(c.output), c.outcome) << c.name;
        EXPECT_EQ(pattern.matches(c.output), c.outcome == PatternOutcome::match) << c.name;
    }
    // Whether a pattern is unusable is known without searching any output.
    EXPECT_TRUE(OutputPattern("(", true).isUnusable());
    EXPECT_FALSE(OutputPattern("(", false).isUnusable());
}

TEST(OutputPattern, APathologicalPatternGivesUpAndCountsAsNoMatch) {
    struct Case {
        const char* name;
        QString pattern;
        QString output;  // 16 KiB that make it backtrack without end
        QString quick;   // what it matches at once
    };
    const QString as = QString(16 * 1024, u'a');
    // Each long input can be split among the repetitions in a huge number of ways, and its ending
    // makes all of them fail. In the first, every "a" may be taken alone or in a pair, and the
    // final "b" keeps "$" from matching. The last input holds no b or c at all, while its quick
    // one has one after the a's.
    const Case cases[] = {
        {"nested repetition, no end", "(a|aa)+$", as + "b", "aaa"},
        {"nested plus", "^(a+)+$", as + "!", "aaaa"},
        {"words to the end", "(\\w+\\s?)*$", as + "!", "ab c"},
        {"many wildcards", "(.*a){12}[bc]", as, "aaaaaaaaaaaab"},
    };
    for (const Case& c : cases) {
        const OutputPattern pattern(c.pattern, true);
        // Giving up is reported separately from noMatch, because the search ended without an
        // answer.
        EXPECT_EQ(pattern.find(c.output), PatternOutcome::gaveUp) << c.name;
        EXPECT_FALSE(pattern.matches(c.output)) << c.name;
        // The same pattern still matches where it finds its way quickly: the limit is per match.
        EXPECT_EQ(pattern.find(c.quick), PatternOutcome::match) << c.name;
    }
}

TEST(OutputPattern, FindsWhatPlainSearchFindsOnRandomOutput) {
    // A fixed seed: random lines of words (broken UTF-16 and control characters among them), searched by the
    // pattern engine and by plain search.
    QRandomGenerator random(47);
    // Words are joined without separators, so matches also occur in the middle of a line. The low
    // surrogate, the NUL and the emoji check that odd characters neither end the search early nor
    // hide a match after them.
    const QStringList words{"error:", "Error", "failed", "FAILED", "ok", "passed", "warn", "\n", " ",
                            QString(QChar(0xDC00)), QString(QChar(0)), "\r", "é", "🙂"};
    const OutputPattern regex("FAILED|error:", true);
    for (int round = 0; round < 500; ++round) {
        QString output;
        // Gives 0 to 11 words, so some rounds search empty output.
        const int count = random.bounded(12);
        for (int i = 0; i < count; ++i) output += words[random.bounded(words.size())];
        // The expected answer comes from two plain searches, one per alternative of the pattern,
        // and does not use the pattern engine.
        const bool expected = output.contains("failed", Qt::CaseInsensitive) ||
                              output.contains("error:", Qt::CaseInsensitive);
        EXPECT_EQ(regex.matches(output), expected) << output.toStdString();
    }
}
