/*
 * Wraps libspeex encoding and a WebRTC Speex decoder as three audio rows for narrowband, wideband
 * and ultra-wideband. The constructors store just the band type; open turns it into a Speex mode
 * and creates encoder, decoder and buffers. Encode handles one frame per call and decode returns
 * the samples of one payload, both writing to a buffer the caller owns and which may be moved.
 * Close keeps this state, and the destructor frees it.
 */
#include "kit/dav/codecs/speex/tdav_codec_speex.h"

#include <cstring>
#include <speex/speex.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/common/tdav_codec_buffer.h"
#include "kit/dav/neteq/audio_decoders.h"

namespace {
// One quality for every encoder of the process.
const int kSpeexQuality = 6;
} // namespace

// The constructors set only the type, while open and deinit test the other members for null or
// false. The memory must therefore be zeroed before the constructor runs.
typedef struct tdav_codec_speex_s {
    TMEDIA_DECLARE_CODEC_AUDIO;
    // Chooses the encoder mode and is also passed as a number to SpeexDecoder, so the enum values
    // must agree with what that class expects.
    tdav_codec_speex_type_t type;
    struct {
        void* state;
        SpeexBits bits;
        // SpeexBits is held by value and has no null state, so this flag records whether it was
        // initialised and needs destroying.
        tsk_bool_t bits_ready;
        tsk_size_t size; // encoder frame size in samples, taken as the output bytes to reserve
    } encoder;
    struct {
        webrtc::SpeexDecoder* decoder;
        std::vector<int16_t>* pcm;
    } decoder;
} tdav_codec_speex_t;

int tdav_codec_speex_init(tmedia_codec_t* self, tdav_codec_speex_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    ((tdav_codec_speex_t*)self)->type = type;
    return 0;
}

// Also works on a codec that was not opened or was already cleaned up, since each member is tested
// or may be null, and is reset after release.
int tdav_codec_speex_deinit(tmedia_codec_t* self) {
    tdav_codec_speex_t* speex = (tdav_codec_speex_t*)self;
    if (!speex) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    delete speex->decoder.decoder;
    speex->decoder.decoder = nullptr;
    delete speex->decoder.pcm;
    speex->decoder.pcm = nullptr;
    if (speex->encoder.state) speex_encoder_destroy(speex->encoder.state);
    speex->encoder.state = nullptr;
    if (speex->encoder.bits_ready) speex_bits_destroy(&speex->encoder.bits);
    speex->encoder.bits_ready = tsk_false;
    speex->encoder.size = 0;
    return 0;
}

// Returns 0 when ready, -2 for a null codec or unknown type, and -3 when the encoder or decoder
// could not be set up. Parts that already exist are kept, so it can be called again after close or
// after a failure.
static int tdav_codec_speex_open(tmedia_codec_t* self) {
    tdav_codec_speex_t* speex = (tdav_codec_speex_t*)self;
    // The modes through the library's function, not its data (kit/dav/src/tdav_speex_lazy.cpp).
    const SpeexMode* mode = nullptr;
    // A null codec is mapped to -1 and so reaches the default case without being dereferenced.
    switch (speex ? speex->type : -1) {
    case tdav_codec_speex_type_nb:
        mode = (speex_lib_get_mode)(SPEEX_MODEID_NB);
        break;
    case tdav_codec_speex_type_wb:
        mode = (speex_lib_get_mode)(SPEEX_MODEID_WB);
        break;
    case tdav_codec_speex_type_uwb:
        mode = (speex_lib_get_mode)(SPEEX_MODEID_UWB);
        break;
    default:
        TSK_DEBUG_ERROR("Not implemented");
        return -2;
    }
    if (!speex->encoder.state) speex->encoder.state = speex_encoder_init(mode);
    if (!speex->decoder.decoder) speex->decoder.decoder = new webrtc::SpeexDecoder(int(speex->type));
    if (!speex->decoder.pcm) speex->decoder.pcm = new std::vector<int16_t>();
    // Whatever was created stays in the struct on this path; a later open reuses it and the
    // destructor frees it.
    if (!speex->encoder.state || !speex->decoder.decoder->Ready()) {
        TSK_DEBUG_ERROR("Failed to allocate new buffer");
        return -3;
    }
    int quality = kSpeexQuality, frame_size = 0;
    speex_encoder_ctl(speex->encoder.state, SPEEX_SET_QUALITY, &quality);
    // The size depends on the mode: 160 samples for narrowband, 320 for wideband and 640 for
    // ultra-wideband, each 20 ms long.
    speex_encoder_ctl(speex->encoder.state, SPEEX_GET_FRAME_SIZE, &frame_size);
    speex->encoder.size = tsk_size_t(frame_size);
    // speex_bits_init allocates storage, so running it again on a reopened codec would leak the
    // earlier block. The reset below is enough to empty it.
    if (!speex->encoder.bits_ready) speex_bits_init(&speex->encoder.bits);
    speex->encoder.bits_ready = tsk_true;
    speex_bits_reset(&speex->encoder.bits);
    return 0;
}

// State is kept for a later open; the destructor releases it.
static int tdav_codec_speex_close(tmedia_codec_t*) {
    return 0;
}

