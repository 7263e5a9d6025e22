// Compound RTCP packets (RFC 3550 section 6.1): the packets of one datagram, in order.
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"

typedef struct trtp_rtcp_compound_s {
    TSK_DECLARE_OBJECT;
    trtp_rtcp_packet_t** packets; // each holds one reference
    tsk_size_t count;
} trtp_rtcp_compound_t;

extern const tsk_object_def_t* trtp_rtcp_compound_def_t;

trtp_rtcp_compound_t* trtp_rtcp_compound_create();
// Appends a new reference to packet. 0 or -1.
int trtp_rtcp_compound_add_packet(trtp_rtcp_compound_t* self, trtp_rtcp_packet_t* packet);
// The packet at index (borrowed), or null.
const trtp_rtcp_packet_t* trtp_rtcp_compound_get_packet_at(const trtp_rtcp_compound_t* self,
                                                           tsk_size_t index);
// The first packet of that type at or after *index (borrowed), or null; *index is set to its position.
const trtp_rtcp_packet_t* trtp_rtcp_compound_find_packet(const trtp_rtcp_compound_t* self, uint8_t type,
                                                         tsk_size_t* index);

tsk_size_t trtp_rtcp_compound_guess_serialbuff_size(const trtp_rtcp_compound_t* self);
tsk_size_t trtp_rtcp_compound_serialize_to(trtp_rtcp_compound_t* self, void* data, tsk_size_t size);
tsk_buffer_t* trtp_rtcp_compound_serialize(trtp_rtcp_compound_t* self);
// Parses a datagram of one or more RTCP packets. Packets of unknown types are skipped. Malformed bytes
// (bad version, a length beyond the datagram, padding before the last packet, a body too short for its
// count) give null and an error line.
trtp_rtcp_compound_t* trtp_rtcp_compound_deserialize(const void* data, tsk_size_t size);
