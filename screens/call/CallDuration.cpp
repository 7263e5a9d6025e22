/*
 * Keeps the moment a call connected and derives the duration from it at each read, so late or
 * missed timer ticks can't make the count drift.
 */
#include "screens/call/CallDuration.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zavrel::call {

std::string callDurationText(long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    // Minutes don't roll over into hours: 3725 seconds give 62:05.
    std::snprintf(text, sizeof text, "%02ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

CallDuration::CallDuration(std::function<double()> now) : now_(std::move(now)) {
    // The steady clock's starting point is arbitrary, which is harmless as only differences
    // between two readings are used.
    if (!now_)
        now_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

void CallDuration::connected() {
    if (!connectedAt_) connectedAt_ = now_();
}

void CallDuration::reset() {
    connectedAt_.reset();
}

long CallDuration::elapsedSeconds() const {
    if (!connectedAt_) return 0;
    // A tick that fires a hair before the whole second still shows that second.
    return static_cast<long>(std::floor(now_() - *connectedAt_ + 1e-3));
}

} // namespace zavrel::call