static tsk_size_t tdav_codec_speex_encode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                          void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_speex_t* speex = (tdav_codec_speex_t*)self;
    if (!speex || !in_data || !in_size || !out_data || !out_max_size || !speex->encoder.state) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The encoder reads a whole frame whatever in_size says, so a shorter input would be read past
    // its end. Narrowband needs 160 samples * 2 = 320 bytes.
    if (in_size < speex->encoder.size * 2) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The bit buffer accumulates, so without the reset the packet would start with the bits of
    // earlier frames.
    speex_bits_reset(&speex->encoder.bits);
    speex_encode_int(speex->encoder.state, (spx_int16_t*)in_data, &speex->encoder.bits);
    if (*out_max_size < speex->encoder.size) {
        void* grown = tsk_realloc(*out_data, speex->encoder.size);
        if (!grown) {
            *out_max_size = 0;
            return 0;
        }
        *out_data = grown;
        *out_max_size = speex->encoder.size;
    }
    // The write limit is half of the reserved size, 80 bytes for a narrowband frame with 160
    // reserved, so it stays inside the buffer. The result is the number of bytes written.
    return tsk_size_t(speex_bits_write(&speex->encoder.bits, (char*)*out_data, int(speex->encoder.size / 2)));
}

static tsk_size_t tdav_codec_speex_decode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                          void** out_data, tsk_size_t* out_max_size, const tsk_object_t*) {
    tdav_codec_speex_t* speex = (tdav_codec_speex_t*)self;
    // The decoder test covers pcm as well, because open creates both before it can return success
    // or -3.
    if (!speex || !in_data || !in_size || !out_data || !out_max_size || !speex->decoder.decoder) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    speex->decoder.pcm->clear();
    int failure = 0;
    int samples =
        speex->decoder.decoder->Decode((const uint8_t*)in_data, in_size, *speex->decoder.pcm, &failure);
    // A failure is logged but does not end the call by itself: samples that were produced are
    // still delivered, and only a count of 0 or less returns nothing.
    if (failure) TSK_DEBUG_ERROR("Failed to decode the buffer. retcode=%d", failure);
    if (samples <= 0) return 0;
    // Samples are 16 bits wide, so 160 of them need 320 bytes.
    const tsk_size_t out_size = tsk_size_t(samples) * 2;
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    std::memcpy(*out_data, speex->decoder.pcm->data(), out_size);
    return out_size;
}

// No attribute is read, so an fmtp from the peer neither refuses the codec nor changes its
// settings.
static tsk_bool_t tdav_codec_speex_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

// Null means there is no value to announce, whatever attribute is asked for.
static char* tdav_codec_speex_sdp_att_get(const tmedia_codec_t*, const char*) {
    return nullptr;
}

// Each band has its own constructor because the type is not passed in through the argument list.
// Encoder and decoder wait until open.
static void* tdav_codec_speex_nb_ctor(void* self, va_list*) {
    tdav_codec_speex_init(TMEDIA_CODEC(self), tdav_codec_speex_type_nb);
    return self;
}
static void* tdav_codec_speex_wb_ctor(void* self, va_list*) {
    tdav_codec_speex_init(TMEDIA_CODEC(self), tdav_codec_speex_type_wb);
    return self;
}
static void* tdav_codec_speex_uwb_ctor(void* self, va_list*) {
    tdav_codec_speex_init(TMEDIA_CODEC(self), tdav_codec_speex_type_uwb);
    return self;
}

static void* tdav_codec_speex_dtor(void* self) {
    if (self) {
        tmedia_codec_deinit(TMEDIA_CODEC(self));
        tdav_codec_speex_deinit(TMEDIA_CODEC(self));
    }
    return self;
}

// Builds the object definition, the plugin row and the exported pointer for one band. The kind is
// pasted into the names, so a matching tdav_codec_speex_<kind>_ctor must be defined above.
#define TDAV_SPEEX_DEF(kind, desc, format, rate)                                                             \
    static const tsk_object_def_t tdav_codec_speex_##kind##_def_s = {                                        \
        sizeof(tdav_codec_speex_t), tdav_codec_speex_##kind##_ctor, tdav_codec_speex_dtor,                   \
        tmedia_codec_cmp};                                                                                   \
    static const tmedia_codec_plugin_def_t tdav_codec_speex_##kind##_plugin_def_s = {                        \
        &tdav_codec_speex_##kind##_def_s,                                                                    \
        tmedia_audio,                                                                                        \
        "SPEEX",                                                                                             \
        desc,                                                                                                \
        format,                                                                                              \
        tsk_true,                                                                                            \
        rate,                                                                                                \
        {1, 20},                                                                                             \
        {0, 0, 0},                                                                                           \
        nullptr,                                                                                             \
        tdav_codec_speex_open,                                                                               \
        tdav_codec_speex_close,                                                                              \
        tdav_codec_speex_encode,                                                                             \
        tdav_codec_speex_decode,                                                                             \
        tdav_codec_speex_sdp_att_match,                                                                      \
        tdav_codec_speex_sdp_att_get,                                                                        \
    };                                                                                                       \
    const tmedia_codec_plugin_def_t* tdav_codec_speex_##kind##_plugin_def_t =                                \
        &tdav_codec_speex_##kind##_plugin_def_s;

// The rate must suit the mode that open selects for the same kind: 160 samples at 8000, 320 at
// 16000 and 640 at 32000 each make 20 ms.
TDAV_SPEEX_DEF(nb, "Speex-NB Codec", "97", 8000)
TDAV_SPEEX_DEF(wb, "Speex-WB Codec", "98", 16000)
TDAV_SPEEX_DEF(uwb, "Speex-UWB Codec", "99", 32000)
