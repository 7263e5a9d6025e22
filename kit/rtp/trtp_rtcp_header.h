// The common RTCP header (RFC 3550 section 6.4) and the packet types this kit knows.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

#define TRTP_RTCP_VERSION 2
#define TRTP_RTCP_HEADER_SIZE 4

typedef enum trtp_rtcp_packet_type_e {
    trtp_rtcp_packet_type_sr = 200,    // sender report
    trtp_rtcp_packet_type_rr = 201,    // receiver report
    trtp_rtcp_packet_type_sdes = 202,  // source description
    trtp_rtcp_packet_type_bye = 203,   // goodbye
    trtp_rtcp_packet_type_app = 204,   // application-defined
    trtp_rtcp_packet_type_rtpfb = 205, // transport-layer feedback (RFC 4585)
    trtp_rtcp_packet_type_psfb = 206,  // payload-specific feedback (RFC 4585)
} trtp_rtcp_packet_type_t;

// A plain value: version, padding bit, the 5-bit count (reception report count, source count,
// APP subtype or feedback format), the packet type and the length in 32-bit words minus one.
typedef struct trtp_rtcp_header_s {
    uint8_t version;
    tsk_bool_t padding;
    uint8_t rc;
    uint8_t type;
    uint16_t length_in_words_minus1;
} trtp_rtcp_header_t;

// Size in bytes of the packet the header introduces, (length + 1) x 4.
#define TRTP_RTCP_HEADER_PACKET_SIZE(h) (((tsk_size_t)(h)->length_in_words_minus1 + 1) * 4)

// Writes 4 bytes; returns 4, or 0 when the buffer is too small.
tsk_size_t trtp_rtcp_header_serialize_to(const trtp_rtcp_header_t* self, void* data, tsk_size_t size);
// Reads 4 bytes into *self; 0, or -1 when too short or the version is not 2.
int trtp_rtcp_header_deserialize_to(trtp_rtcp_header_t* self, const void* data, tsk_size_t size);
