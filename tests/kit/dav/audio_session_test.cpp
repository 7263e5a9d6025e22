// Two audio sessions on 127.0.0.1, negotiated through the session manager's offer and answer, exchange
// G.711 directly over UDP, through the fake media proxy over TCP and with SRTP; a raw UDP peer checks
// telephone events and hold/resume on the wire; bad input leaves the call running.
#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <opus/opus.h>

#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "kit/rtp/trtp_tcp_reader.h"
#include "tests/fixtures/media_proxy.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/dav_test_util.h"

using namespace dav_test;

namespace {

trtp_manager_rx_stats_t rx_stats(Side& side) {
    trtp_manager_rx_stats_t stats{};
    trtp_manager_get_rx_stats(TDAV_SESSION_AV(side.audio())->rtp_manager, &stats);
    return stats;
}

uint64_t rtp_in(Side& side) {
    return rx_stats(side).rtp_packets;
}

std::string replace_all(std::string text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

// A peer that is only a UDP socket: it sends RTP we build and records what arrives.
class RawPeer {
public:
    explicit RawPeer(const char* address = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        bind(fd_, (sockaddr*)&in, sizeof(in));
        socklen_t len = sizeof(in);
        getsockname(fd_, (sockaddr*)&in, &len);
        port_ = ntohs(in.sin_port);
    }
    ~RawPeer() { close(fd_); }
    uint16_t port() const { return port_; }
    std::string answer(const std::string& proto = "RTP/AVP", const std::string& extra = "") const {
        return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
               std::to_string(port_) + " " + proto +
               " 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n" + extra;
    }
    struct Packet {
        std::chrono::steady_clock::time_point at;
        std::vector<uint8_t> bytes;
        uint8_t pt() const { return bytes[1] & 0x7F; }
        bool marker() const { return bytes[1] & 0x80; }
        uint16_t seq() const { return (uint16_t)(bytes[2] << 8 | bytes[3]); }
        uint32_t ts() const { return (uint32_t)bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]; }
    };
    // Receives until `count` packets matched pred or the time-out.
    template <typename Pred> std::vector<Packet> collect(size_t count, Pred pred, int timeout_ms = 10000) {
        std::vector<Packet> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            Packet packet;
            packet.bytes.resize(2048);
            const ssize_t n = recv(fd_, packet.bytes.data(), packet.bytes.size(), 0);
            packet.at = std::chrono::steady_clock::now();
            if (n < 12) continue;
            packet.bytes.resize((size_t)n);
            if (pred(packet)) out.push_back(std::move(packet));
        }
        return out;
    }
    void sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd_, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof(to));
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

std::vector<uint8_t> rtp(uint16_t seq, uint32_t ts, uint8_t pt, const std::vector<uint8_t>& payload,
                         uint32_t ssrc = 0x42) {
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create(ssrc, seq, ts, pt, tsk_false);
    trtp_rtp_packet_set_payload(packet, payload.data(), payload.size());
    std::vector<uint8_t> out(trtp_rtp_packet_guess_serialbuff_size(packet));
    trtp_rtp_packet_serialize_to(packet, out.data(), out.size());
    tsk_object_unref(packet);
    return out;
}

// Offers from `side` and answers with the raw peer's SDP, then starts.
bool start_against(Side& side, const RawPeer& peer, const std::string& proto = "RTP/AVP",
                   const std::string& extra = "") {
    side.lo();
    if (!applyRemote(side, peer.answer(proto, extra), tmedia_ro_type_answer)) return false;
    side.mgr()->sip.call_id = "raw";
    side.mgr()->sip.from = "a";
    side.mgr()->sip.to = "b";
    return tmedia_session_mgr_start(side.mgr()) == 0;
}

class AudioCall : public testing::Test {
protected:
    void SetUp() override { registerAudioPlugins(); }
};

struct CodecCase {
    const char* name;
    const char* only_format; // the offer is cut down to this format (and 101)
};

class AudioCallCodec : public AudioCall, public testing::WithParamInterface<CodecCase> {};

