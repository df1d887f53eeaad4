#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace cobaltine {

// What a Claude OAuth token looks like. The account store checks every token it is given; token
// capture and the token sign-in use the same rule. Pure functions, any thread.
struct ClaudeToken {
    static inline const QString prefix = QStringLiteral("sk-ant-oat01-");
    static constexpr std::u16string_view allowedCharacters =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static constexpr qsizetype length = 108;  // prefix included
    static constexpr qsizetype shortestPlausible = 13 + 20;

    static bool isAllowed(QChar c);
    // Starts with the prefix (exact case), has at least 33 characters, and every character is in the
    // base64url alphabet. Nothing is trimmed: surrounding white space makes a text implausible.
    static bool isPlausible(QStringView text);
};

}  // namespace cobaltine
