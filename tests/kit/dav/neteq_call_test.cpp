// Calls between two audio sessions on 127.0.0.1 in which received audio goes through the product's audio
// jitter buffers (NETEQ, and SpeakUp when chosen instead): the session hands each payload to the
// consumer base, the buffer decodes it. One call per codec the system negotiates and per buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"
#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/g729/tdav_codec_g729.h"
#include "kit/dav/codecs/gsm/tdav_codec_gsm.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/codecs/speex/tdav_codec_speex.h"
#include "kit/dav/tdav_session_av.h"
#include "tests/fixtures/audio_playout_buffer.h"
#include "tests/kit/dav/dav_test_util.h"

using namespace dav_test;

namespace {

struct CallCodec {
    const char* name;
    const char* format;
    uint32_t rate; // the codec's PCM rate, which producer and consumer run at
    const tmedia_codec_plugin_def_t* const* plugin; // null: G.711, registered by the helpers
    // Another row of the same codec, registered first as start-up does (its rtpmap line is the same).
    const tmedia_codec_plugin_def_t* const* sibling = nullptr;
};

std::ostream& operator<<(std::ostream& os, const CallCodec& c) {
    return os << c.name;
}

uint64_t rtpIn(const Side& side) {
    trtp_manager_rx_stats_t stats{};
    trtp_manager_get_rx_stats(TDAV_SESSION_AV(side.audio())->rtp_manager, &stats);
    return stats.rtp_packets;
}

// For each 50 ms window, the share of its energy at hz (1 for the pure tone, near 0 for noise and silence).
std::vector<double> toneShares(const std::vector<int16_t>& s, double hz, uint32_t rate) {
    const size_t n = rate / 20;
    std::vector<double> shares;
    for (size_t at = 0; at + n <= s.size(); at += n) {
        double sine = 0, cosine = 0, energy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = s[at + i], phase = 2 * M_PI * hz * double(i) / rate;
            sine += x * std::sin(phase);
            cosine += x * std::cos(phase);
            energy += x * x;
        }
        shares.push_back(energy > 0 ? 2 * (sine * sine + cosine * cosine) / (double(n) * energy) : 0);
    }
    return shares;
}

// Registers the call's codec and the jitter buffer under test for one call, and puts the test playout
// buffer back afterwards.
class JitterBufferCall : public testing::TestWithParam<CallCodec> {
protected:
    explicit JitterBufferCall(const tmedia_jitterbuffer_plugin_def_t* jitterbuffer)
        : jitterbuffer_(jitterbuffer) {}
    void SetUp() override {
        registerAudioPlugins();
        // The product's audio jitter buffer displaces the test playout buffer for these calls.
        tmedia_jitterbuffer_plugin_register(jitterbuffer_);
        if (GetParam().sibling) tmedia_codec_plugin_register(*GetParam().sibling);
        if (GetParam().plugin) tmedia_codec_plugin_register(*GetParam().plugin);
    }
    void TearDown() override {
        if (GetParam().plugin) tmedia_codec_plugin_unregister(*GetParam().plugin);
        if (GetParam().sibling) tmedia_codec_plugin_unregister(*GetParam().sibling);
        tmedia_jitterbuffer_plugin_register(zavrel::test::audio_playout_buffer_plugin_def_t);
    }

    // a offers only the codec (and telephone events), so the call must use it; both start and each
    // receives at least 75 packets (1.5 s).
    void call(Side& a, Side& b) {
        const CallCodec& c = GetParam();
        const std::string offer = std::regex_replace(a.lo(), std::regex("RTP/AVP [0-9 ]+"),
                                                     std::string("RTP/AVP ") + c.format + " 101");
        ASSERT_TRUE(applyRemote(b, offer, tmedia_ro_type_offer));
        const std::string answer = b.lo();
        ASSERT_NE(answer.find(std::string("RTP/AVP ") + c.format), std::string::npos) << answer;
        ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
        a.mgr()->sip.call_id = b.mgr()->sip.call_id = "jitterbuffer";
        a.mgr()->sip.from = b.mgr()->sip.to = "a";
        a.mgr()->sip.to = b.mgr()->sip.from = "b";
        ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
        ASSERT_EQ(tmedia_session_mgr_start(b.mgr()), 0);
        ASSERT_TRUE(waitFor([&] { return rtpIn(a) >= 75 && rtpIn(b) >= 75; }));
    }

