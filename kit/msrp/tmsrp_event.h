// Events of an MSRP session, handed to the callback given to tmsrp_receiver_start. Events about
// received traffic come on the thread that calls tmsrp_receiver_recv (the transport thread); progress
// of outgoing messages comes on the sender's thread, possibly at the same time.
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/msrp/tmsrp_message.h"

typedef enum tmsrp_event_type_e {
    tmsrp_event_type_none = 0,
    tmsrp_event_type_connected = 1,
    tmsrp_event_type_disconnected = 2,
    tmsrp_event_type_message = 3,        // a received MSRP message (chunk, REPORT or response) as parsed
    tmsrp_event_type_data = 4,           // an incoming message is complete: content type and reassembled data
    tmsrp_event_type_success_report = 5, // the peer reports it received bytes 1..bytes of an outgoing message
    tmsrp_event_type_failure_report = 6, // an outgoing message failed: status code (REPORT or response)
    tmsrp_event_type_bytes_received = 7, // progress of an incoming message
    tmsrp_event_type_bytes_sent = 8,     // progress of an outgoing message
    tmsrp_event_type_aborted = 9,        // a message was abandoned ('#' received, or our sending stopped)
    tmsrp_event_type_error = 10,         // the peer sent bytes that are not MSRP; they were dropped
} tmsrp_event_type_t;

typedef struct tmsrp_event_s {
    TSK_DECLARE_OBJECT;
    const void* callback_data; // as given to tmsrp_receiver_start; receivers may replace it
    tsk_bool_t outgoing;       // about a message we send
    tmsrp_event_type_t type;
    tmsrp_message_t* message; // the MSRP message behind the event, or null

    char* message_id;   // the Message-ID the event is about, or null
    char* content_type; // data events: the content's type
    tsk_buffer_t* data; // data events: the whole content
    int64_t bytes;      // progress and reports: bytes done (sent, received or confirmed)
    int64_t total;      // the message's size, -1 when unknown
    short status;       // reports and failed requests: the status code
} tmsrp_event_t;

typedef int (*tmsrp_event_cb_f)(tmsrp_event_t* _event);

// New event holding a new reference to `message` (which may be null). Null on failure.
tmsrp_event_t* tmsrp_event_create(const void* callback_data, tsk_bool_t outgoing, tmsrp_event_type_t type,
                                  tmsrp_message_t* message);
