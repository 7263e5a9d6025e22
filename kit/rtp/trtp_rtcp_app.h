// Application-defined packets (RFC 3550 section 6.7).
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"

typedef struct trtp_rtcp_report_app_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint8_t subtype; // 5 bits
    uint32_t ssrc;
    char name[4];  // four ASCII characters, not terminated
    uint8_t* data; // application data (owned), a multiple of 4 bytes
    tsk_size_t size;
} trtp_rtcp_report_app_t;

extern const tsk_object_def_t* trtp_rtcp_report_app_def_t;

// name: exactly 4 characters; data a multiple of 4 bytes (may be empty). Null when either is wrong.
trtp_rtcp_report_app_t* trtp_rtcp_report_app_create(uint32_t ssrc, uint8_t subtype, const char* name,
                                                    const void* data, tsk_size_t size);
