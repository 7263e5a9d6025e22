// The codec wrappers the codec database creates: one class per decodable format.
#pragma once

#include <memory>

#include "kit/dav/neteq/acm_generic_codec.h"
#include "kit/dav/neteq/audio_decoders.h"

struct g722_decode_state_s;

namespace webrtc::acm1 {

// G.711 mu-law and A-law, 8 kHz.
class ACMPCMU : public ACMGenericCodec {
public:
    explicit ACMPCMU(int codec_id) : ACMGenericCodec(codec_id) {}
    int OutputRate() const override { return 8000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int PacketDuration(const uint8_t*, size_t length) const override { return int(length); }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override { return 0; }
    void InternalDestructDecoder() override {}
};

class ACMPCMA : public ACMPCMU {
public:
    explicit ACMPCMA(int codec_id) : ACMPCMU(codec_id) {}
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
};

// Linear 16-bit network-order PCM at 8, 16 or 32 kHz.
class ACMPCM16B : public ACMGenericCodec {
public:
    explicit ACMPCM16B(int codec_id);
    int OutputRate() const override { return rate_; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int PacketDuration(const uint8_t*, size_t length) const override { return int(length / 2); }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override { return 0; }
    void InternalDestructDecoder() override {}

private:
    int rate_;
};

// G.722 at 64 kbit/s: 16 kHz audio on an 8 kHz RTP clock.
class ACMG722 : public ACMGenericCodec {
public:
    explicit ACMG722(int codec_id) : ACMGenericCodec(codec_id) {}
    ~ACMG722() override;
    int OutputRate() const override { return 16000; }
    int RtpClock() const override { return 8000; }
    // Some senders stamp G.722 with its 16 kHz sampling rate instead of the 8 kHz RTP clock.
    int AlternativeRtpClock() const override { return 16000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int PacketDuration(const uint8_t*, size_t length) const override { return int(length * 2); }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override;
    void InternalDestructDecoder() override;

private:
    g722_decode_state_s* state_ = nullptr;
};

class ACMG729 : public ACMGenericCodec {
public:
    explicit ACMG729(int codec_id) : ACMGenericCodec(codec_id) {}
    int OutputRate() const override { return 8000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int Conceal(size_t samples, std::vector<int16_t>& out) override;
    bool HasOwnConcealment() const override { return true; }
    int PacketDuration(const uint8_t*, size_t length) const override { return G729Decoder::Duration(length); }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override;
    void InternalDestructDecoder() override { decoder_.reset(); }

private:
    std::unique_ptr<G729Decoder> decoder_;
};

// GSM 06.10 full rate. libgsm has no concealment of its own: the engine repeats the pitch instead of
// decoding a zeroed frame, which libgsm does not take as GSM.
class ACMGSMFR : public ACMGenericCodec {
public:
    explicit ACMGSMFR(int codec_id) : ACMGenericCodec(codec_id) {}
    int OutputRate() const override { return 8000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int PacketDuration(const uint8_t*, size_t length) const override {
        return length && length % 33 == 0 ? int(length / 33 * 160) : -1;
    }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override;
    void InternalDestructDecoder() override { decoder_.reset(); }

private:
    std::unique_ptr<GsmFrDecoder> decoder_;
};

// Opus: "opus" (delivered at 32 kHz) and "opus16" (decoded and delivered at 16 kHz), both on the 48 kHz
// RTP clock that Opus keeps whatever rate it runs at.
class ACMOpus : public ACMGenericCodec {
public:
    explicit ACMOpus(int codec_id);
    int OutputRate() const override { return at_16khz_ ? 16000 : 32000; }
    int RtpClock() const override { return 48000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int Conceal(size_t samples, std::vector<int16_t>& out) override;
    bool HasOwnConcealment() const override { return true; }
    int PacketDuration(const uint8_t* payload, size_t length) const override;

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override;
    void InternalDestructDecoder() override { decoder_.reset(); }

private:
    bool at_16khz_;
    std::unique_ptr<OpusDecoderInstance> decoder_;
};

// Speex narrow-, wide- and ultra-wide-band.
class ACMSpeex : public ACMGenericCodec {
public:
    explicit ACMSpeex(int codec_id);
    int OutputRate() const override { return rate_; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) override;
    int Conceal(size_t samples, std::vector<int16_t>& out) override;
    bool HasOwnConcealment() const override { return true; }

protected:
    int16_t InternalInitDecoder(WebRtcACMCodecParams*) override;
    void InternalDestructDecoder() override { decoder_.reset(); }

private:
    int rate_;
    std::unique_ptr<SpeexDecoder> decoder_;
};

} // namespace webrtc::acm1
