// Calls between two engines registered at kamailio: this process is alice, and a second engine (this
// same test program, started as a peer process running CallPeer.SecondEngine) is bob. Both play a
// tone into the file audio device and record what they hear, so audio is checked both ways. Bob acts
// on the meeting id of the call's subject: "accept" answers, "busy" refuses with 486, "ring" lets the
// phone ring, "video" and "switch" answer and show the pictures; placing "bob#accept" also shows the "#"
// subject rule end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/media/NgnProxyVideoProducer.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Camera.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/engine/sip/decoded_video_check.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/fixtures/media_proxy.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace call_between_engines_test {

constexpr const char* kPeerEnv = "ZAVREL_CALL_PEER_PORT";
constexpr double kAliceTone = 440, kBobTone = 1000;

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}

using sip_test::CallViews;
using sip_test::homeFile;
using sip_test::useSyntheticVideo;

// Which of the two tones a recording carries.
std::string heardTone(const std::string& path) {
    const double tone = sip_test::dominantTone(path, {kAliceTone, kBobTone});
    return tone == kAliceTone ? "alice" : tone == kBobTone ? "bob" : tone < 0 ? "unreadable" : "neither";
}

std::shared_ptr<NgnHistoryEvent> storedRecord(const std::shared_ptr<NgnHistoryEvent>& record) {
    auto history = NgnEngine::getInstance()->getHistoryService();
    return record && record->id() ? history->eventWithId(record->id()) : nullptr;
}

class CallBetweenEngines : public ::testing::Test {
protected:
    virtual zavrel::test::PeerOptions registrar() { return zavrel::test::peers::kamailio(); }

