#pragma once

#include <QList>

#include <sys/types.h>

#include <optional>

namespace cobaltine {

// Finds the other running instance of the application, the one a new instance hands over to.
namespace InstanceGuard {

// The socket's owner when known and not us; else the first candidate that is not us; else none.
std::optional<pid_t> otherInstance(std::optional<pid_t> socketOwner, const QList<pid_t>& candidates, pid_t own);

// The processes of this user that run the same executable as this process (our own included), by
// increasing process identifier.
QList<pid_t> runningInstances();

}  // namespace InstanceGuard

}  // namespace cobaltine
