/*
 * Turns RTP payloads that arrive irregularly into a steady run of 10 ms PCM frames. RecIn picks
 * the decoder by payload type, puts the timestamp on a 64-bit time line, feeds the delay estimate
 * and stores the packet. RecOut decodes due packets into a PCM queue, conceals what is missing,
 * adjusts the queue's length towards the target delay and takes one frame off its front. Both work
 * on the state in Impl under one lock. AllocatePacketBuffer has to come before AddCodec, and
 * AddCodec before packets are accepted; Init undoes both.
 */
#include "kit/dav/neteq/acm_neteq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "kit/base/tsk_time.h"
#include "kit/dav/neteq/acm_generic_codec.h"
#include "kit/dav/neteq/src/delay_manager.h"
#include "kit/dav/neteq/src/expand.h"
#include "kit/dav/neteq/src/packet_buffer.h"
#include "kit/dav/neteq/src/time_stretch.h"

namespace webrtc::acm1 {

namespace {
// Origin of each queued sample. Deliver counts these tags to classify a frame, and Stretch leaves
// the queue alone unless every tag is kNormal.
enum SampleKind : uint8_t { kNormal = 0, kConcealed = 1, kNoise = 2, kStretched = 3 };

constexpr size_t kMaxPackets = 250;    // 5 s of 20 ms packets
constexpr int kCodecConcealMs = 100;   // the codec's own concealment, then ours fades on
constexpr int kConcealToNoiseMs = 140; // after this much concealment only comfort noise plays
constexpr int kRestartSeconds = 2;     // a timestamp this far behind playout restarts the stream
constexpr int kJumpSeconds = 1;        // a packet this far ahead of where playout waits is a jump
constexpr int64_t kStartWaitMs = 60;
constexpr int kLookaheadMs = 35; // decoded ahead so time stretching can find a pitch period
// Above the target: a packet is only taken at the next 10 ms pull after it arrived.
constexpr double kSafetyMs = 4;
} // namespace

// All engine state. Two units of time run side by side: RTP ticks at clock_rate for positions in
// the stream, and samples at fs for the PCM queue.
struct ACMNetEQ::Impl {
    std::recursive_mutex lock; // the decode lock: every member below is guarded by it
    std::function<int64_t()> clock = [] { return int64_t(tsk_time_now()); };
    bool allocated = false;
    std::set<int> kinds;
    AudioPlayoutMode mode = voice;
    bool stereo = false;
    int32_t id = 0;
    std::map<int, ACMGenericCodec*> decoders; // payload type -> borrowed wrapper

    PacketBuffer buffer{kMaxPackets};
    DelayManager delay;
    Expand expand;

    // Stream being played.
    ACMGenericCodec* current = nullptr;
    // May differ from clock_rate, so sample counts must pass through TicksOf before they are
    // compared with timestamps.
    int fs = 8000;         // output rate
    int clock_rate = 8000; // RTP clock
    bool have_ssrc = false;
    uint32_t ssrc = 0;
    bool have_unwrap = false;
    // Highest unwrapped timestamp so far, the reference for the next one.
    int64_t last_unwrapped = 0;
    bool started = false;
    // Marks the end of the decoded speech in pcm, not the playout position, which lies earlier by
    // the queue's length. It stands still during concealment, when covered grows instead.
    int64_t next_ts = 0;  // RTP time of the next sample to decode
    double covered = 0;   // ticks concealed while waiting, not yet charged to next_ts
    int packet_ticks = 0; // duration of the last decoded packet
    bool concealing = false;
    size_t conceal_run = 0;   // samples in the current concealment run
    std::vector<int16_t> pcm; // decoded, not yet played
    // One SampleKind per sample of pcm. Both vectors have to be extended, cut and cleared
    // together.
    std::vector<uint8_t> pcm_kind;
    // A value below -1e8 means that no delay has been measured since the last restart.
    double delay_filtered = -1e9;
    int frames_since_stretch = 0;
    NetEqStatistics stats;