TEST_P(AudioCallCodec, ExchangesG711BothWaysOverUdpAndStatisticsReadBack) {
    Side a(true, tone(440, 3)), b(false, tone(1000, 3));
    // Cut a's offer down to one G.711 law so that the call must use it.
    const std::string offer =
        replace_all(a.lo(), "RTP/AVP [0-9 ]+", std::string("RTP/AVP ") + GetParam().only_format + " 101");
    ASSERT_TRUE(applyRemote(b, offer, tmedia_ro_type_offer));
    const std::string answer = b.lo();
    EXPECT_NE(answer.find(std::string("RTP/AVP ") + GetParam().only_format), std::string::npos) << answer;
    ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
    a.mgr()->sip.call_id = b.mgr()->sip.call_id = "c";
    a.mgr()->sip.from = b.mgr()->sip.to = "a";
    a.mgr()->sip.to = b.mgr()->sip.from = "b";
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr()), 0);

    ASSERT_TRUE(waitFor([&] { return rtp_in(a) >= 60 && rtp_in(b) >= 60; }));
    EXPECT_EQ(trtp_manager_get_payload_type(TDAV_SESSION_AV(a.audio())->rtp_manager),
              std::stoi(GetParam().only_format));
    EXPECT_EQ(a.stat("tcp"), 0);
    EXPECT_NE(b.stat("last_receive_seq"), 0);
    EXPECT_GE(b.stat("last_receive_time_duration"), 0);
    EXPECT_LT(b.stat("last_receive_time_duration"), 2000);
    // Audio sessions run no RTCP callback: the RTCP figures stay 0 for the whole call.
    for (const char* key : {"fraction", "cumulative_no_lost", "send_bps", "send_buffer_watermark"}) {
        EXPECT_EQ(a.stat(key), 0) << key;
    }
    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());
    // last_receive_seq is the sequence number of the last packet b received from a.
    EXPECT_EQ((uint16_t)b.stat("last_receive_seq"),
              (uint16_t)(trtp_manager_get_seq_num(TDAV_SESSION_AV(a.audio())->rtp_manager) - 1));

    const auto at_b = b.received(), at_a = a.received();
    ASSERT_GT(at_b.size(), 8000u);
    ASSERT_GT(at_a.size(), 8000u);
    EXPECT_EQ(dominantFrequency(at_b, {440, 1000}), 440);
    EXPECT_EQ(dominantFrequency(at_a, {440, 1000}), 1000);
    EXPECT_GT(bestCorrelation(tone(440, 1), at_b, 200), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Laws, AudioCallCodec,
                         testing::Values(CodecCase{"PCMU", "0"}, CodecCase{"PCMA", "8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a session reports through its response callback.
struct SessionResponses {
    std::mutex mutex;
    std::vector<std::string> names;
    static int cb(const void* data, const tmedia_session_t*, const char* name, const char*, int) {
        auto* self = (SessionResponses*)data;
        std::lock_guard<std::mutex> g(self->mutex);
        self->names.emplace_back(name ? name : "");
        return 0;
    }
    size_t count(const std::string& name) {
        std::lock_guard<std::mutex> g(mutex);
        return (size_t)std::count(names.begin(), names.end(), name);
    }
};

TEST_F(AudioCall, ExchangesG711ThroughTheMediaProxyOverTcp) {
    zavrel::test::FakeMediaProxy proxy;
    Side a(true, tone(440, 3)), b(false, tone(1000, 3));
    const int32_t on = 1;
    for (Side* side : {&a, &b})
        tmedia_session_mgr_set(side->mgr(), TMEDIA_SESSION_SET_INT32(tmedia_audio, "tcp", &on),
                               TMEDIA_PARAM_NULL);
    // The operator's side rewrites each description so that media goes to its proxy.
    const std::string to_proxy = "m=audio " + std::to_string(proxy.port()) + " ";
    const std::string offer = a.lo();
    EXPECT_NE(offer.find("tcp/proxy"), std::string::npos) << offer;
    ASSERT_TRUE(applyRemote(b, replace_all(offer, "m=audio \\d+ ", to_proxy), tmedia_ro_type_offer));
    const std::string answer = b.lo();
    EXPECT_NE(answer.find("tcp/proxy"), std::string::npos) << answer;
    ASSERT_TRUE(applyRemote(a, replace_all(answer, "m=audio \\d+ ", to_proxy), tmedia_ro_type_answer));
    a.mgr()->sip.call_id = b.mgr()->sip.call_id = "proxied-call";
    a.mgr()->sip.from = b.mgr()->sip.to = "alice";
    a.mgr()->sip.to = b.mgr()->sip.from = "bob";
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr()), 0);

    ASSERT_TRUE(waitFor([&] { return rtp_in(a) >= 60 && rtp_in(b) >= 60; }));
    const auto setups = proxy.setups();
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(
        setups[0].find("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root callID=\"proxied-call\" from=\""),
        0u);
    EXPECT_NE(setups[0].find("media=\"audio\" channel=\"0\"></root>"), std::string::npos);
    EXPECT_EQ(a.stat("tcp"), 1);
    EXPECT_EQ(b.stat("tcp"), 1);
    EXPECT_NE(a.stat("last_receive_seq"), 0);

    // Garbage, a truncated frame and a frame announcing too much, then the call goes on.
    kitbase_test::LogCapture log;
    proxy.inject("proxied-call", "audio", std::vector<uint8_t>(300, 0x33));
    proxy.inject("proxied-call", "audio", {0x4E, 0x79, 0x05, 0x00, 1, 2, 3});
    proxy.inject("proxied-call", "audio",
                 {0x4E, 0x0C, 0x00, 0x5A, 0x40, 0, 0, 1}); // 12-byte frame, bad version
    const uint64_t before = rtp_in(a);
    ASSERT_TRUE(waitFor([&] { return rtp_in(a) >= before + 40; }));
    EXPECT_GT(rx_stats(a).tcp_framing_errors, 0u);

    // The proxy drops the call's connections: each side hears of it at once.
    SessionResponses at_a, at_b;
    tmedia_session_set_response_cb(TMEDIA_SESSION(a.audio()), SessionResponses::cb, &at_a);
    tmedia_session_set_response_cb(TMEDIA_SESSION(b.audio()), SessionResponses::cb, &at_b);
    proxy.dropConnections();
    EXPECT_TRUE(
        waitFor([&] { return at_a.count("transport_error") == 1 && at_b.count("transport_error") == 1; }));

    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());
    EXPECT_EQ(dominantFrequency(b.received(), {440, 1000}), 440);
    EXPECT_EQ(dominantFrequency(a.received(), {440, 1000}), 1000);
}

