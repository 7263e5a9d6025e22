/*
 * Decodes G.729, GSM full rate, Speex and Opus payloads into 16-bit samples that are appended to
 * the caller's vector, and for all but GSM makes up samples for lost audio through the codec
 * library's own concealment. Each decoder owns a library state that carries over from call to
 * call, so packets and concealment have to arrive in playout order. Opus runs either at 16 kHz,
 * delivered as it is, or at 48 kHz, where the samples pass through the streaming resampler and
 * come out at 32 kHz.
 */
#include "kit/dav/neteq/audio_decoders.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <bcg729/decoder.h>
#include <gsm.h>
}
#include <opus/opus.h>
#include <speex/speex.h>

#include "kit/dav/src/tdav_opus_lazy.h"

namespace webrtc {

// ---- 48 -> 32 kHz ---------------------------------------------------------------------------------

namespace {
constexpr int kHalfTaps = 24;
constexpr double kCutoff = 0.30; // of the 48 kHz rate: 14.4 kHz, below the 16 kHz limit of 32 kHz

// Filter value at distance u input samples from the output position.
double Tap(double u) {
    if (std::fabs(u) >= kHalfTaps) return 0;
    double x = 2.0 * kCutoff * u;
    // At the centre the formula would be 0/0; the limit there is 1.
    double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    // A Blackman window: 1 at the centre, falling to 0 at kHalfTaps on either side, so cutting the
    // filter off there leaves no step.
    double window = 0.42 + 0.5 * std::cos(M_PI * u / kHalfTaps) + 0.08 * std::cos(2 * M_PI * u / kHalfTaps);
    return 2.0 * kCutoff * sinc * window;
}

// Outputs lie 1.5 input samples apart, so two precomputed phases cover them all. For a whole
// position the centre tap is k = 23; for a half position the centre falls between k = 23 and k =
// 24.
struct Taps {
    // Output positions fall on whole input samples or half-way between two.
    double whole[2 * kHalfTaps];
    double half[2 * kHalfTaps];
    Taps() {
        for (int k = 0; k < 2 * kHalfTaps; ++k) {
            whole[k] = Tap(double(k - kHalfTaps + 1));
            half[k] = Tap(double(k - kHalfTaps + 1) - 0.5);
        }
    }
};
const Taps kTaps;

int16_t Clip(double v) {
    return v > 32767 ? 32767 : v < -32768 ? -32768 : int16_t(std::lrint(v));
}
} // namespace

Resampler48To32::Resampler48To32() {
    Reset();
}

void Resampler48To32::Reset() {
    // A silent history one filter width long: the output runs kHalfTaps input samples (0.5 ms) behind
    // the input, so every call of n samples (a multiple of 3) gives exactly 2n/3.
    history_.assign(2 * kHalfTaps, 0.0f);
    consumed_ = 2 * kHalfTaps;
    // Output positions count in half input samples to stay exact integers. Position 24 needs input
    // 48, the first real sample, so nothing comes out before input arrives.
    next_half_ = 2 * kHalfTaps;
}

void Resampler48To32::Process(const int16_t* in, size_t n, std::vector<int16_t>& out) {
    history_.insert(history_.end(), in, in + n);
    // The new samples are already in history_ but not yet in consumed_, hence the n taken off the
    // size. Deriving the base here means that trimming history_ needs no other bookkeeping.
    const int64_t base = consumed_ - (int64_t(history_.size()) - int64_t(n)); // absolute index of history_[0]
    consumed_ += int64_t(n);
    // An output at position t needs inputs up to floor(t) + kHalfTaps.
    while (true) {
        int64_t whole = next_half_ / 2;
        bool half = next_half_ % 2;
        // With 3 samples after a reset consumed_ is 51: positions 24 and 25.5 are produced, and 27
        // waits because it needs input 51.
        if (whole + kHalfTaps >= consumed_) break;
        const double* taps = half ? kTaps.half : kTaps.whole;
        int64_t start = whole - kHalfTaps + 1 - base;
        double acc = 0;
        for (int k = 0; k < 2 * kHalfTaps; ++k)
            acc += taps[k] * history_[size_t(start + k)];
        out.push_back(Clip(acc));
        // Three half samples are 1.5 inputs per output, the ratio 48/32.
        next_half_ += 3;
    }
    // Keep what the next outputs still reach.
    int64_t keep_from = next_half_ / 2 - kHalfTaps + 1 - base;
    if (keep_from > 0)
        history_.erase(history_.begin(),
                       history_.begin() + std::min<int64_t>(keep_from, int64_t(history_.size())));
}

// ---- G.729 ------------------------------------------------------------------------------------------

G729Decoder::G729Decoder() {
    ctx_ = initBcg729DecoderChannel();
}
G729Decoder::~G729Decoder() {
    if (ctx_) closeBcg729DecoderChannel(ctx_);
}

// A new channel replaces the old one to clear the decoding history. If that fails ctx_ is null,
// and Decode and Conceal then refuse to work.
int G729Decoder::Init() {
    if (ctx_) closeBcg729DecoderChannel(ctx_);
    ctx_ = initBcg729DecoderChannel();
    return ctx_ ? 0 : -1;
}

// Accepts 10-byte speech frames with at most one 2-byte SID (comfort noise) frame at the end, each
// worth 80 samples: 22 bytes give 3 frames, 240 samples. Other lengths give -1.
int G729Decoder::Duration(size_t length) {
    if (length == 0 || (length % 10 != 0 && length % 10 != 2)) return -1;
    return int(length / 10 + (length % 10 ? 1 : 0)) * 80;
}

int G729Decoder::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    const int samples = Duration(length);
    if (!ctx_ || !payload || samples < 0) return -1;
    int16_t pcm[80];
    size_t pos = 0;
    while (pos < length) {
        // Duration has already checked the length, so a rest of 2 bytes can only be the closing
        // SID frame.
        const bool sid = length - pos == 2;
        bcg729Decoder(ctx_, payload + pos, uint8_t(sid ? 2 : 10), 0, sid ? 1 : 0, 0, pcm);
        out.insert(out.end(), pcm, pcm + 80);
        pos += sid ? 2 : 10;
    }
    return samples;
}

