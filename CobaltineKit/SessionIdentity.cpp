/*
 * Accepts or rejects a session identity by its length, first character and permitted ASCII
 * characters; checked wraps the verdict as an optional.
 */
#include "CobaltineKit/SessionIdentity.h"

namespace cobaltine::SessionIdentity {

namespace {

constexpr qsizetype kMaxLength = 128;

bool isAlphanumeric(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool isValid(const QString& identity) {
    if (identity.isEmpty() || identity.size() > kMaxLength) return false;
    if (!isAlphanumeric(identity.front().unicode())) return false;
    for (const QChar c : identity) {
        const char16_t u = c.unicode();
        if (!isAlphanumeric(u) && u != '.' && u != '_' && u != '-') return false;
    }
    // The loop lets dots through one by one, so "a.b" passes but "a..b" is refused here.
    return !identity.contains(QLatin1String(".."));
}

std::optional<QString> checked(const QString& identity) {
    if (!isValid(identity)) return std::nullopt;
    return identity;
}

}  // namespace cobaltine::SessionIdentity
