// H.264 RTP payloads (RFC 6184): single NAL unit packets and FU-A are sent; single NAL unit packets,
// STAP-A and FU-A are accepted (packetization modes 0 and 1). MTAP, FU-B and interleaving are not.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

struct tdav_codec_h264_s;

#define TDAV_H264_RTP_PAYLOAD_MAX 900 // NAL units of this many bytes or more are fragmented

// Splits one Annex-B buffer at its start codes and packetises each NAL unit; the last one carries the
// marker when `ends_picture` (a picture's parameter sets and SEI go out unmarked before its slices, so
// that the whole access unit shares one RTP timestamp). Payloads go to the codec's encoded-data callback.
void tdav_codec_h264_split_annexb(struct tdav_codec_h264_s* self, const uint8_t* data, tsk_size_t size,
                                  tsk_bool_t ends_picture = tsk_true);
// Emits one NAL unit (start code optional) as one single NAL unit payload or several FU-A fragments.
void tdav_codec_h264_rtp_callback(struct tdav_codec_h264_s* self, const void* nal, tsk_size_t size,
                                  uint32_t duration, tsk_bool_t marker);
// RTP clock ticks of one frame at fps frames per second (90 kHz clock).
uint32_t tdav_codec_h264_frame_duration(unsigned fps);

// The NAL content of one received payload: *out points into payload (borrowed), *out_size its length,
// *append_start_code whether a start code must precede it (a whole NAL or the start of a fragmented
// one). 0, or -1 for an unsupported or malformed payload. A FU-A start fragment is rewritten in place
// (its second byte becomes the NAL header).
int tdav_codec_h264_get_pay(const void* payload, tsk_size_t size, const void** out, tsk_size_t* out_size,
                            tsk_bool_t* append_start_code);
// The NAL units aggregated in one STAP-A payload: on_unit gets each unit (header included, borrowed).
// The whole payload is checked first: a malformed one (a unit size running past the end, an empty
// unit, trailing bytes) hands nothing on and gives -1; otherwise the number of units.
typedef void (*tdav_codec_h264_unit_cb_f)(void* context, const uint8_t* nal, tsk_size_t size);
int tdav_codec_h264_get_stap_a_pay(const void* payload, tsk_size_t size, tdav_codec_h264_unit_cb_f on_unit,
                                   void* context);
int tdav_codec_h264_get_fua_pay(const void* payload, tsk_size_t size, const void** out, tsk_size_t* out_size,
                                tsk_bool_t* append_start_code);

// Decodes an SDP sprop-parameter-sets value (comma-separated base64 NAL units) into Annex-B bytes, each
// unit after a 4-byte start code. Returns a new buffer (the caller frees it) and its size, or null for an
// empty or malformed value.
uint8_t* tdav_codec_h264_parse_sprop(const char* value, tsk_size_t* size);

// Parses a 6-character hexadecimal profile-level-id; each output may be null. profile is 66, 77, 88 or
// 100, or 0 for any other. 0, or -1 for a malformed text.
int tdav_codec_h264_parse_profile(const char* profile_level_id, int* profile, uint8_t* constraints,
                                  int* level);
