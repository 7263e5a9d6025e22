/*
 * Implements the codec wrappers that the jitter buffer calls through ACMGenericCodec. PCMU, PCMA
 * and L16 convert bytes directly and keep no decoding state, G.722 drives a spandsp decoder, and
 * the remaining wrappers forward to the library decoders of audio_decoders.h. InternalInitDecoder
 * has to succeed before a stateful wrapper decodes; until then Decode answers -1 and the
 * concealment calls answer 0. Decoded samples are appended to the caller's vector.
 */
#include "kit/dav/neteq/acm_codecs.h"

#include <spandsp.h>

namespace webrtc::acm1 {

namespace {
// Expands one G.711 mu-law byte, which is sent inverted. 0xFF becomes 0x00 and gives 0x84 - 0x84 =
// 0; 0x00 becomes 0xFF and gives 0x84 - (252 << 7) = -32124.
int16_t MuLawToLinear(uint8_t code) {
    code = ~code;
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return int16_t((code & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Expands one G.711 A-law byte after undoing the 0x55 bit toggling. A set sign bit means positive
// here: 0xD5 becomes 0x80 and gives 8, while 0x55 becomes 0 and gives -8, so no code yields exact
// zero.
int16_t ALawToLinear(uint8_t code) {
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    int seg = (code & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((code & 0x80) ? t : -t);
}
} // namespace

int ACMPCMU::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    if (!payload || !length) return -1;
    for (size_t i = 0; i < length; ++i)
        out.push_back(MuLawToLinear(payload[i]));
    return int(length);
}

int ACMPCMA::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    if (!payload || !length) return -1;
    for (size_t i = 0; i < length; ++i)
        out.push_back(ALawToLinear(payload[i]));
    return int(length);
}

ACMPCM16B::ACMPCM16B(int codec_id) : ACMGenericCodec(codec_id), rate_(ACMCodecDB::CodecFreq(codec_id)) {}

int ACMPCM16B::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    if (!payload || length < 2) return -1;
    // Samples arrive high byte first. An odd last byte is left out: 5 bytes give 2 samples.
    for (size_t i = 0; i + 1 < length; i += 2)
        out.push_back(int16_t((payload[i] << 8) | payload[i + 1]));
    return int(length / 2);
}

// The spandsp state is a raw handle, so it has to be freed here; the base class destructor does
// not release it.
ACMG722::~ACMG722() {
    InternalDestructDecoder();
}

int16_t ACMG722::InternalInitDecoder(WebRtcACMCodecParams*) {
    // Frees the state of an earlier initialisation, which would leak when state_ is overwritten.
    InternalDestructDecoder();
    state_ = g722_decode_init(nullptr, 64000, G722_PACKED);
    return state_ ? 0 : -1;
}

void ACMG722::InternalDestructDecoder() {
    if (state_) g722_decode_free(state_);
    state_ = nullptr;
}

int ACMG722::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    if (!state_ || !payload || !length) return -1;
    size_t at = out.size();
    // At 64 kbit/s one G.722 byte holds two samples, so 160 bytes need room for 320. The vector is
    // then cut to what the library wrote, which on failure restores its former length.
    out.resize(at + length * 2);
    int samples = g722_decode(state_, out.data() + at, payload, int(length));
    out.resize(at + size_t(samples > 0 ? samples : 0));
    return samples > 0 ? samples : -1;
}

int16_t ACMG729::InternalInitDecoder(WebRtcACMCodecParams*) {
    decoder_ = std::make_unique<G729Decoder>();
    return decoder_->Init() == 0 ? 0 : -1;
}

int ACMG729::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Decode(payload, length, out) : -1;
}

// A result of 0 tells the engine to fill the gap with its own waveform repetition.
int ACMG729::Conceal(size_t samples, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Conceal(samples, out) : 0;
}

int16_t ACMGSMFR::InternalInitDecoder(WebRtcACMCodecParams*) {
    decoder_ = std::make_unique<GsmFrDecoder>();
    return decoder_->Ready() ? 0 : -1;
}

int ACMGSMFR::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Decode(payload, length, out) : -1;
}

ACMOpus::ACMOpus(int codec_id) : ACMGenericCodec(codec_id), at_16khz_(codec_id == ACMCodecDB::kOpus16) {}

int16_t ACMOpus::InternalInitDecoder(WebRtcACMCodecParams*) {
    decoder_ = OpusDecoderInstance::Create(at_16khz_);
    return decoder_ && decoder_->Init() == 0 ? 0 : -1;
}

int ACMOpus::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Decode(payload, length, out) : -1;
}

int ACMOpus::Conceal(size_t samples, std::vector<int16_t>& out) {
    if (!decoder_) return 0;
    // A failure is turned into 0, the value on which the engine falls back to its own concealment.
    int got = decoder_->ConcealSamples(int(samples), out);
    return got > 0 ? got : 0;
}

// The estimate's 0 for "cannot tell" becomes the -1 that the base class uses for an unknown
// duration.
int ACMOpus::PacketDuration(const uint8_t* payload, size_t length) const {
    if (!decoder_) return -1;
    int samples = decoder_->DurationEstimate(payload, length);
    return samples > 0 ? samples : -1;
}

ACMSpeex::ACMSpeex(int codec_id) : ACMGenericCodec(codec_id), rate_(ACMCodecDB::CodecFreq(codec_id)) {}

int16_t ACMSpeex::InternalInitDecoder(WebRtcACMCodecParams*) {
    // Speex modes follow the row's rate: 8000 is mode 0, 16000 is mode 1, and the remaining 32000
    // is mode 2.
    decoder_ = std::make_unique<SpeexDecoder>(rate_ == 8000 ? 0 : rate_ == 16000 ? 1 : 2);
    return decoder_->Ready() ? 0 : -1;
}

int ACMSpeex::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Decode(payload, length, out) : -1;
}

int ACMSpeex::Conceal(size_t samples, std::vector<int16_t>& out) {
    return decoder_ ? decoder_->Conceal(samples, out) : 0;
}

} // namespace webrtc::acm1
