/*
 * Turns encoded H.264 into RTP payloads, takes received payloads apart, and reads two H.264 values
 * of an SDP description. On the way out, the Annex B splitter passes each NAL unit to the
 * packetiser, which hands it to the codec's callback whole or as FU-A fragments built in the
 * codec's scratch buffer. On the way in, a payload resolves to a range inside itself, so it must
 * outlive the use of that range. STAP-A has its own entry point because it yields several units.
 */
#include "kit/dav/codecs/h264/tdav_codec_h264_rtp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"

namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

// The codec's one result record is refilled for each payload and data stays borrowed: a FU-A
// fragment lies in rtp_buffer, which the next fragment overwrites. The callback has to finish with
// the bytes, or copy them, before it returns.
void emit(tdav_codec_h264_t* self, const void* data, tsk_size_t size, uint32_t duration, tsk_bool_t last) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!video->out.callback) return;
    video->out.result.buffer.ptr = data;
    video->out.result.buffer.size = size;
    video->out.result.duration = duration;
    video->out.result.last_chunck = last;
    video->out.callback(&video->out.result);
}

} // namespace

// Adding half the divisor rounds to nearest: 11 fps gives 90005 / 11 = 8182, where plain division
// gives 8181. A rate of 0 counts as 15 fps, 6000 ticks.
uint32_t tdav_codec_h264_frame_duration(unsigned fps) {
    // Rounded ticks of the 90 kHz clock; integer steps of 30 / fps would give 0 above 30 fps.
    return fps ? (90000u + fps / 2) / fps : 90000u / 15u;
}

void tdav_codec_h264_split_annexb(tdav_codec_h264_t* self, const uint8_t* data, tsk_size_t size,
                                  tsk_bool_t ends_picture) {
    if (!self || !data || !size) return;
    const uint32_t duration = tdav_codec_h264_frame_duration(TMEDIA_CODEC_VIDEO(self)->out.fps);
    tsk_size_t split = 0;
    // Starting at 4 steps over the start code that opens the buffer, which would otherwise cut off
    // an empty first unit.
    for (tsk_size_t i = 4; i + 4 < size; ++i) {
        // Matching the four-byte form at its first zero keeps that zero out of the unit before it.
        if (data[i] == 0 && data[i + 1] == 0 &&
            (data[i + 2] == 1 || (data[i + 2] == 0 && data[i + 3] == 1))) {
            tdav_codec_h264_rtp_callback(self, data + split, i - split, duration, tsk_false);
            split = i;
            i += 3; // the loop adds one: resume at i + 4
        }
    }
    if (split < size) tdav_codec_h264_rtp_callback(self, data + split, size - split, duration, ends_picture);
}

void tdav_codec_h264_rtp_callback(tdav_codec_h264_t* self, const void* nal, tsk_size_t size,
                                  uint32_t duration, tsk_bool_t marker) {
    if (!self || !nal) return;
    const uint8_t* p = (const uint8_t*)nal;
    if (size < 5) {
        emit(self, p, size, duration, marker);
        return;
    }
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        p += 4;
        size -= 4;
    } else if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
        p += 3;
        size -= 3;
    }
    if (size < TDAV_H264_RTP_PAYLOAD_MAX) {
        emit(self, p, size, duration, marker);
        return;
    }
    // The indicator keeps the NRI bits and takes type 28; the NAL type moves to the FU header, so
    // the NAL header byte itself is skipped. For 0x65 the indicator is 0x7C and the first FU
    // header 0x85.
    const uint8_t indicator = (p[0] & 0x60) | kFuA;
    uint8_t fu_header = 0x80 | (p[0] & 0x1F);
    const uint8_t* body = p + 1;
    tsk_size_t remaining = size - 1;
    while (remaining) {
        // A 2000-byte unit leaves 1999 bytes after its header: pieces of 900, 900 and 199, each
        // sent with two bytes in front.
        const tsk_size_t piece =
            remaining < TDAV_H264_RTP_PAYLOAD_MAX ? remaining : TDAV_H264_RTP_PAYLOAD_MAX;
        // The scratch buffer grows on demand and stays with the codec for later units; its pointer
        // changes only once the allocation has succeeded.
        if (self->rtp_buffer_size < piece + 2) {
            void* bigger = tsk_realloc(self->rtp_buffer, piece + 2);
            if (!bigger) {
                TSK_DEBUG_ERROR("Failed to allocate new buffer");
                return;
            }
            self->rtp_buffer = (uint8_t*)bigger;
            self->rtp_buffer_size = piece + 2;
        }
        const bool last = piece == remaining;
        if (last) fu_header |= 0x40;
        self->rtp_buffer[0] = indicator;
        self->rtp_buffer[1] = fu_header;
        memcpy(self->rtp_buffer + 2, body, piece);
        emit(self, self->rtp_buffer, piece + 2, duration, last ? marker : tsk_false);
        // Drops the start bit after the first fragment; the type bits stay for the following ones.
        fu_header &= 0x7F;
        body += piece;
        remaining -= piece;
    }
}

