// Decode-only interfaces over the codec libraries, shared by the jitter buffer's codec wrappers and
// the codec plugins: G.729 Annex A/B (bcg729), GSM full rate (libgsm), Speex and Opus. Each appends
// 16-bit mono PCM to a vector and returns the samples appended, or -1 for a payload it refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct bcg729DecoderChannelContextStruct_struct;
struct gsm_state;
struct OpusDecoder;
struct SpeexBits;

namespace webrtc {

// 48 -> 32 kHz conversion (2 output samples for every 3 input samples) with a windowed-sinc filter;
// the filter history runs on from call to call.
class Resampler48To32 {
public:
    Resampler48To32();
    void Reset();
    void Process(const int16_t* in, size_t n, std::vector<int16_t>& out);

private:
    std::vector<float> history_; // the last input samples the filter still reaches
    int64_t consumed_ = 0;       // input samples seen, history included
    int64_t next_half_ = 0;      // position of the next output sample, in half input samples
};

class G729Decoder {
public:
    G729Decoder();
    ~G729Decoder();
    int Init();
    // Payload of 10-byte speech frames optionally ended by one 2-byte SID frame (80 samples each).
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out);
    // One erased frame (80 samples) per 10 ms asked for, from the decoder's own concealment.
    int Conceal(size_t samples, std::vector<int16_t>& out);
    static int Duration(size_t length);

private:
    bcg729DecoderChannelContextStruct_struct* ctx_ = nullptr;
};

class GsmFrDecoder {
public:
    GsmFrDecoder();
    ~GsmFrDecoder();
    bool Ready() const { return state_ != nullptr; }
    // 33-byte frames, 160 samples each; a length that is not a multiple of 33 is refused.
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out);

private:
    gsm_state* state_ = nullptr;
};

class SpeexDecoder {
public:
    // mode: 0 narrow-band (8 kHz), 1 wide-band (16 kHz), 2 ultra-wide-band (32 kHz).
    explicit SpeexDecoder(int mode);
    ~SpeexDecoder();
    bool Ready() const { return state_ != nullptr; }
    int FrameSize() const { return frame_size_; }
    // Every frame of the payload, until fewer than 5 bits remain. A frame that fails ends the payload:
    // the frames before it are kept; -1 when the first one fails. *failure gets the library's result for
    // the failed frame, 0 when none failed.
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out, int* failure = nullptr);
    // Whole frames of the decoder's own concealment covering `samples`.
    int Conceal(size_t samples, std::vector<int16_t>& out);

private:
    void* state_ = nullptr;
    SpeexBits* bits_ = nullptr;
    int frame_size_ = 0;
};

// Opus decoded at 48 kHz and delivered at 32 kHz, or decoded and delivered at 16 kHz. Mono.
class OpusDecoderInstance {
public:
    static std::unique_ptr<OpusDecoderInstance> Create(bool at_16khz);
    ~OpusDecoderInstance();
    int Init();
    int OutputRate() const { return at_16khz_ ? 16000 : 32000; }
    int Decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out);
    // lost_frames frames as long as the last decoded one, at most 120 ms.
    int Conceal(int lost_frames, std::vector<int16_t>& out);
    // At least `samples` at the output rate, in the 2.5 ms steps Opus conceals in.
    int ConcealSamples(int samples, std::vector<int16_t>& out);
    // Samples at the output rate the payload holds; 0 when it cannot tell.
    int DurationEstimate(const uint8_t* payload, size_t length) const;
    // Samples at the output rate of the last decoded frame.
    int LastFrameSamples() const;

private:
    explicit OpusDecoderInstance(bool at_16khz) : at_16khz_(at_16khz) {}
    int Deliver(const int16_t* decoded, int samples, std::vector<int16_t>& out);
    int ConcealDecoded(int samples, std::vector<int16_t>& out);

    bool at_16khz_;
    OpusDecoder* decoder_ = nullptr;
    int previous_samples_ = 0; // at the decoding rate
    Resampler48To32 resampler_;
};

} // namespace webrtc
