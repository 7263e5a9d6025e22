// Calls with ICE on, through kamailio, with coturn as the STUN server of the configuration: between two
// engines (this process is alice; bob is this program started again as IcePeer.SecondEngine) and with
// baresip and its ice module. Each offer and answer carries candidates, credentials and the RTCP port;
// the media start once the checks nominate a pair, and each side hears the other's tone over it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_time.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/sdp/tsdp_message.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/VideoView.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/kit/net/fake_stun_server.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using sip_test::homeFile;
using zavrel::test::PeerProcess;

namespace call_ice_test {

constexpr const char* kPeerEnv = "ZAVREL_ICE_PEER_PORT";
constexpr const char* kStunEnv = "ZAVREL_ICE_STUN_PORT";
// Bob's tone is baresip's too.
constexpr double kAliceTone = 1000, kBobTone = 440;

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}

// ICE on, with coturn as the STUN server, as a user sets it ("Enable STUN/TURN" turns both on). Must come
// before the registration, which makes the SIP stack.
void useIce(int stunPort) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("NATT_USE_ICE", true);
    config->setBoolWithKey("NATT_USE_STUN", true);
    config->setStringWithKey("NATT_STUN_SERVER", "127.0.0.1");
    config->setIntWithKey("NATT_STUN_PORT", stunPort);
    config->computeNATT();
}

// The call's local ("lo") or remote ("ro") SDP as text.
std::string sdpOf(NgnAVSession& call, bool local) {
    MediaSessionMgr* wrapper = call.getMediaSessionMgr();
    tmedia_session_mgr_t* mgr = wrapper ? wrapper->getWrappedMgr() : nullptr;
    if (!mgr) return {};
    tsk_mutex_lock(mgr->mutex);
    char* text = tsdp_message_tostring(local ? mgr->sdp.lo : mgr->sdp.ro);
    tsk_mutex_unlock(mgr->mutex);
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

// What an SDP says about ICE on its audio line: the m= port, the RTP and RTCP host candidates' ports,
// the a=rtcp port and the credentials.
struct IceOffer {
    int mediaPort = 0, rtcpAttrPort = 0;
    std::set<int> rtpHostPorts, rtcpHostPorts;
    bool credentials = false;
};

IceOffer iceOf(const std::string& sdp) {
    IceOffer o;
    std::smatch m;
    if (std::regex_search(sdp, m, std::regex("m=audio ([0-9]+) "))) o.mediaPort = std::stoi(m[1]);
    if (std::regex_search(sdp, m, std::regex("a=rtcp:([0-9]+) IN IP4 127\\.0\\.0\\.1")))
        o.rtcpAttrPort = std::stoi(m[1]);
    const std::regex candidate(
        "a=candidate:\\S+ ([12]) (?:UDP|udp) [0-9]+ 127\\.0\\.0\\.1 ([0-9]+) typ host");
    for (auto it = std::sregex_iterator(sdp.begin(), sdp.end(), candidate); it != std::sregex_iterator();
         ++it)
        ((*it)[1] == "1" ? o.rtpHostPorts : o.rtcpHostPorts).insert(std::stoi((*it)[2]));
    o.credentials = std::regex_search(sdp, std::regex("a=ice-ufrag:\\S+")) &&
                    std::regex_search(sdp, std::regex("a=ice-pwd:\\S{22,}"));
    return o;
}

// An SDP that offers ICE for its audio: credentials, an RTP and an RTCP host candidate, the m= port on
// the RTP candidate and the RTCP candidate's port in a=rtcp.
void expectIceAudio(const std::string& sdp, const char* who) {
    SCOPED_TRACE(std::string(who) + " SDP:\n" + sdp);
    const IceOffer o = iceOf(sdp);
    EXPECT_TRUE(o.credentials);
    ASSERT_FALSE(o.rtpHostPorts.empty());
    ASSERT_FALSE(o.rtcpHostPorts.empty());
    EXPECT_TRUE(o.rtpHostPorts.count(o.mediaPort));
    EXPECT_TRUE(o.rtcpHostPorts.count(o.rtcpAttrPort));
}

// A stream's nominated RTP pair once its checks concluded: "local port -> remote address:port".
std::string nominatedPair(NgnAVSession& call, bool video = false) {
    MediaSessionMgr* wrapper = call.getMediaSessionMgr();
    tmedia_session_mgr_t* mgr = wrapper ? wrapper->getWrappedMgr() : nullptr;
    std::string pair;
    if (!mgr) return pair;
    tsk_mutex_lock(mgr->mutex);
    const tnet_ice_candidate_t *local = nullptr, *remote = nullptr;
    tnet_ice_ctx_t* ctx = video ? mgr->ice_ctx_video : mgr->ice_ctx_audio;
    if (ctx && tnet_ice_ctx_is_connected(ctx) &&
        tnet_ice_ctx_get_nominated_symetric_candidates(ctx, TNET_ICE_CANDIDATE_COMPID_RTP, &local, &remote) ==
            0)
        pair = std::to_string(local->socket ? local->socket->port : 0) + " -> " + remote->connection_addr +
               ":" + std::to_string(remote->port);
    tsk_mutex_unlock(mgr->mutex);
    return pair;
}

// When the call's audio session last received RTP (ms since the epoch), 0 without one.
uint64_t lastAudioReceived(NgnAVSession& call) {
    MediaSessionMgr* wrapper = call.getMediaSessionMgr();
    tmedia_session_mgr_t* mgr = wrapper ? wrapper->getWrappedMgr() : nullptr;
    if (!mgr) return 0;
    tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr, tmedia_audio);
    if (!audio) return 0;
    const uint64_t at = __atomic_load_n(&TDAV_SESSION_AV(audio)->last_receive_time, __ATOMIC_RELAXED);
    tsk_object_unref(audio);
    return at;
}