    void SetUp() override {
        std::string error;
        kamailio_ = PeerProcess::start(registrar(), &error);
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("alice", port_);
        sip_test::startHistory();
        ASSERT_TRUE(sip_test::useFileAudio(kAliceTone, homeFile("alice_in.wav"), homeFile("alice_out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
        bob_ = startBob();
        ASSERT_TRUE(bob_);
    }
    void TearDown() override {
        if (bob_) bob_->stop();
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }

    std::unique_ptr<PeerProcess> startBob() {
        return sip_test::startSecondEngine("CallPeer.SecondEngine", kPeerEnv, port_);
    }

    std::shared_ptr<const NgnInviteEventArgs> waitInvite(long id, int type, int timeoutMs = 15000) {
        return events_.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name,
            [&](const NgnInviteEventArgs& e) { return e.sessionId() == id && e.eventType() == type; },
            timeoutMs);
    }

    // A video call to bob, our camera encoded in software (0) or by the hardware encoder (1 to 3).
    void videoCallBothWays(int hardwareEncoder);
    // A video call to bob whose media move to TCP and back to UDP twice; `proxy` is the media proxy
    // the registrar points TCP media at, or null when there is none.
    void transportSwitchedTwice(const zavrel::test::FakeMediaProxy* proxy);

    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<PeerProcess> bob_;
    int port_ = 0;
    sip_test::SipEvents events_;
};

// kamailio that sends every media line going over TCP ("tcp/proxy") to the media proxy, as the operator's
// server does. The proxy listens on the peers' own address, 127.0.0.1, so only the port changes.
class CallsThroughMediaProxy : public CallBetweenEngines {
protected:
    zavrel::test::PeerOptions registrar() override {
        auto options = zavrel::test::peers::kamailio();
        std::string& cfg = options.files["kamailio.cfg"];
        const std::string rewrite =
            "    if (has_body(\"application/sdp\")) { subst_body(\"| [0-9]+ tcp/proxy| " +
            std::to_string(proxy_.port()) + " tcp/proxy|g\"); }\n";
        const std::string route = "request_route {\n";
        cfg.insert(cfg.find(route) + route.size(), rewrite);
        cfg += "onreply_route {\n" + rewrite + "    return 1;\n}\n";
        return options;
    }
    zavrel::test::FakeMediaProxy proxy_;
};

// The kit's warning and error lines caught by `log`, but for the audio unit's notice that a pass took
// longer than its packet time (it then moves to a thread of its own): that tells the machine's load,
// not the call's life. A call's ordinary life (hold, resume, a key pressed at the other end) leaves
// nothing on the default log.
std::string warningsOf(const kitbase_test::LogCapture& log) {
    std::string all;
    for (int level : {TSK_DEBUG_LEVEL_ERROR, TSK_DEBUG_LEVEL_WARN})
        for (const auto& line : log.lines(level))
            if (line.find("processOnDeviceThread") == std::string::npos) all += line;
    return all;
}

int32_t mediaStatistic(NgnAVSession& call, twrap_media_type_t media, const char* key) {
    MediaSessionMgr* mgr = call.getMediaSessionMgr();
    return mgr ? mgr->sessionGetInt32(media, key) : -1;
}

TEST_F(CallBetweenEngines, AudioCallRingsConnectsHoldsResumesMutesAndHangsUp) {
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob#accept", sip()->getSipStack());
    ASSERT_TRUE(call);
    const long id = call->getId();
    EXPECT_EQ(call->getState(), INVITE_STATE_INPROGRESS);
    // The subject took our own service id (the user part of our identity until the server names one).
    EXPECT_EQ(call->sessionSubject(), "accept#" + sip()->getXTARNID().value_or(""));
    EXPECT_EQ(call->sessionMeetingId(), "accept");
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_INPROGRESS));
    // kamailio may forward bob's answer before his 180 and drop the 180: ringing is not awaited here.
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_CONNECTED)) << bob_->output();
    EXPECT_EQ(call->getState(), INVITE_STATE_INCALL);
    EXPECT_TRUE(call->isConnected());
    EXPECT_TRUE(bob_->waitForOutput("incoming accept ua=izavrel/", 5000)) << bob_->output();
    EXPECT_EQ(NgnAVSession::getNumberOfActiveCalls(false), 1);

    // Let audio flow both ways, then hold, resume and mute; bob presses a key meanwhile.
    ASSERT_TRUE(bob_->waitForOutput("bob connected", 5000)) << bob_->output();
    const kitbase_test::LogCapture warnings;
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));
    ASSERT_TRUE(bob_->waitForOutput("bob pressed 5", 5000)) << bob_->output();
    ASSERT_TRUE(call->holdCall());
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_LOCAL_HOLD_OK)) << bob_->output();
    EXPECT_TRUE(call->isLocalHeld());
    EXPECT_EQ(NgnAVSession::getNumberOfActiveCalls(false), 0);
    EXPECT_EQ(NgnAVSession::getNumberOfActiveCalls(true), 1);
    EXPECT_TRUE(bob_->waitForOutput("bob remote hold", 5000)) << bob_->output();
    ASSERT_TRUE(call->resumeCall());
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_LOCAL_RESUME_OK)) << bob_->output();
    EXPECT_FALSE(call->isLocalHeld());
    EXPECT_TRUE(bob_->waitForOutput("bob remote resume", 5000)) << bob_->output();
    EXPECT_TRUE(call->setMute(true));
    EXPECT_TRUE(call->isMuted());
    EXPECT_TRUE(call->setMute(false));
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 50));
    EXPECT_EQ(warningsOf(warnings), "") << "a call's ordinary life on the default log";

    // The sound service keeps a loudspeaker change made during the call.
    auto sound = NgnEngine::getInstance()->getSoundService();
    ASSERT_TRUE(sound);
    auto& audioSession = zavrel::av::AudioSession::sharedInstance();
    audioSession.setSpeakerOverride(true);
    EXPECT_TRUE(audioSession.speakerOverride());
    EXPECT_TRUE(sound->isSpeakerEnabled());
    EXPECT_TRUE(sound->setSpeakerEnabled(false));

    ASSERT_TRUE(call->hangUpCall());
    auto ended = waitInvite(id, INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(ended);
    // Without a call, the same change is undone.
    audioSession.setSpeakerOverride(true);
    EXPECT_FALSE(audioSession.speakerOverride());
    EXPECT_FALSE(sound->isSpeakerEnabled());
    EXPECT_TRUE(bob_->waitForOutput("bob ended accept status=2 connected=1", 10000)) << bob_->output();
    EXPECT_TRUE(bob_->waitForOutput("bob heard alice", 10000)) << bob_->output();

    auto record = storedRecord(call->getHistoryEvent());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    EXPECT_EQ(record->remoteParty(), "bob");
    EXPECT_GT(record->end(), record->start());
    EXPECT_EQ(call->getState(), INVITE_STATE_TERMINATED);
    call.reset();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
    EXPECT_TRUE(
        zavrel::test::waitUntil([] { return std::filesystem::exists(homeFile("alice_out.wav")); }, 5000));
    EXPECT_EQ(heardTone(homeFile("alice_out.wav")), "bob");
    EXPECT_TRUE(events_.allOnMainThread());
}

