// The fixed RTP header (RFC 3550 section 5.1) with its CSRC list.
#pragma once

#include <cstdint>

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_object.h"

#define TRTP_RTP_VERSION 2
#define TRTP_RTP_HEADER_MIN_SIZE 12
#define TRTP_RTP_CSRC_MAX 15

typedef struct trtp_rtp_header_s {
    TSK_DECLARE_OBJECT;
    uint8_t version;      // 2 bits, always 2 on the wire
    tsk_bool_t padding;   // P: the packet ends with padding
    tsk_bool_t extension; // X: a header extension follows the CSRC list
    uint8_t csrc_count;   // CC: entries used in csrc (0..15)
    tsk_bool_t marker;    // M
    uint8_t payload_type; // 7 bits
    uint16_t seq_num;
    uint32_t timestamp;
    uint32_t ssrc;
    uint32_t csrc[TRTP_RTP_CSRC_MAX];
} trtp_rtp_header_t;

extern const tsk_object_def_t* trtp_rtp_header_def_t;

trtp_rtp_header_t* trtp_rtp_header_create_null();
// Version 2, no padding, no extension, no CSRC. The payload type keeps its low 7 bits.
trtp_rtp_header_t* trtp_rtp_header_create(uint32_t ssrc, uint16_t seq_num, uint32_t timestamp,
                                          uint8_t payload_type, tsk_bool_t marker);
// Appends a contributing source; -1 when the list is full (15) or self is null.
int trtp_rtp_header_add_csrc(trtp_rtp_header_t* self, uint32_t csrc);

// Bytes the fixed header and CSRC list take (12 + 4 x CC); 0 for null.
tsk_size_t trtp_rtp_header_guess_serialbuff_size(const trtp_rtp_header_t* self);
// Writes the header into data; returns the bytes written, 0 when data is too small or self is null.
// The P and X bits are written as the header holds them.
tsk_size_t trtp_rtp_header_serialize_to(const trtp_rtp_header_t* self, void* data, tsk_size_t size);
tsk_buffer_t* trtp_rtp_header_serialize(const trtp_rtp_header_t* self);
// Reads the fixed header and CSRC list; null (and an error line) when the bytes are too short or the
// version is not 2.
trtp_rtp_header_t* trtp_rtp_header_deserialize(const void* data, tsk_size_t size);

// RTP sequence numbers compared modulo 2^16 (RFC 1982 serial arithmetic): <0 when a is older than b,
// 0 when equal, >0 when a is newer. Numbers exactly 2^15 apart count as a older.
int trtp_rtp_seq_cmp(uint16_t a, uint16_t b);
// Signed distance from b to a modulo 2^16 (a - b in -32768..32767).
int16_t trtp_rtp_seq_diff(uint16_t a, uint16_t b);
