#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace cobaltine {

// Session identities come from hooks, logs and files written by other programs and end up in
// records, command lines and paths: only a plain token is accepted, anything else counts as absent.
bool isValidSessionId(QStringView id);

// The identity when it is valid, else none.
std::optional<QString> acceptedSessionId(const std::optional<QString>& id);

// The same rule under the names the hook relay uses: [A-Za-z0-9][A-Za-z0-9._-]{0,127} with no "..".
namespace SessionIdentity {

inline bool isValid(const QString& identity) { return isValidSessionId(identity); }

// The identity when it is valid, else nothing.
inline std::optional<QString> checked(const QString& identity) { return acceptedSessionId(identity); }

}  // namespace SessionIdentity

}  // namespace cobaltine