std::string heardTone(const std::string& path) {
    const double tone = sip_test::dominantTone(path, {kAliceTone, kBobTone});
    return tone == kAliceTone ? "alice" : tone == kBobTone ? "bob" : tone < 0 ? "unreadable" : "neither";
}

class IceCalls : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        coturn_ = PeerProcess::start(zavrel::test::peers::coturn(), &error);
        ASSERT_TRUE(coturn_) << error;
        kamailio_ = PeerProcess::start(zavrel::test::peers::kamailio(), &error);
        ASSERT_TRUE(kamailio_) << error;
        sip_test::configureAccount("alice", kamailio_->port());
        useIce(coturn_->port());
        sip_test::startHistory();
        ASSERT_TRUE(sip_test::useFileAudio(kAliceTone, homeFile("alice_in.wav"), homeFile("alice_out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    }
    void TearDown() override {
        if (peer_) peer_->stop();
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        // The other tests of this program share the configuration: ICE and STUN off again.
        auto config = NgnEngine::getInstance()->getConfigurationService();
        config->setBoolWithKey("NATT_USE_ICE", false);
        config->setBoolWithKey("NATT_USE_STUN", false);
        config->computeNATT();
        EXPECT_FALSE(tmedia_defaults_get_ice_enabled());
    }
    std::shared_ptr<const NgnInviteEventArgs> waitInvite(long id, int type) {
        return events_.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name, [&](const NgnInviteEventArgs& e) {
                return (id == 0 || e.sessionId() == id) && e.eventType() == type;
            });
    }
    // The call's SDPs both carry ICE for audio; ours names a host candidate on our media port.
    void expectIceBothWays(NgnAVSession& call) {
        expectIceAudio(sdpOf(call, true), "local");
        expectIceAudio(sdpOf(call, false), "remote");
    }
    double aliceHeard() {
        const std::string out = homeFile("alice_out.wav");
        zavrel::test::waitUntil([&] { return std::filesystem::exists(out); }, 5000);
        return sip_test::dominantTone(out, {kAliceTone, kBobTone});
    }

    // This program again as bob, with ICE on and the same STUN server.
    void startSecondEngine() {
        zavrel::test::PeerOptions options;
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        options.args = {"--gtest_filter=IcePeer.SecondEngine"};
        options.env[kPeerEnv] = std::to_string(kamailio_->port());
        options.env[kStunEnv] = std::to_string(coturn_->port());
        options.readyText = "peer registered";
        options.readyTimeoutMs = 20000;
        std::string error;
        peer_ = PeerProcess::start(options, &error);
        ASSERT_TRUE(peer_) << error;
    }
    // baresip as bob, registered; with ICE, its ice module and coturn as its STUN server.
    void startBaresip(bool ice = true) {
        domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        zavrel::test::PeerOptions b = zavrel::test::peers::baresip("bob");
        b.files["accounts"] =
            "<sip:bob@" + domain_ + ">;auth_pass=secret;regint=300;answermode=auto" +
            (ice ? ";medianat=ice;stunserver=stun:127.0.0.1:" + std::to_string(coturn_->port())
                 : std::string()) +
            "\n";
        b.files["config"] += std::string(ice ? "module ice.so\n" : "") +
                             "module sndfile.so\nsnd_path {dir}\n"
                             "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n";
        std::string error;
        peer_ = PeerProcess::start(b, &error);
        ASSERT_TRUE(peer_) << error;
        ASSERT_TRUE(peer_->waitForOutput("200 OK", 15000)) << peer_->output();
    }
    // What baresip decoded: its sndfile module dumps it to "dump-...-dec.wav" when the call's audio stops.
    double baresipHeard() {
        double heard = -1;
        zavrel::test::waitUntil(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(peer_->dir())) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos)
                        heard = sip_test::dominantTone(entry.path().string(), {kAliceTone, kBobTone});
                }
                return heard > 0;
            },
            5000);
        return heard;
    }

    std::unique_ptr<PeerProcess> coturn_, kamailio_, peer_;
    std::string domain_;
    sip_test::SipEvents events_;
};

