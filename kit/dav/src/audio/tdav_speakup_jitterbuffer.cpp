/*
 * Turns received RTP audio into the PCM a consumer pulls, evening out network jitter. put decodes
 * a packet, resamples it to the rate given to open, cuts it into 10 ms pieces and queues them in
 * the Speakup buffer with their RTP and arrival times. get takes pieces out again, covers a
 * missing one with a fading repeat and fills the rest with silence. Both measure time from
 * ref_timestamp, which the first packet with sound sets, so open must come before put. put alone
 * uses the decoding state and get alone the concealment state.
 */
#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <speex/speex_resampler.h>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/audio/tdav_audio_codec_rates.h"
#include "kit/media/tmedia_codec.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {
// The buffer plays PCM: received payloads are decoded on the way in, with a decoder of their own per
// payload type (the session hands them over with the codec's own format number), and brought to the
// rate the consumer pulls at.
struct speakup_decoding {
    // Each entry holds a reference, released in the destructor. Decoders live from packet to
    // packet because a codec may carry state between frames.
    std::map<uint8_t, tmedia_codec_t*> decoders;
    // The decoder gets the address of this pointer and of its size, so it can enlarge the buffer,
    // which the next packet reuses.
    void* pcm = nullptr;
    tsk_size_t pcm_size = 0;
    SpeexResamplerState* resampler = nullptr;
    uint32_t resampler_from = 0, resampler_to = 0;
    std::vector<int16_t> resampled;

    ~speakup_decoding() {
        for (auto& [pt, codec] : decoders)
            tsk_object_unref(codec);
        tsk_free(&pcm);
        if (resampler) speex_resampler_destroy(resampler);
    }
};
} // namespace

typedef struct tdav_speakup_jitterbuffer_s {
    // The base must stay first: jb_of casts its address to that of the whole struct.
    TMEDIA_DECLARE_JITTER_BUFFER;
    jb_buffer* jbuffer;
    uint8_t jcodec;
    uint64_t ref_timestamp; // 0: not yet synchronised
    uint32_t frame_duration;
    uint32_t rate;
    uint32_t _10ms_size_bytes;
    std::function<uint64_t()>* clock;
    speakup_decoding* decoding;
    struct speakup_concealment* concealment; // get's thread only
} tdav_speakup_jitterbuffer_t;

namespace {
tdav_speakup_jitterbuffer_t* jb_of(tmedia_jitterbuffer_t* self) {
    return (tdav_speakup_jitterbuffer_t*)self;
}

uint64_t now_ms(const tdav_speakup_jitterbuffer_t* jb) {
    // An empty function counts as no clock, so setting one brings back the system time.
    return jb->clock && *jb->clock ? (*jb->clock)() : tsk_time_now();
}

uint8_t codec_kind(uint8_t payload_type) {
    switch (payload_type) {
    case 0:
    case 8:
        return JB_CODEC_G711;
    case 18:
        return JB_CODEC_G729;
    case 3:
        return JB_CODEC_GSM;
    default:
        return JB_CODEC_OTHER;
    }
}

// Maps RTP time onto the local clock the way the first packet sets it.
uint64_t reference_time(uint64_t now, uint32_t timestamp, uint32_t rate) {
    // A rate below 1000 would divide by zero here; put checks the clock before calling. At 8000
    // Hz, timestamp 1600 gives 200.
    const int64_t ts_ms = int64_t(timestamp) / int64_t(rate / 1000);
    int64_t seconds = int64_t(now / 1000) - ts_ms / int64_t(rate);
    int64_t micro = int64_t(now % 1000) * 1000 - (ts_ms % int64_t(rate)) * 125;
    // Cuts the value to steps of 100 ms: with now 5250, timestamp 1600 and rate 8000, 250000 -
    // 25000 = 225000 becomes 200000, and the result is 5200.
    micro = micro / 100000 * 100000;
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    return uint64_t(seconds * 1000 + micro / 1000);
}

// The opened decoder of a payload type, made on its first packet; null when there is none.
tmedia_codec_t* decoder_for(speakup_decoding* decoding, uint8_t payload_type) {
    // No reference into the map: the entry of a payload type without a decoder is erased.
    const auto known = decoding->decoders.find(payload_type);
    if (known != decoding->decoders.end() && known->second) return known->second;
    char format[8];
    std::snprintf(format, sizeof(format), "%u", unsigned(payload_type));
    tmedia_codec_t* codec = tmedia_codec_create(format);
    // A codec that cannot decode or open is given back at once. Nothing is stored for it, so the
    // next packet of this type tries again.
    if (codec && (!codec->plugin || !codec->plugin->decode || tmedia_codec_open(codec) != 0)) {
        tsk_object_unref(codec);
        codec = nullptr;
    }
    if (!codec) {
        TSK_DEBUG_ERROR("No decoder for payload type %s", format);
        if (known != decoding->decoders.end()) decoding->decoders.erase(known);
        return nullptr;
    }
    // The map takes over the reference; callers borrow the codec and must not release it.
    decoding->decoders[payload_type] = codec;
    return codec;
}

// Brings decoded samples at from Hz to the consumer's rate; the result stays valid until the next call.
const int16_t* to_consumer_rate(speakup_decoding* d, const int16_t* samples, tsk_size_t* count, uint32_t from,
                                uint32_t to) {
    if (from == to) return samples;
    // The resampler is kept between packets because its filter remembers earlier samples; a fresh
    // one for each packet would break the join between frames.
    if (!d->resampler || d->resampler_from != from || d->resampler_to != to) {
        if (d->resampler) speex_resampler_destroy(d->resampler);
        int error = 0;
        d->resampler = speex_resampler_init(1, from, to, SPEEX_RESAMPLER_QUALITY_VOIP, &error);
        d->resampler_from = d->resampler ? from : 0;
        d->resampler_to = to;
        if (!d->resampler) {
            TSK_DEBUG_ERROR("No resampler from %u to %u Hz (%d)", unsigned(from), unsigned(to), error);
            return nullptr;
        }
    }
    spx_uint32_t in_len = spx_uint32_t(*count);
    // Room for the scaled count plus 16 spare samples: 160 samples from 8000 to 16000 Hz give 336.
    // The product is taken in 64 bits so that it cannot wrap.
    spx_uint32_t out_len = spx_uint32_t(uint64_t(*count) * to / from + 16);
    d->resampled.resize(out_len);
    // The call replaces out_len with the number of samples really written, and that number goes
    // back through count.
    speex_resampler_process_int(d->resampler, 0, samples, &in_len, d->resampled.data(), &out_len);
    *count = out_len;
    return d->resampled.data();
}
} // namespace

