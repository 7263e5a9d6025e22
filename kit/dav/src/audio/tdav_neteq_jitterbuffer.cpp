#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <speex/speex_resampler.h>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/dav/neteq/acm_codecs.h"
#include "kit/rtp/trtp_rtp_header.h"

using webrtc::AudioFrame;
using webrtc::CodecInst;
using webrtc::NetEqDecoder;
using webrtc::acm1::ACMCodecDB;
using webrtc::acm1::ACMGenericCodec;
using webrtc::acm1::ACMNetEQ;

typedef struct tdav_neteq_jitterbuffer_s {
    TMEDIA_DECLARE_JITTER_BUFFER;
    ACMNetEQ* netEQInst;
    ACMGenericCodec* codec;
    tsk_bool_t set_up;
    NetEqDecoder neteq_kind;
    int db_row;
    AudioFrame* frame;
    tsk_bool_t received;
    std::function<int64_t()>* clock; // replaces the engine's clock when set (traces)
    uint32_t ptime;                  // ms of audio in each pull
    uint32_t rate;                   // what the consumer pulls at, from the size of its pulls
    SpeexResamplerState* resampler;  // decoder rate -> rate, when they differ
    int resampler_from;
    uint32_t resampler_to;
    std::vector<int16_t>* pending; // delivered by the engine, not yet pulled
} tdav_neteq_jitterbuffer_t;