    // Extends a 32-bit timestamp to 64 bits by its signed distance from the highest one seen.
    // After 4294967290 a timestamp of 10 is 16 ticks ahead and becomes 4294967306. A reordered
    // older packet gets a smaller value and leaves the reference where it is.
    int64_t Unwrap(uint32_t ts) {
        if (!have_unwrap) {
            have_unwrap = true;
            last_unwrapped = ts;
            return ts;
        }
        int64_t value = last_unwrapped + int32_t(ts - uint32_t(last_unwrapped));
        if (value > last_unwrapped) last_unwrapped = value;
        return value;
    }
    int64_t TicksOf(size_t samples) const { return int64_t(samples) * clock_rate / fs; }
    // Forgets the stream but keeps the registered decoders, the current decoder and its rates.
    // next_ts needs no reset, because RecOut sets it from the first packet when playout starts
    // again.
    void Restart() {
        stats.packets_flushed += buffer.Flush();
        pcm.clear();
        pcm_kind.clear();
        started = false;
        covered = 0;
        concealing = false;
        conceal_run = 0;
        delay_filtered = -1e9;
        delay.Reset();
        expand.Reset(fs);
        have_unwrap = false;
    }
    void UseDecoder(ACMGenericCodec* codec) {
        current = codec;
        // The rates have to be set before Restart, which resets the expander for the new fs. The
        // clock votes are cleared too, as they were counted with the former codec's rates.
        fs = codec->OutputRate();
        clock_rate = codec->RtpClock();
        clock_check = {};
        Restart();
    }
    // Until a packet has been decoded, 20 ms is assumed: 160 ticks at 8000 Hz.
    int DefaultPacketTicks() const { return packet_ticks > 0 ? packet_ticks : clock_rate / 50; }

    // Consecutive packets whose timestamps step by their duration at the codec's other clock.
    struct {
        bool have = false;
        uint16_t seq = 0;
        uint32_t ts = 0;
        int samples = 0;
        int votes = 0;
    } clock_check;
    void CheckClock(uint16_t seq, uint32_t ts, int samples);

