/*
 * Checks that text differing just in case, accents or the amount of white space folds to the same
 * string, while a missing space still makes a difference.
 */
#include "CobaltineKit/Base/TextFold.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TextFold, FoldsCaseAccentsAndWhiteSpace) {
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Backend Team"), QStringLiteral("backend team"), true},
        {QStringLiteral("Équipe Créée"), QStringLiteral("equipe creee"), true},
        {QStringLiteral("E\u0301quipe"), QStringLiteral("\u00C9QUIPE"), true},  // decomposed and composed
        {QStringLiteral("  two\t\n words  "), QStringLiteral("two words"), true},
        {QStringLiteral("two words"), QStringLiteral("twowords"), false},
        {QStringLiteral("über"), QStringLiteral("uber"), true},
        {QStringLiteral("Ωmega"), QStringLiteral("ωMEGA"), true},
    };
    // The folds are compared with each other, so these cases don't fix what the folded text looks
    // like.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(cobaltine::TextFold::fold(c.a) == cobaltine::TextFold::fold(c.b), c.equal);
    }
    // Fixes the form itself: lower case, no accents, single spaces and none at the ends.
    EXPECT_EQ(cobaltine::TextFold::fold(QStringLiteral("  Crème   Brûlée ")), QStringLiteral("creme brulee"));
}
