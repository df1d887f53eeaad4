#include "CobaltineKit/Accounts/ClaudeToken.h"

namespace cobaltine {

bool ClaudeToken::isAllowed(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
}

bool ClaudeToken::isPlausible(QStringView text) {
    if (text.size() < shortestPlausible || !text.startsWith(prefix)) return false;
    for (QChar c : text)
        if (!isAllowed(c)) return false;
    return true;
}

}  // namespace cobaltine