namespace {
struct Accepted {
    uint8_t payload_type;
    NetEqDecoder kind;
    int row;
};
// G.722 and the three Speex rates can be negotiated, so they must be decodable here too; without them
// such calls were silent.
const Accepted kAccepted[] = {
    {0, webrtc::kDecoderPCMu, ACMCodecDB::kPCMU},        {8, webrtc::kDecoderPCMa, ACMCodecDB::kPCMA},
    {18, webrtc::kDecoderG729, ACMCodecDB::kG729},       {3, webrtc::kDecoderGSMFR, ACMCodecDB::kGSMFR},
    {120, webrtc::kDecoderOpus, ACMCodecDB::kOpus},      {124, webrtc::kDecoderOpus16, ACMCodecDB::kOpus16},
    {9, webrtc::kDecoderG722, ACMCodecDB::kG722},        {97, webrtc::kDecoderSpeex8, ACMCodecDB::kSpeex8},
    {98, webrtc::kDecoderSpeex16, ACMCodecDB::kSpeex16}, {99, webrtc::kDecoderSpeex32, ACMCodecDB::kSpeex32},
};

const Accepted* find_accepted(uint8_t payload_type) {
    for (const Accepted& a : kAccepted)
        if (a.payload_type == payload_type) return &a;
    return nullptr;
}

// A buffer made by this plugin, or by a definition that reuses its object (one that observes its calls).
bool is_neteq_buffer(const tmedia_jitterbuffer_t* self) {
    return self && self->plugin && self->plugin->objdef == tdav_neteq_jitterbuffer_plugin_def_t->objdef;
}

tdav_neteq_jitterbuffer_t* jb_of(tmedia_jitterbuffer_t* self) {
    return (tdav_neteq_jitterbuffer_t*)self;
}

void release_engine(tdav_neteq_jitterbuffer_t* jb) {
    if (jb->netEQInst) {
        jb->netEQInst->FlushBuffers();
        // The wrapper must not take the engine's decode lock once the engine is gone.
        if (jb->codec) jb->codec->SetNetEqDecodeLock(nullptr);
        delete jb->netEQInst;
        jb->netEQInst = nullptr;
    }
    if (jb->codec) {
        if (jb->codec->DecoderInitialized()) jb->codec->DestructDecoder();
        delete jb->codec;
        jb->codec = nullptr;
    }
    delete jb->frame;
    jb->frame = nullptr;
    if (jb->resampler) speex_resampler_destroy(jb->resampler);
    jb->resampler = nullptr;
    jb->resampler_from = 0;
    delete jb->pending;
    jb->pending = nullptr;
}

// Appends the engine's frame to pending, at the rate the consumer pulls at. false on failure.
bool take_frame(tdav_neteq_jitterbuffer_t* jb) {
    const webrtc::AudioFrame& frame = *jb->frame;
    const int16_t* data = frame.data_;
    const size_t n = frame.samples_per_channel_;
    std::vector<int16_t>& pending = *jb->pending;
    if (!jb->rate || uint32_t(frame.sample_rate_hz_) == jb->rate) {
        pending.insert(pending.end(), data, data + n);
        return true;
    }
    if (!jb->resampler || jb->resampler_from != frame.sample_rate_hz_ || jb->resampler_to != jb->rate) {
        if (jb->resampler) speex_resampler_destroy(jb->resampler);
        int error = 0;
        jb->resampler = speex_resampler_init(1, spx_uint32_t(frame.sample_rate_hz_), jb->rate,
                                             SPEEX_RESAMPLER_QUALITY_VOIP, &error);
        if (!jb->resampler) {
            TSK_DEBUG_ERROR("No resampler from %d to %u Hz (%d)", frame.sample_rate_hz_, jb->rate, error);
            return false;
        }
        speex_resampler_skip_zeros(jb->resampler);
        jb->resampler_from = frame.sample_rate_hz_;
        jb->resampler_to = jb->rate;
    }
    spx_uint32_t in_len = spx_uint32_t(n);
    spx_uint32_t out_len = spx_uint32_t(n * jb->rate / uint32_t(frame.sample_rate_hz_) + 16);
    const size_t at = pending.size();
    pending.resize(at + out_len);
    speex_resampler_process_int(jb->resampler, 0, data, &in_len, pending.data() + at, &out_len);
    pending.resize(at + out_len);
    return true;
}

// Chooses and registers the decoder of the first packet's payload type. 0 or -1.
int set_up_decoder(tdav_neteq_jitterbuffer_t* jb, uint8_t payload_type) {
    const Accepted* accepted = find_accepted(payload_type);
    if (!accepted) {
        // A key pressed at the other end before its first voice packet (101, the telephone-event
        // plugin's own number) is no voice to decode: a debug notice. Any other type is a stream the
        // buffer cannot play.
        if (payload_type == 101) {
            TSK_DEBUG_INFO("Invalid payload type %d.  Not supported yet", payload_type);
        } else {
            TSK_DEBUG_ERROR("Invalid payload type %d.  Not supported yet", payload_type);
        }
        return -1;
    }
    jb->netEQInst->SetUniqueId(accepted->kind);
    CodecInst record;
    ACMCodecDB::Codec(accepted->row, &record);
    std::unique_ptr<ACMGenericCodec> codec(ACMCodecDB::CreateCodecInstance(&record));
    if (!codec) {
        TSK_DEBUG_ERROR("ACMCodecDB::CreateCodecInstance fail");
        return -1;
    }
    codec->SetUniqueID(uint32_t(accepted->kind));
    codec->SetNetEqDecodeLock(jb->netEQInst->DecodeLock());
    if (!codec->DecoderInitialized()) {
        webrtc::acm1::WebRtcACMCodecParams params;
        params.codecInstant = record;
        params.enableDTX = false;
        params.enableVAD = false;
        if (codec->InitDecoder(&params, true) != 0) {
            TSK_DEBUG_ERROR("Failed to initialise the decoder of payload type %d", payload_type);
            return -1;
        }
        codec->SetIsMaster(true);
    }
    if (codec->RegisterInNetEq(jb->netEQInst, record) != 0) {
        TSK_DEBUG_ERROR("Failed to register the decoder of payload type %d", payload_type);
        return -1;
    }
    jb->netEQInst->SetPlayoutMode(webrtc::voice);
    jb->netEQInst->SetReceivedStereo(false);
    jb->codec = codec.release();
    jb->neteq_kind = accepted->kind;
    jb->db_row = accepted->row;
    jb->set_up = tsk_true;
    return 0;
}
} // namespace

