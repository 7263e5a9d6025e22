/*
 * Converts between 16-bit linear PCM and 8-bit G.711 codes in both laws, mu-law (PCMU) and A-law
 * (PCMA). The linear2ulaw and linear2alaw functions find a code by segment search; the first
 * encoding call runs them over the whole input range to fill two lookup tables, and encoding then
 * reads only the tables. Decoding computes each sample directly. The encode and decode templates
 * hold the checks, buffer growth and loop for both laws, and the plugin entry points choose the
 * conversion.
 */
#include "kit/dav/codecs/g711/tdav_codec_g711.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/tdav_codec_object.h"

namespace {

// Segment end values of the reference conversion.
constexpr int16_t kUlawSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int16_t kAlawSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawBias = 33; // the 14-bit bias (132 >> 2)
// 8159 + 33 = 8192 is one past the last segment end, so the loudest samples reach segment 8 and
// get the top code.
constexpr int kUlawClip = 8159;

// Gives the first segment whose end is not below value, or 8 when value lies above them all.
int segment_of(int value, const int16_t* ends) {
    for (int s = 0; s < 8; ++s) {
        if (value <= ends[s]) return s;
    }
    return 8;
}

// Grows the caller's output buffer to size bytes; false (capacity 0) when that fails.
bool ensure_output(void** out_data, tsk_size_t* out_max_size, tsk_size_t size) {
    if (*out_max_size >= size && *out_data) return true;
    void* grown = tsk_realloc(*out_data, size);
    if (!grown) {
        TSK_DEBUG_ERROR("Failed to allocate new buffer");
        *out_max_size = 0;
        *out_data = nullptr;
        return false;
    }
    *out_data = grown;
    *out_max_size = size;
    return true;
}

// The compression of every sample, by its top 14 (mu-law) or 13 (A-law) bits: the laws only look at
// those, so a table lookup gives the reference result at a fraction of the segment search.
struct compress_tables {
    uint8_t ulaw[1 << 14];
    uint8_t alaw[1 << 13];
    compress_tables() {
        // The index is undone to the lowest sample that shares it: i = 8442 gives (8442 - 8192) *
        // 4 = 1000, which stands for 1000 to 1003.
        for (int i = 0; i < (1 << 14); ++i)
            ulaw[i] = tdav_codec_g711_linear2ulaw((int16_t)((i - (1 << 13)) * 4));
        for (int i = 0; i < (1 << 13); ++i)
            alaw[i] = tdav_codec_g711_linear2alaw((int16_t)((i - (1 << 12)) * 8));
    }
};
const compress_tables& tables() {
    // Built once, on the first call, even when several threads arrive together; later calls only
    // read it.
    static const compress_tables instance;
    return instance;
}
inline uint8_t ulaw_fast(int16_t pcm) {
    // pcm >> 2 runs from -8192 to 8191, so the added 8192 gives an index from 0 to 16383.
    return tables().ulaw[(pcm >> 2) + (1 << 13)];
}
inline uint8_t alaw_fast(int16_t pcm) {
    // Same scheme with 13 bits: -4096 to 4095 becomes 0 to 8191.
    return tables().alaw[(pcm >> 3) + (1 << 12)];
}

template <uint8_t (*Compress)(int16_t)>
tsk_size_t encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void** out_data,
                  tsk_size_t* out_max_size) {
    if (!codec || !in_data || !in_size || !out_data || !out_max_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // 320 input bytes give 160 codes. An odd last byte is ignored, and a single byte gives no
    // output.
    const tsk_size_t samples = in_size / sizeof(int16_t);
    if (!samples) return 0;
    if (!ensure_output(out_data, out_max_size, samples)) return 0;
    const int16_t* pcm = (const int16_t*)in_data;
    uint8_t* out = (uint8_t*)*out_data;
    for (tsk_size_t i = 0; i < samples; ++i)
        out[i] = Compress(pcm[i]);
    return samples;
}

template <int16_t (*Expand)(uint8_t)>
tsk_size_t decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void** out_data,
                  tsk_size_t* out_max_size, const tsk_object_t* /*proto_hdr*/) {
    if (!codec || !in_data || !in_size || !out_data || !out_max_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t out_size = in_size * sizeof(int16_t);
    if (!ensure_output(out_data, out_max_size, out_size)) return 0;
    const uint8_t* code = (const uint8_t*)in_data;
    int16_t* pcm = (int16_t*)*out_data;
    // The output must not share memory with in_data, because pcm[0] already covers two code bytes.
    for (tsk_size_t i = 0; i < in_size; ++i)
        pcm[i] = Expand(code[i]);
    return out_size;
}

tsk_bool_t accept_any(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

} // namespace

// Example: 1000 >> 2 = 250, plus 33 is 283, which lies in segment 3; (283 >> 4) & 15 = 1, so the
// code is 0x31 ^ 0xFF = 0xCE.
uint8_t tdav_codec_g711_linear2ulaw(int16_t pcm) {
    int value = pcm >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > kUlawClip) value = kUlawClip;
    // The bias lifts value to at least 33, which puts its leading one at bit segment + 5; the four
    // bits below that are the ones kept.
    value += kUlawBias;
    const int segment = segment_of(value, kUlawSegmentEnd);
    if (segment >= 8) return (uint8_t)(0x7F ^ mask);
    return (uint8_t)(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

// Inverts the code, then rebuilds the magnitude with the bias at 16-bit scale, 33 * 4 = 0x84, and
// takes the bias off again. 0xCE becomes 0x31, then (8 + 132) << 3 = 1120, and 1120 - 132 = 988
// for an original 1000.
int16_t tdav_codec_g711_ulaw2linear(uint8_t code) {
    const int u = ~code & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7);
    return (int16_t)((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Example: 1000 >> 3 = 125 lies in segment 2; (125 >> 2) & 15 = 15, so the code is 0x2F ^ 0xD5 =
// 0xFA.
uint8_t tdav_codec_g711_linear2alaw(int16_t pcm) {
    int value = pcm >> 3;
    int mask;
    if (value >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // The complement maps -1 to 0 and -4096 to 4095, so negative values use the same range 0
        // to 4095 as positive ones.
        value = ~value;
    }
    const int segment = segment_of(value, kAlawSegmentEnd);
    if (segment >= 8) return (uint8_t)(0x7F ^ mask);
    int code = segment << 4;
    // Segments 0 and 1 have the same step size, so both shift by 1; from segment 2 on the step
    // doubles each time.
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return (uint8_t)(code ^ mask);
}

// 0xFA ^ 0x55 = 0xAF has segment 2 and low bits 15, so t = (240 + 0x108) << 1 = 1008 for an
// original 1000. A set top bit means positive.
int16_t tdav_codec_g711_alaw2linear(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    switch (segment) {
    case 0:
        // Half a step, which places the result in the middle of its interval; the code for 0
        // therefore decodes to 8.
        t += 8;
        break;
    case 1:
        // The same half step plus 0x100, the leading one that the code leaves out.
        t += 0x108;
        break;
    default:
        t += 0x108;
        t <<= segment - 1;
        break;
    }
    return (int16_t)((a & 0x80) ? t : -t);
}

tsk_size_t tdav_codec_g711u_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size) {
    return encode<ulaw_fast>(codec, in_data, in_size, out_data, out_max_size);
}
tsk_size_t tdav_codec_g711u_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    return decode<tdav_codec_g711_ulaw2linear>(codec, in_data, in_size, out_data, out_max_size, proto_hdr);
}
tsk_size_t tdav_codec_g711a_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size) {
    return encode<alaw_fast>(codec, in_data, in_size, out_data, out_max_size);
}
tsk_size_t tdav_codec_g711a_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    return decode<tdav_codec_g711_alaw2linear>(codec, in_data, in_size, out_data, out_max_size, proto_hdr);
}
tsk_bool_t tdav_codec_g711u_sdp_att_match(const tmedia_codec_t* codec, const char* name, const char* value) {
    return accept_any(codec, name, value);
}
tsk_bool_t tdav_codec_g711a_sdp_att_match(const tmedia_codec_t* codec, const char* name, const char* value) {
    return accept_any(codec, name, value);
}

