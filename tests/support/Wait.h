#pragma once
#include <chrono>
#include <functional>

// Waiting on a condition with a limit, never a bare sleep. The `pump…` helpers run the Qt event loop of the
// calling thread while they wait: for what arrives by queued calls, timers or sockets of that thread. `pollUntil`
// leaves the event loop alone: for what other threads or processes do, and usable without an application.

namespace testsupport {

// Pumps the Qt event loop until `done` holds or the time runs out; returns whether it held.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pumps the Qt event loop for the whole duration.
void pumpFor(std::chrono::milliseconds duration);

// Checks `done` every few milliseconds, without pumping the event loop, until it holds or the time runs out;
// returns whether it held.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testsupport
