// The codec wrapper the decoding jitter buffer decodes with: a decoder for one row of the codec
// database, initialised, registered in an ACMNetEQ instance and serialised by its decode lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kit/dav/neteq/acm_codec_database.h"

namespace webrtc {
namespace acm1 {

class ACMNetEQ;

struct WebRtcACMCodecParams {
    CodecInst codecInstant;
    bool enableDTX = false;
    bool enableVAD = false;
    int vadMode = 0;
};

class ACMGenericCodec {
public:
    explicit ACMGenericCodec(int codec_id);
    virtual ~ACMGenericCodec();
    ACMGenericCodec(const ACMGenericCodec&) = delete;
    ACMGenericCodec& operator=(const ACMGenericCodec&) = delete;

    void SetUniqueID(uint32_t id) { unique_id_ = id; }
    uint32_t UniqueID() const { return unique_id_; }
    // The engine's decode lock; decoding and concealment run under it.
    void SetNetEqDecodeLock(std::recursive_mutex* lock) { decode_lock_ = lock; }
    bool DecoderInitialized() const { return decoder_initialized_; }
    // Creates and initialises the decoder for params->codecInstant. force: initialise again even when
    // it already is. 0 or -1.
    int16_t InitDecoder(WebRtcACMCodecParams* params, bool force_initialization);
    void SetIsMaster(bool is_master) { is_master_ = is_master; }
    bool IsMaster() const { return is_master_; }
    // Registers this decoder in the engine for the record's payload type. 0 or -1.
    int16_t RegisterInNetEq(ACMNetEQ* neteq, const CodecInst& codec_inst);
    void DestructDecoder();
    int CodecId() const { return codec_id_; }
    NetEqDecoder Kind() const;

    // ---- what the engine calls, under the decode lock ----
    // Sample rate of the PCM the decoder delivers.
    virtual int OutputRate() const = 0;
    // RTP clock of the payload format.
    virtual int RtpClock() const { return OutputRate(); }
    // Another clock some senders use for this format (0: none). The engine switches to it when the
    // timestamps of consecutive packets say so.
    virtual int AlternativeRtpClock() const { return 0; }
    // Appends the decoded samples to out; the count, or -1 for a payload it cannot decode.
    virtual int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) = 0;
    // Appends about `samples` concealed samples from the codec's own loss concealment; the count, or 0
    // when the codec has none (the engine then conceals by itself).
    virtual int Conceal(size_t samples, std::vector<int16_t>& out);
    virtual bool HasOwnConcealment() const { return false; }
    // Duration of a payload in output samples without decoding it; -1 when only decoding tells.
    virtual int PacketDuration(const uint8_t* payload, size_t length) const;

protected:
    virtual int16_t InternalInitDecoder(WebRtcACMCodecParams* params) = 0;
    virtual void InternalDestructDecoder() = 0;

    const int codec_id_;
    CodecInst codec_inst_ = {};
    bool decoder_initialized_ = false;
    bool is_master_ = true;
    uint32_t unique_id_ = 0;
    std::recursive_mutex* decode_lock_ = nullptr;
};

} // namespace acm1
} // namespace webrtc
