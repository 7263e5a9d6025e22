// The two audio jitter-buffer plugins as the consumer drives them: both decode what the codec plugins
// send; the SpeakUp buffer keeps the sound in 10 ms pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <random>

#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/neteq/src/signal_tools.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/codec_test_util.h"
#include "tests/kit/dav/neteq_replay.h"
#include "tests/support/speech_signal.h"

namespace zavrel::test {
namespace {

// A plugin's jitter buffer, opened, with a virtual clock; released by the destructor.
class Jb {
public:
    explicit Jb(const tmedia_jitterbuffer_plugin_def_t* def, uint32_t rate = 8000) : def_(def) {
        jb_ = (tmedia_jitterbuffer_t*)tsk_object_new(def->objdef);
        jb_->plugin = def;
        if (def == tdav_neteq_jitterbuffer_plugin_def_t)
            tdav_neteq_jitterbuffer_set_clock(jb_, [this] { return int64_t(now); });
        else
            tdav_speakup_jitterbuffer_set_clock(jb_, [this] { return uint64_t(now); });
        EXPECT_EQ(tmedia_jitterbuffer_open(jb_, 20, rate), 0);
    }
    ~Jb() { tsk_object_unref(jb_); }
    int put(const std::vector<uint8_t>& payload, uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc = 7) {
        trtp_rtp_header_t* header = trtp_rtp_header_create(ssrc, seq, ts, pt, tsk_false);
        int ret = tmedia_jitterbuffer_put(jb_, (void*)payload.data(), payload.size(), header);
        tsk_object_unref(header);
        return ret;
    }
    std::vector<int16_t> get(size_t bytes) {
        std::vector<int16_t> out(bytes / 2, 0x5A5A);
        size_t n = tmedia_jitterbuffer_get(jb_, out.data(), bytes);
        out.resize(n / 2);
        return out;
    }
    webrtc::NetEqStatistics stats() const {
        webrtc::NetEqStatistics s;
        tdav_neteq_jitterbuffer_get_statistics(jb_, &s);
        return s;
    }
    tmedia_jitterbuffer_t* get() const { return jb_; }
    double now = 1000;

private:
    const tmedia_jitterbuffer_plugin_def_t* def_;
    tmedia_jitterbuffer_t* jb_;
};

bool allZero(const std::vector<int16_t>& v) {
    for (int16_t s : v)
        if (s) return false;
    return true;
}

std::vector<uint8_t> muLaw(const std::vector<int16_t>& pcm) {
    return muLawPayloads(pcm, pcm.size()).front();
}

TEST(NetEqJitterBuffer, SilenceBeforeTheFirstPacket) {
    Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
    for (size_t bytes : {320u, 640u, 1280u}) {
        std::vector<int16_t> out = jb.get(bytes);
        EXPECT_EQ(out.size() * 2, bytes);
        EXPECT_TRUE(allZero(out));
    }
}

TEST(NetEqJitterBuffer, FirstPayloadTypeChoosesTheDecoder) {
    kitbase_test::LogCapture log;
    Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
    std::vector<int16_t> tone = speechLikeSignal(8000, 1.0, 5);
    // A telephone event before any voice is refused and does not block the voice set-up; a key pressed
    // at the other end is no error, only a debug notice.
    EXPECT_EQ(jb.put({1, 2, 3, 4}, 101, 1, 0), -1);
    EXPECT_FALSE(log.errorLogged("Invalid payload type 101.  Not supported yet"));
    const auto notices = log.lines(TSK_DEBUG_LEVEL_INFO);
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const std::string& line) {
        return line.find("Invalid payload type 101.  Not supported yet") != std::string::npos;
    }));
    // PCMA first: A-law is decoded from then on; a PCMU packet reaches the engine, which refuses it.
    std::vector<uint8_t> alaw(160, 0xD5);
    EXPECT_EQ(jb.put(alaw, 8, 2, 160), 0);
    EXPECT_EQ(jb.put(muLaw(std::vector<int16_t>(tone.begin(), tone.begin() + 160)), 0, 3, 320), 0);
    EXPECT_EQ(jb.stats().packets_refused, 1u);
    EXPECT_EQ(jb.stats().packets_received, 1u);
}

