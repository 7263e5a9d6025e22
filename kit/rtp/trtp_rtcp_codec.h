// How each RTCP packet kind writes and reads its body (private to kit/rtp). Bodies are what follows the
// 4-byte common header, without padding; their sizes are multiples of 4.
#pragma once

#include <cstdint>

#include "kit/rtp/trtp_rtcp_packet.h"

struct trtp_rtcp_codec_t {
    tsk_size_t (*body_size)(const trtp_rtcp_packet_t* self);
    uint8_t (*count)(const trtp_rtcp_packet_t* self); // the header's 5-bit field
    void (*write_body)(const trtp_rtcp_packet_t* self, uint8_t* p);
    // Null (with an error line) when the body does not match the header.
    trtp_rtcp_packet_t* (*read)(const trtp_rtcp_header_t* header, const uint8_t* body, tsk_size_t size);
};

extern const trtp_rtcp_codec_t trtp_rtcp_sr_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_rr_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_sdes_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_bye_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_app_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_rtpfb_codec;
extern const trtp_rtcp_codec_t trtp_rtcp_psfb_codec;

// Sets the type (and version) of a new packet's header.
inline void trtp_rtcp_packet_init(trtp_rtcp_packet_t* self, uint8_t type) {
    self->header.version = TRTP_RTCP_VERSION;
    self->header.type = type;
}

// Rounds up to a multiple of 4.
inline tsk_size_t trtp_rtcp_align4(tsk_size_t n) {
    return (n + 3) & ~(tsk_size_t)3;
}
