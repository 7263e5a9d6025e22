/*
 * Wraps libopus and a WebRTC decoder instance as two audio plugin rows that share one struct and
 * one set of functions. SDP matching lowers the codec's in and out rates, and open then turns the
 * out rate into the encoder's band limit, so matching has to come first to have an effect. Encode
 * passes on the current RTCP loss before each frame. Decode compares sequence numbers, fills gaps
 * with concealed frames and returns them together with the decoded packet. Encoder and decoder
 * outlive close and are released by the destructor.
 */
#include "kit/dav/codecs/opus/tdav_codec_opus.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <opus/opus.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/common/tdav_codec_buffer.h"
#include "kit/dav/codecs/common/tdav_codec_fmtp.h"
#include "kit/dav/neteq/audio_decoders.h"
#include "kit/dav/src/tdav_opus_lazy.h"
#include "kit/rtp/trtp_rtcp_session.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {
// For mono 16-bit PCM that is 960 samples * 2 bytes * 5 frames = 9600 bytes.
constexpr tsk_size_t kFirstPacketBuffer = 9600; // four concealed frames and one decoded, 20 ms at 48 kHz
// Caps the audio made up for one gap: after 10 lost packets 4 frames are concealed, and the other
// 6 leave no samples.
constexpr int kMaxConcealedFrames = 4;

// The widest Opus band a playback rate can render.
opus_int32 max_bandwidth(uint32_t playback_rate) {
    // The limits are inclusive and tested in rising order, so 16000 gives wideband and 16001
    // superwideband. A rate of 0 means no limit is known; it fails each test and ends at fullband.
    if (playback_rate && playback_rate <= 8000) return OPUS_BANDWIDTH_NARROWBAND;
    if (playback_rate && playback_rate <= 12000) return OPUS_BANDWIDTH_MEDIUMBAND;
    if (playback_rate && playback_rate <= 16000) return OPUS_BANDWIDTH_WIDEBAND;
    if (playback_rate && playback_rate <= 24000) return OPUS_BANDWIDTH_SUPERWIDEBAND;
    return OPUS_BANDWIDTH_FULLBAND;
}
} // namespace

// The object is created from its size and a C-style constructor function, which runs no C++ member
// constructors. That is why the vector is held by pointer. The struct owns encoder, decoder and
// pcm, and open relies on encoder and decoder being null at the start.
typedef struct tdav_codec_opus_s {
    TMEDIA_DECLARE_CODEC_AUDIO;
    OpusEncoder* encoder;
    webrtc::OpusDecoderInstance* decoder;
    // Scratch samples of one decode call, kept between calls so that its storage can be reused.
    std::vector<int16_t>* pcm;
    int32_t fec_enabled;
    int32_t dtx_enabled;
    // Sequence number of the last packet given to the decoder; it has no meaning while
    // first_packet is set.
    uint16_t last_seq;
    // Non-zero until the first packet arrives, so that no gap is computed against a sequence
    // number that was not received.
    int32_t first_packet;
    int expected_loss; // per cent, last given to the encoder
} tdav_codec_opus_t;

// The plugin pointer tells whether the cast to this struct is valid, so both rows must be listed
// here. A new row using the struct has to be added to the test.
int tdav_codec_opus_expected_loss(const tmedia_codec_t* self) {
    if (!self ||
        (self->plugin != tdav_codec_opus_plugin_def_t && self->plugin != tdav_codec_opus16_plugin_def_t))
        return -1;
    return ((const tdav_codec_opus_t*)self)->expected_loss;
}

uint32_t tdav_codec_opus_decoded_rate(const tmedia_codec_t* self) {
    // Serves as the null and plugin check before the cast. It works because a loss percentage is
    // not negative, so expected_loss must not be used to hold a negative marker.
    if (tdav_codec_opus_expected_loss(self) < 0) return 0;
    const tdav_codec_opus_t* opus = (const tdav_codec_opus_t*)self;
    return opus->decoder ? uint32_t(opus->decoder->OutputRate()) : 0;
}