    // The second after the first half second (start-up) of what was heard.
    std::vector<int16_t> middle(const std::vector<int16_t>& heard) const {
        const uint32_t rate = GetParam().rate;
        return std::vector<int16_t>(heard.begin() + rate / 2,
                                    heard.begin() + std::min(heard.size(), size_t(rate) * 3 / 2));
    }

    // The pitch most 50 ms windows of the middle carry (0 when none has a majority). A loaded machine
    // that holds the sender back leaves a few windows to concealment, whose pitch is anything; a wrong
    // rate moves every window.
    double tonePlayed(const std::vector<int16_t>& heard) const {
        const uint32_t rate = GetParam().rate;
        const auto s = middle(heard);
        const size_t n = rate / 20;
        std::map<double, size_t> votes;
        size_t windows = 0;
        for (size_t at = 0; at + n <= s.size(); at += n, ++windows)
            ++votes[dominantFrequency(std::vector<int16_t>(s.begin() + at, s.begin() + at + n),
                                      {440, 660, 1000}, rate)];
        for (const auto& [hz, count] : votes)
            if (count * 2 > windows) return hz;
        return 0;
    }

    // Each side hears the other's tone, at the right pitch (440 Hz played at the wrong rate would be
    // heard at 660 Hz). Call after stop.
    void expectTonesHeard(const Side& a, const Side& b) const {
        const CallCodec& c = GetParam();
        const auto at_a = a.received(), at_b = b.received();
        ASSERT_GT(at_b.size(), size_t(c.rate)) << c.name;
        ASSERT_GT(at_a.size(), size_t(c.rate)) << c.name;
        EXPECT_EQ(tonePlayed(at_b), 440) << c.name;
        EXPECT_EQ(tonePlayed(at_a), 1000) << c.name;
    }

private:
    const tmedia_jitterbuffer_plugin_def_t* jitterbuffer_;
};

const auto kCallCodecs = testing::Values(
    CallCodec{"PCMU", "0", 8000, nullptr}, CallCodec{"PCMA", "8", 8000, nullptr},
    CallCodec{"G722", "9", 16000, &tdav_codec_g722_plugin_def_t},
    CallCodec{"G729", "18", 8000, &tdav_codec_g729ab_plugin_def_t},
    CallCodec{"GSM", "3", 8000, &tdav_codec_gsm_plugin_def_t},
    CallCodec{"SpeexNB", "97", 8000, &tdav_codec_speex_nb_plugin_def_t},
    CallCodec{"SpeexWB", "98", 16000, &tdav_codec_speex_wb_plugin_def_t},
    CallCodec{"Opus16", "124", 16000, &tdav_codec_opus16_plugin_def_t, &tdav_codec_opus_plugin_def_t},
    // NETEQ decodes it at 32 kHz; the consumer pulls at 48.
    CallCodec{"Opus48", "120", 48000, &tdav_codec_opus_plugin_def_t});

std::string callCodecName(const testing::TestParamInfo<CallCodec>& info) {
    return info.param.name;
}

class NetEqCall : public JitterBufferCall {
protected:
    NetEqCall() : JitterBufferCall(tdav_neteq_jitterbuffer_plugin_def_t) {}
};

TEST_P(NetEqCall, BothSidesHearEachOther) {
    const CallCodec& c = GetParam();
    Side a(true, tone(440, 3, 8000, c.rate)), b(false, tone(1000, 3, 8000, c.rate));
    call(a, b);
    if (HasFatalFailure()) return;

    for (Side* side : {&a, &b}) {
        webrtc::NetEqStatistics stats;
        ASSERT_EQ(tdav_neteq_jitterbuffer_get_statistics(side->audio()->jitterbuffer, &stats), 0) << c.name;
        EXPECT_GE(stats.packets_received, 50u) << c.name;
        EXPECT_EQ(stats.packets_refused, 0u) << c.name;
        // Loopback loses nothing: what is concealed is the start-up and the scheduling of a loaded
        // machine, not every other packet.
        EXPECT_LT(stats.frames_concealed, stats.frames_out / 3) << c.name;
    }
    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());

    expectTonesHeard(a, b);
    // Pulls filled only in part (a decoder rate below the consumer's) leave runs of silence.
    for (const auto& heard : {a.received(), b.received()}) {
        size_t run = 0, longest = 0;
        for (int16_t sample : middle(heard)) {
            run = sample == 0 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, size_t(c.rate) / 1000) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, NetEqCall, kCallCodecs, callCodecName);

// The alternative jitter buffer, chosen instead of NETEQ, must give the same calls their sound.
class SpeakUpCall : public JitterBufferCall {
protected:
    SpeakUpCall() : JitterBufferCall(tdav_speakup_jitterbuffer_plugin_def_t) {}
};

