/*
 * Encodes G.729 with bcg729 and decodes it with webrtc::G729Decoder, behind the plugin operations
 * of the codec model. The Annex B flag ties the parts together: the constructor turns it on, an
 * fmtp match may change it, open passes it to a new encoder channel and the attribute getter
 * reports it. A flag changed after open therefore reaches the encoder at the next open. Decoded
 * samples go through a reused vector before they are copied to the caller. Close releases nothing;
 * the destructor does.
 */
#include "kit/dav/codecs/g729/tdav_codec_g729.h"

#include <cstring>

extern "C" {
#include <bcg729/encoder.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/common/tdav_codec_buffer.h"
#include "kit/dav/codecs/common/tdav_codec_fmtp.h"
#include "kit/dav/neteq/audio_decoders.h"

#define TDAV_G729_FRAME_SAMPLES 80
#define TDAV_G729_FRAME_BYTES 10
#define TDAV_G729_SID_BYTES 2

typedef struct tdav_codec_g729ab_s {
    TMEDIA_DECLARE_CODEC_AUDIO;
    struct {
        bcg729EncoderChannelContextStruct* ctx;
        int16_t vad_flag; // 1: Annex B on
    } encoder;
    // Both are pointers because the constructor receives raw memory and runs no C++ constructors
    // on the members, so these objects are made with new and deleted by hand.
    struct {
        webrtc::G729Decoder* decoder;
        std::vector<int16_t>* pcm;
    } decoder;
} tdav_codec_g729ab_t;

int tdav_codec_g729ab_vad(const tmedia_codec_t* self) {
    // The plugin pointer proves that the object has this layout; without the test the cast below
    // could read the fields of another codec.
    if (!self || self->plugin != tdav_codec_g729ab_plugin_def_t) return -1;
    return ((const tdav_codec_g729ab_t*)self)->encoder.vad_flag;
}

// Resets both sides every time, with the current VAD flag.
static int tdav_codec_g729ab_open(tmedia_codec_t* self) {
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    if (!g729) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // bcg729 takes the VAD setting when a channel is created, so applying a changed flag means
    // closing the old channel and making another.
    if (g729->encoder.ctx) closeBcg729EncoderChannel(g729->encoder.ctx);
    g729->encoder.ctx = initBcg729EncoderChannel(uint8_t(g729->encoder.vad_flag ? 1 : 0));
    // The decoder object is created once and kept; Init puts it back to its starting state on
    // later opens.
    if (!g729->decoder.decoder) g729->decoder.decoder = new webrtc::G729Decoder();
    if (!g729->encoder.ctx || g729->decoder.decoder->Init() != 0) {
        TSK_DEBUG_ERROR("Failed to initialise the G.729 coder");
        return -2;
    }
    return 0;
}

static int tdav_codec_g729ab_close(tmedia_codec_t*) {
    return 0;
}

static tsk_size_t tdav_codec_g729ab_encode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                           void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    const tsk_size_t frame_pcm = TDAV_G729_FRAME_SAMPLES * 2;
    // Only whole 10 ms frames are accepted: 320 bytes are two frames of 160 bytes and give at most
    // 20 bytes of payload.
    if (!g729 || !in_data || !in_size || in_size % frame_pcm || !out_data || !out_max_size ||
        !g729->encoder.ctx) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t frames = in_size / frame_pcm;
    // Reserves for the worst case, every frame being speech, since the real lengths are known only
    // after encoding.
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, frames * TDAV_G729_FRAME_BYTES)) return 0;
    uint8_t* out = (uint8_t*)*out_data;
    tsk_size_t written = 0;
    // RFC 3551 4.5.6: speech frames, then at most one SID frame, which ends the payload. A frame that
    // Annex B does not transmit is left out, and a SID frame followed by speech gives way to it: the
    // speech of a packet is never dropped for the silence around it.
    bool ends_with_sid = false;
    for (tsk_size_t i = 0; i < frames; ++i) {
        uint8_t length = 0;
        uint8_t frame[TDAV_G729_FRAME_BYTES];
        bcg729Encoder(g729->encoder.ctx, (const int16_t*)((const uint8_t*)in_data + i * frame_pcm), frame,
                      &length);
        if (length != TDAV_G729_FRAME_BYTES && length != TDAV_G729_SID_BYTES) continue; // untransmitted
        // Steps back over the SID frame so that the new frame overwrites it. Speech, SID, speech
        // moves written through 10, 12, back to 10, then 20; of two SID frames in a row the later
        // one stays. An untransmitted frame in between leaves the flag set, so the SID is still
        // replaced.
        if (ends_with_sid) written -= TDAV_G729_SID_BYTES;
        std::memcpy(out + written, frame, length);
        written += length;
        ends_with_sid = length == TDAV_G729_SID_BYTES;
    }
    // May be 0 without an error, when no frame of the input was to be transmitted.
    return written;
}

