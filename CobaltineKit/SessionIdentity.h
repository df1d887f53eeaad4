#pragma once

#include <QString>

#include <optional>

namespace cobaltine {

// Session identities come from agents' hooks, logs and files. Only a plain name may reach a record, a
// command line or a path: [A-Za-z0-9][A-Za-z0-9._-]{0,127} with no "..".
namespace SessionIdentity {

bool isValid(const QString& identity);

// The identity when it is valid, else nothing.
std::optional<QString> checked(const QString& identity);

}  // namespace SessionIdentity

}  // namespace cobaltine