int tdav_codec_h264_get_pay(const void* payload, tsk_size_t size, const void** out, tsk_size_t* out_size,
                            tsk_bool_t* append_start_code) {
    if (!payload || !size || !out || !out_size || !append_start_code) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    *out = nullptr;
    *out_size = 0;
    *append_start_code = tsk_true;
    const uint8_t type = ((const uint8_t*)payload)[0] & 0x1F;
    if (type == kFuA) return tdav_codec_h264_get_fua_pay(payload, size, out, out_size, append_start_code);
    // STAP-A is refused here too, so a caller has to route type 24 to
    // tdav_codec_h264_get_stap_a_pay itself.
    if (type == 0 || type >= kStapA) {
        TSK_DEBUG_WARN("%d not supported as valid NAL Unit type", (int)type);
        return -1;
    }
    *out = payload;
    *out_size = size;
    return 0;
}

int tdav_codec_h264_get_stap_a_pay(const void* payload, tsk_size_t size, tdav_codec_h264_unit_cb_f on_unit,
                                   void* context) {
    const uint8_t* p = (const uint8_t*)payload;
    if (!p || size < 1 || (p[0] & 0x1F) != kStapA) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Check every unit size before handing any unit on: a damaged packet must not leave half a
    // picture in the decoder's access unit.
    int units = 0;
    // Byte 0 is the STAP-A header; each unit follows as a two-byte big-endian size and its bytes.
    // Units of 5 and 3 bytes make a 13-byte payload, with at going 1, 8, 13.
    tsk_size_t at = 1;
    while (at < size) {
        if (at + 2 > size) {
            TSK_DEBUG_WARN("STAP-A: %u trailing bytes", (unsigned)(size - at));
            return -1;
        }
        const tsk_size_t n = ((tsk_size_t)p[at] << 8) | p[at + 1];
        if (n == 0 || at + 2 + n > size) {
            TSK_DEBUG_WARN("STAP-A: unit %d of %u bytes does not fit the %u-byte payload", units, (unsigned)n,
                           (unsigned)size);
            return -1;
        }
        at += 2 + n;
        ++units;
    }
    if (!units) {
        TSK_DEBUG_WARN("STAP-A without units");
        return -1;
    }
    if (on_unit) {
        for (at = 1; at < size;) {
            const tsk_size_t n = ((tsk_size_t)p[at] << 8) | p[at + 1];
            on_unit(context, p + at + 2, n);
            at += 2 + n;
        }
    }
    return units;
}

