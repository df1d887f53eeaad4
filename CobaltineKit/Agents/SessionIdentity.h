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

}  // namespace cobaltine