TEST_F(IceCalls, BetweenTwoEnginesThroughCoturn) {
    ASSERT_NO_FATAL_FAILURE(startSecondEngine());
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    expectIceBothWays(*call);
    // The checks nominated the pair the SDPs name: our media port to bob's.
    std::string pair;
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !(pair = nominatedPair(*call)).empty(); }, 10000));
    EXPECT_EQ(pair, std::to_string(iceOf(sdpOf(*call, true)).mediaPort) +
                        " -> 127.0.0.1:" + std::to_string(iceOf(sdpOf(*call, false)).mediaPort));
    EXPECT_TRUE(peer_->waitForOutput("bob ice offer ok", 10000)) << peer_->output();
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    // Hold and resume re-offer the same candidates; the media go on over the same pair.
    ASSERT_TRUE(call->holdCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_LOCAL_HOLD_OK)) << peer_->output();
    ASSERT_TRUE(call->resumeCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_LOCAL_RESUME_OK)) << peer_->output();
    expectIceBothWays(*call);
    EXPECT_EQ(nominatedPair(*call), pair);
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_TRUE(peer_->waitForOutput("bob heard alice", 10000)) << peer_->output();
    EXPECT_EQ(aliceHeard(), kBobTone);
}

TEST(IcePeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    const char* stun = std::getenv(kStunEnv);
    if (!port || !stun) GTEST_SKIP() << "runs only as bob, started by IceCalls";
    sip_test::configureAccount("bob", std::atoi(port));
    useIce(std::atoi(stun));
    sip_test::startHistory();
    ASSERT_TRUE(sip_test::useFileAudio(kBobTone, homeFile("bob_in.wav"), homeFile("bob_out.wav")));
    sip_test::useSyntheticVideo();
    std::shared_ptr<NgnAVSession> call;
    bool ended = false;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&call, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnInviteEventArgs>();
        if (!args) return;
        auto session = NgnAVSession::getSessionWithId(args->sessionId());
        if (!session) return;
        if (args->eventType() == INVITE_EVENT_INCOMING) {
            call = session;
            call->acceptCall();
        } else if (args->eventType() == INVITE_EVENT_CONNECTED) {
            const std::string remote = sdpOf(*session, false), local = sdpOf(*session, true);
            const IceOffer a = iceOf(remote), b = iceOf(local);
            if (a.credentials && b.credentials && a.rtpHostPorts.count(a.mediaPort) &&
                b.rtpHostPorts.count(b.mediaPort) && a.rtcpHostPorts.count(a.rtcpAttrPort) &&
                b.rtcpHostPorts.count(b.rtcpAttrPort))
                std::cout << "bob ice offer ok" << std::endl;
            else
                std::cout << "bob ice offer missing:\n" << remote << "\n" << local << std::endl;
        } else if (args->eventType() == INVITE_EVENT_TERMINATED) {
            ended = true;
        }
    });
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    std::cout << "peer registered" << std::endl;
    bool connected = false;
    center.addObserver(&connected, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnInviteEventArgs>();
        connected = connected || (args && args->eventType() == INVITE_EVENT_CONNECTED);
    });
    zavrel::test::waitUntil([&] { return connected || ended; }, 120000);
    // A video call shows our pictures and alice's: the views make the camera run. The video comes
    // with the call or later, with alice's re-INVITE.
    if (call && call->isConnected() &&
        zavrel::test::waitUntil([&] { return ended || call->isVideoWired(); }, 120000) && !ended) {
        sip_test::CallViews views;
        call->setLocalVideoDisplay(views.local);
        call->setRemoteVideoDisplay(views.remote);
        zavrel::test::waitUntil([&] { return ended; }, 120000);
        call->setRemoteVideoDisplay(nullptr);
        call->setLocalVideoDisplay(nullptr);
    }
    zavrel::test::waitUntil([&] { return ended; }, 120000);
    center.removeObserver(&connected);
    if (ended) {
        const std::string out = homeFile("bob_out.wav");
        zavrel::test::waitUntil([&] { return std::filesystem::exists(out); }, 5000);
        std::cout << "bob heard " << heardTone(out) << std::endl;
    }
    center.removeObserver(&call);
    call.reset();
    sip()->unRegisterIdentity();
}