    bool DecodeNext();
    void Conceal(size_t needed);
    void Stretch(size_t frame);
    void Deliver(AudioFrame& frame, size_t n);
    void DeliverSilence(AudioFrame& frame, size_t n) const;
};

// Detects a sender that uses the codec's other RTP clock. With fs 16000, clock 8000 and
// alternative 16000, a packet of 320 samples should step the timestamp by 160; a step of 320 is a
// vote for the alternative. Two votes without a nominal step between them switch the clock. Once
// switched, the first test returns early, so there is no way back until a decoder is selected
// anew.
void ACMNetEQ::Impl::CheckClock(uint16_t seq, uint32_t ts, int samples) {
    const int alternative = current->AlternativeRtpClock();
    if (alternative <= 0 || alternative == clock_rate) return;
    // The casts let sequence number 0 follow 65535. The previous packet's length is what counts,
    // since the step runs from its start to this one's.
    if (clock_check.have && uint16_t(clock_check.seq + 1) == seq && clock_check.samples > 0) {
        const int64_t step = int32_t(ts - clock_check.ts);
        const int64_t nominal = int64_t(clock_check.samples) * clock_rate / fs;
        const int64_t other = int64_t(clock_check.samples) * alternative / fs;
        if (step == other && step != nominal)
            ++clock_check.votes;
        else if (step == nominal)
            clock_check.votes = 0;
        if (clock_check.votes >= 2) {
            clock_rate = alternative;
            // Buffered packets and positions were measured in the old clock, so they are dropped.
            // RecIn calls this before it unwraps the current packet, which then opens the fresh
            // stream.
            Restart();
            clock_check.votes = 0;
        }
    }
    clock_check.have = true;
    clock_check.seq = seq;
    clock_check.ts = ts;
    clock_check.samples = samples;
}

// Decodes one due packet into the PCM queue and returns true, or returns false when the buffer is
// empty or its first packet is still early.
bool ACMNetEQ::Impl::DecodeNext() {
    while (true) {
        stats.packets_late += buffer.DiscardOlderThan(next_ts);
        const BufferedPacket* front = buffer.Front();
        if (!front) return false;
        // Concealed time counts towards reaching the next packet. With a clock of 8000, next_ts
        // 1000 and covered 160, a packet at 1320 must wait, while one at 9160 or later is a full
        // second ahead and is decoded at once.
        const double reachable = double(next_ts) + covered;
        if (double(front->timestamp) > reachable) {
            // Still early: keep concealing until its time, unless the timestamps jumped.
            if (double(front->timestamp) - reachable < double(kJumpSeconds) * clock_rate) return false;
        }
        BufferedPacket packet = buffer.PopFront();
        std::vector<int16_t> decoded;
        int samples = current->Decode(packet.payload.data(), packet.payload.size(), decoded);
        if (samples <= 0) continue; // undecodable: as if lost; the next packet is tried
        if (concealing) {
            // Decoded speech is merged with the preceding signal unless the codec's own
            // concealment filled the gap and the expander is not active.
            if (current->HasOwnConcealment() && !expand.Active())
                expand.Stop();
            else
                expand.Merge(decoded, 0);
            ++stats.frames_merged;
        }
        concealing = false;
        conceal_run = 0;
        pcm.insert(pcm.end(), decoded.begin(), decoded.end());
        pcm_kind.insert(pcm_kind.end(), decoded.size(), kNormal);
        packet_ticks = int(TicksOf(decoded.size()));
        // Taken from the packet's own timestamp, so lost packets and jumps are absorbed here. Time
        // already concealed is not subtracted from the speech; it stays as extra delay, which
        // Stretch can take back.
        next_ts = packet.timestamp + packet_ticks;
        covered = 0;
        return true;
    }
}

// Appends concealment in three stages chosen by the length of the run so far. At 8000 Hz the
// codec's own concealment serves runs below 800 samples, waveform repetition those below 1120, and
// comfort noise the rest. Once the expander is active, the codec's own concealment is not used
// again in that run.
void ACMNetEQ::Impl::Conceal(size_t needed) {
    std::vector<int16_t> out;
    uint8_t kind = kConcealed;
    const size_t run_ms = conceal_run * 1000 / size_t(fs);
    if (run_ms >= size_t(kConcealToNoiseMs)) {
        expand.ComfortNoise(needed, out);
        kind = kNoise;
    } else if (current->HasOwnConcealment() && run_ms < size_t(kCodecConcealMs) && !expand.Active()) {
        if (current->Conceal(needed, out) <= 0) expand.Generate(needed, out);
    } else {
        expand.Generate(needed, out);
    }
    if (out.empty()) return;
    concealing = true;
    // Counts what was really produced, since a codec may deliver whole frames and exceed the
    // request; the surplus waits in the queue for the next pull.
    conceal_run += out.size();
    pcm.insert(pcm.end(), out.begin(), out.end());
    pcm_kind.insert(pcm_kind.end(), out.size(), kind);
    covered += double(out.size()) * clock_rate / fs;
}

// Moves the playout delay towards the target by one pitch period at most per frame. The playout delay
// is how much later than the fastest recent packet the sample about to play is played; the target is
// the relative delay that nearly every packet keeps to.
void ACMNetEQ::Impl::Stretch(size_t frame) {
    // Speech that remains queued once the coming frame has been taken off.
    const size_t ahead = pcm.size() > frame ? pcm.size() - frame : 0;
    stats.buffer_level_ms =
        int(double(TicksOf(ahead) + buffer.SpanTicks(DefaultPacketTicks())) * 1000.0 / clock_rate);
    stats.target_delay_ms = delay.TargetMs();
    ++frames_since_stretch;
    if (!delay.HasEstimate()) return;
    // RTP time of the first queued sample, the one about to play. With next_ts 8000, 400 samples
    // queued and both rates at 8000, it is 7600 ticks or 950 ms.
    const double playout_rtp_ms = double(next_ts - TicksOf(pcm.size())) * 1000.0 / clock_rate;
    const double playout_delay = double(clock()) - playout_rtp_ms - delay.MinTransitMs();
    delay_filtered = delay_filtered < -1e8 ? playout_delay : 0.8 * delay_filtered + 0.2 * playout_delay;
    if (concealing || mode != voice) return;
    if (pcm.size() < size_t(MinStretchInput(fs)) + frame) return;
    // Concealment, noise and already stretched samples have to leave the queue before it is
    // stretched again.
    for (uint8_t kind : pcm_kind)
        if (kind != kNormal) return;

    const double desired = delay.TargetMs() + kSafetyMs;
    // Dead zone around the wanted delay. A target of 60 ms gives desired 64 and band 6.4: above
    // 70.4 speech is shortened every third frame at most, above 89.6 in any frame, and below 57.6
    // it is lengthened.
    const double band = std::max(3.0, desired / 10);
    const double quiet = 2.0 * expand.BackgroundRms() + 30.0;
    int changed = 0;
    // The unsmoothed delay has to agree, so that the lagging filter does not push the delay past
    // the target.
    if (delay_filtered > desired + band && playout_delay > desired) {
        // Far above the target: every frame; slightly above: every third frame.
        if (delay_filtered > desired + 4 * band || frames_since_stretch >= 3) {
            changed = -Accelerate(pcm, pcm_kind, fs, quiet, kStretched);
        }
    } else if (delay_filtered < desired - band && playout_delay < desired) {
        changed = PreemptiveExpand(pcm, pcm_kind, fs, quiet, kStretched);
    }
    if (changed) {
        frames_since_stretch = 0;
        // Applies the change to the filter at once instead of letting it catch up slowly: 80
        // samples removed at 8000 Hz lower it by 10 ms.
        delay_filtered += double(changed) * 1000.0 / fs;
    }
}

// Moves the first n queued samples into the frame; the queue must hold that many, which RecOut
// ensures. The timestamp is computed before the samples are erased, while the queue's front is
// still the frame's first sample.
void ACMNetEQ::Impl::Deliver(AudioFrame& frame, size_t n) {
    frame.sample_rate_hz_ = fs;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = n;
    frame.timestamp_ = uint32_t(next_ts - TicksOf(pcm.size()));
    std::memcpy(frame.data_, pcm.data(), n * sizeof(int16_t));
    size_t concealed_n = 0, noise_n = 0, stretched_n = 0;
    for (size_t i = 0; i < n; ++i) {
        concealed_n += pcm_kind[i] == kConcealed;
        noise_n += pcm_kind[i] == kNoise;
        stretched_n += pcm_kind[i] == kStretched;
    }
    const bool concealed = concealed_n > 0, noise = noise_n > 0, stretched = stretched_n > 0;
    frame.concealed_samples_ = concealed_n + noise_n;
    frame.stretched_samples_ = stretched_n;
    using Kind = AudioFrame::Kind;
    // One concealed sample is enough to class the whole frame as concealed; noise comes next, then
    // stretching. The statistics count each frame under one kind only.
    frame.kind_ = concealed   ? Kind::kConcealed
                  : noise     ? Kind::kComfortNoise
                  : stretched ? Kind::kStretched
                              : Kind::kNormal;
    ++stats.frames_out;
    switch (frame.kind_) {
    case Kind::kConcealed:
        ++stats.frames_concealed;
        break;
    case Kind::kComfortNoise:
        ++stats.frames_comfort_noise;
        break;
    case Kind::kStretched:
        ++stats.frames_stretched;
        break;
    default:
        ++stats.frames_normal;
        break;
    }
    // The expander's history takes only frames free of concealment and noise, so that synthetic
    // sound is not fed back into later concealment.
    if (!concealed && !noise) expand.RecordPlayed(frame.data_, n);
    pcm.erase(pcm.begin(), pcm.begin() + long(n));
    pcm_kind.erase(pcm_kind.begin(), pcm_kind.begin() + long(n));
}

// Used while no stream is playing. It leaves the statistics alone, so frames_out does not count
// these frames.
void ACMNetEQ::Impl::DeliverSilence(AudioFrame& frame, size_t n) const {
    frame.sample_rate_hz_ = fs;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = n;
    frame.timestamp_ = 0;
    frame.kind_ = AudioFrame::Kind::kSilence;
    frame.concealed_samples_ = frame.stretched_samples_ = 0;
    std::memset(frame.data_, 0, n * sizeof(int16_t));
}

ACMNetEQ::ACMNetEQ() : impl_(std::make_unique<Impl>()) {}
ACMNetEQ::~ACMNetEQ() = default;

int32_t ACMNetEQ::Init() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    Impl& d = *impl_;
    d.allocated = false;
    d.kinds.clear();
    d.decoders.clear();
    d.current = nullptr;
    // Set before Restart, which passes fs to the expander. The statistics are cleared after it,
    // because Restart adds the flushed packets to them.
    d.fs = d.clock_rate = 8000;
    d.have_ssrc = false;
    d.packet_ticks = 0;
    d.Restart();
    d.stats = NetEqStatistics();
    return 0;
}