static tsk_size_t tdav_codec_g729ab_decode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                           void** out_data, tsk_size_t* out_max_size, const tsk_object_t*) {
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    // Depends on the payload size alone, so it can run before the pointers are checked; a negative
    // result rejects the payload below.
    const int samples = webrtc::G729Decoder::Duration(in_size);
    if (!g729 || !in_data || !out_data || !out_max_size || !g729->decoder.decoder || samples < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t out_size = tsk_size_t(samples) * 2;
    if (!tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    g729->decoder.pcm->clear();
    // The count must equal the predicted one, because both the reserved room and the copy below
    // are sized from the prediction.
    if (g729->decoder.decoder->Decode((const uint8_t*)in_data, in_size, *g729->decoder.pcm) != samples)
        return 0;
    std::memcpy(*out_data, g729->decoder.pcm->data(), out_size);
    return out_size;
}

static tsk_bool_t tdav_codec_g729ab_sdp_att_match(const tmedia_codec_t* self, const char* att_name,
                                                  const char* att_value) {
    // The const is cast away because the negotiated flag is stored in the codec. No attribute is
    // refused: an fmtp without annexb leaves the flag alone, and a value other than yes turns it
    // off.
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    if (!g729 || !tsk_striequals(att_name, "fmtp")) return tsk_true;
    std::string annexb;
    if (tdav_codec_fmtp_find(att_value, "annexb", &annexb))
        g729->encoder.vad_flag = tsk_striequals(annexb.c_str(), "yes") ? 1 : 0;
    return tsk_true;
}

static char* tdav_codec_g729ab_sdp_att_get(const tmedia_codec_t* self, const char* att_name) {
    const tdav_codec_g729ab_t* g729 = (const tdav_codec_g729ab_t*)self;
    if (!g729 || !tsk_striequals(att_name, "fmtp")) return nullptr;
    return tsk_strdup(g729->encoder.vad_flag ? "annexb=yes" : "annexb=no");
}

static void* tdav_codec_g729ab_ctor(void* self, va_list*) {
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    if (g729) {
        // On by default, as the media type registration implies yes when annexb is left out.
        g729->encoder.vad_flag = 1;
        g729->decoder.pcm = new std::vector<int16_t>();
    }
    return self;
}

static void* tdav_codec_g729ab_dtor(void* self) {
    tdav_codec_g729ab_t* g729 = (tdav_codec_g729ab_t*)self;
    if (g729) {
        tmedia_codec_deinit(TMEDIA_CODEC(g729));
        if (g729->encoder.ctx) closeBcg729EncoderChannel(g729->encoder.ctx);
        g729->encoder.ctx = nullptr;
        delete g729->decoder.decoder;
        g729->decoder.decoder = nullptr;
        delete g729->decoder.pcm;
        g729->decoder.pcm = nullptr;
    }
    return self;
}

static const tsk_object_def_t tdav_codec_g729ab_def_s = {sizeof(tdav_codec_g729ab_t), tdav_codec_g729ab_ctor,
                                                         tdav_codec_g729ab_dtor, tmedia_codec_cmp};

// 20 ms at 8000 Hz is 160 samples, so a packet of the default length holds two codec frames.
static const tmedia_codec_plugin_def_t tdav_codec_g729ab_plugin_def_s = {
    &tdav_codec_g729ab_def_s,
    tmedia_audio,
    "g729",
    "g729ab Codec",
    "18",
    tsk_false,
    8000,
    {1, 20},
    {0, 0, 0},
    nullptr,
    tdav_codec_g729ab_open,
    tdav_codec_g729ab_close,
    tdav_codec_g729ab_encode,
    tdav_codec_g729ab_decode,
    tdav_codec_g729ab_sdp_att_match,
    tdav_codec_g729ab_sdp_att_get,
};
const tmedia_codec_plugin_def_t* tdav_codec_g729ab_plugin_def_t = &tdav_codec_g729ab_plugin_def_s;
