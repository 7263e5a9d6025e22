// The A/V session base through a real audio session: parameters, statistics from RTCP, and the local
// line it writes for remote lines of every profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/dav/audio/tdav_consumer_audio.h"
#include "kit/dav/audio/tdav_producer_audio.h"
#include "kit/dav/audio/tdav_speex_denoise.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/dav_test_util.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::hex;
using rtp_test::Obj;

namespace {

// Holds one audio session made through the plugin registry. The helpers call the A/V base
// directly, so the tests see its own return codes, and set_ro() runs the prepare and remote offer
// steps on the same session.
class SessionAv : public testing::Test {
protected:
    // The plugins must be registered before the session is created, since creation looks for one
    // that handles audio. The assertion ends the test here if none was found.
    void SetUp() override {
        dav_test::registerAudioPlugins();
        session_.reset(tmedia_session_create(tmedia_audio));
        ASSERT_NE(session_, nullptr);
        av_ = TDAV_SESSION_AV(session_.get());
    }
    tmedia_session_t* s() { return session_.get(); }
    // Returns what the base setter says: 1 for a key it handled, 0 for one it does not know. The
    // integer is handed over by address.
    int set_int(const char* key, int32_t value) {
        Obj<tmedia_param_t> p(tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session,
                                                  tmedia_pvt_int32, key, &value));
        return tdav_session_av_set(av_, p.get());
    }
    // Unlike the integer form, the text pointer itself is the value, not the address of a variable
    // that holds it.
    int set_text(const char* key, const char* value) {
        Obj<tmedia_param_t> p(tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session,
                                                  tmedia_pvt_pchar, key, (void*)value));
        return tdav_session_av_set(av_, p.get());
    }
    // The parameter carries the address the getter writes to. Starting from -777 shows whether it
    // wrote at all, and handled receives the return code for tests that need it.
    int32_t get(const char* key, int* handled = nullptr) {
        int32_t value = -777;
        Obj<tmedia_param_t> p(tmedia_param_create(tmedia_pat_get, tmedia_audio, tmedia_ppt_session,
                                                  tmedia_pvt_int32, key, &value));
        const int h = tdav_session_av_get(av_, p.get());
        if (handled) *handled = h;
        return value;
    }
    // Applies a remote line to the prepared session and returns its local line as text.
    int set_ro(const std::string& m_section, std::string* lo_text) {
        // The session lines are supplied here, so a test passes just its media section, with its
        // line endings. The c= line gives the loopback as the remote address.
        const std::string sdp =
            "v=0\r\no=p 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + m_section;
        Obj<tsdp_message_t> message(tsdp_message_parse(sdp.data(), sdp.size()));
        const tsdp_header_M_t* m = tsdp_message_find_media(message.get(), "audio");
        // The session must be prepared before it gets a remote line. The value -100 keeps a failed
        // preparation apart from the 0 and -4 that the tests expect of the offer.
        if (_tmedia_session_prepare(s()) != 0) return -100;
        const int ret = s()->plugin->set_remote_offer(s(), m);
        // The local line is read even when the offer was refused, because the refusal is itself
        // written there as port 0. It still belongs to the session, so just the text buffer is
        // released below.
        const tsdp_header_M_t* lo = tmedia_session_get_lo(s());
        if (lo_text) {
            tsk_buffer_t* out = tsk_buffer_create_null();
            tsdp_header_serialize((const tsdp_header_t*)lo, out);
            *lo_text = std::string((const char*)out->data, out->size);
            tsk_object_unref(out);
        }
        return ret;
    }

    Obj<tmedia_session_t> session_;
    // The same object as session_, seen as its A/V base. It holds no reference of its own and is
    // valid while session_ is.
    tdav_session_av_t* av_ = nullptr;
};