TEST(NetEqJitterBuffer, DecodesEveryNegotiableCodec) {
    // G.722 and Speex can be negotiated, so the buffer must decode them too (it did not, and such calls
    // were silent); the payload types are the codec plugins' own numbers.
    const struct {
        uint8_t pt;
        size_t pull; // bytes per 20 ms pull at the decoder's rate
        int rate;
    } cases[] = {{0, 320, 8000}, {8, 320, 8000}, {9, 640, 16000}, {124, 640, 16000}, {120, 1280, 32000}};
    for (const auto& c : cases) {
        Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
        std::vector<uint8_t> payload;
        if (c.pt == 0 || c.pt == 8) {
            payload = c.pt == 0 ? muLaw(speechLikeSignal(8000, 0.02, 9)) : std::vector<uint8_t>(160, 0x25);
        } else {
            const tmedia_codec_plugin_def_t* plugin = c.pt == 9     ? tdav_codec_g722_plugin_def_t
                                                      : c.pt == 124 ? tdav_codec_opus16_plugin_def_t
                                                                    : tdav_codec_opus_plugin_def_t;
            CodecHandle codec(plugin);
            int encodeRate = c.pt == 120 ? 48000 : 16000;
            std::vector<int16_t> pcm = speechLikeSignal(encodeRate, 0.2, 9);
            payload = codec.encode(pcm.data() + encodeRate / 10, size_t(encodeRate) / 50 * 2);
        }
        ASSERT_FALSE(payload.empty());
        uint32_t ticks = c.pt == 120 ? 960 : c.pt == 9 ? 160 : c.pt == 124 ? 320 : 160;
        std::vector<int16_t> out;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(jb.put(payload, c.pt, uint16_t(i), uint32_t(i) * ticks), 0);
            jb.now += 20;
            out = jb.get(c.pull);
            ASSERT_EQ(out.size() * 2, c.pull) << int(c.pt);
        }
        EXPECT_FALSE(allZero(out)) << int(c.pt);
        EXPECT_EQ(jb.stats().packets_refused, 0u) << int(c.pt);
    }
    EXPECT_EQ(tdav_neteq_jitterbuffer_db_row(97), webrtc::acm1::ACMCodecDB::kSpeex8);
    EXPECT_EQ(tdav_neteq_jitterbuffer_db_row(99), webrtc::acm1::ACMCodecDB::kSpeex32);
    EXPECT_EQ(tdav_neteq_jitterbuffer_db_row(101), -1);
}

TEST(NetEqJitterBuffer, G722StampedAtEitherClockPlaysWithoutGaps) {
    // RFC 3551 gives G.722 an 8 kHz RTP clock; some senders stamp it at its 16 kHz sampling rate.
    CodecHandle g722(tdav_codec_g722_plugin_def_t);
    std::vector<int16_t> pcm = speechLikeSignal(16000, 3.0, 12);
    for (uint32_t step : {160u, 320u}) {
        Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
        for (uint32_t i = 0; i < 100; ++i) {
            EXPECT_EQ(jb.put(g722.encode(&pcm[i * 320], 640), 9, uint16_t(i), 5000 + i * step), 0);
            jb.now += 20;
            ASSERT_EQ(jb.get(640).size(), 320u);
        }
        EXPECT_LT(jb.stats().frames_concealed, 6u) << "timestamp step " << step;
        EXPECT_EQ(jb.stats().packets_late, 0u) << "timestamp step " << step;
    }
}

TEST(NetEqJitterBuffer, GarbagePayloadsNeverBreakPlayout) {
    // Random bytes under every payload type the buffer takes, with jumping numbers and timestamps:
    // decoders refuse or conceal, pulls keep delivering full frames.
    std::mt19937 rng(99);
    for (uint8_t pt : {0, 8, 3, 9, 18, 97, 98, 99, 120, 124}) {
        Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
        uint16_t seq = 0;
        uint32_t ts = 0;
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> payload(1 + rng() % 300);
            for (uint8_t& b : payload)
                b = uint8_t(rng());
            seq = uint16_t(seq + rng() % 3);
            ts += uint32_t(rng() % 5 == 0 ? rng() : 160);
            jb.put(payload, pt, seq, ts, rng() % 50 == 0 ? 9 : 7);
            jb.now += 20;
            EXPECT_EQ(jb.get(640).size(), 320u) << int(pt);
        }
    }
}