int G729Decoder::Conceal(size_t samples, std::vector<int16_t>& out) {
    if (!ctx_) return 0;
    int16_t pcm[80];
    // Rounds up to whole frames and makes at least one, so the caller may get more than it asked
    // for: 100 samples become 160.
    size_t frames = std::max<size_t>(1, (samples + 79) / 80);
    for (size_t i = 0; i < frames; ++i) {
        // The fourth argument marks the frame as erased, so the library extrapolates from its
        // state and needs no payload.
        bcg729Decoder(ctx_, nullptr, 0, 1, 0, 0, pcm);
        out.insert(out.end(), pcm, pcm + 80);
    }
    return int(frames * 80);
}

// ---- GSM full rate ------------------------------------------------------------------------------------

GsmFrDecoder::GsmFrDecoder() {
    state_ = gsm_create();
}
GsmFrDecoder::~GsmFrDecoder() {
    if (state_) gsm_destroy(state_);
}

// Takes whole 33-byte frames only, each giving 160 samples: 66 bytes give 320.
int GsmFrDecoder::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    if (!state_ || !payload || length == 0 || length % 33) return -1;
    gsm_signal pcm[160];
    for (size_t pos = 0; pos < length; pos += 33) {
        if (gsm_decode(state_, const_cast<gsm_byte*>(payload + pos), pcm) < 0) return -1;
        out.insert(out.end(), pcm, pcm + 160);
    }
    return int(length / 33 * 160);
}

// ---- Speex ------------------------------------------------------------------------------------------

SpeexDecoder::SpeexDecoder(int mode) {
    // The modes through the library's function, not its data (kit/dav/src/tdav_speex_lazy.cpp).
    const SpeexMode* m = mode == 0   ? (speex_lib_get_mode)(SPEEX_MODEID_NB)
                         : mode == 1 ? (speex_lib_get_mode)(SPEEX_MODEID_WB)
                         : mode == 2 ? (speex_lib_get_mode)(SPEEX_MODEID_UWB)
                                     : nullptr;
    if (!m) return;
    state_ = speex_decoder_init(m);
    if (!state_) return;
    speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frame_size_);
    bits_ = new SpeexBits;
    speex_bits_init(bits_);
}

SpeexDecoder::~SpeexDecoder() {
    if (bits_) {
        // The library frees the buffer inside the struct; the struct itself came from new in the
        // constructor.
        speex_bits_destroy(bits_);
        delete bits_;
    }
    if (state_) speex_decoder_destroy(state_);
}

// Frames decoded before an error still count: the return value is their sample total while failure
// holds the library's code. The result is -1 only when no frame came out.
int SpeexDecoder::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out, int* failure) {
    if (failure) *failure = 0;
    if (!state_ || !payload || length == 0) return -1;
    speex_bits_read_from(bits_, reinterpret_cast<const char*>(payload), int(length));
    std::vector<int16_t> frame(static_cast<size_t>(frame_size_));
    int total = 0;
    // A frame header takes at least 5 bits, so a shorter rest is padding.
    while (speex_bits_remaining(bits_) >= 5) {
        int ret = speex_decode_int(state_, bits_, frame.data());
        if (ret != 0) {
            if (failure) *failure = ret;
            break;
        }
        out.insert(out.end(), frame.begin(), frame.end());
        total += frame_size_;
    }
    return total > 0 ? total : -1;
}