int tdav_codec_h264_get_fua_pay(const void* payload, tsk_size_t size, const void** out, tsk_size_t* out_size,
                                tsk_bool_t* append_start_code) {
    if (!payload || !out || !out_size || !append_start_code) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (size <= 2) {
        TSK_DEBUG_ERROR("Too short");
        return -1;
    }
    uint8_t* p = (uint8_t*)payload;
    // Indicator 0x7C with FU header 0x85 becomes NAL header 0x65. The write casts const away, so
    // the payload must lie in writable memory. It also overwrites the start bit: with F clear,
    // parsing the same payload again would take it for a continuation.
    if (p[1] & 0x80) {
        // Rebuild the NAL header in place of the FU header: F and NRI of the indicator, type of the FU.
        p[1] = (p[0] & 0xE0) | (p[1] & 0x1F);
        *out = p + 1;
        *out_size = size - 1;
        *append_start_code = tsk_true;
    } else {
        *out = p + 2;
        *out_size = size - 2;
        *append_start_code = tsk_false;
    }
    return 0;
}

uint8_t* tdav_codec_h264_parse_sprop(const char* value, tsk_size_t* size) {
    if (size) *size = 0;
    if (!value || !size) return nullptr;
    uint8_t* out = nullptr;
    tsk_size_t out_size = 0;
    const char* at = value;
    // All or nothing: one bad unit frees what was gathered and gives null. Decoded units of 10 and
    // 4 bytes produce 14 + 8 = 22 bytes.
    for (;;) {
        const char* end = strchr(at, ',');
        if (!end) end = at + strlen(at);
        char* nal = nullptr;
        const tsk_size_t n = tsk_base64_decode((const uint8_t*)at, (tsk_size_t)(end - at), &nal);
        if (!n || !nal || (((uint8_t)nal[0]) & 0x80)) {
            TSK_DEBUG_WARN("Malformed sprop-parameter-sets [%s]", value);
            tsk_free((void**)&nal);
            tsk_free((void**)&out);
            return nullptr;
        }
        void* bigger = tsk_realloc(out, out_size + 4 + n);
        if (!bigger) {
            tsk_free((void**)&nal);
            tsk_free((void**)&out);
            return nullptr;
        }
        out = (uint8_t*)bigger;
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        memcpy(out + out_size, kStartCode, 4);
        memcpy(out + out_size + 4, nal, n);
        out_size += 4 + n;
        tsk_free((void**)&nal);
        if (!*end) break;
        at = end + 1; // an empty unit after a comma fails to decode above
    }
    if (!out_size) return nullptr;
    *size = out_size;
    return out;
}

int tdav_codec_h264_parse_profile(const char* profile_level_id, int* profile, uint8_t* constraints,
                                  int* level) {
    if (!profile_level_id || strlen(profile_level_id) != 6) {
        TSK_DEBUG_ERROR("I say [%s] is an invalid profile-level-id",
                        profile_level_id ? profile_level_id : "(null)");
        return -1;
    }
    // strtoul alone would accept a sign, leading blanks or a 0x prefix, so each character is
    // checked first.
    for (const char* c = profile_level_id; *c; ++c) {
        if (!isxdigit((unsigned char)*c)) {
            TSK_DEBUG_ERROR("I say [%s] is an invalid profile-level-id", profile_level_id);
            return -1;
        }
    }
    const uint32_t v = (uint32_t)strtoul(profile_level_id, nullptr, 16);
    // 42E01E gives profile 0x42 = 66, middle byte 0xE0 and level 0x1E = 30.
    const int p = (int)(v >> 16);
    if (profile) *profile = (p == 66 || p == 77 || p == 88 || p == 100) ? p : 0;
    if (constraints) {
        // Reverses the order of the top three bits: bit 7 lands in bit 0, bit 6 in bit 1, bit 5 in
        // bit 2, and the low five move up by three. 0xE0 becomes 0x07.
        const uint8_t middle = (uint8_t)((v >> 8) & 0xFF);
        *constraints = (uint8_t)(((middle >> 7) & 1) | (((middle >> 6) & 1) << 1) |
                                 (((middle >> 5) & 1) << 2) | ((middle & 0x1F) << 3));
    }
    if (level) *level = (int)(v & 0xFF);
    return 0;
}