TEST_F(CallBetweenEngines, RefusedAndCancelledCallsKeepTheirHistory) {
    // Refused with 486 by bob: an outgoing record that never connected, end = start.
    auto busy = NgnAVSession::makeAudioCallWithRemoteParty("bob#busy", sip()->getSipStack());
    ASSERT_TRUE(busy);
    auto refused = waitInvite(busy->getId(), INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(refused) << bob_->output();
    EXPECT_EQ(refused->sipCode(), 486);
    auto record = storedRecord(busy->getHistoryEvent());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    EXPECT_EQ(record->end(), record->start());
    EXPECT_TRUE(bob_->waitForOutput("bob ended busy status=4 connected=0", 10000)) << bob_->output();
    busy.reset();

    // Cancelled while ringing: bob keeps a missed call.
    auto ringing = NgnAVSession::makeAudioCallWithRemoteParty("bob#ring", sip()->getSipStack());
    ASSERT_TRUE(ringing);
    const long id = ringing->getId();
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_RINGING)) << bob_->output();
    ASSERT_TRUE(ringing->hangUpCall());
    auto cancelled = waitInvite(id, INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->sipCode(), 487);
    record = storedRecord(ringing->getHistoryEvent());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    EXPECT_EQ(record->end(), record->start());
    EXPECT_TRUE(bob_->waitForOutput("bob ended ring status=4 connected=0", 10000)) << bob_->output();
    ringing.reset();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
}

TEST_F(CallBetweenEngines, AnUnusablePartyOrARefusedInviteLeavesNoSession) {
    EXPECT_FALSE(NgnAVSession::makeAudioCallWithRemoteParty("", sip()->getSipStack()));
    EXPECT_FALSE(NgnAVSession::hasSessions());
    // A URI the call layer cannot parse: the INVITE is refused, the session is not kept.
    EXPECT_FALSE(NgnAVSession::makeAudioCallWithRemoteParty("sip:", sip()->getSipStack()));
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
}

TEST_F(CallBetweenEngines, VideoCallBothWaysWithCameraToggleAndBandwidthChange) {
    videoCallBothWays(0);
}

// With the hardware encoder setting on our side, our camera goes out through hwvid's H.264 encoder, and
// bob's decoder shows its frames.
TEST_F(CallBetweenEngines, VideoCallWithTheHardwareEncoder) {
    videoCallBothWays(1);
}

// Without a media proxy nobody relays the TCP media: each side reaches the other's media port, which
// is not a proxy and refuses it, so the caller's media layer reports the failure (as the call page's
// monitor expects); the call moves back to UDP, where the media of both sides flow again, each time.
// The side that answers gets new sockets at every move, which only a restart reads.
TEST_F(CallBetweenEngines, MediaFlowAgainAfterAMoveToTcpWithoutAMediaProxy) {
    transportSwitchedTwice(nullptr);
}

TEST_F(CallsThroughMediaProxy, MediaFlowOverTheMediaProxyAndAgainOverUdp) {
    transportSwitchedTwice(&proxy_);
}

