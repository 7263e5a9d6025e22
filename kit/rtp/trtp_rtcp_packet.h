// The base of every RTCP packet object, and the calls that work on any of them.
//
// Each packet kind (trtp_rtcp_report_sr_t, ..._rr_t, ..._sdes_t, ..._bye_t, ..._app_t, ..._rtpfb_t,
// ..._psfb_t) is a reference-counted object whose first member is TRTP_DECLARE_RTCP_PACKET, so any of
// them can be handled as a trtp_rtcp_packet_t and told apart by header.type.
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_rtcp_header.h"

typedef struct trtp_rtcp_packet_s {
    TSK_DECLARE_OBJECT;
    // As received, or as last serialised; serialising recomputes count and length.
    trtp_rtcp_header_t header;
} trtp_rtcp_packet_t;

#define TRTP_DECLARE_RTCP_PACKET trtp_rtcp_packet_t __packet__
#define TRTP_RTCP_PACKET(self) ((trtp_rtcp_packet_t*)(self))
#define TRTP_RTCP_PACKET_TYPE(self) (TRTP_RTCP_PACKET(self)->header.type)

// The largest RTCP packet the 16-bit length field can describe.
#define TRTP_RTCP_PACKET_MAX_SIZE (65536u * 4u)

// Bytes the packet takes on the wire; 0 for null or an unknown type.
tsk_size_t trtp_rtcp_packet_guess_serialbuff_size(const trtp_rtcp_packet_t* self);
// Writes the packet (header count and length computed, no padding); returns the bytes written, 0 on
// error. The header the packet holds is updated to what was written.
tsk_size_t trtp_rtcp_packet_serialize_to(trtp_rtcp_packet_t* self, void* data, tsk_size_t size);
tsk_buffer_t* trtp_rtcp_packet_serialize(trtp_rtcp_packet_t* self);
// Parses the first packet of data. *consumed receives the bytes it took (its length field). Packets of
// an unknown type are skipped: null with *consumed set and no error. Malformed bytes: null, *consumed 0
// and an error line. `last` says whether the packet must be the last of its compound (padding is only
// allowed there).
trtp_rtcp_packet_t* trtp_rtcp_packet_deserialize(const void* data, tsk_size_t size, tsk_size_t* consumed,
                                                 tsk_bool_t last);