// Creates what is missing and keeps what exists, so opening again after a close continues with the
// same encoder and decoder. The encoder settings at the end are applied on each open.
static int tdav_codec_opus_open(tmedia_codec_t* self) {
    tdav_codec_opus_t* opus = (tdav_codec_opus_t*)self;
    if (!opus) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tmedia_codec_audio_t* audio = TMEDIA_CODEC_AUDIO(self);
    if (!opus->decoder) {
        TSK_DEBUG_INFO("[OPUS] Open decoder: rate=%d, channels=%d", int(self->plugin->rate),
                       int(audio->in.channels));
        std::unique_ptr<webrtc::OpusDecoderInstance> decoder =
            webrtc::OpusDecoderInstance::Create(self->plugin->rate == 16000);
        // Ownership passes to the struct only after a successful Init. Otherwise the unique_ptr
        // frees the instance, the pointer stays null and decode reports that it is not ready.
        if (decoder && decoder->Init() == 0) opus->decoder = decoder.release();
        opus->first_packet = 1;
    }
    // The session hands over PCM at the row's rate, and the jitter buffer delivers it at that rate: a
    // peer's lower maxplaybackrate only narrows the coded band (the stream stays on the 48 kHz clock).
    if (!opus->encoder) {
        TSK_DEBUG_INFO("[OPUS] Open encoder: rate=%d, channels=%d, band limit=%d", int(self->plugin->rate),
                       int(audio->out.channels), int(self->out.sample_rate));
        int error = 0;
        opus->encoder = opus_encoder_create(opus_int32(self->plugin->rate), audio->out.channels,
                                            OPUS_APPLICATION_VOIP, &error);
        if (!opus->encoder || error != OPUS_OK) {
            TSK_DEBUG_ERROR(
                "Failed to create Opus encoder(rate=%d, channels=%d) instance with error code=%d.",
                int(self->plugin->rate), int(audio->out.channels), error);
            if (opus->encoder) opus_encoder_destroy(opus->encoder);
            opus->encoder = nullptr;
            return 0;
        }
    }
    tdav_opus_encoder_ctl()(opus->encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // Uses the negotiated rate, not the row's rate. If the 48000 row was matched with
    // maxplaybackrate=16000, the encoder still takes 48 kHz PCM but codes at most wideband.
    tdav_opus_encoder_ctl()(opus->encoder, OPUS_SET_MAX_BANDWIDTH(max_bandwidth(self->out.sample_rate)));
    opus->last_seq = 0;
    return 0;
}

// Nothing is released here; the destructor does that, and a later open finds the codec state in
// place.
static int tdav_codec_opus_close(tmedia_codec_t*) {
    return 0;
}

// Turns one frame of interleaved 16-bit PCM into one Opus packet and returns its size in bytes, or
// 0 on failure. The output buffer belongs to the caller and may be moved by the reallocation, so
// the caller must read *out_data again afterwards.
static tsk_size_t tdav_codec_opus_encode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                         void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_opus_t* opus = (tdav_codec_opus_t*)self;
    if (!opus || !in_data || !in_size || !out_data || !out_max_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!opus->encoder) {
        TSK_DEBUG_ERROR("Encoder not ready");
        return 0;
    }
    // The RTCP loss byte is a fraction of 256; the encoder wants per cent.
    opus->expected_loss = int(trtp_rtcp_loss_get()) * 100 / 256;
    // The multiplication comes before the integer division, which would otherwise give 0 for each
    // byte value. A loss byte of 26 gives 2600 / 256 = 10 per cent, and 255 gives 99.
    tdav_opus_encoder_ctl()(opus->encoder, OPUS_SET_PACKET_LOSS_PERC(opus->expected_loss));
    // The PCM size serves as the room for the packet. When growing fails, the recorded capacity
    // becomes 0, so the next call tries to allocate again instead of writing.
    if (*out_max_size < in_size) {
        void* grown = tsk_realloc(*out_data, in_size);
        if (!grown) {
            TSK_DEBUG_ERROR("Failed to allocate buffer with size = %u", unsigned(in_size));
            *out_max_size = 0;
            return 0;
        }
        *out_data = grown;
        *out_max_size = in_size;
    }
    const int channels =
        TMEDIA_CODEC_AUDIO(self)->out.channels > 0 ? TMEDIA_CODEC_AUDIO(self)->out.channels : 1;
    // libopus wants samples per channel: 1920 bytes of mono are 960 samples, or 20 ms at 48 kHz.
    // It accepts only its fixed frame durations, and other lengths come back as a negative error
    // code.
    opus_int32 ret =
        opus_encode(opus->encoder, (const opus_int16*)in_data, int(in_size / 2 / tsk_size_t(channels)),
                    (unsigned char*)*out_data, opus_int32(*out_max_size));
    if (ret < 0) {
        TSK_DEBUG_ERROR("opus_encode() failed with error code = %d", int(ret));
        return 0;
    }
    return tsk_size_t(ret);
}