void CallBetweenEngines::transportSwitchedTwice(const zavrel::test::FakeMediaProxy* proxy) {
    useSyntheticVideo();
    CallViews views;
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob#switch", sip()->getSipStack());
    ASSERT_TRUE(call);
    const long id = call->getId();
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_CONNECTED)) << bob_->output() << kamailio_->output();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000));
    EXPECT_TRUE(call->setLocalVideoDisplay(views.local));
    EXPECT_TRUE(call->setRemoteVideoDisplay(views.remote));
    // Bob's sound and pictures reach us; bob says when ours reach him after his n-th media update.
    auto aliceHears = [&] {
        return sip_test::waitForHeardPackets(*call, 50) &&
               sip_test::waitForHeardPackets(*call, 20, 30000, twrap_media_video);
    };
    auto bobHears = [&](int updates, const char* transport) {
        return bob_->waitForOutput(
            "bob hears alice after " + std::to_string(updates) + " updates over " + transport, 30000);
    };
    // Both media onto TCP or back to UDP; each answer is awaited (the call's first one is its INVITE's).
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_ANSWER_PROCESSED));
    auto reoffer = [&](bool tcp) {
        return call->setMediaProtocol(tcp, tcp) && waitInvite(id, INVITE_EVENT_ANSWER_PROCESSED);
    };
    ASSERT_TRUE(aliceHears());
    ASSERT_TRUE(bobHears(0, "udp")) << bob_->output();
    int updates = 0;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(reoffer(true)) << bob_->output();
        ++updates;
        EXPECT_EQ(mediaStatistic(*call, twrap_media_audio, "tcp"), 1);
        EXPECT_EQ(mediaStatistic(*call, twrap_media_video, "tcp"), 1);
        if (proxy) {
            EXPECT_TRUE(aliceHears()) << "over the media proxy";
            EXPECT_TRUE(bobHears(updates, "tcp")) << bob_->output();
            EXPECT_FALSE(proxy->setups().empty());
        } else {
            EXPECT_TRUE(waitInvite(id, INVITE_EVENT_TRANSPORT_ERROR)) << "nobody relays the TCP media";
        }
        ASSERT_TRUE(reoffer(false)) << bob_->output();
        ++updates;
        EXPECT_EQ(mediaStatistic(*call, twrap_media_audio, "tcp"), 0);
        EXPECT_EQ(mediaStatistic(*call, twrap_media_video, "tcp"), 0);
        EXPECT_TRUE(aliceHears()) << "bob's media reach us again over UDP";
        EXPECT_TRUE(bobHears(updates, "udp")) << bob_->output();
    }
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_TERMINATED));
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
    call.reset();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
}

