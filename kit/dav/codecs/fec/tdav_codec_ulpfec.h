// "ulpfec": uneven-level parity forward error correction (RFC 5109), level 0 with 16-bit masks. The
// sender protects each sent media packet, serialises one FEC payload per frame and resets.
#pragma once

#include "kit/media/tmedia_codec.h"
#include "kit/rtp/trtp_rtp_packet.h"

typedef struct tdav_codec_ulpfec_s tdav_codec_ulpfec_t;

extern const tmedia_codec_plugin_def_t* tdav_codec_ulpfec_plugin_def_t;

// 0, or -1 without codec.
int tdav_codec_ulpfec_enc_reset(tdav_codec_ulpfec_t* self);
// Adds one sent packet. 0; -1 invalid; -2 no level; -3 no memory.
int tdav_codec_ulpfec_enc_protect(tdav_codec_ulpfec_t* self, const trtp_rtp_packet_t* rtp_packet);
// Bytes the FEC payload takes; 0 without codec.
tsk_size_t tdav_codec_ulpfec_guess_serialbuff_size(const tdav_codec_ulpfec_t* self);
// Writes the FEC payload into *out_data (grown when needed, capacity in *out_max_size); bytes written.
tsk_size_t tdav_codec_ulpfec_enc_serialize(const tdav_codec_ulpfec_t* self, void** out_data,
                                           tsk_size_t* out_max_size);

// Rebuilds the one packet of a protected group that is missing, from the FEC payload and the packets
// that arrived (RFC 5109 section 10.2). protected_pkts are the received members of the group (any order,
// the missing one excluded). A new packet with ssrc, or null when the payload is malformed or more or
// fewer than one member is missing.
trtp_rtp_packet_t* tdav_codec_ulpfec_recover(const void* fec_payload, tsk_size_t fec_size, uint32_t ssrc,
                                             const trtp_rtp_packet_t* const* protected_pkts,
                                             tsk_size_t count);
