/*
 * Accepts a session id only if its length and characters fit a narrow pattern.
 */
#include "CobaltineKit/Agents/SessionIdentity.h"

namespace cobaltine {

namespace {

bool isAsciiAlnum(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

}  // namespace

bool isValidSessionId(QStringView id) {
    // The first character must be a letter or digit, so "-x" and ".x" are refused.
    if (id.isEmpty() || id.size() > 128 || !isAsciiAlnum(id.front().unicode())) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!isAsciiAlnum(u) && u != u'.' && u != u'_' && u != u'-') return false;
    }
    // "a..b" fails here, though each character is allowed.
    return !id.contains(QStringLiteral(".."));
}

std::optional<QString> acceptedSessionId(const std::optional<QString>& id) {
    if (id && isValidSessionId(*id)) return id;
    return std::nullopt;
}

}  // namespace cobaltine
