/*
 * Reads the system's clocks as unsigned 64-bit milliseconds: a monotonic one for measuring
 * intervals, and the wall clock, which can jump when the system time is set, counted from the Unix
 * or the NTP epoch.
 */
#include "kit/base/tsk_time.h"

#include <chrono>

#include "kit/base/tsk_debug.h"

namespace {

// Seconds from 1900-01-01 (NTP epoch) to 1970-01-01 (Unix epoch).
constexpr uint64_t kNtpEpochOffsetSeconds = 2208988800ULL;

} // namespace

uint64_t tsk_time_now() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t tsk_time_epoch() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

int tsk_gettimeofday(struct timeval* tv, struct timezone* tz) {
    if (!tv) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return gettimeofday(tv, tz);
}

uint64_t tsk_time_get_ntp_ms() {
    // The offset is scaled to milliseconds before adding.
    return tsk_time_epoch() + kNtpEpochOffsetSeconds * 1000ULL;
}

uint64_t tsk_time_get_ms(const struct timeval* tv) {
    if (!tv) return 0;
    // Part milliseconds are dropped: 1 s and 2999 us give 1002.
    return static_cast<uint64_t>(tv->tv_sec) * 1000ULL + static_cast<uint64_t>(tv->tv_usec) / 1000ULL;
}