// The steps build on one another, so their order matters. Turning TCP on clears use_rtcp; asking
// for RTCP meanwhile is accepted with 1 but changes nothing until TCP is off again.
TEST_F(SessionAv, TransportKeysFollowEachOther) {
    EXPECT_EQ(set_int("tcp", 1), 1);
    EXPECT_FALSE(av_->use_rtcp);
    EXPECT_EQ(set_int("RTCP-enabled", 1), 1);
    EXPECT_FALSE(av_->use_rtcp); // TCP keeps RTCP off
    EXPECT_EQ(get("tcp"), 1);
    EXPECT_EQ(set_int("tcp", 0), 1);
    EXPECT_TRUE(av_->use_rtcp);
    // The two values are written in different letter case on purpose, and both must be recognised.
    EXPECT_EQ(set_text("local-ipver", "IPv6"), 1);
    EXPECT_TRUE(av_->use_ipv6);
    EXPECT_EQ(set_text("local-ipver", "ipv4"), 1);
    EXPECT_FALSE(av_->use_ipv6);
    EXPECT_EQ(set_text("remote-ip", "192.0.2.7"), 1);
    EXPECT_STREQ(av_->remote_ip, "192.0.2.7");
    EXPECT_EQ(set_int("unknown-key", 1), 0);
    // Starting at -1 proves that the 0 below was returned by the getter.
    int handled = -1;
    EXPECT_EQ(get("srtp-enabled", &handled), -777); // not written
    EXPECT_EQ(handled, 0);
}

// Media moved to TCP (the call's UDP/TCP switch) is an ordinary step: preparing it, and a start that
// finds no media proxy listening, which the call handles by going back to UDP, log no error.
TEST_F(SessionAv, MediaOverTcpWithoutAProxyLogsNoError) {
    ASSERT_EQ(set_int("tcp", 1), 1);
    // The capture starts before the preparation, so it covers both that step and the start.
    kitbase_test::LogCapture log;
    ASSERT_EQ(_tmedia_session_prepare(s()), 0);
    EXPECT_TRUE(s()->prepared_tcp);
    // A port on loopback that nobody listens on: the connection is refused, which the start says.
    trtp_manager_set_rtp_remote(av_->rtp_manager, "127.0.0.1", 9);
    // The code -3 reports the failed connection to the caller, while the log must carry it as a
    // warning and not as an error.
    EXPECT_EQ(trtp_manager_start_2(av_->rtp_manager, "call-1", "sip:1001@127.0.0.1", "sip:1002@127.0.0.1",
                                   tsk_true),
              -3);
    EXPECT_FALSE(log.lines(TSK_DEBUG_LEVEL_WARN).empty()) << "the refusal went unsaid";
    // Adding one failure for each error line puts the text of the line in the test output.
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        ADD_FAILURE() << line;
}

TEST_F(SessionAv, StatisticsFromReportsAboutOurStreamOnly) {
    ASSERT_EQ(_tmedia_session_prepare(s()), 0);
    // The reports have to name the SSRC this session uses, which is asked of the RTP manager once
    // the session is prepared.
    const uint32_t ours = trtp_manager_get_ssrc(av_->rtp_manager);
    // Padding to eight hex digits keeps the SSRC at four bytes, as the packet's length field
    // requires: 10 becomes 0000000a.
    auto be32 = [](uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof(text), "%08x", v);
        return std::string(text);
    };
    // RR with a block about another source, then two about ours: only the first of ours counts.
    const std::string rr = "83 c9 00 13 00000042 " +
                           std::string("11111111 10 000005 00000000 00000000 00000000 00000000 ") +
                           be32(ours) + " 40 ffffff 00000000 00000000 00000000 00000000 " + be32(ours) +
                           " 20 000009 00000000 00000000 00000000 00000000";
    Obj<trtp_rtcp_compound_t> report(trtp_rtcp_compound_deserialize(hex(rr).data(), hex(rr).size()));
    ASSERT_NE(report, nullptr);
    // The callback is called directly, so no socket or running transport is needed to deliver the
    // report.
    tdav_session_av_rtcp_cb(av_, report.get());
    // The first block about our stream has the fraction byte 0x40, which is 64. Its 24-bit loss
    // count ffffff is signed and so reads as -1. Had the later block won, the values would be 32
    // and 9.
    EXPECT_EQ(get("fraction"), 64);
    EXPECT_EQ(get("cumulative_no_lost"), -1);

    // This report has a single block, about another source with fraction 0x7f. The stored 64 must
    // survive it, not turn into 127.
    const std::string other = "81 c9 00 07 00000042 11111111 7f 000005 00000000 00000000 00000000 00000000";
    Obj<trtp_rtcp_compound_t> not_ours(trtp_rtcp_compound_deserialize(hex(other).data(), hex(other).size()));
    tdav_session_av_rtcp_cb(av_, not_ours.get());
    EXPECT_EQ(get("fraction"), 64);

    const std::string app1 = "81 cc 00 03 00000042 6e616d65 00000001";
    Obj<trtp_rtcp_compound_t> app(trtp_rtcp_compound_deserialize(hex(app1).data(), hex(app1).size()));
    ASSERT_NE(app, nullptr);
    tdav_session_av_rtcp_cb(av_, app.get());
    EXPECT_EQ(get("send_buffer_watermark"), 3);
    EXPECT_EQ(get("send_bps"), 16);
    // A packet with another subtype and one more word must leave the value from the first one as
    // it was.
    const std::string app2 = "82 cc 00 04 00000042 6e616d65 00000001 00000002";
    Obj<trtp_rtcp_compound_t> app_two(trtp_rtcp_compound_deserialize(hex(app2).data(), hex(app2).size()));
    tdav_session_av_rtcp_cb(av_, app_two.get());
    EXPECT_EQ(get("send_bps"), 16);
}

