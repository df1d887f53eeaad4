/*
 * Checks which session ids are accepted: short ASCII tokens that cannot pass for an option, a
 * hidden file or a path.
 */
#include "CobaltineKit/Agents/SessionIdentity.h"

#include <gtest/gtest.h>

using cobaltine::acceptedSessionId;
using cobaltine::isValidSessionId;

TEST(SessionIdentity, OnlyPlainTokensAreAccepted) {
    // Up to 128 characters are allowed. The first must be a letter or digit; dots, underscores and
    // hyphens may follow, but not two dots in a row.
    const struct {
        QString id;
        bool valid;
    } cases[] = {
        {QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), true},
        {QStringLiteral("a"), true},
        {QStringLiteral("Z9._-"), true},
        {QStringLiteral("a.b"), true},
        {QString(128, QLatin1Char('x')), true},
        {QString(129, QLatin1Char('x')), false},
        {QString(), false},
        {QStringLiteral("-flag"), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("_x"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a;rm"), false},
        {QString::fromUtf8("caf\xc3\xa9"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidSessionId(c.id), c.valid) << c.id.toStdString();

    // A valid id comes back unchanged; an invalid or absent one gives no value.
    EXPECT_EQ(acceptedSessionId(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(acceptedSessionId(QStringLiteral("../abc")), std::nullopt);
    EXPECT_EQ(acceptedSessionId(std::nullopt), std::nullopt);
}