// Returns the PCM bytes written for this packet, including concealment placed before it, or 0 when
// there is nothing to play. The RTP header is required because the sequence number decides between
// decoding, concealing and dropping.
static tsk_size_t tdav_codec_opus_decode(tmedia_codec_t* self, const void* in_data, tsk_size_t in_size,
                                         void** out_data, tsk_size_t* out_max_size,
                                         const tsk_object_t* proto_hdr) {
    tdav_codec_opus_t* opus = (tdav_codec_opus_t*)self;
    const trtp_rtp_header_t* rtp_hdr = (const trtp_rtp_header_t*)proto_hdr;
    if (!opus || !in_data || !in_size || !out_data || !out_max_size || !rtp_hdr) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!opus->decoder) {
        TSK_DEBUG_ERROR("Decoder not ready");
        return 0;
    }
    std::vector<int16_t>& pcm = *opus->pcm;
    // Without this the samples of the previous packet would be played again.
    pcm.clear();
    if (opus->first_packet) {
        opus->first_packet = 0;
        if (*out_max_size < kFirstPacketBuffer &&
            !tdav_codec_buffer_reserve(out_data, out_max_size, kFirstPacketBuffer))
            return 0;
    } else {
        // Unsigned 16-bit arithmetic handles the wrap: after 65535, packet 0 gives a gap of 0.
        // After 100, packet 103 gives 2 missing packets, while a repeated 100 gives 65535 and a
        // late 98 gives 65533.
        const uint16_t gap = uint16_t(rtp_hdr->seq_num - opus->last_seq - 1);
        // Packets up to 5534 behind the last one fall in this range. Returning before last_seq is
        // updated keeps the position in the stream, so the next packet in order still shows no
        // gap.
        if (gap > 60000) return 0; // a repeated or late packet
        // Concealment must run before Decode, both for the order of the samples in pcm and because
        // the decoder's state has to advance through the loss first.
        if (gap > 0) opus->decoder->Conceal(gap <= kMaxConcealedFrames ? gap : kMaxConcealedFrames, pcm);
    }
    opus->decoder->Decode((const uint8_t*)in_data, in_size, pcm);
    opus->last_seq = rtp_hdr->seq_num;
    // pcm counts 16-bit samples and the caller counts bytes, so 640 samples become 1280.
    const tsk_size_t out_size = pcm.size() * 2;
    if (!out_size || !tdav_codec_buffer_reserve(out_data, out_max_size, out_size)) return 0;
    std::memcpy(*out_data, pcm.data(), out_size);
    return out_size;
}

namespace {
// -1 when absent; 0 when present but not one of the rates Opus allows.
int fmtp_rate(const char* fmtp, const char* name) {
    std::string value;
    if (!tdav_codec_fmtp_find(fmtp, name, &value)) return -1;
    // Text that is not a number becomes 0 and ends in the default case, just like a rate such as
    // 44100.
    int rate = std::atoi(value.c_str());
    switch (rate) {
    case 8000:
    case 12000:
    case 16000:
    case 24000:
    case 48000:
        return rate;
    default:
        return 0;
    }
}
} // namespace

static tsk_bool_t tdav_codec_opus_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                                const char* att_value) {
    // The const is cast away because a successful match also narrows the codec's rates.
    tdav_codec_opus_t* opus = (tdav_codec_opus_t*)codec;
    if (!opus) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    TSK_DEBUG_INFO("[OPUS] Trying to match [%s:%s]", att_name ? att_name : "", att_value ? att_value : "");
    // Attributes other than fmtp, and an fmtp without a value, place no limit and count as a
    // match.
    if (!tsk_striequals(att_name, "fmtp") || !att_value) return tsk_true;
    tmedia_codec_t* self = TMEDIA_CODEC(opus);
    tmedia_codec_audio_t* audio = TMEDIA_CODEC_AUDIO(opus);
    const int playback = fmtp_rate(att_value, "maxplaybackrate");
    if (playback == 0) {
        std::string value;
        tdav_codec_fmtp_find(att_value, "maxplaybackrate", &value);
        TSK_DEBUG_INFO("[OPUS] %d not valid as maxplaybackrate value", std::atoi(value.c_str()));
        return tsk_false;
    }
    // Both rates are checked before either is stored, so a refused fmtp leaves the codec
    // unchanged.
    const int capture = fmtp_rate(att_value, "sprop-maxcapturerate");
    if (capture == 0) {
        std::string value;
        tdav_codec_fmtp_find(att_value, "sprop-maxcapturerate", &value);
        TSK_DEBUG_INFO("[OPUS] %d not valid as sprop-maxcapturerate value", std::atoi(value.c_str()));
        return tsk_false;
    }
    if (playback > 0) {
        // What the peer can play limits what is sent, hence the out side. The minimum can only
        // lower the rate: the 48000 row with a peer value of 24000 goes to 24000, while the 16000
        // row with 48000 stays at 16000.
        self->out.sample_rate = std::min(self->out.sample_rate, uint32_t(playback));
        audio->out.timestamp_multiplier =
            tmedia_codec_audio_get_timestamp_multiplier(self->id, self->out.sample_rate);
    }
    if (capture > 0) {
        // What the peer captures limits what is received, hence the in side.
        self->in.sample_rate = std::min(self->in.sample_rate, uint32_t(capture));
        audio->in.timestamp_multiplier =
            tmedia_codec_audio_get_timestamp_multiplier(self->id, self->in.sample_rate);
    }
    return tsk_true;
}