int tdav_neteq_jitterbuffer_db_row(uint8_t payload_type) {
    const Accepted* accepted = find_accepted(payload_type);
    return accepted ? accepted->row : -1;
}

static int tdav_neteq_jitterbuffer_set(tmedia_jitterbuffer_t*, const tmedia_param_t*) {
    TSK_DEBUG_ERROR("Not implemented");
    return -2;
}

static int tdav_neteq_jitterbuffer_open(tmedia_jitterbuffer_t* self, uint32_t frame_duration, uint32_t) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    if (!jb) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!jb->netEQInst) jb->netEQInst = new ACMNetEQ();
    if (jb->netEQInst->Init() != 0) {
        TSK_DEBUG_ERROR("netEQInst->Init() fail");
        return -1;
    }
    if (jb->clock && *jb->clock) jb->netEQInst->SetClock(*jb->clock);
    if (jb->netEQInst->AllocatePacketBuffer(ACMCodecDB::NetEQDecoders(), ACMCodecDB::kNumCodecs) != 0) {
        TSK_DEBUG_ERROR("netEQInst->AllocatePacketBuffer() fail");
        return -1;
    }
    delete jb->frame;
    jb->frame = new AudioFrame();
    if (!jb->pending) jb->pending = new std::vector<int16_t>();
    jb->pending->clear();
    jb->ptime = frame_duration;
    jb->rate = 0;
    jb->received = tsk_false;
    jb->set_up = tsk_false;
    return 0;
}

static int tdav_neteq_jitterbuffer_tick(tmedia_jitterbuffer_t*) {
    return 0;
}

static int tdav_neteq_jitterbuffer_put(tmedia_jitterbuffer_t* self, void* data, tsk_size_t data_size,
                                       const tsk_object_t* proto_hdr) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    const trtp_rtp_header_t* rtp_hdr = (const trtp_rtp_header_t*)proto_hdr;
    if (!jb || !data || !data_size || !rtp_hdr || !jb->netEQInst) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!jb->set_up && set_up_decoder(jb, rtp_hdr->payload_type) != 0) return -1;

    webrtc::WebRtcRTPHeader header;
    header.header.markerBit = false;
    header.header.payloadType = rtp_hdr->payload_type;
    header.header.sequenceNumber = rtp_hdr->seq_num;
    header.header.timestamp = rtp_hdr->timestamp;
    header.header.ssrc = rtp_hdr->ssrc;
    header.audio.channel = 1;
    int32_t ret = jb->netEQInst->RecIn((const uint8_t*)data, int32_t(data_size), header);
    // A refusal drops that packet only: a telephone-event packet, which has no decoder, is refused
    // every time a key is pressed at the other end. A debug notice, not an error.
    if (ret == 0)
        jb->received = tsk_true;
    else
        TSK_DEBUG_INFO("jitterbuffer->netEQInst->RecIn() fail with ret=%d", ret);
    return 0;
}

