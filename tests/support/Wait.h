#pragma once
#include <chrono>
#include <functional>

namespace testsupport {

// Pumps the Qt event loop until `done` holds or the time runs out; returns whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pumps the Qt event loop for the whole duration.
void pumpFor(std::chrono::milliseconds duration);

}  // namespace testsupport