// Describes this end, so the directions are the reverse of the matching: the in rate is announced
// as maxplaybackrate and the out rate as sprop-maxcapturerate. After a match the lowered rates are
// announced. The string is allocated here and passes to the caller; other attributes give null.
static char* tdav_codec_opus_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    const tdav_codec_opus_t* opus = (const tdav_codec_opus_t*)codec;
    if (!opus) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    if (!tsk_striequals(att_name, "fmtp")) return nullptr;
    const tmedia_codec_audio_t* audio = (const tmedia_codec_audio_t*)codec;
    char* fmtp = nullptr;
    tsk_sprintf(
        &fmtp,
        "maxplaybackrate=%d; sprop-maxcapturerate=%d; stereo=%d; sprop-stereo=%d; useinbandfec=%d; usedtx=%d",
        int(codec->in.sample_rate), int(codec->out.sample_rate), audio->in.channels == 2 ? 1 : 0,
        audio->out.channels == 2 ? 1 : 0, opus->fec_enabled ? 1 : 0, opus->dtx_enabled ? 1 : 0);
    return fmtp;
}

// The rate must equal that of the plugin row, because open creates the encoder from the row but
// takes the band limit from the sample rate set here.
static void opus_ctor_common(tdav_codec_opus_t* opus, uint32_t rate) {
    TMEDIA_CODEC(opus)->in.sample_rate = TMEDIA_CODEC(opus)->out.sample_rate = rate;
    TMEDIA_CODEC_AUDIO(opus)->in.channels = TMEDIA_CODEC_AUDIO(opus)->out.channels = 1;
    opus->pcm = new std::vector<int16_t>();
    trtp_rtcp_loss_lock_create();
}

static void* tdav_codec_opus_ctor(void* self, va_list*) {
    if (self) opus_ctor_common((tdav_codec_opus_t*)self, 48000);
    return self;
}

static void* tdav_codec_opus16_ctor(void* self, va_list*) {
    if (self) opus_ctor_common((tdav_codec_opus_t*)self, 16000);
    return self;
}

static void* tdav_codec_opus_dtor(void* self) {
    tdav_codec_opus_t* opus = (tdav_codec_opus_t*)self;
    // Encoder and decoder may still be null if the codec was not opened; delete accepts that,
    // while the encoder has its own test.
    if (opus) {
        tmedia_codec_deinit(TMEDIA_CODEC(opus));
        delete opus->decoder;
        opus->decoder = nullptr;
        if (opus->encoder) opus_encoder_destroy(opus->encoder);
        opus->encoder = nullptr;
        delete opus->pcm;
        opus->pcm = nullptr;
    }
    return self;
}

// The constructor carries the rate, so each row needs its own object definition; size, destructor
// and comparison are shared.
static const tsk_object_def_t tdav_codec_opus_def_s = {sizeof(tdav_codec_opus_t), tdav_codec_opus_ctor,
                                                       tdav_codec_opus_dtor, tmedia_codec_cmp};
static const tsk_object_def_t tdav_codec_opus16_def_s = {sizeof(tdav_codec_opus_t), tdav_codec_opus16_ctor,
                                                         tdav_codec_opus_dtor, tmedia_codec_cmp};

// The two rows differ only in object, format and rate.
static constexpr tmedia_codec_plugin_def_t opus_row(const tsk_object_def_t* objdef, const char* format,
                                                    uint32_t rate) {
    return {objdef,
            tmedia_audio,
            "OPUS",
            "OPUS Codec",
            format,
            tsk_true,
            rate,
            {1, 20},
            {0, 0, 0},
            nullptr,
            tdav_codec_opus_open,
            tdav_codec_opus_close,
            tdav_codec_opus_encode,
            tdav_codec_opus_decode,
            tdav_codec_opus_sdp_att_match,
            tdav_codec_opus_sdp_att_get};
}
static const tmedia_codec_plugin_def_t tdav_codec_opus_plugin_def_s =
    opus_row(&tdav_codec_opus_def_s, "120", 48000);
static const tmedia_codec_plugin_def_t tdav_codec_opus16_plugin_def_s =
    opus_row(&tdav_codec_opus16_def_s, "124", 16000);
// These addresses also identify an Opus codec in tdav_codec_opus_expected_loss, so each row must
// remain a single object.
const tmedia_codec_plugin_def_t* tdav_codec_opus_plugin_def_t = &tdav_codec_opus_plugin_def_s;
const tmedia_codec_plugin_def_t* tdav_codec_opus16_plugin_def_t = &tdav_codec_opus16_plugin_def_s;
