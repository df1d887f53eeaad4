/*
 * Checks the table that lets one cell value stand for a character of several code points.
 * Interning or appending stores the sequence and returns a value marked with the cluster bit, and
 * the text functions turn that value back into the code points. The tests follow this path both
 * ways, then fill the table to its limit to see what remains.
 */
#include "CobaltineKit/Terminal/TerminalClusters.h"

#include <gtest/gtest.h>

#include <string>

using namespace cobaltine;

namespace {

TerminalCell cellOf(char32_t ch) {
    TerminalCell cell;
    cell.ch = ch;
    return cell;
}

}  // namespace

// Interning the same sequence twice must return the same value, so equal characters can be
// compared by value and take one place in the table.
TEST(TerminalClusters, KeepsEachCharacterOnce) {
    struct Case {
        const char* name;
        std::u32string chars;
        std::u32string text;  // what the cell reads back
    };
    const Case cases[] = {
        {"letter and combining mark", U"e\u0301", U"e\u0301"},
        {"two marks", U"a\u0301\u0323", U"a\u0301\u0323"},
        {"emoji with skin tone", U"\U0001F44D\U0001F3FD", U"\U0001F44D\U0001F3FD"},
        {"a surrogate becomes U+FFFD", std::u32string{U'x', char32_t(0xD800)}, U"x\uFFFD"},
        {"past U+10FFFF becomes U+FFFD", std::u32string{U'x', char32_t(0x110000)}, U"x\uFFFD"},
    };
    TerminalClusters clusters;
    for (const Case& c : cases) {
        const std::vector<uint32_t> chars(c.chars.begin(), c.chars.end());
        const char32_t first = clusters.intern(chars.data(), static_cast<int>(chars.size()));
        const char32_t again = clusters.intern(chars.data(), static_cast<int>(chars.size()));
        EXPECT_TRUE(first & TerminalCell::clusterBit) << c.name;
        EXPECT_EQ(again, first) << c.name;
        EXPECT_EQ(clusters.text(cellOf(first)), c.text) << c.name;
    }
}

TEST(TerminalClusters, TextOfPlainBlankAndUnknownCells) {
    struct Case {
        const char* name;
        char32_t ch;
        std::u32string text;
    };
    const Case cases[] = {
        {"blank", 0, U""},
        {"letter", U'a', U"a"},
        {"wide character", U'漢', U"漢"},
        {"index the table does not hold", TerminalCell::clusterBit | 7, U"\uFFFD"},
    };
    const TerminalClusters clusters;
    for (const Case& c : cases) EXPECT_EQ(clusters.text(cellOf(c.ch)), c.text) << c.name;
}

// Once the table is full, a new sequence loses its marks and comes back as its first code point,
// without the cluster bit.
TEST(TerminalClusters, PastTheLimitOnlyTheFirstCodePointStays) {
    TerminalClusters clusters;
    uint32_t chars[2] = {0, 0x301};
    char32_t firstKept = 0;
    for (std::size_t i = 0; i < TerminalClusters::limit; ++i) {
        // Starting at 0x10000 stays clear of the surrogates, which would all turn into U+FFFD and
        // count as one entry.
        chars[0] = static_cast<uint32_t>(0x10000 + i);
        const char32_t ch = clusters.intern(chars, 2);
        ASSERT_TRUE(ch & TerminalCell::clusterBit) << i;
        if (i == 0) firstKept = ch;
    }
    chars[0] = U'q';
    EXPECT_EQ(clusters.intern(chars, 2), U'q');
    // Those already kept still resolve.
    chars[0] = 0x10000;
    EXPECT_EQ(clusters.intern(chars, 2), firstKept);
    EXPECT_EQ(clusters.text(cellOf(firstKept)), U"\U00010000\u0301");
}

// A character built up mark by mark must share the value of the same character interned whole, or
// equal text would have two values.
TEST(TerminalClusters, AppendingAMarkGivesTheCharacterInterningWould) {
    TerminalClusters clusters;
    const char32_t accented = clusters.append(U'e', 0x301);
    const char32_t joined = clusters.append(accented, 0x302);
    struct Case {
        const char* name;
        char32_t ch;
        char32_t mark;
        std::u32string text;
    };
    const Case cases[] = {
        {"a code point and a mark", U'e', 0x301, U"e\u0301"},
        {"the same again", U'e', 0x301, U"e\u0301"},
        {"a cluster and a mark", accented, 0x302, U"e\u0301\u0302"},
        {"an emoji and a skin tone", 0x1F44D, 0x1F3FD, U"\U0001F44D\U0001F3FD"},
        {"a cluster the table does not hold", TerminalCell::clusterBit | 999, 0x301, U"\uFFFD\u0301"},
    };
    for (const Case& c : cases) {
        const char32_t ch = clusters.append(c.ch, c.mark);
        EXPECT_EQ(clusters.text(cellOf(ch)), c.text) << c.name;
        // For the unknown cluster this means the replacement character and the mark are kept as an
        // ordinary sequence of their own.
        EXPECT_EQ(ch, clusters.intern(c.text)) << c.name;
        EXPECT_EQ(clusters.clusterText(ch), c.text) << c.name;
    }
    EXPECT_EQ(clusters.append(accented, 0x302), joined);
}

// Appending obeys the same limit as interning: a new pair gives plain q each time, while a pair
// already kept is still found.
TEST(TerminalClusters, PastTheLimitAppendingKeepsTheFirstCodePoint) {
    TerminalClusters clusters;
    for (std::size_t i = 0; i < TerminalClusters::limit; ++i)
        ASSERT_TRUE(clusters.append(static_cast<char32_t>(0x10000 + i), 0x301) & TerminalCell::clusterBit) << i;
    EXPECT_EQ(clusters.append(U'q', 0x301), U'q');
    EXPECT_EQ(clusters.append(U'q', 0x301), U'q');
    EXPECT_EQ(clusters.text(cellOf(clusters.append(0x10000, 0x301))), U"\U00010000\u0301");
}
