// Where the SIP layer's timers run. The stack uses the kit's global timer manager; tests hand the
// transactions a clock they advance themselves, so that every timer is checked without sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class tsip_timers {
public:
    virtual ~tsip_timers() = default;
    // Runs fn once after ms milliseconds, on the timer thread. Returns an id (never 0), or 0 on failure.
    virtual uint64_t schedule(uint64_t ms, std::function<void()> fn) = 0;
    // Drops a pending timer; a timer that already fired or is running is left alone.
    virtual void cancel(uint64_t id) = 0;
};

// Timers on the kit's global timer manager (started on first use, stopped when the object goes).
std::shared_ptr<tsip_timers> tsip_timers_global();

// RFC 3261 timer values, in milliseconds.
#define TSIP_TIMER_T1 500
#define TSIP_TIMER_T2 4000
#define TSIP_TIMER_T4 5000
