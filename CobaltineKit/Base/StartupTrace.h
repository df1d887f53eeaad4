#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logStartup)

namespace cobaltine {

// The launch's clock and its debug trace: each step logged in "mirvel.startup" (debug, off by default; on with
// QT_LOGGING_RULES="mirvel.startup.debug=true") with the time since the process began its work and the
// monotonic clock, so a benchmark can line the steps up with its own launch time. Main thread and workers alike.
namespace StartupTrace {

// Started as early in `main` as possible; until then nothing is measured.
void markProcessStart();
bool isRunning();
qint64 elapsedMs();
// One debug line "<step> at <ms> ms (clock <monotonic ms>)" when the category's debug level is on.
void step(const char* name);

}  // namespace StartupTrace

}  // namespace cobaltine