TEST(NetEqJitterBuffer, CloseThenOpenChoosesAgain) {
    Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
    EXPECT_EQ(jb.put(std::vector<uint8_t>(160, 0xD5), 8, 1, 0), 0);
    EXPECT_EQ(tmedia_jitterbuffer_close(jb.get()), 0);
    EXPECT_EQ(tmedia_jitterbuffer_open(jb.get(), 20, 8000), 0);
    EXPECT_EQ(jb.put(std::vector<uint8_t>(160, 0xFF), 0, 2, 160), 0);
    EXPECT_EQ(jb.stats().packets_refused, 0u) << "PCMU is the decoder now";
}

TEST(NetEqJitterBuffer, RefusesBadArguments) {
    kitbase_test::LogCapture log;
    Jb jb(tdav_neteq_jitterbuffer_plugin_def_t);
    uint8_t byte = 0;
    EXPECT_EQ(tmedia_jitterbuffer_put(jb.get(), &byte, 1, nullptr), -1);
    EXPECT_EQ(tmedia_jitterbuffer_put(jb.get(), nullptr, 1, nullptr), -1);
    EXPECT_EQ(tmedia_jitterbuffer_get(jb.get(), &byte, 0), 0u);
    EXPECT_EQ(tmedia_jitterbuffer_set(jb.get(), nullptr), -1);
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
}

TEST(SpeakUpJitterBuffer, DecodesAndCutsPacketsIntoTenMillisecondPieces) {
    Jb jb(tdav_speakup_jitterbuffer_plugin_def_t);
    // 20 ms of PCMU: the loudest negative sample for 10 ms, then the loudest positive one.
    std::vector<uint8_t> payload(160);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = i < 80 ? 0x00 : 0x80;
    EXPECT_EQ(jb.put(payload, 0, 1, 8000), 0);
    const jb_buffer* core = tdav_speakup_jitterbuffer_core(jb.get());
    ASSERT_TRUE(core);
    ASSERT_TRUE(core->voiceframes);
    EXPECT_EQ(core->voiceframes->ts, 1000);
    EXPECT_EQ(core->voiceframes->next->ts, 1010);
    EXPECT_EQ(core->hist_pointer, 2);
    // The same timestamp again is a duplicate.
    EXPECT_EQ(jb.put(payload, 0, 1, 8000), 0);
    EXPECT_EQ(core->info.frames_dropped_twice, 2);
    // The first pull, in silence, jumps to the target and plays both pieces, decoded, in order.
    jb.now += 40;
    std::vector<int16_t> out = jb.get(320);
    ASSERT_EQ(out.size(), 160u);
    EXPECT_LT(out[0], -30000);
    EXPECT_LT(out[79], -30000);
    EXPECT_GT(out[80], 30000);
    EXPECT_GT(out[159], 30000);
    EXPECT_EQ(tmedia_jitterbuffer_get(jb.get(), out.data(), 300), 0u) << "not a multiple of 10 ms";
}

// G.722 counts RTP time at 8 kHz and decodes at 16: a 20 ms packet is two pieces 10 ms apart, of 16 kHz
// sound. A payload type without a decoder is refused.
TEST(SpeakUpJitterBuffer, PlacesPiecesByTheCodecsRtpClock) {
    kitbase_test::LogCapture log;
    tmedia_codec_plugin_register(tdav_codec_g722_plugin_def_t);
    Jb jb(tdav_speakup_jitterbuffer_plugin_def_t, 16000);
    EXPECT_EQ(jb.put(std::vector<uint8_t>(160, 0x5A), 9, 1, 8000), 0);
    const jb_buffer* core = tdav_speakup_jitterbuffer_core(jb.get());
    ASSERT_TRUE(core && core->voiceframes);
    EXPECT_EQ(core->hist_pointer, 2);
    EXPECT_EQ(core->voiceframes->ts, 1000);
    EXPECT_EQ(core->voiceframes->next->ts, 1010);
    EXPECT_EQ(jb.put(std::vector<uint8_t>(160, 0x5A), 77, 2, 8160), -1);
    EXPECT_TRUE(log.errorLogged("No decoder for payload type 77"));
    EXPECT_EQ(core->hist_pointer, 2);
    tmedia_codec_plugin_unregister(tdav_codec_g722_plugin_def_t);
}