TEST_F(AudioCall, UnreachableProxyIsReportedAsTransportError) {
    int closed_port;
    {
        zavrel::test::FakeMediaProxy gone;
        closed_port = gone.port();
    }
    Side a(true, tone(440, 1));
    const int32_t on = 1;
    tmedia_session_mgr_set(a.mgr(), TMEDIA_SESSION_SET_INT32(tmedia_audio, "tcp", &on), TMEDIA_PARAM_NULL);
    SessionResponses responses;
    a.lo();
    tmedia_session_set_response_cb(TMEDIA_SESSION(a.audio()), SessionResponses::cb, &responses);
    const std::string answer =
        "v=0\r\no=p 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
        std::to_string(closed_port) + " tcp/proxy 0\r\n";
    ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
    a.mgr()->sip.call_id = "x";
    a.mgr()->sip.from = "a";
    a.mgr()->sip.to = "b";
    tmedia_session_mgr_start(a.mgr());
    std::lock_guard<std::mutex> g(responses.mutex);
    EXPECT_EQ(responses.names, std::vector<std::string>{"transport_error"});
    EXPECT_FALSE(trtp_manager_is_started(TDAV_SESSION_AV(a.audio())->rtp_manager));
}

// Keys pressed in a run, at once or 0.1 s apart (the second while the first still goes out): each key's
// events go out whole, one key after the other in the order pressed, never mixed.
TEST_F(AudioCall, TelephoneEventsGoOutWithTheirScheduleAndContinueTheVoiceNumbering) {
    for (const int gap_ms : {0, 100}) {
        SCOPED_TRACE(gap_ms);
        RawPeer peer;
        Side a(true, tone(440, 5));
        ASSERT_TRUE(start_against(a, peer));
        peer.collect(5, [](const RawPeer::Packet& p) { return p.pt() == 0; });
        const auto pressed = std::chrono::steady_clock::now();
        ASSERT_EQ(tmedia_session_mgr_send_dtmf(a.mgr(), 5), 0);
        if (gap_ms) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        ASSERT_EQ(tmedia_session_mgr_send_dtmf(a.mgr(), 11), 0); // then '#'
        std::vector<RawPeer::Packet> all = peer.collect(
            22 + 40, [](const RawPeer::Packet&) { return true; }, 10000);
        std::vector<RawPeer::Packet> events;
        for (auto& p : all) {
            if (p.pt() == 101) events.push_back(p);
        }
        ASSERT_EQ(events.size(), 22u);
        // Every packet of the stream, voice and events, in one gap-free sequence.
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ((uint16_t)(all[i - 1].seq() + 1), all[i].seq()) << i;

        // As they came: the first key's eleven packets, its three end packets last, then the second's.
        const uint16_t durations[11] = {0, 160, 320, 480, 640, 800, 960, 1120, 1160, 1160, 1160};
        for (int press = 0; press < 2; ++press) {
            for (int i = 0; i < 11; ++i) {
                const auto& p = events[press * 11 + i];
                ASSERT_EQ(p.bytes.size(), 16u);
                EXPECT_EQ(p.bytes[12], press == 0 ? 5 : 11) << press << " " << i;
                EXPECT_EQ(p.marker(), i == 0) << i;
                EXPECT_EQ((p.bytes[13] & 0x80) != 0, i >= 8) << i;
                EXPECT_EQ(p.bytes[13] & 0x3F, 7);
                EXPECT_EQ((uint16_t)(p.bytes[14] << 8 | p.bytes[15]), durations[i]) << i;
                EXPECT_EQ(p.ts(), events[press * 11].ts());
            }
        }
        EXPECT_EQ(events[11].ts(), events[0].ts() + 160);
        // The burst is scheduled over 155 ms from the press: its last packet cannot arrive sooner, however
        // late a busy machine sends any of them.
        const auto span =
            std::chrono::duration_cast<std::chrono::milliseconds>(events[10].at - pressed).count();
        EXPECT_GE(span, 150);
    }
}

