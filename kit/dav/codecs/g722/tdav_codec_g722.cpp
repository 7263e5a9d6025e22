/*
 * Plugs spandsp's G.722 coder into the codec model. Open creates one state for each direction,
 * close leaves both in place and the destructor frees them, so a codec that is closed and opened
 * again carries on with the adaptation it had. Encode and decode derive the output size from the
 * input size alone, have tdav_codec_buffer_reserve provide that much room in the caller's buffer,
 * and let spandsp write there. Each returns the bytes produced, or 0 on failure.
 */
#include "kit/dav/codecs/g722/tdav_codec_g722.h"

#include <spandsp.h>

#include "kit/base/tsk_debug.h"
#include "kit/dav/codecs/common/tdav_codec_buffer.h"

typedef struct tdav_codec_g722_s {
    TMEDIA_DECLARE_CODEC_AUDIO;
    g722_encode_state_t* enc_state;
    g722_decode_state_t* dec_state;
} tdav_codec_g722_t;

static int tdav_codec_g722_open(tmedia_codec_t* self) {
    tdav_codec_g722_t* g722 = (tdav_codec_g722_t*)self;
    if (!g722) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A state that exists is kept, so open can be repeated, also after a failure that left just
    // the decoder side ready.
    if (!g722->dec_state) {
        // With a null first argument spandsp allocates the state itself, which is why the
        // destructor has to free it.
        if (!(g722->dec_state = g722_decode_init(nullptr, 64000, G722_PACKED))) {
            TSK_DEBUG_ERROR("g722_decode_init failed");
            return -3;
        }
    }
    if (!g722->enc_state) {
        if (!(g722->enc_state = g722_encode_init(nullptr, 64000, G722_PACKED))) {
            TSK_DEBUG_ERROR("g722_encode_init failed");
            return -5;
        }
    }
    return 0;
}

static int tdav_codec_g722_close(tmedia_codec_t*) {
    return 0;
}

static tsk_size_t tdav_codec_g722_encode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                         void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_g722_t* g722 = (tdav_codec_g722_t*)self;
    if (!g722 || !in_data || !in_size || !out_data || !out_max_size || !g722->enc_state) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // Two 16-bit samples become one byte: 20 ms at 16 kHz is 320 samples, so 640 bytes in and 160
    // out.
    const tsk_size_t out_size = in_size / 4;
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    g722_encode(g722->enc_state, (uint8_t*)*out_data, (const int16_t*)in_data, int(in_size / 2));
    return out_size;
}

static tsk_size_t tdav_codec_g722_decode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                         void** out_data, tsk_size_t* out_max_size, const tsk_object_t*) {
    tdav_codec_g722_t* g722 = (tdav_codec_g722_t*)self;
    if (!g722 || !in_data || !in_size || !out_data || !out_max_size || !g722->dec_state) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The reverse ratio: 160 bytes give 320 samples, 640 bytes.
    const tsk_size_t out_size = in_size * 4;
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    g722_decode(g722->dec_state, (int16_t*)*out_data, (const uint8_t*)in_data, int(in_size));
    return out_size;
}

static tsk_bool_t tdav_codec_g722_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

static char* tdav_codec_g722_sdp_att_get(const tmedia_codec_t*, const char*) {
    return nullptr;
}

// Sets nothing, although open, the coders and the destructor test the state pointers for null: the
// object memory has to arrive zeroed.
static void* tdav_codec_g722_ctor(void* self, va_list*) {
    return self;
}

static void* tdav_codec_g722_dtor(void* self) {
    tdav_codec_g722_t* g722 = (tdav_codec_g722_t*)self;
    if (g722) {
        tmedia_codec_deinit(TMEDIA_CODEC(g722));
        if (g722->enc_state) g722_encode_free(g722->enc_state);
        if (g722->dec_state) g722_decode_free(g722->dec_state);
        g722->enc_state = nullptr;
        g722->dec_state = nullptr;
    }
    return self;
}

static const tsk_object_def_t tdav_codec_g722_def_s = {sizeof(tdav_codec_g722_t), tdav_codec_g722_ctor,
                                                       tdav_codec_g722_dtor, tmedia_codec_cmp};

// 16000 is the PCM rate. The RTP clock of payload type 9 is 8000 nevertheless, so timestamps can't
// be counted in these samples.
static const tmedia_codec_plugin_def_t tdav_codec_g722_plugin_def_s = {
    &tdav_codec_g722_def_s,
    tmedia_audio,
    "G722",
    "g722 Codec",
    "9",
    tsk_false,
    16000,
    {1, 20},
    {0, 0, 0},
    nullptr,
    tdav_codec_g722_open,
    tdav_codec_g722_close,
    tdav_codec_g722_encode,
    tdav_codec_g722_decode,
    tdav_codec_g722_sdp_att_match,
    tdav_codec_g722_sdp_att_get,
};
const tmedia_codec_plugin_def_t* tdav_codec_g722_plugin_def_t = &tdav_codec_g722_plugin_def_s;