TEST_F(IceCalls, WithBaresipThroughCoturn) {
    ASSERT_NO_FATAL_FAILURE(startBaresip());
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    expectIceAudio(sdpOf(*call, true), "local");
    // baresip answers with host candidates on its interfaces and server-reflexive ones that coturn saw
    // (it sends to 127.0.0.1 from a socket bound to every address), and its RTCP port.
    const std::string answer = sdpOf(*call, false);
    EXPECT_TRUE(iceOf(answer).credentials) << answer;
    EXPECT_TRUE(std::regex_search(answer, std::regex("a=candidate:\\S+ 1 UDP [0-9]+ \\S+ [0-9]+ typ host")))
        << answer;
    EXPECT_TRUE(std::regex_search(answer, std::regex("a=candidate:\\S+ 1 UDP [0-9]+ \\S+ [0-9]+ typ srflx")))
        << answer;
    EXPECT_TRUE(std::regex_search(answer, std::regex("a=rtcp:[0-9]+"))) << answer;
    // The nominated pair leaves from our media port to one of baresip's candidates.
    std::string pair;
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !(pair = nominatedPair(*call)).empty(); }, 10000));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pair, m, std::regex("([0-9]+) -> (\\S+):([0-9]+)"))) << pair;
    EXPECT_EQ(std::stoi(m[1]), iceOf(sdpOf(*call, true)).mediaPort);
    EXPECT_NE(answer.find(" " + m[2].str() + " " + m[3].str() + " typ "), std::string::npos) << pair << "\n"
                                                                                             << answer;
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_EQ(aliceHeard(), kBobTone);
    EXPECT_EQ(baresipHeard(), kAliceTone) << peer_->output();
}