void CallBetweenEngines::videoCallBothWays(int hardwareEncoder) {
    useSyntheticVideo();
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER", hardwareEncoder);
    if (hardwareEncoder) {
        // The hardware encoder makes H.264 only: offer that (and G.711 for the voice).
        for (const char* key : {"MEDIA_CODEC_USE_H264BP", "MEDIA_CODEC_USE_PCMU", "MEDIA_CODEC_USE_PCMA"})
            config->setBoolWithKey(key, true);
        config->computeCodecs();
    }
    CallViews views;
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob#video", sip()->getSipStack());
    ASSERT_TRUE(call);
    const long id = call->getId();
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_CONNECTED)) << bob_->output();
    // The video ends are wired on the main thread once the call is in.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000));
    ASSERT_TRUE(call->getVideoProducer());
    ASSERT_TRUE(call->getVideoConsumer());
    auto producerEnd = std::dynamic_pointer_cast<NgnProxyCallVideoProducer>(call->getVideoProducer());
    ASSERT_TRUE(producerEnd);
    EXPECT_EQ(producerEnd->producer()->useHardwareEncoder(), hardwareEncoder != 0);
    sip_test::DecodedVideoCheck decoded(*call);
    ASSERT_TRUE(decoded.attached());
    EXPECT_TRUE(call->setLocalVideoDisplay(views.local));
    EXPECT_TRUE(call->setRemoteVideoDisplay(views.remote));

    // Bob's camera reaches our view: decoded pictures of the size his camera sends, upright as it drew
    // them, each one the frame his front camera drew under its stamp, in the order it drew them.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 10; }, 15000))
        << bob_->output();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return decoded.risingFront() >= 10; }, 15000))
        << decoded.summary();
    EXPECT_TRUE(decoded.clean()) << decoded.summary();
    EXPECT_EQ(decoded.turned(), 0u) << decoded.summary();
    // The video size setting (3) made the cameras capture 640 x 480; the preferred size (VGA) made the
    // codecs carry that size, so no side scales it down to the default CIF.
    const auto size = views.remote->imageSize();
    EXPECT_EQ(std::max(size.width, size.height), 640);
    EXPECT_EQ(std::min(size.width, size.height), 480);
    const auto& ourCamera = producerEnd->producer();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return ourCamera->actualWidth() == 640; }, 5000));
    EXPECT_EQ(ourCamera->actualHeight(), 480);
    EXPECT_TRUE(bob_->waitForOutput("bob sees video", 15000)) << bob_->output();

    // Camera toggle and a lower bit rate: pictures keep coming.
    EXPECT_TRUE(call->toggleCamera());
    EXPECT_TRUE(call->setVideoBandwidth(256));
    const uint64_t drawn = views.remote->framesDrawn();
    const size_t rising = decoded.risingFront();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= drawn + 10; }, 15000));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return decoded.risingFront() >= rising + 10; }, 15000))
        << decoded.summary();
    EXPECT_TRUE(decoded.clean()) << decoded.summary();
    EXPECT_EQ(decoded.turned(), 0u) << decoded.summary();
    // Bob saw our front camera, then our back one, upright, frames rising all along.
    EXPECT_TRUE(bob_->waitForOutput("bob still sees video", 15000)) << bob_->output();
    std::cout << "alice " << decoded.summary() << std::endl;

    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(id, INVITE_EVENT_TERMINATED));
    auto record = storedRecord(call->getHistoryEvent());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mediaType() & MediaType_Video, MediaType_Video);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
    call.reset();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
}

