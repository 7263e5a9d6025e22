// Runs the Qt event loop until a condition holds or a time-out passes.
#pragma once

#include <functional>

namespace zavrel::test {

// Returns true as soon as cond() holds; false when timeoutMs passed first. Events posted to the
// main thread (timers, queued calls, notifications) are delivered while waiting.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Delivers events for the given time.
void processEventsFor(int ms);

} // namespace zavrel::test
