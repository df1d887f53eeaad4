/*
 * Checks that a count phrase takes the singular for exactly 1 and the plural for other counts,
 * zero and negatives included, with digits left ungrouped.
 */
#include "CobaltineKit/Base/CountPhrase.h"

#include <gtest/gtest.h>

TEST(CountPhrase, OneIsSingularEverythingElsePlural) {
    struct Case {
        const char* name;
        qint64 count;
        const char* phrase;
    };
    const std::vector<Case> cases = {
        {"one", 1, "1 console"},          {"zero", 0, "0 consoles"},        {"two", 2, "2 consoles"},
        {"minus one", -1, "-1 consoles"}, {"minus two", -2, "-2 consoles"}, {"no grouping", 12345, "12345 consoles"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cobaltine::countPhrase(c.count, QStringLiteral("console"), QStringLiteral("consoles")),
                  QString::fromLatin1(c.phrase))
            << c.name;
    }
    // An irregular plural shows that both forms come from the caller and neither is derived from
    // the other.
    EXPECT_EQ(cobaltine::countPhrase(1, QStringLiteral("child"), QStringLiteral("children")), "1 child");
    EXPECT_EQ(cobaltine::countPhrase(3, QStringLiteral("child"), QStringLiteral("children")), "3 children");
}