TEST_F(SessionAv, LastReceiveTimeDurationStartsAtTheRemoteDescription) {
    ASSERT_EQ(set_ro("m=audio 4000 RTP/AVP 0\r\n", nullptr), 0);
    // No media has arrived, so the time is counted from the remote description. A value under 1000
    // also shows that the count did not start from a zero clock.
    const int32_t first = get("last_receive_time_duration");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000);
}

// The local line for a remote line of each profile, by SRTP mode.
struct ProfileCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces or dashes.
    const char* name;
    // As the case names tell, 0 is without SRTP, 1 is optional and 2 is mandatory.
    int srtp_mode;
    const char* remote;
    int set_ro_result;
    const char* expect_in_lo; // substring of the local line
    bool expect_crypto;
};

// Runs the session fixture under the SRTP mode of the case, which is a process-wide default and
// not a setting of the session.
class SessionAvProfile : public SessionAv, public testing::WithParamInterface<ProfileCase> {
protected:
    // The mode is set before the base creates the session, so that both creation and preparation
    // happen under it.
    void SetUp() override {
        tmedia_defaults_set_srtp_mode(GetParam().srtp_mode);
        SessionAv::SetUp();
    }
    // Puts the default back to 0, or later tests in this binary would offer or demand SRTP.
    void TearDown() override { tmedia_defaults_set_srtp_mode(0); }
};

TEST_P(SessionAvProfile, AnswersInKindOrRefusesWithPortZero) {
    std::string lo;
    EXPECT_EQ(set_ro(GetParam().remote, &lo), GetParam().set_ro_result);
    EXPECT_NE(lo.find(GetParam().expect_in_lo), std::string::npos) << lo;
    // Checks both directions: a crypto line must be there when it is expected and must be absent
    // when it is not.
    EXPECT_EQ(lo.find("a=crypto:") != std::string::npos, GetParam().expect_crypto) << lo;
}

