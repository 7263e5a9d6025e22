/*
 * Adapts libgsm's encoder and webrtc::GsmFrDecoder to the codec model. Open creates whichever side
 * is missing and close destroys both, so coding state does not outlive a close; the sample vector
 * lives from the constructor to the destructor. Encode and decode both size their work with
 * frame_bytes, which ties the PCM side to the rate and ptime in the plugin table, while the coded
 * side is fixed at 33 bytes a frame.
 */
#include "kit/dav/codecs/gsm/tdav_codec_gsm.h"

#include <memory>

extern "C" {
#include <gsm.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/dav/codecs/common/tdav_codec_buffer.h"
#include "kit/dav/neteq/audio_decoders.h"

#define TDAV_GSM_FRAME_SIZE 33

typedef struct tdav_codec_gsm_s {
    TMEDIA_DECLARE_CODEC_AUDIO;
    // libgsm's handle type is itself a pointer, so null means that no encoder exists.
    gsm encoder;
    webrtc::GsmFrDecoder* decoder;
    std::vector<int16_t>* pcm; // decoded samples before they are copied out (reused)
} tdav_codec_gsm_t;

namespace {
// PCM bytes of one 20 ms frame at the plugin's clock.
tsk_size_t frame_bytes(const tmedia_codec_t* self) {
    // 8000 * 20 / 1000 * 2 = 320 bytes. gsm_encode reads 160 samples whatever the table says, so
    // another rate or ptime there would put the frame steps out of line with the coder.
    return tsk_size_t(self->plugin->rate) * self->plugin->audio.ptime / 1000 * 2;
}
} // namespace

static int tdav_codec_gsm_open(tmedia_codec_t* self) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (!gsm_codec) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!gsm_codec->encoder && !(gsm_codec->encoder = gsm_create())) {
        TSK_DEBUG_ERROR("Failed to create GSM encoder");
        return -2;
    }
    if (!gsm_codec->decoder) {
        // Owned locally until Ready has passed: a decoder that fails is deleted on return and the
        // codec's pointer stays null, so a later open tries again.
        std::unique_ptr<webrtc::GsmFrDecoder> decoder(new webrtc::GsmFrDecoder());
        if (!decoder->Ready()) {
            TSK_DEBUG_ERROR("Failed to create GSM decoder");
            return -3;
        }
        gsm_codec->decoder = decoder.release();
    }
    return 0;
}

static int tdav_codec_gsm_close(tmedia_codec_t* self) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (gsm_codec) {
        if (gsm_codec->encoder) gsm_destroy(gsm_codec->encoder);
        // Cleared because open creates only what is null and the destructor runs this function
        // again.
        gsm_codec->encoder = nullptr;
        delete gsm_codec->decoder;
        gsm_codec->decoder = nullptr;
    }
    return 0;
}

// Every whole 20 ms frame of the input is coded (callers pass one).
static tsk_size_t tdav_codec_gsm_encode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                        void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (!gsm_codec || !in_data || !in_size || !out_data || !out_max_size || !gsm_codec->encoder) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t frame = frame_bytes(self);
    // Rounds down: 800 bytes give 2 frames and the last 160 bytes are ignored. Input below 320
    // bytes gives no frame, and the call returns 0 without logging an error.
    const tsk_size_t frames = in_size / frame;
    const tsk_size_t out_size = frames * TDAV_GSM_FRAME_SIZE;
    if (!out_size || !tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    for (tsk_size_t i = 0; i < frames; ++i) {
        // The cast also drops const, since gsm_encode takes a non-const sample pointer.
        gsm_encode(gsm_codec->encoder, (gsm_signal*)((const uint8_t*)in_data + i * frame),
                   (gsm_byte*)*out_data + i * TDAV_GSM_FRAME_SIZE);
    }
    return out_size;
}

static tsk_size_t tdav_codec_gsm_decode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                        void** out_data, tsk_size_t* out_max_size, const tsk_object_t*) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (!gsm_codec || !in_data || !in_size || !out_data || !out_max_size || !gsm_codec->decoder ||
        in_size % TDAV_GSM_FRAME_SIZE) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // Exact, as the check above admits only multiples of 33: 66 bytes are 2 frames, 640 bytes of
    // PCM.
    const tsk_size_t out_size = in_size / TDAV_GSM_FRAME_SIZE * frame_bytes(self);
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    gsm_codec->pcm->clear();
    if (gsm_codec->decoder->Decode((const uint8_t*)in_data, in_size, *gsm_codec->pcm) < 0) {
        TSK_DEBUG_ERROR("Failed to decode GSM frame");
        return 0;
    }
    std::copy(gsm_codec->pcm->begin(), gsm_codec->pcm->end(), (int16_t*)*out_data);
    return out_size;
}

static tsk_bool_t tdav_codec_gsm_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

static void* tdav_codec_gsm_ctor(void* self, va_list*) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (gsm_codec) gsm_codec->pcm = new std::vector<int16_t>();
    return self;
}

static void* tdav_codec_gsm_dtor(void* self) {
    tdav_codec_gsm_t* gsm_codec = (tdav_codec_gsm_t*)self;
    if (gsm_codec) {
        tmedia_codec_deinit(TMEDIA_CODEC(gsm_codec));
        // Covers a codec destroyed without a close; after an earlier close both pointers are null
        // and nothing is freed twice.
        tdav_codec_gsm_close(TMEDIA_CODEC(gsm_codec));
        delete gsm_codec->pcm;
        gsm_codec->pcm = nullptr;
    }
    return self;
}

static const tsk_object_def_t tdav_codec_gsm_def_s = {sizeof(tdav_codec_gsm_t), tdav_codec_gsm_ctor,
                                                      tdav_codec_gsm_dtor, tmedia_codec_cmp};

// The null in the last slot means that this plugin has no attribute getter.
static const tmedia_codec_plugin_def_t tdav_codec_gsm_plugin_def_s = {
    &tdav_codec_gsm_def_s,
    tmedia_audio,
    "GSM",
    "GSM Full Rate",
    "3",
    tsk_false,
    8000,
    {1, 20},
    {0, 0, 0},
    nullptr,
    tdav_codec_gsm_open,
    tdav_codec_gsm_close,
    tdav_codec_gsm_encode,
    tdav_codec_gsm_decode,
    tdav_codec_gsm_sdp_att_match,
    nullptr,
};
const tmedia_codec_plugin_def_t* tdav_codec_gsm_plugin_def_t = &tdav_codec_gsm_plugin_def_s;
