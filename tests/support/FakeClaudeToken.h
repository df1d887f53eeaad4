#pragma once

#include <QString>

namespace testsupport {

// A token of the Claude OAuth form (108 characters of the base64url alphabet behind the prefix), made of
// `fill`; tests tell tokens apart by their fill. Tests compare tokens by equality and never print one.
inline QString fakeClaudeToken(char fill) { return QStringLiteral("sk-ant-oat01-") + QString(95, QLatin1Char(fill)); }

}  // namespace testsupport