// Shared by three cases so that the SRTP mode is the one thing that differs: refused in mode 0,
// answered in modes 1 and 2.
const char* kSavpOffer = "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                         "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
// Port 0 in an SDP answer refuses the media, and the refused cases keep the profile of the offer.
// The last case differs: the offer is accepted with 0, yet the port is 0 because telephone events
// alone leave no speech codec in common.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SessionAvProfile,
    testing::Values(
        ProfileCase{"plain_offer_plain_answer", 0, "m=audio 4000 RTP/AVP 0 101\r\n", 0, "m=audio ", false},
        ProfileCase{"savp_refused_without_srtp", 0, kSavpOffer, -4, "m=audio 0 RTP/SAVP 0", false},
        ProfileCase{"savp_answered_when_optional", 1, kSavpOffer, 0, " RTP/SAVP 0", true},
        ProfileCase{"savp_answered_when_mandatory", 2, kSavpOffer, 0, " RTP/SAVP 0", true},
        ProfileCase{"plain_refused_when_mandatory", 2, "m=audio 4000 RTP/AVP 0\r\n", -4,
                    "m=audio 0 RTP/AVP 0", false},
        ProfileCase{"savp_without_usable_crypto_refused", 2,
                    "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 F8_128_HMAC_SHA1_80 inline:AAAA\r\n", -4,
                    "m=audio 0 RTP/SAVP 0", false},
        ProfileCase{"dtls_profile_refused_in_its_own_profile", 1,
                    "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:sha-256 AA:BB\r\n", -4,
                    "m=audio 0 UDP/TLS/RTP/SAVPF 0", false},
        ProfileCase{"only_telephone_event_in_common", 0,
                    "m=audio 4000 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000\r\n", 0, "m=audio 0 ",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionAv, CapabilityNegotiationChoosesTheNamedTransport) {
    std::string lo;
    // The tcap line gives RTP/AVPF the number 2, and configuration 1 picks it with t=2. The answer
    // must therefore name configuration 1 with t=2 and use RTP/AVPF, although the offer's own
    // media line says RTP/AVP.
    ASSERT_EQ(set_ro("m=audio 4000 RTP/AVP 0\r\na=tcap:2 RTP/AVPF\r\na=pcfg:1 t=2 a=1\r\n", &lo), 0);
    EXPECT_EQ(av_->capneg_pcfg, 1);
    EXPECT_EQ(av_->capneg_tcap, 2);
    EXPECT_STREQ(av_->capneg_profile, "RTP/AVPF");
    EXPECT_NE(lo.find("a=acfg:1 t=2"), std::string::npos) << lo;
    // The surrounding spaces make this match the profile field of the media line.
    EXPECT_NE(lo.find(" RTP/AVPF "), std::string::npos) << lo;
}

TEST(AudioBases, GainAndVolumeRules) {
    dav_test::registerAudioPlugins();
    kitbase_test::LogCapture log;
    Obj<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_audio, 1));
    Obj<tmedia_producer_t> producer(tmedia_producer_create(tmedia_audio, 1));
    ASSERT_NE(consumer, nullptr);
    ASSERT_NE(producer, nullptr);
    auto param = [](tmedia_param_plugin_type_t to, const char* key, int32_t value) {
        return tmedia_param_create(tmedia_pat_set, tmedia_audio, to, tmedia_pvt_int32, key, &value);
    };
    tdav_consumer_audio_t* c = TDAV_CONSUMER_AUDIO(consumer.get());
    Obj<tmedia_param_t> gain15(param(tmedia_ppt_consumer, "gain", 15));
    // A gain of 15 is refused with -2 and logged, while 3 is accepted below, there with the key in
    // capitals.
    EXPECT_EQ(tdav_consumer_audio_set(c, gain15.get()), -2);
    EXPECT_TRUE(log.errorLogged("15 is invalid as gain value"));
    Obj<tmedia_param_t> gain3(param(tmedia_ppt_consumer, "GAIN", 3));
    EXPECT_EQ(tdav_consumer_audio_set(c, gain3.get()), 0);
    EXPECT_EQ(consumer->audio.gain, 3);
    Obj<tmedia_param_t> to_producer(param(tmedia_ppt_producer, "gain", 5));
    // The consumer returns 0 for a parameter addressed to the producer but keeps its gain of 3.
    // The same parameter then takes effect on the producer.
    EXPECT_EQ(tdav_consumer_audio_set(c, to_producer.get()), 0);
    EXPECT_EQ(consumer->audio.gain, 3);
    EXPECT_EQ(tdav_producer_audio_set(TDAV_PRODUCER_AUDIO(producer.get()), to_producer.get()), 0);
    EXPECT_EQ(producer->audio.gain, 5);
    // Volume is clamped to 0..100 where gain is refused: 250 is stored as 100, -5 as 0, and 42
    // stays as it is.
    for (auto [value, stored] : {std::pair{250, 100}, std::pair{-5, 0}, std::pair{42, 42}}) {
        Obj<tmedia_param_t> volume(param(tmedia_ppt_consumer, "volume", value));
        tdav_consumer_audio_set(c, volume.get());
        EXPECT_EQ(consumer->audio.volume, stored);
    }
    EXPECT_EQ(consumer->audio.rate, 8000u);
    EXPECT_EQ(consumer->audio.channels, 2);
    EXPECT_EQ(producer->audio.channels, 1);
}

