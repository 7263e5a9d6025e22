// Timer managers: one thread per manager firing callbacks in order of due time (ties in the order
// they were scheduled). Callbacks run without the manager's lock, so they may schedule or cancel
// timers (including their own manager's). The global manager is shared and reference counted.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

typedef uint64_t tsk_timer_id_t;
#define TSK_INVALID_TIMER_ID 0
#define TSK_TIMER_ID_IS_VALID(id) ((id) != TSK_INVALID_TIMER_ID)

// Called on the timer thread; the return value is ignored.
typedef int (*tsk_timer_callback_f)(const void* arg, tsk_timer_id_t timer_id);

typedef struct tsk_timer_manager_s tsk_timer_manager_handle_t;

tsk_timer_manager_handle_t* tsk_timer_manager_create();
// Starts the thread. 0 (also when already started) or -1.
int tsk_timer_manager_start(tsk_timer_manager_handle_t* self);
// Drops pending timers and joins the thread. Called from a callback it stops without joining.
// 0 (also when not started) or -1.
int tsk_timer_manager_stop(tsk_timer_manager_handle_t* self);
tsk_bool_t tsk_timer_manager_is_started(const tsk_timer_manager_handle_t* self);
// Fires cb(arg, id) after timeout ms. Returns the timer id, TSK_INVALID_TIMER_ID when the manager is
// null, not started, or cb is null.
tsk_timer_id_t tsk_timer_manager_schedule(tsk_timer_manager_handle_t* self, uint64_t timeout,
                                          tsk_timer_callback_f callback, const void* arg);
// 0 when the pending timer was cancelled; non-zero for fired, cancelled or unknown ids. A callback
// that is already running is not waited for.
int tsk_timer_manager_cancel(tsk_timer_manager_handle_t* self, tsk_timer_id_t id);
// Stops (if needed) and frees *self, setting it null. The global manager's handle is refused (unref it).
void tsk_timer_manager_destroy(tsk_timer_manager_handle_t** self);

// The global manager, shared by every user. Each ref is balanced by an unref and each start by a stop;
// the thread runs from the first start until the last stop, and the manager is freed once it has
// neither references nor starters. The handle from ref is for tsk_timer_manager_is_started and
// tsk_timer_mgr_global_unref; stop and destroy go through the global functions.
tsk_timer_manager_handle_t* tsk_timer_mgr_global_ref();
// Starts the global manager's thread (creates the manager if nobody holds a reference). 0 or -1.
int tsk_timer_mgr_global_start();
tsk_timer_id_t tsk_timer_mgr_global_schedule(uint64_t timeout, tsk_timer_callback_f callback,
                                             const void* arg);
int tsk_timer_mgr_global_cancel(tsk_timer_id_t id);
// Balances one start. The last stop drops pending timers and ends the thread (joined, unless called
// from a timer callback); a later start runs it again. 0.
int tsk_timer_mgr_global_stop();
// Drops one reference and sets *handle null; 0 or -1.
int tsk_timer_mgr_global_unref(tsk_timer_manager_handle_t** handle);