TEST_F(AudioCall, ReceivedTelephoneEventsAreReported) {
    struct Events {
        std::mutex mutex;
        std::vector<std::pair<int, bool>> got;
        static void cb(const void* data, uint8_t event, tsk_bool_t is_end, uint16_t, uint32_t) {
            auto* self = (Events*)data;
            std::lock_guard<std::mutex> g(self->mutex);
            self->got.emplace_back(event, is_end);
        }
        size_t size() {
            std::lock_guard<std::mutex> g(mutex);
            return got.size();
        }
    } events; // outlives the sessions that report to it
    Side a(true, tone(440, 3)), b(false, tone(1000, 3));
    ASSERT_TRUE(negotiateAndStart(a, b));
    tdav_session_audio_set_dtmf_in_callback(b.audio(), Events::cb, &events);
    ASSERT_TRUE(waitFor([&] { return rtp_in(b) >= 10; }));
    ASSERT_EQ(tmedia_session_mgr_send_dtmf(a.mgr(), 9), 0);
    ASSERT_TRUE(waitFor([&] { return events.size() >= 11; }));
    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());
    std::lock_guard<std::mutex> g(events.mutex);
    EXPECT_EQ(events.got.front(), std::make_pair(9, false));
    EXPECT_EQ(events.got.back(), std::make_pair(9, true));
}

TEST_F(AudioCall, DestroyingASessionWithPendingEventsSendsNoneOfThem) {
    RawPeer peer;
    {
        Side a(true, std::vector<int16_t>());
        ASSERT_TRUE(start_against(a, peer));
        ASSERT_EQ(tmedia_session_mgr_send_dtmf(a.mgr(), 1), 0);
    }
    // Whatever went out before the destruction is there; nothing more arrives afterwards.
    auto first = peer.collect(
        100, [](const RawPeer::Packet& p) { return p.pt() == 101; }, 300);
    EXPECT_LT(first.size(), 11u);
    auto later = peer.collect(
        1, [](const RawPeer::Packet& p) { return p.pt() == 101; }, 400);
    EXPECT_TRUE(later.empty());
}