// Replaces the set of accepted kinds and opens the gate for AddCodec and RecIn. The packet buffer
// itself has a fixed capacity and is not resized.
int32_t ACMNetEQ::AllocatePacketBuffer(const NetEqDecoder* used_codecs, int16_t num_codecs) {
    if (!used_codecs || num_codecs <= 0) return -1;
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->kinds.clear();
    for (int i = 0; i < num_codecs; ++i)
        impl_->kinds.insert(used_codecs[i]);
    impl_->allocated = true;
    return 0;
}

int32_t ACMNetEQ::SetUniqueId(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->id = id;
    return 0;
}

int32_t ACMNetEQ::SetPlayoutMode(AudioPlayoutMode mode) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->mode = mode;
    return 0;
}

AudioPlayoutMode ACMNetEQ::PlayoutMode() const {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    return impl_->mode;
}

void ACMNetEQ::SetReceivedStereo(bool stereo) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->stereo = stereo;
}

// The kind is taken from the wrapper, not from codec_inst, which supplies only the payload type. A
// second registration for the same type replaces the first.
int16_t ACMNetEQ::AddCodec(const CodecInst& codec_inst, ACMGenericCodec* codec) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    if (!impl_->allocated || !codec || !impl_->kinds.count(codec->Kind())) return -1;
    impl_->decoders[codec_inst.pltype] = codec;
    return 0;
}

