#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"

#include <cstring>
#include <memory>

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
}

// Chooses and registers the decoder of the first packet's payload type. 0 or -1.
int set_up_decoder(tdav_neteq_jitterbuffer_t* jb, uint8_t payload_type) {
    const Accepted* accepted = find_accepted(payload_type);
    if (!accepted) {
        TSK_DEBUG_ERROR("Invalid payload type %d.  Not supported yet", payload_type);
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

static int tdav_neteq_jitterbuffer_open(tmedia_jitterbuffer_t* self, uint32_t, uint32_t) {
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
    if (ret == 0)
        jb->received = tsk_true;
    else
        TSK_DEBUG_ERROR("jitterbuffer->netEQInst->RecIn() fail with ret=%d", ret);
    return 0;
}

static tsk_size_t tdav_neteq_jitterbuffer_get(tmedia_jitterbuffer_t* self, void* out_data,
                                              tsk_size_t out_size) {
    tdav_neteq_jitterbuffer_t* jb = jb_of(self);
    if (!jb || !out_data || !out_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!jb->received || !jb->netEQInst || !jb->frame) {
        std::memset(out_data, 0, out_size);
        return out_size;
    }
    const tsk_size_t half = out_size / 2;
    std::memset(out_data, 0, out_size);
    for (int i = 0; i < 2; ++i) {
        int32_t ret = jb->netEQInst->RecOut(*jb->frame);
        if (ret != 0) {
            TSK_DEBUG_ERROR("itterbuffer->netEQInst->RecOut() fail with ret=%d", ret);
            return 0;
        }
        tsk_size_t bytes = jb->frame->samples_per_channel_ * jb->frame->num_channels_ * sizeof(int16_t);
        if (bytes > half) bytes = half;
        std::memcpy((uint8_t*)out_data + i * half, jb->frame->data_, bytes);
    }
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