static int tdav_speakup_jitterbuffer_set(tmedia_jitterbuffer_t*, const tmedia_param_t*) {
    TSK_DEBUG_ERROR("Not implemented");
    return -2;
}

static int tdav_speakup_jitterbuffer_open(tmedia_jitterbuffer_t* self, uint32_t frame_duration,
                                          uint32_t rate) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    if (!jb) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Opening again keeps the existing buffer but forgets the time reference, so the next packet
    // with sound sets a new one.
    if (!jb->jbuffer) {
        if (!(jb->jbuffer = jb_create())) {
            TSK_DEBUG_ERROR("Failed to create new buffer");
            return -1;
        }
        jb->jcodec = JB_CODEC_OTHER;
    }
    jb->ref_timestamp = 0;
    jb->frame_duration = frame_duration;
    jb->rate = rate;
    // Bytes of 16-bit mono: 8000 Hz gives 160, 16000 gives 320, 48000 gives 960. A rate below 8000
    // gives 0, which put and get refuse.
    jb->_10ms_size_bytes = (rate / 8000) * 160;
    return 0;
}

static int tdav_speakup_jitterbuffer_tick(tmedia_jitterbuffer_t*) {
    // Nothing to advance: put and get read the time themselves.
    return 0;
}

static int tdav_speakup_jitterbuffer_put(tmedia_jitterbuffer_t* self, void* data, tsk_size_t data_size,
                                         const tsk_object_t* proto_hdr) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    const trtp_rtp_header_t* rtp_hdr = (const trtp_rtp_header_t*)proto_hdr;
    if (!jb || !data || !data_size || !rtp_hdr || !jb->jbuffer || !jb->decoding || jb->rate < 1000 ||
        !jb->_10ms_size_bytes) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_codec_t* codec = decoder_for(jb->decoding, rtp_hdr->payload_type);
    if (!codec) return -1;
    const tsk_size_t decoded =
        codec->plugin->decode(codec, data, data_size, &jb->decoding->pcm, &jb->decoding->pcm_size, rtp_hdr);
    if (!decoded) return 0; // telephone events and lost frames carry no sound
    // RTP time runs on the codec's clock, which need not be the rate the consumer plays at.
    const uint32_t clock = tdav_audio_rtp_clock_rate(codec);
    if (clock < 1000) {
        TSK_DEBUG_ERROR("Invalid clock rate %u", unsigned(clock));
        return -1;
    }
    tsk_size_t samples = decoded / sizeof(int16_t);
    const int16_t* pcm = to_consumer_rate(jb->decoding, (const int16_t*)jb->decoding->pcm, &samples,
                                          tdav_audio_decoded_rate(codec), jb->rate);
    if (!pcm) return -1;

    const uint64_t now = now_ms(jb);
    // Packets without sound have returned by now, so they never set the reference. jcodec is fixed
    // along with it and does not follow a later change of payload type.
    if (!jb->ref_timestamp) {
        jb->ref_timestamp = reference_time(now, rtp_hdr->timestamp, clock);
        jb->jcodec = codec_kind(rtp_hdr->payload_type);
    }
    const int32_t ts_ms = int32_t(rtp_hdr->timestamp / (clock / 1000));
    const int32_t arrival = int32_t(now - jb->ref_timestamp);
    // Only whole pieces are queued. At 8000 Hz, 320 bytes make two pieces, and timestamp 1600 on
    // an 8000 Hz clock labels them 200 and 210.
    const tsk_size_t pieces = samples * sizeof(int16_t) / jb->_10ms_size_bytes;
    for (tsk_size_t i = 0; i < pieces; ++i) {
        // Each piece is an allocation of its own because get takes and frees them singly. If one
        // fails, it is left out and the later ones keep their own times.
        void* piece = malloc(jb->_10ms_size_bytes);
        if (!piece) continue;
        memcpy(piece, (const uint8_t*)pcm + i * jb->_10ms_size_bytes, jb->_10ms_size_bytes);
        jb_put(jb->jbuffer, piece, JB_TYPE_VOICE, 10, ts_ms + int32_t(10 * i), arrival, jb->jcodec);
    }
    return 0;
}