namespace {
// 0 and 8 are the static RTP payload types of PCMU and PCMA. Both plugins share the audio object
// definition, as neither law keeps state per codec.
const tmedia_codec_plugin_def_t kPcmuPlugin = {&tdav_codec_audio_object_def,
                                               tmedia_audio,
                                               "PCMU",
                                               "G.711u codec (From KitDav)",
                                               "0",
                                               tsk_false,
                                               8000,
                                               {1, 20},
                                               {0, 0, 0},
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               tdav_codec_g711u_encode,
                                               tdav_codec_g711u_decode,
                                               tdav_codec_g711u_sdp_att_match,
                                               nullptr};
const tmedia_codec_plugin_def_t kPcmaPlugin = {&tdav_codec_audio_object_def,
                                               tmedia_audio,
                                               "PCMA",
                                               "G.711a codec (From KitDav)",
                                               "8",
                                               tsk_false,
                                               8000,
                                               {1, 20},
                                               {0, 0, 0},
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               tdav_codec_g711a_encode,
                                               tdav_codec_g711a_decode,
                                               tdav_codec_g711a_sdp_att_match,
                                               nullptr};
} // namespace

const tmedia_codec_plugin_def_t* tdav_codec_pcmu_plugin_def_t = &kPcmuPlugin;
const tmedia_codec_plugin_def_t* tdav_codec_pcma_plugin_def_t = &kPcmaPlugin;
