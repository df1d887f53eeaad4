/*
 * Tests how the glyph cache evicts, resolves and declines characters. Each cache is given its
 * fonts through setFonts() before the first lookup, and characters are then looked up by code
 * point and style number. Glyphs name their font by an index into the cache that returned them, so
 * results of two caches are compared through font families.
 */
#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "CobaltineKit/TerminalView/TerminalGlyphCache.h"

#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

std::array<QFont, TerminalGlyphCache::styleCount> faces() {
    QFont regular = TerminalFonts::defaultFont(12);
    QFont bold = regular;
    bold.setBold(true);
    QFont italic = regular;
    italic.setItalic(true);
    QFont boldItalic = bold;
    boldItalic.setItalic(true);
    return {regular, bold, italic, boldItalic};
}

}  // namespace

TEST(TerminalGlyphCache, TheLeastRecentlyUsedCharacterMakesRoom) {
    TerminalGlyphCache cache(3);
    cache.setFonts(faces());
    const char32_t e = U'é', u = U'ü', n = U'ñ', s = U'ß';
    for (char32_t ch : {e, u, n}) ASSERT_NE(cache.find(ch, 0), nullptr);
    // With room for three, the lookups so far ran é, ü, ñ; this one makes the order of use ü, ñ,
    // é, so ß pushes out ü and not é.
    cache.find(e, 0);  // used again: ü is now the oldest
    ASSERT_NE(cache.find(s, 0), nullptr);
    struct Case {
        const char* name;
        char32_t ch;
        bool kept;
    };
    const Case cases[] = {{"used again", e, true}, {"oldest", u, false}, {"third", n, true}, {"newest", s, true}};
    for (const Case& c : cases) EXPECT_EQ(cache.contains(c.ch, 0), c.kept) << c.name;
    EXPECT_EQ(cache.size(), 3);
    // Printable ASCII stays whatever else comes and goes.
    for (char32_t ch = U'!'; ch < 127; ++ch) ASSERT_NE(cache.find(ch, 1), nullptr);
    // Four characters pass through three places, after 94 ASCII ones were looked up. The size is
    // still 3, so printable ASCII is neither evicted nor counted.
    for (char32_t ch : {U'á', U'à', U'â', U'ä'}) cache.find(ch, 1);
    EXPECT_TRUE(cache.contains(U'A', 1));
    EXPECT_EQ(cache.size(), 3);
}

TEST(TerminalGlyphCache, FontGlyphsAndFallbacksAreFoundAlikeTogetherOrAlone) {
    // Characters of the terminal font, of whatever fallback the system has, and ones it may have none for.
    const std::vector<char32_t> chars{U'A', U'é', U'→', U'★', U'中', U'あ', U'€', U'♞', U'🙂', U'⣿'};
    TerminalGlyphCache together;
    together.setFonts(faces());
    // Every character is requested before the single resolveRequested() call, so the fallbacks are
    // worked out as one batch.
    for (char32_t ch : chars) together.find(ch, 0);
    together.resolveRequested();
    TerminalGlyphCache alone;
    alone.setFonts(faces());
    for (char32_t ch : chars) {
        const QString name = QString::fromUcs4(&ch, 1);
        ASSERT_TRUE(together.contains(ch, 0)) << name.toStdString();
        const TerminalGlyphCache::Glyph a = together.glyph(ch, 0);
        // A new cache for each character, so that no earlier lookup can influence which fallback
        // it gets.
        TerminalGlyphCache single;
        single.setFonts(faces());
        const TerminalGlyphCache::Glyph b = single.glyph(ch, 0);
        EXPECT_EQ(a.index, b.index) << name.toStdString();
        // Only the sign is compared: a negative index means no font was assigned, while other
        // indexes may be numbered differently in each cache.
        ASSERT_EQ(a.font < 0, b.font < 0) << name.toStdString();
        if (a.font >= 0) {
            EXPECT_EQ(together.font(a.font).familyName(), single.font(b.font).familyName()) << name.toStdString();
            // Advances come from the font's metrics table: they agree with what the font engine measures.
            EXPECT_EQ(a.advance, b.advance) << name.toStdString();
            quint32 index = a.index;
            QPointF measured;
            ASSERT_TRUE(together.font(a.font).advancesForGlyphIndexes(&index, &measured, 1));
            EXPECT_NEAR(a.advance, measured.x(), 1.0) << name.toStdString();
        }
    }
    const TerminalGlyphCache::Glyph letter = together.glyph(U'A', 0);
    EXPECT_EQ(letter.font, 0);
    // Glyph 0 is what a font shows for a character it lacks.
    EXPECT_NE(letter.index, 0u);
    EXPECT_GT(letter.advance, 0);
}

TEST(TerminalGlyphCache, MarksAndRightToLeftLettersAreDrawnAsText) {
    TerminalGlyphCache cache;
    cache.setFonts(faces());
    struct Case {
        const char* name;
        char32_t ch;
    };
    const Case cases[] = {
        {"combining acute", U'\u0301'}, {"hebrew alef", U'א'}, {"arabic beh", U'ب'}, {"zero width joiner", U'\u200D'}};
    for (const Case& c : cases) EXPECT_EQ(cache.glyph(c.ch, 0).font, -1) << c.name;
}