// A missing piece is concealed by repeating the last one heard, fading: each repeat quieter by a
// sixth, silence after five (50 ms). The buffer keeps playing what follows.
struct speakup_concealment {
    static constexpr int kRepeats = 5;
    std::vector<int16_t> last; // the last piece played from the buffer
    int repeated = 0;          // pieces concealed since

    void heard(const void* piece, tsk_size_t bytes) {
        last.assign((const int16_t*)piece, (const int16_t*)piece + bytes / sizeof(int16_t));
        repeated = 0;
    }
    void conceal(void* piece, tsk_size_t bytes) {
        int16_t* out = (int16_t*)piece;
        const size_t samples = bytes / sizeof(int16_t);
        // With nothing heard yet, or a piece size changed by a new open, there is nothing usable
        // to repeat.
        if (last.size() != samples || repeated >= kRepeats) {
            std::memset(piece, 0, bytes);
            return;
        }
        ++repeated;
        // From the previous gain to the next across the piece, so that no step is heard.
        const double from = double(kRepeats + 1 - repeated) / (kRepeats + 1);
        // The first repeat fades from 5/6 to 4/6 and the fifth from 1/6 to 0. Each later repeat
        // starts at the gain where the one before ended, and the silence that follows joins on at
        // zero.
        const double to = double(kRepeats - repeated) / (kRepeats + 1);
        for (size_t i = 0; i < samples; ++i)
            out[i] = int16_t(last[i] * (from + (to - from) * double(i) / double(samples)));
    }
};

static tsk_size_t tdav_speakup_jitterbuffer_get(tmedia_jitterbuffer_t* self, void* out_data,
                                                tsk_size_t out_size) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    // The size must be a whole number of pieces; otherwise 0 is returned and out_data is left
    // untouched.
    if (!jb || !out_data || !jb->_10ms_size_bytes || out_size % jb->_10ms_size_bytes) {
        TSK_DEBUG_ERROR("Invalid parameter %u", unsigned(out_size));
        return 0;
    }
    const tsk_size_t pieces = out_size / jb->_10ms_size_bytes;
    const int32_t now = int32_t(now_ms(jb) - jb->ref_timestamp);
    uint8_t* out = (uint8_t*)out_data;
    // If this allocation fails, gaps are played as silence and the next call tries again.
    if (!jb->concealment) jb->concealment = new (std::nothrow) speakup_concealment();
    for (tsk_size_t i = 0; i < pieces; ++i) {
        void* data = nullptr;
        // Piece i is played 10·i ms after the first: asking for all at once would find the later ones
        // not yet due and leave them silent.
        int r = jb->jbuffer ? jb_get(jb->jbuffer, &data, now, 10) : JB_NOJB;
        uint8_t* piece = out + i * jb->_10ms_size_bytes;
        if (r == JB_OK && data) {
            memcpy(piece, data, jb->_10ms_size_bytes);
            if (jb->concealment) jb->concealment->heard(piece, jb->_10ms_size_bytes);
        } else if (r == JB_INTERP && jb->concealment) {
            jb->concealment->conceal(piece, jb->_10ms_size_bytes);
        } else {
            // Nothing to play or conceal: plain silence, and the count of repeats stays as it was.
            memset(piece, 0, jb->_10ms_size_bytes);
        }
        // Ends the life of the piece allocated in put. When the buffer gave none, data is still
        // null, which free accepts.
        free(data);
    }
    return pieces * jb->_10ms_size_bytes;
}

