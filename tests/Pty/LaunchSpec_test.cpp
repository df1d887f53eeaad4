#include "CobaltineKit/Pty/LaunchSpec.h"

#include <gtest/gtest.h>

using namespace cobaltine;

TEST(LaunchSpec, DescriptionListsEverythingButSecretValues) {
    const LaunchSpec spec{QStringLiteral("/usr/bin/claude"),
                          {QStringLiteral("-n"), QStringLiteral("Claude 1")},
                          {{QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                           {QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"), QStringLiteral("sk-ant-oat-secret")},
                           {QStringLiteral("GITHUB_TOKEN"), QStringLiteral("ghp-secret")},
                           {QStringLiteral("AWS_SECRET_ACCESS_KEY"), QStringLiteral("aws-secret")},
                           {QStringLiteral("db_password"), QStringLiteral("pw-secret")},
                           {QStringLiteral("MY_CREDENTIALS"), QStringLiteral("cred-secret")},
                           {QStringLiteral("ANTHROPIC_AUTH_TOKEN"), QStringLiteral("auth-secret")},
                           {QStringLiteral("HOME"), QStringLiteral("/home/u")}},
                          QStringLiteral("/work/project")};
    EXPECT_EQ(
        spec.description(),
        QStringLiteral("LaunchSpec(executable: /usr/bin/claude, arguments: [\"-n\", \"Claude 1\"], cwd: /work/project, "
                       "environment: [ANTHROPIC_AUTH_TOKEN=<redacted>, AWS_SECRET_ACCESS_KEY=<redacted>, "
                       "CLAUDE_CODE_OAUTH_TOKEN=<redacted>, GITHUB_TOKEN=<redacted>, HOME=/home/u, "
                       "MY_CREDENTIALS=<redacted>, TERM=xterm-256color, db_password=<redacted>])"));
    EXPECT_FALSE(spec.description().contains(QStringLiteral("secret")));
}

TEST(LaunchSpec, EqualityComparesEveryField) {
    const LaunchSpec a{QStringLiteral("/bin/sh"),
                       {QStringLiteral("-l")},
                       {{QStringLiteral("A"), QStringLiteral("1")}},
                       QStringLiteral("/tmp")};
    LaunchSpec b = a;
    EXPECT_EQ(a, b);
    b.environment[QStringLiteral("A")] = QStringLiteral("2");
    EXPECT_NE(a, b);
    b = a;
    b.cwd = QStringLiteral("/");
    EXPECT_NE(a, b);
}

TEST(PTYSize, JsonRoundTripAndBadValues) {
    const PTYSize size{132, 43};
    const QJsonObject json = size.toJson();
    EXPECT_EQ(json, (QJsonObject{{QStringLiteral("cols"), 132}, {QStringLiteral("rows"), 43}}));
    EXPECT_EQ(PTYSize::fromJson(json), size);
    EXPECT_EQ(PTYSize::fromJson(QJsonObject{{QStringLiteral("cols"), 65535}, {QStringLiteral("rows"), 0}}),
              (PTYSize{65535, 0}));
    const QJsonObject bad[] = {
        {{QStringLiteral("cols"), 80}},
        {{QStringLiteral("cols"), 80}, {QStringLiteral("rows"), QStringLiteral("24")}},
        {{QStringLiteral("cols"), 80}, {QStringLiteral("rows"), -1}},
        {{QStringLiteral("cols"), 65536}, {QStringLiteral("rows"), 24}},
        {{QStringLiteral("cols"), 80.5}, {QStringLiteral("rows"), 24}},
    };
    for (const QJsonObject& object : bad) EXPECT_FALSE(PTYSize::fromJson(object).has_value());
}