// The second engine of the tests above; it runs only when started by them.
TEST(CallPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    if (!port) GTEST_SKIP() << "runs only as bob, started by CallBetweenEngines";
    sip_test::configureAccount("bob", std::atoi(port));
    sip_test::startHistory();
    ASSERT_TRUE(sip_test::useFileAudio(kBobTone, homeFile("bob_in.wav"), homeFile("bob_out.wav")));
    useSyntheticVideo();
    std::shared_ptr<NgnAVSession> videoCall;  // the call of the video test, once connected
    std::shared_ptr<NgnAVSession> switchCall; // the call of the transport tests, once connected
    int switchUpdates = 0;                    // media updates of that call

    std::map<long, std::shared_ptr<NgnAVSession>> calls;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&calls, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnInviteEventArgs>();
        if (!args) return;
        auto call = NgnAVSession::getSessionWithId(args->sessionId());
        if (!call) return;
        const std::string meeting = call->sessionMeetingId().value_or("");
        switch (args->eventType()) {
        case INVITE_EVENT_INCOMING: {
            calls[call->getId()] = call;
            std::cout << "incoming " << meeting << " ua=" << call->remoteUserAgent().value_or("")
                      << std::endl;
            if (meeting == "accept" || meeting == "video" || meeting == "switch") {
                call->acceptCall();
            } else if (meeting == "busy") {
                ActionConfig config;
                config.setResponseLine(486, "Busy Here");
                call->hangUpCall(&config);
            }
            break;
        }
        case INVITE_EVENT_CONNECTED:
            std::cout << "bob connected" << std::endl;
            if (meeting == "accept" && call->sendDTMF(5)) std::cout << "bob pressed 5" << std::endl;
            if (meeting == "video") videoCall = call;
            if (meeting == "switch") switchCall = call;
            break;
        case INVITE_EVENT_MEDIA_UPDATED:
            if (call == switchCall) ++switchUpdates;
            break;
        case INVITE_EVENT_REMOTE_HOLD:
            std::cout << "bob remote hold" << std::endl;
            break;
        case INVITE_EVENT_REMOTE_RESUME:
            std::cout << "bob remote resume" << std::endl;
            break;
        case INVITE_EVENT_TERMINATED: {
            auto record = call->getHistoryEvent();
            std::cout << "bob ended " << meeting << " status=" << (record ? record->status() : -1)
                      << " connected=" << call->didConnect() << std::endl;
            const bool connected = call->didConnect();
            if (call == videoCall || call == switchCall) {
                call->setRemoteVideoDisplay(nullptr);
                call->setLocalVideoDisplay(nullptr);
                videoCall.reset();
                switchCall.reset();
            }
            calls.erase(call->getId());
            if (connected) {
                const std::string out = homeFile("bob_out.wav");
                zavrel::test::waitUntil([&] { return std::filesystem::exists(out); }, 5000);
                std::cout << "bob heard " << heardTone(out) << std::endl;
            }
            break;
        }
        default:
            break;
        }
    });
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    std::cout << "peer registered" << std::endl;
    zavrel::test::waitUntil([&] { return videoCall || switchCall; }, 120000);
    // In the transport tests: show alice's pictures, and say when her sound and pictures arrive after
    // each media update (on its transport).
    if (auto call = switchCall) {
        CallViews views;
        if (zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000)) {
            call->setLocalVideoDisplay(views.local);
            call->setRemoteVideoDisplay(views.remote);
        }
        int counting = -1, reported = -1;
        sip_test::HeardPackets audio, video;
        zavrel::test::waitUntil(
            [&] {
                if (!switchCall) return true;
                MediaSessionMgr* mgr = call->getMediaSessionMgr();
                if (!mgr) return false;
                if (switchUpdates != counting) {
                    counting = switchUpdates;
                    audio = video = sip_test::HeardPackets();
                }
                audio.see(mgr->sessionGetInt32(twrap_media_audio, "last_receive_seq"));
                video.see(mgr->sessionGetInt32(twrap_media_video, "last_receive_seq"));
                if (audio.count >= 50 && video.count >= 20 && reported != counting) {
                    reported = counting;
                    std::cout << "bob hears alice after " << counting << " updates over "
                              << (mgr->sessionGetInt32(twrap_media_audio, "tcp") ? "tcp" : "udp")
                              << std::endl;
                }
                return false;
            },
            120000);
    }
    // In the video test: show alice's pictures, and see them go on after she toggles her camera.
    if (videoCall) {
        CallViews views;
        auto call = videoCall;
        const bool wired = zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 5000);
        std::unique_ptr<sip_test::DecodedVideoCheck> decoded;
        if (wired) decoded = std::make_unique<sip_test::DecodedVideoCheck>(*call);
        if (wired && decoded->attached() && call->setLocalVideoDisplay(views.local) &&
            call->setRemoteVideoDisplay(views.remote) &&
            zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 10; }, 15000) &&
            zavrel::test::waitUntil([&] { return decoded->risingFront() >= 10; }, 15000) &&
            decoded->clean() && decoded->turned() == 0)
            std::cout << "bob sees video" << std::endl;
        // Alice toggles her camera: her back camera's frames follow, stamps rising.
        const uint64_t seen = views.remote->framesDrawn();
        if (decoded &&
            zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= seen + 40; }, 20000) &&
            zavrel::test::waitUntil([&] { return decoded->risingBack() >= 10; }, 15000) && decoded->clean() &&
            decoded->turned() == 0)
            std::cout << "bob still sees video" << std::endl;
        if (decoded) std::cout << "bob " << decoded->summary() << std::endl;
        decoded.reset();
        zavrel::test::waitUntil([&] { return videoCall == nullptr; }, 30000);
    }
    // Answer calls until the test ends us.
    zavrel::test::waitUntil([] { return false; }, 120000);
    center.removeObserver(&calls);
}

} // namespace call_between_engines_test
