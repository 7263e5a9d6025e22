// Sender and receiver reports (RFC 3550 sections 6.4.1 and 6.4.2).
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"
#include "kit/rtp/trtp_rtcp_rblock.h"

#define TRTP_RTCP_RBLOCKS_MAX 31

typedef struct trtp_rtcp_sender_info_s {
    uint32_t ntp_msw; // NTP timestamp, seconds since 1900
    uint32_t ntp_lsw; // and the fraction of a second
    uint32_t rtp_timestamp;
    uint32_t sender_pcount; // packets sent
    uint32_t sender_ocount; // payload octets sent
} trtp_rtcp_sender_info_t;

typedef struct trtp_rtcp_report_sr_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint32_t ssrc;
    trtp_rtcp_sender_info_t sender_info;
    trtp_rtcp_rblock_t blocks[TRTP_RTCP_RBLOCKS_MAX];
    uint8_t block_count;
} trtp_rtcp_report_sr_t;

typedef struct trtp_rtcp_report_rr_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint32_t ssrc;
    trtp_rtcp_rblock_t blocks[TRTP_RTCP_RBLOCKS_MAX];
    uint8_t block_count;
} trtp_rtcp_report_rr_t;

extern const tsk_object_def_t* trtp_rtcp_report_sr_def_t;
extern const tsk_object_def_t* trtp_rtcp_report_rr_def_t;

trtp_rtcp_report_sr_t* trtp_rtcp_report_sr_create(uint32_t ssrc);
trtp_rtcp_report_rr_t* trtp_rtcp_report_rr_create(uint32_t ssrc);
// Appends a report block; -1 when 31 are there already.
int trtp_rtcp_report_sr_add_block(trtp_rtcp_report_sr_t* self, const trtp_rtcp_rblock_t* block);
int trtp_rtcp_report_rr_add_block(trtp_rtcp_report_rr_t* self, const trtp_rtcp_rblock_t* block);
// The first block about ssrc in an SR or RR packet, or null.
const trtp_rtcp_rblock_t* trtp_rtcp_report_find_block(const trtp_rtcp_packet_t* report, uint32_t ssrc);