// A single missing 10 ms piece is concealed (the last piece repeated, fading) and the buffer plays on:
// nothing is emptied, and what follows the gap is heard.
TEST(SpeakUpJitterBuffer, AMissingPieceIsConcealedAndPlayContinues) {
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t);
    Jb jb(tdav_speakup_jitterbuffer_plugin_def_t);
    const jb_buffer* core = tdav_speakup_jitterbuffer_core(jb.get());
    // 10 ms packets of PCMU, each one level: 0x80 - i decodes to a positive level that grows with i.
    auto level = [](uint32_t i) { return uint8_t(0x80 + 0x10 + i); };
    std::vector<int16_t> played;
    const uint32_t kMissing = 12;
    for (uint32_t i = 0; i < 30; ++i) {
        if (i != kMissing) jb.put(std::vector<uint8_t>(80, level(i)), 0, uint16_t(i), i * 80);
        jb.now += 10;
        const std::vector<int16_t> out = jb.get(160);
        ASSERT_EQ(out.size(), 80u);
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_EQ(core->info.silence, 0) << "the buffer never fell back into silence";
    // Find the concealed piece: the one between the pieces of packets kMissing - 1 and kMissing + 1.
    CodecHandle pcmu(tdav_codec_pcmu_plugin_def_t);
    auto decoded_pcmu = [&](uint8_t byte) { return pcmu.decode(std::vector<uint8_t>(1, byte)).at(0); };
    auto piece_of = [&](uint32_t packet) -> long {
        for (size_t p = 0; p + 80 <= played.size(); p += 80) {
            bool all = true;
            for (size_t k = 0; k < 80; ++k)
                all &= played[p + k] == played[p] && played[p] != 0;
            if (all && played[p] == decoded_pcmu(level(packet))) return long(p / 80);
        }
        return -1;
    };
    const long before = piece_of(kMissing - 1), after = piece_of(kMissing + 1);
    ASSERT_GE(before, 0);
    ASSERT_EQ(after, before + 2) << "one piece between them";
    const size_t gap = size_t(before + 1) * 80;
    const int16_t last = played[gap - 1];
    for (size_t k = 0; k < 80; ++k) {
        EXPECT_NE(played[gap + k], 0) << "concealed, not silent";
        EXPECT_LE(std::abs(played[gap + k]), std::abs(last)) << "fading";
    }
    EXPECT_GT(std::abs(played[gap]), std::abs(last) * 3 / 4) << "no step into the gap";
    // Every packet after the gap is heard.
    for (uint32_t i = kMissing + 1; i < 25; ++i)
        EXPECT_GE(piece_of(i), 0) << "packet " << i;
}

TEST(SpeakUpCore, TargetAndMos) {
    jb_buffer* jb = jb_create();
    ASSERT_TRUE(jb);
    // With 11 records or fewer the target spans the whole history: min + (max - min).
    const int32_t delays[] = {40, 10, 25, 60, 15};
    for (int i = 0; i < 5; ++i)
        jb_put(jb, malloc(4), JB_TYPE_VOICE, 10, i * 10, i * 10 + delays[i], JB_CODEC_G711);
    EXPECT_EQ(jb->target, 60);
    EXPECT_EQ(jb->min, 10);
    // target - current beyond 6000 ms in voice mode empties the history.
    jb->info.silence = 0;
    jb->target = jb->current + 7000;
    void* data = nullptr;
    EXPECT_EQ(jb_get(jb, &data, 100, 10), JB_NOFRAME);
    EXPECT_EQ(jb->hist_pointer, 0);
    EXPECT_EQ(jb->info.silence, 1);
    jb_destroy(jb);
    EXPECT_NEAR(jb_estimate_mos(2, 100, JB_CODEC_GSM), 4.31f - 0.46f - 0.71f, 1e-4);
    EXPECT_NEAR(jb_estimate_mos(0, 0, JB_CODEC_OTHER), 4.42f, 1e-4);
    EXPECT_EQ(jb_get(nullptr, &data, 0, 10), JB_NOJB);
}

TEST(SpeakUpCore, LargeSpreadWeighsLossAgainstDelay) {
    jb_buffer* jb = jb_create();
    // 100 packets: most arrive within 20 ms, a tenth 400 ms late. Playing every one costs more MOS in
    // delay than dropping the late tenth costs in loss.
    for (int i = 0; i < 100; ++i)
        jb_put(jb, malloc(4), JB_TYPE_VOICE, 10, i * 10, i * 10 + (i % 10 == 0 ? 400 : i % 20),
               JB_CODEC_G729);
    EXPECT_LT(jb->target, 100);
    EXPECT_GE(jb->target, 19);
    jb_destroy(jb);
}

} // namespace
} // namespace zavrel::test