int SpeexDecoder::Conceal(size_t samples, std::vector<int16_t>& out) {
    if (!state_ || frame_size_ <= 0) return 0;
    std::vector<int16_t> frame(static_cast<size_t>(frame_size_));
    size_t frames = std::max<size_t>(1, (samples + size_t(frame_size_) - 1) / size_t(frame_size_));
    for (size_t i = 0; i < frames; ++i) {
        // Null bits tell Speex that the frame was lost, and it extrapolates one from its state.
        speex_decode_int(state_, nullptr, frame.data());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return int(frames) * frame_size_;
}

// ---- Opus -------------------------------------------------------------------------------------------

namespace {
constexpr int kOpusMaxSamples = 5760; // 120 ms at 48 kHz
}

std::unique_ptr<OpusDecoderInstance> OpusDecoderInstance::Create(bool at_16khz) {
    std::unique_ptr<OpusDecoderInstance> instance(new OpusDecoderInstance(at_16khz));
    int error = 0;
    instance->decoder_ = opus_decoder_create(at_16khz ? 16000 : 48000, 1, &error);
    if (!instance->decoder_ || error != OPUS_OK) return nullptr;
    // Until a packet has been decoded, a lost frame is taken to be 20 ms long.
    instance->previous_samples_ = at_16khz ? 320 : 960;
    return instance;
}

OpusDecoderInstance::~OpusDecoderInstance() {
    if (decoder_) opus_decoder_destroy(decoder_);
}

int OpusDecoderInstance::Init() {
    if (!decoder_ || tdav_opus_decoder_ctl()(decoder_, OPUS_RESET_STATE) != OPUS_OK) return -1;
    // The resampler holds earlier input too, which would otherwise sound at the start of the new
    // stream.
    resampler_.Reset();
    return 0;
}

// previous_samples_ stays at the decoder's rate, while the return value counts samples at the
// output rate: 960 decoded at 48 kHz are delivered as 640.
int OpusDecoderInstance::Deliver(const int16_t* decoded, int samples, std::vector<int16_t>& out) {
    previous_samples_ = samples;
    if (at_16khz_) {
        out.insert(out.end(), decoded, decoded + samples);
        return samples;
    }
    size_t before = out.size();
    resampler_.Process(decoded, size_t(samples), out);
    return int(out.size() - before);
}

int OpusDecoderInstance::Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
    // Opus reads a null payload as a loss and would conceal, so an empty packet has to be turned
    // away here.
    if (!decoder_ || !payload || length == 0) return -1;
    int16_t pcm[kOpusMaxSamples];
    int samples = opus_decode(decoder_, payload, opus_int32(length), pcm, kOpusMaxSamples, 0);
    if (samples <= 0) return -1;
    return Deliver(pcm, samples, out);
}

// Assumes the lost frames were as long as the last decoded one, up to 120 ms: 3 frames of 960 ask
// for 2880 samples, delivered as 1920.
int OpusDecoderInstance::Conceal(int lost_frames, std::vector<int16_t>& out) {
    if (!decoder_ || lost_frames <= 0) return -1;
    const int limit = at_16khz_ ? kOpusMaxSamples / 3 : kOpusMaxSamples;
    return ConcealDecoded(std::min(limit, lost_frames * previous_samples_), out);
}

int OpusDecoderInstance::ConcealSamples(int samples, std::vector<int16_t>& out) {
    if (!decoder_ || samples <= 0) return -1;
    const int rate = at_16khz_ ? 16000 : 48000;
    const int step = rate / 400; // 2.5 ms
    // samples counts output at 32 kHz, so it is scaled by 3/2 for the decoder, rounding up.
    int decoded = at_16khz_ ? samples : (samples * 3 + 1) / 2;
    // Opus conceals only in multiples of 2.5 ms. At 48 kHz a request for 100 samples becomes 150,
    // then 240 decoded, and 160 are delivered.
    decoded = std::min((decoded + step - 1) / step * step, at_16khz_ ? kOpusMaxSamples / 3 : kOpusMaxSamples);
    return ConcealDecoded(decoded, out);
}

int OpusDecoderInstance::ConcealDecoded(int wanted, std::vector<int16_t>& out) {
    int16_t pcm[kOpusMaxSamples];
    int samples = opus_decode(decoder_, nullptr, 0, pcm, wanted, 0);
    if (samples <= 0) return -1;
    // Deliver overwrites previous_samples_, so the value is saved around the call.
    int kept = previous_samples_;
    int delivered = Deliver(pcm, samples, out);
    previous_samples_ = kept; // concealment keeps the frame length of the last real packet
    return delivered;
}

// Reads the length from the packet's header without decoding, so the decoder state is untouched.
// The result is at the output rate, and 0 means unknown.
int OpusDecoderInstance::DurationEstimate(const uint8_t* payload, size_t length) const {
    if (!payload || length == 0) return 0;
    const int rate = at_16khz_ ? 16000 : 48000;
    int samples = opus_packet_get_nb_samples(payload, opus_int32(length), rate);
    // Opus error codes are negative, so the lower bound of 2.5 ms catches them as well.
    if (samples < rate / 400 || samples > rate * 120 / 1000) return 0;
    return at_16khz_ ? samples : samples * 2 / 3;
}

int OpusDecoderInstance::LastFrameSamples() const {
    return at_16khz_ ? previous_samples_ : previous_samples_ * 2 / 3;
}

} // namespace webrtc