TEST(AudioBases, TheFirstPutOrPullOpensTheJitterBufferWithTheCodecTiming) {
    dav_test::registerAudioPlugins();
    // Either side may come first when a call starts, so both orders are run on a fresh consumer
    // and buffer.
    for (bool pull_first : {false, true}) {
        Obj<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_audio, 1));
        Obj<tmedia_jitterbuffer_t> jb(tmedia_jitterbuffer_create(tmedia_audio));
        tmedia_jitterbuffer_init(jb.get());
        tdav_consumer_audio_t* c = TDAV_CONSUMER_AUDIO(consumer.get());
        tdav_consumer_audio_attach_jitterbuffer(c, jb.get());
        // Attaching must leave the buffer closed, or the check after the first put or pull would
        // prove nothing.
        EXPECT_FALSE(jb->opened);
        uint8_t frame[320];
        if (pull_first) {
            // The early pull finds no audio and returns 0 bytes, but it still has to open the
            // buffer.
            EXPECT_EQ(tdav_consumer_audio_get(c, frame, sizeof(frame)), 0u);
        } else {
            Obj<trtp_rtp_header_t> header(trtp_rtp_header_create(1, 1, 1, 0, tsk_false));
            // The 160 mu-law bytes are 20 ms at 8 kHz. Decoded to 16 bits a sample they make the
            // 320 bytes pulled below.
            std::vector<uint8_t> payload(160, 0xFF);
            EXPECT_EQ(tdav_consumer_audio_put(c, payload.data(), payload.size(), header.get()), 0);
            EXPECT_EQ(tdav_consumer_audio_get(c, frame, sizeof(frame)), 320u);
        }
        EXPECT_TRUE(jb->opened);
    }
}

// The playback denoiser works on frames of the codec's size; a pull of another size (a device at
// another rate than the codec, as Opus on a 32 kHz device) is never processed past its end. A frame of
// the denoiser's own size goes through it as before.
TEST(AudioBases, APullOfAnotherSizeThanTheDenoisersStaysWithinItsBuffer) {
    dav_test::registerAudioPlugins();
    tmedia_denoise_plugin_register(tdav_speex_denoise_plugin_def_t);
    // The setting is process-wide, so its value is kept here and put back at the end.
    const tsk_bool_t echo = tmedia_defaults_get_echo_supp_enabled();
    tmedia_defaults_set_echo_supp_enabled(tsk_true);
    constexpr size_t kPull = 320;    // 20 ms at 8 kHz, the consumer's pull
    constexpr uint8_t kGuard = 0xAB; // the bytes after the pull
    // A frame of 960 samples is 1920 bytes, six times the pull; 160 samples are 320 bytes, exactly
    // the pull.
    for (uint32_t denoiserSamples : {960u, 160u}) {
        Obj<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_audio, 1));
        Obj<tmedia_jitterbuffer_t> jb(tmedia_jitterbuffer_create(tmedia_audio));
        Obj<tmedia_denoise_t> denoise(tmedia_denoise_create());
        ASSERT_TRUE(denoise) << "no denoiser";
        tmedia_jitterbuffer_init(jb.get());
        // Fifty frames a second make both sizes 20 ms long: 960 samples at 48 kHz and 160 at 8
        // kHz.
        ASSERT_EQ(tmedia_denoise_open(denoise.get(), denoiserSamples, denoiserSamples * 50), 0);
        tdav_consumer_audio_t* c = TDAV_CONSUMER_AUDIO(consumer.get());
        tdav_consumer_audio_attach_jitterbuffer(c, jb.get());
        tdav_consumer_audio_attach_denoiser(c, denoise.get());
        Obj<trtp_rtp_header_t> header(trtp_rtp_header_create(1, 1, 1, 0, tsk_false));
        std::vector<uint8_t> payload(160, 0x80); // loud mu-law samples
        ASSERT_EQ(tdav_consumer_audio_put(c, payload.data(), payload.size(), header.get()), 0);
        // Beyond the pull there is room for a whole denoiser frame, so an overrun lands in guard
        // bytes of this buffer, where it can be counted, and not in other memory. For 960 samples
        // the buffer is 320 + 1920 bytes.
        std::vector<uint8_t> buffer(kPull + 2 * denoiserSamples, kGuard);
        EXPECT_EQ(tdav_consumer_audio_get(c, buffer.data(), kPull), kPull) << denoiserSamples;
        EXPECT_EQ(std::count(buffer.begin() + kPull, buffer.end(), kGuard), long(buffer.size() - kPull))
            << "written past the pull with a denoiser of " << denoiserSamples << " samples";
        // Detached while both objects are alive, because the denoiser is declared last and so its
        // holder is the first to let go at the end of the loop body.
        tdav_consumer_audio_attach_denoiser(c, nullptr);
    }
    tmedia_defaults_set_echo_supp_enabled(echo);
    // Other tests of this binary run calls that would pick the registered denoiser up.
    tmedia_denoise_plugin_unregister(tdav_speex_denoise_plugin_def_t);
}

} // namespace
