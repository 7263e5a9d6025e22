// The configuration an MSRP sender and receiver share: the two paths and the report policy.
#pragma once

#include "kit/msrp/tmsrp_header.h"

#define TMSRP_MAX_MESSAGE_SIZE_DEFAULT ((tsk_size_t)64 * 1024 * 1024)
#define TMSRP_TRANSACTION_TIMEOUT_DEFAULT 30000u

typedef struct tmsrp_config_s {
    TSK_DECLARE_OBJECT;
    tmsrp_header_To_Path_t* To_Path;     // the peer's path (owned reference)
    tmsrp_header_From_Path_t* From_Path; // ours (owned reference)
    tsk_bool_t Failure_Report;           // ask for responses (default yes)
    tsk_bool_t Success_Report;           // ask for success REPORTs (default no)
    tsk_size_t max_message_size;         // largest incoming message reassembled
    uint64_t transaction_timeout;        // ms to wait for the response to a SEND (RFC 4975: 30 s)
    struct tmsrp_link_s* link;           // private: what the sender and receiver on this configuration share
} tmsrp_config_t;

tmsrp_config_t* tmsrp_config_create();