TEST_P(SpeakUpCall, BothSidesHearEachOther) {
    const CallCodec& c = GetParam();
    Side a(true, tone(440, 3, 8000, c.rate)), b(false, tone(1000, 3, 8000, c.rate));
    call(a, b);
    if (HasFatalFailure()) return;
    for (Side* side : {&a, &b}) {
        const jb_buffer* core = tdav_speakup_jitterbuffer_core(side->audio()->jitterbuffer);
        ASSERT_NE(core, nullptr) << c.name; // the call ran through it
    }
    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());

    expectTonesHeard(a, b);
    // Undecoded payloads played as PCM are noise with a little of the tone in it: most of the time
    // must be sound, and the sound must be the tone.
    for (const auto& [heard, hz] : {std::pair{a.received(), 1000.0}, std::pair{b.received(), 440.0}}) {
        const auto windows = toneShares(middle(heard), hz, c.rate);
        const auto tonal = std::count_if(windows.begin(), windows.end(), [](double s) { return s > 0.8; });
        EXPECT_GE(tonal * 2, long(windows.size())) << c.name << " " << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SpeakUpCall, kCallCodecs, callCodecName);

const tmedia_codec_t* negotiatedAudio(const Side& side) {
    tsk_list_foreach(item, TMEDIA_SESSION(side.audio())->neg_codecs) {
        const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
        if (codec && !tsk_striequals(codec->name, "telephone-event")) return codec;
    }
    return nullptr;
}

// Both Opus rows write "opus/48000/2"; the fmtp rates say which row the peer runs, and that row must
// carry the call: producer, consumer and jitter buffer run at the row's own rate.
TEST(OpusRows, TheRowOfTheOfferedRatesCarriesTheCallAndTheOtherKeepsItsRates) {
    registerAudioPlugins();
    tmedia_codec_plugin_register(tdav_codec_opus_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_opus16_plugin_def_t);
    const struct {
        const char* offered; // the payload type a offers alone
        const char* fmtp_rate;
        const tmedia_codec_plugin_def_t* expected;
        uint32_t expected_rate;
    } cases[] = {{"124", "16000", tdav_codec_opus16_plugin_def_t, 16000},
                 {"120", "48000", tdav_codec_opus_plugin_def_t, 48000},
                 // No row runs at 8 kHz: the first row takes the line at the lowered rate.
                 {"120", "8000", tdav_codec_opus_plugin_def_t, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmtp_rate);
        Side a(true, tone(440, 1)), b(false, tone(1000, 1));
        std::string offer = std::regex_replace(a.lo(), std::regex("RTP/AVP [0-9 ]+"),
                                               std::string("RTP/AVP ") + c.offered + " 101");
        offer = std::regex_replace(offer,
                                   std::regex(std::string("fmtp:") + c.offered +
                                              " maxplaybackrate=[0-9]+; "
                                              "sprop-maxcapturerate=[0-9]+"),
                                   std::string("fmtp:") + c.offered + " maxplaybackrate=" + c.fmtp_rate +
                                       "; sprop-maxcapturerate=" + c.fmtp_rate);
        ASSERT_TRUE(applyRemote(b, offer, tmedia_ro_type_offer));
        const std::string answer = b.lo();
        ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
        for (const Side* side : {&a, &b}) {
            const tmedia_codec_t* codec = negotiatedAudio(*side);
            ASSERT_NE(codec, nullptr);
            EXPECT_EQ(codec->plugin, c.expected) << (side == &a ? "offerer" : "answerer");
            EXPECT_STREQ(codec->neg_format, c.offered);
            EXPECT_EQ(codec->in.sample_rate, c.expected_rate);
            EXPECT_EQ(codec->out.sample_rate, c.expected_rate);
            // The row passed over keeps its own rates for the next offer.
            tsk_list_foreach(item, TMEDIA_SESSION(side->audio())->codecs) {
                const tmedia_codec_t* other = (const tmedia_codec_t*)item->data;
                if (other == codec || !tsk_striequals(other->name, "opus")) continue;
                EXPECT_EQ(other->in.sample_rate, other->plugin->rate);
                EXPECT_EQ(other->out.sample_rate, other->plugin->rate);
            }
        }
    }
    tmedia_codec_plugin_unregister(tdav_codec_opus16_plugin_def_t);
    tmedia_codec_plugin_unregister(tdav_codec_opus_plugin_def_t);
}

} // namespace