// Behind a NAT the STUN server sees another address: a server that answers as a NAT would (another
// loopback address, ports shifted) makes our offer carry server-reflexive candidates for RTP and RTCP next
// to the host ones; their pairs cannot work here, and the checks settle on the host pair.
TEST_F(IceCalls, OfferCarriesServerReflexiveCandidatesOfTheConfiguredServer) {
    kitnet_test::FakeStunServer nat({"127.0.0.2", 3, 0, "", "", "", ""});
    ASSERT_NE(nat.port(), 0);
    useIce(nat.port());
    ASSERT_NO_FATAL_FAILURE(startSecondEngine());
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    const std::string offer = sdpOf(*call, true);
    expectIceAudio(offer, "local");
    const IceOffer o = iceOf(offer);
    for (int comp : {1, 2}) {
        const int base = comp == 1 ? o.mediaPort : o.rtcpAttrPort;
        EXPECT_TRUE(std::regex_search(
            offer, std::regex("a=candidate:\\S+ " + std::to_string(comp) + " UDP [0-9]+ 127\\.0\\.0\\.2 " +
                              std::to_string(base + 3) + " typ srflx raddr 127\\.0\\.0\\.1 rport " +
                              std::to_string(base))))
            << offer;
    }
    EXPECT_GE(nat.requests(), 2);
    std::string pair;
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !(pair = nominatedPair(*call)).empty(); }, 10000));
    EXPECT_EQ(pair, std::to_string(o.mediaPort) +
                        " -> 127.0.0.1:" + std::to_string(iceOf(sdpOf(*call, false)).mediaPort));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
}

// With ICE off our offer is what it always was (no ICE attributes); bob, with ICE on, answers it without
// ICE too, and the call's audio flows both ways.
TEST_F(IceCalls, IceOffOffersNoCandidatesAndAnIcePeerAnswersWithout) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("NATT_USE_ICE", false);
    config->computeNATT();
    ASSERT_NO_FATAL_FAILURE(startSecondEngine());
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    for (bool local : {true, false}) {
        const std::string sdp = sdpOf(*call, local);
        EXPECT_EQ(sdp.find("a=candidate"), std::string::npos) << sdp;
        EXPECT_EQ(sdp.find("a=ice-"), std::string::npos) << sdp;
        EXPECT_EQ(sdp.find("a=rtcp:"), std::string::npos) << sdp;
    }
    EXPECT_TRUE(nominatedPair(*call).empty());
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_TRUE(peer_->waitForOutput("bob heard alice", 10000)) << peer_->output();
    EXPECT_EQ(aliceHeard(), kBobTone);
}

// Audio and video each get their own candidates and checks; bob's pictures reach us over the video pair.
TEST_F(IceCalls, VideoCallBetweenTwoEnginesThroughCoturn) {
    sip_test::useSyntheticVideo();
    ASSERT_NO_FATAL_FAILURE(startSecondEngine());
    sip_test::CallViews views;
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    std::string audio, video;
    EXPECT_TRUE(zavrel::test::waitUntil(
        [&] {
            return !(audio = nominatedPair(*call)).empty() && !(video = nominatedPair(*call, true)).empty();
        },
        10000));
    EXPECT_NE(audio, video);
    const std::string offer = sdpOf(*call, true);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(offer, m, std::regex("m=video ([0-9]+) "))) << offer;
    EXPECT_EQ(video.substr(0, video.find(' ')), m[1].str()) << offer;
    EXPECT_TRUE(std::regex_search(offer, std::regex("m=video[^]*a=ice-ufrag:"))) << offer;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000));
    EXPECT_TRUE(call->setLocalVideoDisplay(views.local));
    EXPECT_TRUE(call->setRemoteVideoDisplay(views.remote));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 10; }, 15000))
        << peer_->output();
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
}

// A peer without ICE answers our ICE offer plainly: the media do not wait for checks that cannot come.
TEST_F(IceCalls, PeerWithoutIceAnswersAndAudioFlows) {
    ASSERT_NO_FATAL_FAILURE(startBaresip(false));
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    expectIceAudio(sdpOf(*call, true), "local");
    const std::string answer = sdpOf(*call, false);
    EXPECT_EQ(answer.find("a=candidate"), std::string::npos) << answer;
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_EQ(aliceHeard(), kBobTone);
    EXPECT_EQ(baresipHeard(), kAliceTone) << peer_->output();
}