static int tdav_speakup_jitterbuffer_reset(tmedia_jitterbuffer_t* self) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    if (!jb || !jb->jbuffer) {
        TSK_DEBUG_ERROR("invalid parameter");
        return -1;
    }
    // Only the Speakup buffer is reset. ref_timestamp stays, so later packets are still placed on
    // the same time base, and the decoders keep their state.
    jb_reset_all(jb->jbuffer);
    return 0;
}

static int tdav_speakup_jitterbuffer_close(tmedia_jitterbuffer_t* self) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    if (jb && jb->jbuffer) {
        // The decoders, clock and concealment live on until the object is destroyed. Until open
        // makes a new buffer, put fails and get yields silence.
        jb_destroy(jb->jbuffer);
        jb->jbuffer = nullptr;
    }
    return 0;
}

const jb_buffer* tdav_speakup_jitterbuffer_core(const tmedia_jitterbuffer_t* self) {
    const tdav_speakup_jitterbuffer_t* jb = (const tdav_speakup_jitterbuffer_t*)self;
    // The plugin pointer shows whether the object has this layout at all; another plugin's object
    // gives null. The buffer returned is still owned here and is gone after close.
    return jb && jb->__jitterbuffer__.plugin == tdav_speakup_jitterbuffer_plugin_def_t ? jb->jbuffer
                                                                                       : nullptr;
}

int tdav_speakup_jitterbuffer_set_clock(tmedia_jitterbuffer_t* self, std::function<uint64_t()> now) {
    tdav_speakup_jitterbuffer_t* jb = jb_of(self);
    if (!jb || jb->__jitterbuffer__.plugin != tdav_speakup_jitterbuffer_plugin_def_t) return -1;
    // Set the clock before the first packet: ref_timestamp holds the old clock's time, and put and
    // get would subtract it from the new one's.
    delete jb->clock;
    jb->clock = new std::function<uint64_t()>(std::move(now));
    return 0;
}

static void* tdav_speakup_jitterbuffer_ctor(void* self, va_list*) {
    tdav_speakup_jitterbuffer_t* jb = (tdav_speakup_jitterbuffer_t*)self;
    if (jb) {
        TSK_DEBUG_INFO("Create speekup jitter buffer");
        tmedia_jitterbuffer_init(TMEDIA_JITTER_BUFFER(jb));
        // The other pointers are not set here, yet later code tests them for null, so the object's
        // memory must arrive zeroed.
        jb->decoding = new speakup_decoding();
    }
    return self;
}

static void* tdav_speakup_jitterbuffer_dtor(void* self) {
    tdav_speakup_jitterbuffer_t* jb = (tdav_speakup_jitterbuffer_t*)self;
    if (jb) {
        tmedia_jitterbuffer_deinit(TMEDIA_JITTER_BUFFER(jb));
        if (jb->jbuffer) {
            jb_destroy(jb->jbuffer);
            jb->jbuffer = nullptr;
        }
        delete jb->clock;
        jb->clock = nullptr;
        delete jb->decoding;
        jb->decoding = nullptr;
        delete jb->concealment;
        jb->concealment = nullptr;
    }
    return self;
}

static const tsk_object_def_t tdav_speakup_jitterbuffer_def_s = {
    sizeof(tdav_speakup_jitterbuffer_t),
    tdav_speakup_jitterbuffer_ctor,
    tdav_speakup_jitterbuffer_dtor,
    nullptr,
};

static const tmedia_jitterbuffer_plugin_def_t tdav_speakup_jitterbuffer_plugin_def_s = {
    &tdav_speakup_jitterbuffer_def_s,
    tmedia_audio,
    "Audio/video JitterBuffer based on Speakup",
    tdav_speakup_jitterbuffer_set,
    tdav_speakup_jitterbuffer_open,
    tdav_speakup_jitterbuffer_tick,
    tdav_speakup_jitterbuffer_put,
    tdav_speakup_jitterbuffer_get,
    tdav_speakup_jitterbuffer_reset,
    tdav_speakup_jitterbuffer_close,
};
const tmedia_jitterbuffer_plugin_def_t* tdav_speakup_jitterbuffer_plugin_def_t =
    &tdav_speakup_jitterbuffer_plugin_def_s;
