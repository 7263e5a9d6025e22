// Clocks.
#pragma once

#include <cstdint>
#include <sys/time.h>

// Monotonic milliseconds (never goes back; unrelated to the date).
uint64_t tsk_time_now();
// Wall clock: milliseconds since 1970-01-01 UTC.
uint64_t tsk_time_epoch();
// Wall clock into tv. 0 or -1.
int tsk_gettimeofday(struct timeval* tv, struct timezone* tz);
// Wall clock in milliseconds since the NTP epoch (1900-01-01), as RTCP sender reports use.
uint64_t tsk_time_get_ntp_ms();
// tv in milliseconds (0 for null).
uint64_t tsk_time_get_ms(const struct timeval* tv);
