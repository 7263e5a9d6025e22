// Reception report blocks (RFC 3550 section 6.4.1), carried by sender and receiver reports.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

#define TRTP_RTCP_RBLOCK_SIZE 24

typedef struct trtp_rtcp_rblock_s {
    uint32_t ssrc;              // source this block reports on
    uint8_t fraction;           // fraction lost since the previous report, in 1/256
    int32_t cumulative_no_lost; // signed 24-bit cumulative number of packets lost
    uint32_t last_seq;          // extended highest sequence number received
    uint32_t jitter;            // interarrival jitter in timestamp units
    uint32_t lsr;               // middle 32 bits of the NTP time of the last SR received
    uint32_t dlsr;              // delay since that SR, in 1/65536 s
} trtp_rtcp_rblock_t;

// Writes 24 bytes (the cumulative count clamped to the 24-bit signed range); 24 or 0.
tsk_size_t trtp_rtcp_rblock_serialize_to(const trtp_rtcp_rblock_t* self, void* data, tsk_size_t size);
// Reads 24 bytes; 0 or -1.
int trtp_rtcp_rblock_deserialize_to(trtp_rtcp_rblock_t* self, const void* data, tsk_size_t size);
