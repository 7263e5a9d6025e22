// Source description packets (RFC 3550 section 6.5).
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"

typedef enum trtp_rtcp_sdes_item_type_e {
    trtp_rtcp_sdes_item_type_end = 0,
    trtp_rtcp_sdes_item_type_cname = 1,
    trtp_rtcp_sdes_item_type_name = 2,
    trtp_rtcp_sdes_item_type_email = 3,
    trtp_rtcp_sdes_item_type_phone = 4,
    trtp_rtcp_sdes_item_type_loc = 5,
    trtp_rtcp_sdes_item_type_tool = 6,
    trtp_rtcp_sdes_item_type_note = 7,
    trtp_rtcp_sdes_item_type_priv = 8,
} trtp_rtcp_sdes_item_type_t;

typedef struct trtp_rtcp_sdes_item_s {
    uint8_t type;
    uint8_t size; // bytes of data (0..255)
    char* data;   // owned, followed by a zero byte
} trtp_rtcp_sdes_item_t;

typedef struct trtp_rtcp_sdes_chunk_s {
    uint32_t ssrc;
    trtp_rtcp_sdes_item_t* items;
    tsk_size_t item_count;
} trtp_rtcp_sdes_chunk_t;

#define TRTP_RTCP_SDES_CHUNKS_MAX 31

typedef struct trtp_rtcp_report_sdes_s {
    TRTP_DECLARE_RTCP_PACKET;
    trtp_rtcp_sdes_chunk_t* chunks;
    tsk_size_t chunk_count;
} trtp_rtcp_report_sdes_t;

extern const tsk_object_def_t* trtp_rtcp_report_sdes_def_t;

trtp_rtcp_report_sdes_t* trtp_rtcp_report_sdes_create();
// Appends an item to the chunk of ssrc (a new chunk when there is none; at most 31 chunks). Items of type
// 0 or longer than 255 bytes are refused. 0 or -1.
int trtp_rtcp_report_sdes_add_item(trtp_rtcp_report_sdes_t* self, uint32_t ssrc, uint8_t type,
                                   const void* data, tsk_size_t size);
// The first item of that type in the chunk of ssrc, or null.
const trtp_rtcp_sdes_item_t* trtp_rtcp_report_sdes_find_item(const trtp_rtcp_report_sdes_t* self,
                                                             uint32_t ssrc, uint8_t type);