int16_t ACMNetEQ::RemoveCodec(int payload_type) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    auto it = impl_->decoders.find(payload_type);
    if (it == impl_->decoders.end()) return -1;
    // The engine must not keep using a wrapper it no longer borrows. Without a current decoder,
    // RecOut delivers silence until a packet selects another.
    if (impl_->current == it->second) {
        impl_->current = nullptr;
        impl_->Restart();
    }
    impl_->decoders.erase(it);
    return 0;
}

int32_t ACMNetEQ::RecIn(const uint8_t* payload, int32_t length, const WebRtcRTPHeader& rtp_info) {
    if (!payload || length <= 0) return -1;
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    Impl& d = *impl_;
    if (!d.allocated) return -1;
    auto it = d.decoders.find(rtp_info.header.payloadType);
    if (it == d.decoders.end() || !it->second->DecoderInitialized()) {
        ++d.stats.packets_refused;
        return -1;
    }
    ACMGenericCodec* codec = it->second;
    // A packet for another decoder restarts the stream and drops everything still buffered. This
    // has to come first, as the duration below is converted with the rates of this codec.
    if (codec != d.current) d.UseDecoder(codec);
    if (d.have_ssrc && d.ssrc != rtp_info.header.ssrc) d.Restart(); // a new source: start afresh
    d.have_ssrc = true;
    d.ssrc = rtp_info.header.ssrc;

    int duration = codec->PacketDuration(payload, size_t(length));
    // May change the clock and restart, so it runs before the timestamp is unwrapped and converted
    // to milliseconds.
    d.CheckClock(rtp_info.header.sequenceNumber, rtp_info.header.timestamp, duration);
    const int64_t now = d.clock();
    const int64_t ts = d.Unwrap(rtp_info.header.timestamp);
    if (d.started && ts < d.next_ts - int64_t(kRestartSeconds) * d.clock_rate) {
        d.Restart(); // the peer restarted its timestamps
        d.Unwrap(rtp_info.header.timestamp);
    }
    // Stays 0 when only decoding can tell the duration; packet_ms then falls back to the last
    // decoded length.
    int ticks = duration > 0 ? int(int64_t(duration) * d.clock_rate / d.fs) : 0;
    int packet_ms = (ticks > 0 ? ticks : d.DefaultPacketTicks()) * 1000 / d.clock_rate;
    ++d.stats.packets_received;
    // Late packets count for the delay estimate too: they are what the target must absorb.
    const int64_t rtp_now = ts;
    d.delay.Update(double(rtp_now) * 1000.0 / d.clock_rate, now, packet_ms);
    // The time of this packet has already been decoded past or skipped. The caller still gets 0,
    // since a late packet is not an error.
    if (d.started && ts < d.next_ts) {
        ++d.stats.packets_late;
        return 0;
    }
    BufferedPacket packet;
    packet.timestamp = ts;
    packet.payload_type = rtp_info.header.payloadType;
    packet.sequence_number = rtp_info.header.sequenceNumber;
    packet.arrival_ms = now;
    packet.duration_ticks = ticks;
    packet.payload.assign(payload, payload + length);
    size_t flushed = 0;
    // A duplicate also returns 0. Insert reports through flushed how many packets an overflow
    // pushed out.
    if (d.buffer.Insert(std::move(packet), &flushed) == PacketBuffer::InsertResult::kDuplicate) {
        ++d.stats.packets_duplicate;
    }
    d.stats.packets_flushed += flushed;
    return 0;
}

