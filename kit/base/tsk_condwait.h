// Condition variables with memory: a signal sent while nobody waits is kept for the next waiter,
// so a wait that starts just after a signal does not sleep through it.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

typedef struct tsk_condwait_s tsk_condwait_handle_t;

tsk_condwait_handle_t* tsk_condwait_create();
// Waits until signalled. 0, or -1 for a null handle.
int tsk_condwait_wait(tsk_condwait_handle_t* handle);
// Waits at most ms milliseconds: 0 when signalled, 1 on time-out, -1 for a null handle.
int tsk_condwait_timedwait(tsk_condwait_handle_t* handle, uint64_t ms);
// Wakes one waiter. 0 or -1.
int tsk_condwait_signal(tsk_condwait_handle_t* handle);
// Wakes every waiter. 0 or -1.
int tsk_condwait_broadcast(tsk_condwait_handle_t* handle);
// Destroys *handle (nobody may be waiting) and sets it to null.
void tsk_condwait_destroy(tsk_condwait_handle_t** handle);