// baresip offers; we answer as the controlled agent and the checks still conclude.
TEST_F(IceCalls, BaresipCallsThroughCoturn) {
    ASSERT_NO_FATAL_FAILURE(startBaresip());
    sip_test::AcceptIncomingCalls accepting;
    std::shared_ptr<NgnAVSession>& taken = accepting.taken;
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(peer_->port("ctrl"), "dial", "sip:alice@" + domain_));
    ASSERT_TRUE(waitInvite(0, INVITE_EVENT_INCOMING)) << peer_->output();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    expectIceAudio(sdpOf(*taken, true), "local");
    std::string pair;
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !(pair = nominatedPair(*taken)).empty(); }, 10000));
    ASSERT_TRUE(sip_test::waitForHeardPackets(*taken, 100));
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(peer_->port("ctrl"), "hangup", ""));
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_TERMINATED)) << peer_->output();
    EXPECT_EQ(aliceHeard(), kBobTone);
    EXPECT_EQ(baresipHeard(), kAliceTone) << peer_->output();
    taken.reset();
}

// A re-INVITE that changes the media (video added to an audio call) keeps the audio going over ICE.
TEST_F(IceCalls, ReInviteThatAddsVideoKeepsTheMedia) {
    sip_test::useSyntheticVideo();
    ASSERT_NO_FATAL_FAILURE(startSecondEngine());
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << peer_->output();
    std::string pair;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !(pair = nominatedPair(*call)).empty(); }, 10000));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return lastAudioReceived(*call) != 0; }, 10000));
    // The media run a while first: stopping them for the new stream must not take their path away.
    const uint64_t heard = tsk_time_now();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return lastAudioReceived(*call) > heard + 1000; }, 10000));
    ASSERT_TRUE(call->updateSession(MediaType_AudioVideo));
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_MEDIA_UPDATED)) << peer_->output();
    const uint64_t updated = tsk_time_now();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return lastAudioReceived(*call) > updated + 1500; }, 10000))
        << "no audio from bob after the update";
    EXPECT_EQ(nominatedPair(*call), pair);
    sip_test::CallViews views;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000));
    EXPECT_TRUE(call->setLocalVideoDisplay(views.local));
    EXPECT_TRUE(call->setRemoteVideoDisplay(views.remote));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 10; }, 15000))
        << peer_->output();
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
    EXPECT_TRUE(peer_->waitForOutput("bob heard alice", 10000)) << peer_->output();
}

// A UDP socket on loopback that answers nothing and counts what arrives: STUN requests and RTP.
class DeadCandidate {
public:
    DeadCandidate() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, (sockaddr*)&addr, sizeof addr) == 0 &&
            getsockname(fd_, (sockaddr*)&addr, &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~DeadCandidate() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    // Reads what has arrived.
    void drain() {
        pollfd p = {fd_, POLLIN, 0};
        uint8_t buf[2048];
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            ((buf[0] & 0xC0) == 0x80 ? rtp : stun)++;
        }
    }
    int stun = 0, rtp = 0;

private:
    int fd_ = -1, port_ = 0;
};

// Sends one datagram to 127.0.0.1:port.
// Sends a request from a socket of its own and waits for the final answer; `text` names that socket's
// port where it holds "{via}". Returns the answer's status line, empty on a timeout.
std::string requestOverUdp(int port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return {};
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    std::string status;
    if (bind(fd, (sockaddr*)&self, sizeof self) == 0 && getsockname(fd, (sockaddr*)&self, &length) == 0) {
        std::string request = text;
        request.replace(request.find("{via}"), 5, std::to_string(ntohs(self.sin_port)));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (sendto(fd, request.data(), request.size(), 0, (sockaddr*)&to, sizeof to) ==
            (ssize_t)request.size()) {
            char answer[2048];
            ssize_t n;
            while (status.empty() && (n = recv(fd, answer, sizeof answer, 0)) > 0) {
                const std::string line(answer, std::find(answer, answer + n, '\r'));
                if (line.rfind("SIP/2.0 1", 0) != 0) status = line;
            }
        }
    }
    close(fd);
    return status;
}