TEST_F(AudioCall, HoldAndResumeKeepSequenceAndTimestampContinuity) {
    RawPeer peer;
    Side a(true, tone(440, 10));
    ASSERT_TRUE(start_against(a, peer));
    auto before = peer.collect(10, [](const RawPeer::Packet& p) { return p.pt() == 0; });
    ASSERT_EQ(before.size(), 10u);

    ASSERT_EQ(tmedia_session_mgr_hold(a.mgr(), tmedia_audio), 0);
    const std::string held = a.lo();
    EXPECT_NE(held.find("a=sendonly"), std::string::npos) << held;
    ASSERT_TRUE(applyRemote(a, peer.answer("RTP/AVP", "a=recvonly\r\n"), tmedia_ro_type_answer));
    // Drain what was in flight, then nothing more while held.
    peer.collect(
        1000, [](const RawPeer::Packet&) { return true; }, 300);
    auto during = peer.collect(
        1, [](const RawPeer::Packet& p) { return p.pt() == 0; }, 400);
    EXPECT_TRUE(during.empty());
    const uint16_t last_seq = trtp_manager_get_seq_num(TDAV_SESSION_AV(a.audio())->rtp_manager);
    const uint32_t last_ts = trtp_manager_get_timestamp(TDAV_SESSION_AV(a.audio())->rtp_manager);

    ASSERT_EQ(tmedia_session_mgr_resume(a.mgr(), tmedia_audio, tsk_true), 0);
    const std::string resumed = a.lo();
    EXPECT_EQ(resumed.find("a=sendonly"), std::string::npos) << resumed;
    ASSERT_TRUE(applyRemote(a, peer.answer(), tmedia_ro_type_answer));
    auto after = peer.collect(3, [](const RawPeer::Packet& p) { return p.pt() == 0; });
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].seq(), last_seq);
    EXPECT_EQ(after[0].ts(), last_ts);
    EXPECT_EQ((uint16_t)(after[1].seq() - after[0].seq()), 1);
    EXPECT_EQ(after[1].ts() - after[0].ts(), 160u);
}

TEST_F(AudioCall, BadInputIsRejectedAndTheCallKeepsRunning) {
    RawPeer peer, stranger("127.0.0.2");
    Side a(true, tone(440, 10));
    ASSERT_TRUE(start_against(a, peer));
    peer.collect(1, [](const RawPeer::Packet& p) { return p.pt() == 0; });
    tdav_session_av_t* av = TDAV_SESSION_AV(a.audio());
    const uint16_t port = trtp_manager_get_public_port(av->rtp_manager);
    std::vector<uint8_t> silence(160, 0xFF);

    peer.sendTo(port, {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});          // version 1
    peer.sendTo(port, {0x80, 0x00, 0x00});                                  // truncated
    peer.sendTo(port, {0x90, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0}); // extension beyond the end
    peer.sendTo(port, rtp(5, 800, 33, silence));                            // payload type not negotiated
    stranger.sendTo((uint16_t)(port + 1), {0x80, 201, 0, 1, 0, 0, 0, 9});   // RTCP from a stranger
    // A flood of 10 000 packets, far more than a call's 50 per second, sent as fast as they are read.
    for (uint16_t i = 0; i < 10000; ++i) {
        peer.sendTo(port, rtp((uint16_t)(100 + i), 160u * i, 0, silence));
        if (i % 100 == 99) {
            const uint64_t target = i - 150u;
            waitFor(
                [&] {
                    const auto s = rx_stats(a);
                    return s.rtp_packets + s.rate_limited >= target;
                },
                2000);
        }
    }
    ASSERT_TRUE(waitFor([&] {
        const auto s = rx_stats(a);
        return s.malformed >= 3 && s.rtcp_strangers >= 1 && s.rate_limited > 0;
    }));
    const auto stats = rx_stats(a);
    EXPECT_GT(stats.rate_limited, 0u);
    // Still sending and receiving.
    auto more = peer.collect(5, [](const RawPeer::Packet& p) { return p.pt() == 0; });
    EXPECT_EQ(more.size(), 5u);
    EXPECT_EQ(stats.rtcp_strangers, 1u);
    // Once the flood is over, the peer's packets are taken again.
    const uint64_t received = rtp_in(a);
    uint16_t seq = 9000;
    EXPECT_TRUE(waitFor(
        [&] {
            peer.sendTo(port, rtp(seq++, 999999, 0, silence));
            return rtp_in(a) > received;
        },
        5000));
}

TEST_F(AudioCall, SrtpBetweenTwoSessionsWhenTheModeAsksForIt) {
    struct ModeGuard {
        ModeGuard() { tmedia_defaults_set_srtp_mode(2); }
        ~ModeGuard() { tmedia_defaults_set_srtp_mode(0); }
    } mandatory;
    Side a(true, tone(440, 3)), b(false, tone(1000, 3));
    const std::string offer = a.lo();
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"), std::string::npos) << offer;
    ASSERT_TRUE(applyRemote(b, offer, tmedia_ro_type_offer));
    const std::string answer = b.lo();
    EXPECT_NE(answer.find("RTP/SAVP"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"), std::string::npos) << answer;
    ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
    a.mgr()->sip.call_id = b.mgr()->sip.call_id = "s";
    a.mgr()->sip.from = b.mgr()->sip.to = "a";
    a.mgr()->sip.to = b.mgr()->sip.from = "b";
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr()), 0);
    ASSERT_TRUE(waitFor([&] { return rtp_in(a) >= 50 && rtp_in(b) >= 50; }));
    EXPECT_EQ(rx_stats(a).srtp_rejected, 0u);
    tmedia_session_mgr_stop(a.mgr());
    tmedia_session_mgr_stop(b.mgr());
    EXPECT_EQ(dominantFrequency(b.received(), {440, 1000}), 440);
    EXPECT_EQ(dominantFrequency(a.received(), {440, 1000}), 1000);
}

