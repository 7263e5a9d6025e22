// Goodbye packets (RFC 3550 section 6.6).
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"

#define TRTP_RTCP_BYE_SSRC_MAX 31

typedef struct trtp_rtcp_report_bye_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint32_t ssrcs[TRTP_RTCP_BYE_SSRC_MAX];
    uint8_t ssrc_count;
    char* reason; // owned, or null (at most 255 bytes)
} trtp_rtcp_report_bye_t;

extern const tsk_object_def_t* trtp_rtcp_report_bye_def_t;

// A BYE for ssrc with an optional reason (null: none; longer than 255 bytes: refused).
trtp_rtcp_report_bye_t* trtp_rtcp_report_bye_create(uint32_t ssrc, const char* reason);
int trtp_rtcp_report_bye_add_ssrc(trtp_rtcp_report_bye_t* self, uint32_t ssrc);