static tsk_size_t tdav_neteq_jitterbuffer_get(tmedia_jitterbuffer_t* self, void* out_data,
                                              tsk_size_t out_size) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    if (!jb || !out_data || !out_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!jb->received || !jb->netEQInst || !jb->frame || !jb->pending) {
        std::memset(out_data, 0, out_size);
        return out_size;
    }
    // 10 ms frames from the engine until the pull is filled; a few extra rounds for the resampler's
    // start.
    const size_t wanted = out_size / sizeof(int16_t);
    // The consumer's rate is what it pulls per packet time: a device may run at another rate than
    // the decoder (Opus decodes at 32 kHz for a 48 kHz consumer).
    if (jb->ptime) jb->rate = uint32_t(wanted * 1000 / jb->ptime);
    std::vector<int16_t>& pending = *jb->pending;
    for (int rounds = 0; pending.size() < wanted && rounds < int(wanted / 40) + 4; ++rounds) {
        int32_t ret = jb->netEQInst->RecOut(*jb->frame);
        if (ret != 0) {
            TSK_DEBUG_ERROR("jitterbuffer->netEQInst->RecOut() fail with ret=%d", ret);
            return 0;
        }
        if (!take_frame(jb)) return 0;
    }
    const size_t n = std::min(wanted, pending.size());
    std::memset(out_data, 0, out_size);
    std::memcpy(out_data, pending.data(), n * sizeof(int16_t));
    pending.erase(pending.begin(), pending.begin() + long(n));
    return out_size;
}

static int tdav_neteq_jitterbuffer_reset(tmedia_jitterbuffer_t*) {
    return 0;
}

static int tdav_neteq_jitterbuffer_close(tmedia_jitterbuffer_t* self) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    if (jb) release_engine(jb);
    return 0;
}

int tdav_neteq_jitterbuffer_get_statistics(const tmedia_jitterbuffer_t* self,
                                           webrtc::NetEqStatistics* stats) {
    const tdav_neteq_jitterbuffer_t* jb = (const tdav_neteq_jitterbuffer_t*)self;
    if (!is_neteq_buffer(self) || !stats || !jb->netEQInst) return -1;
    *stats = jb->netEQInst->Statistics();
    return 0;
}

int tdav_neteq_jitterbuffer_set_clock(tmedia_jitterbuffer_t* self, std::function<int64_t()> now_ms) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    if (!is_neteq_buffer(self)) return -1;
    delete jb->clock;
    jb->clock = new std::function<int64_t()>(std::move(now_ms));
    if (jb->netEQInst) jb->netEQInst->SetClock(*jb->clock);
    return 0;
}

// ---- object definition ----------------------------------------------------------------------------------

static void* tdav_neteq_jitterbuffer_ctor(void* self, va_list*) {
    tdav_neteq_jitterbuffer_t* jb = (tdav_neteq_jitterbuffer_t*)self;
    if (jb) {
        TSK_DEBUG_INFO("Create NETEQ jitter buffer");
        tmedia_jitterbuffer_init(TMEDIA_JITTER_BUFFER(jb));
    }
    return self;
}

static void* tdav_neteq_jitterbuffer_dtor(void* self) {
    tdav_neteq_jitterbuffer_t* jb = (tdav_neteq_jitterbuffer_t*)self;
    if (jb) {
        tmedia_jitterbuffer_deinit(TMEDIA_JITTER_BUFFER(jb));
        release_engine(jb);
        delete jb->clock;
        jb->clock = nullptr;
    }
    return self;
}

static const tsk_object_def_t tdav_neteq_jitterbuffer_def_s = {
    sizeof(tdav_neteq_jitterbuffer_t),
    tdav_neteq_jitterbuffer_ctor,
    tdav_neteq_jitterbuffer_dtor,
    nullptr,
};

static const tmedia_jitterbuffer_plugin_def_t tdav_neteq_jitterbuffer_plugin_def_s = {
    &tdav_neteq_jitterbuffer_def_s,
    tmedia_audio,
    "Audio JitterBuffer based on NETEQ PROJECT",
    tdav_neteq_jitterbuffer_set,
    tdav_neteq_jitterbuffer_open,
    tdav_neteq_jitterbuffer_tick,
    tdav_neteq_jitterbuffer_put,
    tdav_neteq_jitterbuffer_get,
    tdav_neteq_jitterbuffer_reset,
    tdav_neteq_jitterbuffer_close,
};
const tmedia_jitterbuffer_plugin_def_t* tdav_neteq_jitterbuffer_plugin_def_t =
    &tdav_neteq_jitterbuffer_plugin_def_s;