// What goes on the wire follows the rtpmap: Opus counts RTP time at 48 kHz on every row, even when the
// row runs at 16 kHz or the peer only plays 8 kHz; G.722 counts at 8 kHz. Opus packets hold 20 ms of the
// tone at its own pitch (an encoder run at another rate than its input would not).
TEST_F(AudioCall, RtpTimeRunsOnTheClockOfTheRtpmap) {
    tmedia_codec_plugin_register(tdav_codec_opus_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_opus16_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_g722_plugin_def_t);
    const struct {
        const char* pt;
        const char* rtpmap;
        const char* fmtp;
        uint32_t pcm_rate; // the row's rate: the file producer reads its samples at it
        uint32_t step;
    } cases[] = {
        {"124", "opus/48000/2", "maxplaybackrate=16000; sprop-maxcapturerate=16000", 16000, 960},
        {"120", "opus/48000/2", "maxplaybackrate=48000; sprop-maxcapturerate=48000", 48000, 960},
        {"120", "opus/48000/2", "maxplaybackrate=8000; sprop-maxcapturerate=8000", 48000, 960},
        {"9", "G722/8000", "", 16000, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pt) + " " + c.fmtp);
        RawPeer peer;
        Side a(true, tone(440, 5, 8000, c.pcm_rate));
        a.lo();
        std::string answer = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                             "m=audio " +
                             std::to_string(peer.port()) + " RTP/AVP " + c.pt + "\r\na=rtpmap:" + c.pt + " " +
                             c.rtpmap + "\r\n";
        if (*c.fmtp) answer += std::string("a=fmtp:") + c.pt + " " + c.fmtp + "\r\n";
        ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
        a.mgr()->sip.call_id = "clock";
        a.mgr()->sip.from = "a";
        a.mgr()->sip.to = "b";
        ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
        const uint8_t pt = uint8_t(std::atoi(c.pt));
        auto packets = peer.collect(60, [&](const RawPeer::Packet& p) { return p.pt() == pt; });
        tmedia_session_mgr_stop(a.mgr());
        ASSERT_EQ(packets.size(), 60u);
        std::vector<uint32_t> steps;
        for (size_t i = 1; i < packets.size(); ++i) {
            ASSERT_EQ(uint16_t(packets[i].seq() - packets[i - 1].seq()), 1u);
            steps.push_back(packets[i].ts() - packets[i - 1].ts());
        }
        EXPECT_EQ(steps, std::vector<uint32_t>(steps.size(), c.step));
        if (pt == 9) continue;
        int error = 0;
        OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
        ASSERT_TRUE(decoder);
        std::vector<int16_t> decoded;
        std::vector<int> durations;
        for (const auto& p : packets) {
            const unsigned char* payload = p.bytes.data() + 12;
            const opus_int32 size = opus_int32(p.bytes.size() - 12);
            durations.push_back(opus_packet_get_nb_samples(payload, size, 48000));
            int16_t pcm[5760];
            const int n = opus_decode(decoder, payload, size, pcm, 5760, 0);
            if (n > 0) decoded.insert(decoded.end(), pcm, pcm + n);
        }
        opus_decoder_destroy(decoder);
        EXPECT_EQ(durations, std::vector<int>(durations.size(), 960));
        ASSERT_GT(decoded.size(), 48000u);
        const std::vector<int16_t> tail(decoded.begin() + 9600, decoded.end());
        EXPECT_EQ(dominantFrequency(tail, {147, 440, 1320}, 48000), 440);
    }
    tmedia_codec_plugin_unregister(tdav_codec_g722_plugin_def_t);
    tmedia_codec_plugin_unregister(tdav_codec_opus16_plugin_def_t);
    tmedia_codec_plugin_unregister(tdav_codec_opus_plugin_def_t);
}

} // namespace