int32_t ACMNetEQ::RecOut(AudioFrame& audio_frame) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    Impl& d = *impl_;
    // 10 ms at the output rate: 80 samples at 8000 Hz, 320 at 32000 Hz.
    const size_t n = size_t(d.fs) / 100;
    if (!d.current || (!d.started && d.buffer.Empty())) {
        d.DeliverSilence(audio_frame, n);
        return 0;
    }
    if (!d.started) {
        // Nothing is known of the network yet: the first packet waits a few packet times before it
        // plays. An underrun while the target is still being learnt costs more than the wait, which
        // time stretching takes back within a second or two.
        const BufferedPacket* first = d.buffer.Front();
        if (d.clock() - first->arrival_ms < kStartWaitMs) {
            d.DeliverSilence(audio_frame, n);
            return 0;
        }
        d.started = true;
        d.next_ts = d.buffer.Front()->timestamp;
        d.covered = 0;
    }
    // The frame plus 35 ms: 360 samples at 8000 Hz. Decoding ahead stops sooner when no further
    // packet is due.
    const size_t lookahead = size_t(d.fs) * kLookaheadMs / 1000 + n;
    while (d.pcm.size() < lookahead && d.DecodeNext()) {
    }
    while (d.pcm.size() < n) {
        // Conceal no further than the next packet in the buffer, then decode it.
        size_t needed = n - d.pcm.size();
        if (const BufferedPacket* front = d.buffer.Front()) {
            const double gap = double(front->timestamp) - (double(d.next_ts) + d.covered);
            if (gap > 0 && gap < double(kJumpSeconds) * d.clock_rate) {
                // Rounded up so that a gap of less than one sample still moves forward. With 50
                // samples missing and the next packet 20 ticks ahead at equal rates, 20 are
                // concealed and real speech supplies the rest.
                needed = std::min(needed, size_t(std::ceil(gap * d.fs / d.clock_rate)));
            }
        }
        d.Conceal(needed);
        while (d.pcm.size() < lookahead && d.DecodeNext()) {
        }
    }
    // Works on the queue before the frame is cut from it, so the frame about to play can itself be
    // shortened or lengthened.
    d.Stretch(n);
    d.Deliver(audio_frame, n);
    return 0;
}

int32_t ACMNetEQ::FlushBuffers() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->Restart();
    return 0;
}

std::recursive_mutex* ACMNetEQ::DecodeLock() {
    // The pointer is valid as long as the engine lives. The mutex is recursive, so a thread that
    // holds it can still call the engine's methods.
    return &impl_->lock;
}

void ACMNetEQ::SetClock(std::function<int64_t()> now_ms) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // An empty function is ignored, which keeps the clock callable. It is called with the lock
    // held, for arrivals as well as for playout, so both are measured on the same time base.
    if (now_ms) impl_->clock = std::move(now_ms);
}

NetEqStatistics ACMNetEQ::Statistics() const {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    return impl_->stats;
}

uint32_t ACMNetEQ::PlayoutTimestamp() const {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    return uint32_t(impl_->next_ts - impl_->TicksOf(impl_->pcm.size()));
}

} // namespace webrtc::acm1
