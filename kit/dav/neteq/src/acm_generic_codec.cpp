/*
 * Holds the part of a codec wrapper that is common to all codecs: its database row, its
 * initialised flag and the locking around set-up and tear-down. InitDecoder has to succeed before
 * RegisterInNetEq accepts the wrapper. The virtual defaults describe a codec without concealment
 * of its own whose packet duration is unknown.
 */
#include "kit/dav/neteq/acm_generic_codec.h"

#include <cstring>

#include "kit/dav/neteq/acm_neteq.h"

namespace webrtc::acm1 {

ACMGenericCodec::ACMGenericCodec(int codec_id) : codec_id_(codec_id) {
    ACMCodecDB::Codec(codec_id, &codec_inst_);
}

ACMGenericCodec::~ACMGenericCodec() = default;

NetEqDecoder ACMGenericCodec::Kind() const {
    if (codec_id_ < 0 || codec_id_ >= ACMCodecDB::kNumCodecs) return kDecoderReservedStart;
    return ACMCodecDB::NetEQDecoders()[codec_id_];
}

int16_t ACMGenericCodec::InitDecoder(WebRtcACMCodecParams* params, bool force_initialization) {
    if (!params) return -1;
    std::unique_lock<std::recursive_mutex> guard;
    // Without a decode lock the guard stays empty and nothing is locked, so the lock should be set
    // before the engine can decode with this wrapper.
    if (decode_lock_) guard = std::unique_lock<std::recursive_mutex>(*decode_lock_);
    if (decoder_initialized_ && !force_initialization) return 0;
    codec_inst_ = params->codecInstant;
    if (decoder_initialized_) InternalDestructDecoder();
    // After a failed repeat initialisation the flag is false, and the engine's RecIn refuses
    // packets for this decoder.
    decoder_initialized_ = InternalInitDecoder(params) == 0;
    return decoder_initialized_ ? 0 : -1;
}

int16_t ACMGenericCodec::RegisterInNetEq(ACMNetEQ* neteq, const CodecInst& codec_inst) {
    if (!neteq || !decoder_initialized_) return -1;
    return neteq->AddCodec(codec_inst, this);
}

void ACMGenericCodec::DestructDecoder() {
    std::unique_lock<std::recursive_mutex> guard;
    if (decode_lock_) guard = std::unique_lock<std::recursive_mutex>(*decode_lock_);
    if (!decoder_initialized_) return;
    InternalDestructDecoder();
    decoder_initialized_ = false;
}

int ACMGenericCodec::Conceal(size_t, std::vector<int16_t>&) {
    return 0;
}

int ACMGenericCodec::PacketDuration(const uint8_t*, size_t) const {
    return -1;
}

} // namespace webrtc::acm1
