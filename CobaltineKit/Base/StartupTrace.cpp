/*
 * Measures time from the launch mark and logs named steps against it. Readers test the atomic flag
 * before they touch the timer, so before the mark the elapsed time is 0 and steps log nothing.
 */
#include "CobaltineKit/Base/StartupTrace.h"

#include <QElapsedTimer>

#include <atomic>

#include <time.h>

// The steps are debug lines, quiet unless QT_LOGGING_RULES asks for them; the figures are info lines.
Q_LOGGING_CATEGORY(logStartup, "mirvel.startup", QtInfoMsg)

namespace cobaltine::StartupTrace {

namespace {

QElapsedTimer processClock;
std::atomic<bool> running{false};

}  // namespace

void markProcessStart() {
    // A repeated mark is ignored, so the first one stays the zero point.
    if (running.load()) return;
    processClock.start();
    // Set after the timer has started, so a thread that sees true also sees a started timer.
    running.store(true);
}

bool isRunning() { return running.load(); }

qint64 elapsedMs() { return running.load() ? processClock.elapsed() : 0; }

void step(const char* name) {
    if (!running.load() || !logStartup().isDebugEnabled()) return;
    const double since = double(processClock.nsecsElapsed()) / 1e6;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345600000 ns give 12345.6 ms.
    const double nowMs = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    qCDebug(logStartup).noquote() << QStringLiteral("%1 at %2 ms (clock %3)")
                                         .arg(QLatin1String(name))
                                         .arg(since, 0, 'f', 1)
                                         .arg(nowMs, 0, 'f', 1);
}

}  // namespace cobaltine::StartupTrace
