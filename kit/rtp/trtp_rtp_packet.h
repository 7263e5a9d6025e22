// RTP packets (RFC 3550 section 5): header, optional header extension (section 5.3.1), payload and
// padding.
#pragma once

#include <cstdint>

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_rtp_header.h"

typedef struct trtp_rtp_packet_s {
    TSK_DECLARE_OBJECT;
    trtp_rtp_header_t* header;
    struct {
        void* data;             // owned copy, or null when the bytes are only referenced
        const void* data_const; // the payload bytes: data, or the referenced bytes
        tsk_size_t size;
    } payload;
    struct {
        uint16_t profile; // the 16 "defined by profile" bits
        void* data;       // extension body, a multiple of 4 bytes (owned)
        tsk_size_t size;
    } extension;          // present when header->extension is set
    uint8_t padding_size; // padding bytes after the payload (the last one holds the count); 0 for none
} trtp_rtp_packet_t;

extern const tsk_object_def_t* trtp_rtp_packet_def_t;

trtp_rtp_packet_t* trtp_rtp_packet_create_null();
// A packet with a new header made of these fields and no payload.
trtp_rtp_packet_t* trtp_rtp_packet_create(uint32_t ssrc, uint16_t seq_num, uint32_t timestamp,
                                          uint8_t payload_type, tsk_bool_t marker);
// A packet that takes a new reference to header (null: a fresh version-2 header).
trtp_rtp_packet_t* trtp_rtp_packet_create_2(trtp_rtp_header_t* header);

// Copies size bytes as the payload. 0 or -1.
int trtp_rtp_packet_set_payload(trtp_rtp_packet_t* self, const void* data, tsk_size_t size);
// References the bytes without copying; they must outlive every use of the packet. 0 or -1.
int trtp_rtp_packet_set_payload_ref(trtp_rtp_packet_t* self, const void* data, tsk_size_t size);
// Replaces the header extension (size a multiple of 4, at most 262140) and sets X. 0 or -1.
int trtp_rtp_packet_set_extension(trtp_rtp_packet_t* self, uint16_t profile, const void* data,
                                  tsk_size_t size);
// Removes the extension and clears X.
int trtp_rtp_packet_remove_extension(trtp_rtp_packet_t* self);
// Pads the serialised packet with count bytes (0: none); sets or clears P. 0 or -1.
int trtp_rtp_packet_set_padding(trtp_rtp_packet_t* self, uint8_t count);

// Bytes that serialising takes (header, CSRC, extension, payload, padding); 0 for null.
tsk_size_t trtp_rtp_packet_guess_serialbuff_size(const trtp_rtp_packet_t* self);
// Writes the packet; returns the bytes written, 0 when the buffer is too small or the packet invalid.
tsk_size_t trtp_rtp_packet_serialize_to(const trtp_rtp_packet_t* self, void* data, tsk_size_t size);
tsk_buffer_t* trtp_rtp_packet_serialize(const trtp_rtp_packet_t* self);
// Parses one datagram. The payload (without padding) and the extension are copied. Malformed bytes
// (short header, bad version, extension or padding beyond the end) give null and an error line.
trtp_rtp_packet_t* trtp_rtp_packet_deserialize(const void* data, tsk_size_t size);
