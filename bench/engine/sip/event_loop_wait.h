// The main thread of the call benchmarks' programs as an application's is while a call runs: asleep
// in the event loop until an event comes (a polling loop would wake it thousands of times a second,
// which would be measured too).
#pragma once

#include <functional>

namespace zavrel::bench {

// Runs the event loop for that long.
void runEventLoopFor(int ms);
// Runs the event loop until cond holds (looked at every checkMs) or timeoutMs passed; cond's value.
bool runEventLoopUntil(const std::function<bool()>& cond, int timeoutMs, int checkMs = 50);
// Turns the event loop until cond holds or timeoutMs passed, looking every 100 us between turns: a
// moment the call set-up rows note must not wait for a timer. cond's value.
bool spinEventLoopUntil(const std::function<bool()>& cond, int timeoutMs);

} // namespace zavrel::bench