// The peer answers with ICE, but its candidate never answers a check: once the checks fail the call ends,
// the application hears why, and no media ever went to the unchecked address.
TEST_F(IceCalls, FailedChecksEndTheCallWithoutMediaOnAnUncheckedPath) {
    DeadCandidate dead;
    ASSERT_NE(dead.port(), 0);
    const std::string port = std::to_string(dead.port());
    const std::string sdp = "v=0\n"
                            "o=sipp 1 1 IN IP4 127.0.0.1\n"
                            "s=-\n"
                            "c=IN IP4 127.0.0.1\n"
                            "t=0 0\n"
                            "m=audio " +
                            port +
                            " RTP/AVP 0\n"
                            "a=rtpmap:0 PCMU/8000\n"
                            "a=ice-ufrag:deadpeer\n"
                            "a=ice-pwd:deadpeerdeadpeerdeadpeer\n"
                            "a=candidate:1 1 UDP 2130706431 127.0.0.1 " +
                            port + " typ host\n";
    const std::string contact = "Contact: <sip:dead@127.0.0.1:[local_port]>\n";
    std::string error;
    auto uas = PeerProcess::start(
        zavrel::test::peers::sipp(
            "",
            zavrel::test::peers::sippScenario(
                "  <recv request=\"INVITE\" />\n" +
                zavrel::test::peers::sippReply("SIP/2.0 180 Ringing", "[last_Record-Route:]\n" + contact) +
                zavrel::test::peers::sippReply(
                    "SIP/2.0 200 OK", "[last_Record-Route:]\n" + contact + "Content-Type: application/sdp\n",
                    sdp) +
                "  <recv request=\"ACK\" />\n  <recv request=\"BYE\" />\n" +
                zavrel::test::peers::sippReply("SIP/2.0 200 OK")),
            "", {"-m", "1"}),
        &error);
    ASSERT_TRUE(uas) << error;
    // The UAS's address as "dead" at kamailio.
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    // The answer comes back to the request's own socket; the binding names the UAS.
    EXPECT_EQ(
        requestOverUdp(
            kamailio_->port(),
            "REGISTER sip:" + registrar +
                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:{via};branch=z9hG4bK-dead-1\r\nFrom: <sip:dead@" +
                registrar + ">;tag=dead\r\nTo: <sip:dead@" + registrar +
                ">\r\nCall-ID: dead-register\r\nCSeq: 1 REGISTER\r\nContact: <sip:dead@127.0.0.1:" +
                std::to_string(uas->port()) +
                ">\r\nExpires: 300\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"),
        "SIP/2.0 200 OK");
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("dead", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << uas->output();
    const long id = call->getId();
    const auto failure = events_.waitFor<NgnInviteEventArgs>(
        kNgnInviteEventArgs_Name,
        [&](const NgnInviteEventArgs& e) {
            return e.sessionId() == id && e.eventType() == INVITE_EVENT_TRANSPORT_ERROR;
        },
        60000);
    ASSERT_TRUE(failure) << uas->output();
    EXPECT_EQ(failure->sipPhrase(), "ICE connectivity checks failed");
    const auto ended = waitInvite(call->getId(), INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->sipPhrase(), "ICE connectivity checks failed");
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !uas->running(); }, 10000)) << "no BYE reached the peer";
    EXPECT_EQ(uas->exitCode(), 0) << uas->output();
    dead.drain();
    EXPECT_GT(dead.stun, 0) << "no check reached the peer's candidate";
    EXPECT_EQ(dead.rtp, 0) << "media went to an unchecked address";
    EXPECT_TRUE(nominatedPair(*call).empty());
}

} // namespace call_ice_test
