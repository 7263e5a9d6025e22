/*
 * Keeps one flag per thread, which scoped objects set and clear, so code deep in a call can tell
 * whether it runs in real-time work.
 */
#include "platform/av/RealtimeSection.h"

#include <pthread.h>
#include <sched.h>

namespace zavrel::av {
namespace {
thread_local bool t_in_realtime = false;
} // namespace

bool inRealtimeSection() {
    return t_in_realtime;
}
bool raiseToRealtimePriority(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

RealtimeSection::RealtimeSection() {
    t_in_realtime = true;
}
RealtimeSection::~RealtimeSection() {
    t_in_realtime = false;
}

// Remembers the earlier mark, so use outside a callback changes nothing.
OutsideRealtimeSection::OutsideRealtimeSection() : was_(t_in_realtime) {
    t_in_realtime = false;
}
OutsideRealtimeSection::~OutsideRealtimeSection() {
    t_in_realtime = was_;
}

} // namespace zavrel::av
