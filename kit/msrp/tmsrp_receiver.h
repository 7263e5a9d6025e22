// The MSRP receiver: takes the bytes that arrive on the session's socket (split anywhere), parses them
// into messages and
//  - answers each SEND with 200, or 400/413/481 when it cannot take it (as the request's Failure-Report
//    allows), and a bodiless SEND with 200;
//  - reassembles the chunks of each Message-ID (in any order) and, on the last, emits a data event and
//    sends a success REPORT when the SEND asked for one;
//  - turns the peer's responses and REPORTs about our own messages into success or failure events.
// Events go to the callback given to tmsrp_receiver_start, on the caller's thread of tmsrp_receiver_recv.
#pragma once

#include <atomic>

#include "kit/msrp/tmsrp_config.h"
#include "kit/msrp/tmsrp_event.h"
#include "kit/net/tnet_types.h"

typedef struct tmsrp_receiver_s {
    TSK_DECLARE_OBJECT;
    tmsrp_config_t* config; // owned reference
    std::atomic<tnet_fd_t> fd;
    struct tmsrp_receiver_impl_s* impl;
} tmsrp_receiver_t;

tmsrp_receiver_t* tmsrp_receiver_create(tmsrp_config_t* config, tnet_fd_t fd);
// Events go to `callback` with `callback_data` from now on. 0 or -1.
int tmsrp_receiver_start(tmsrp_receiver_t* self, const void* callback_data, tmsrp_event_cb_f callback);
int tmsrp_receiver_set_fd(tmsrp_receiver_t* self, tnet_fd_t fd);
// Feeds received bytes. 0; a negative code (TMSRP_ERR_MALFORMED, TMSRP_ERR_TOO_BIG) when bytes had to be
// dropped as not MSRP (logged, and reported as an error event); what follows them is still read.
int tmsrp_receiver_recv(tmsrp_receiver_t* self, const void* data, tsk_size_t size);
// No event is delivered once this returns (it waits for one being delivered on another thread);
// unfinished incoming messages are dropped. 0.
int tmsrp_receiver_stop(tmsrp_receiver_t* self);
