// "red": redundant encoding (RFC 2198). Decoding unpacks every block of a RED payload into an RTP
// packet of its own and hands it to the installed callback.
#pragma once

#include "kit/media/tmedia_codec.h"
#include "kit/rtp/trtp_rtp_packet.h"

typedef int (*tdav_codec_red_rtppacket_cb_f)(const void* callback_data, const trtp_rtp_packet_t* packet);

typedef struct tdav_codec_red_s tdav_codec_red_t;

extern const tmedia_codec_plugin_def_t* tdav_codec_red_plugin_def_t;

// 0, or -1 without codec.
int tdav_codec_red_set_callback(tdav_codec_red_t* self, tdav_codec_red_rtppacket_cb_f callback,
                                const void* callback_data);
