// Calls between the engine and baresip, both registered at kamailio, in both directions. In audio
// calls the engine plays a 1000 Hz tone through the file audio device, baresip a 440 Hz one, and each
// side's recording must carry the other's tone; in video calls each side must see the other's pictures.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using sip_test::homeFile;
using zavrel::test::PeerProcess;

namespace {

constexpr double kEngineTone = 1000, kBaresipTone = 440;

class CallsWithBaresip : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto registrar = zavrel::test::peers::kamailio();
        // A frozen peer's test: the registrar gives up on the silent hop (its 408) in seconds, not 30.
        if (testName().find("Frozen") != std::string::npos) {
            auto& cfg = registrar.files["kamailio.cfg"];
            const std::string tm = "loadmodule \"sl.so\"";
            cfg.replace(cfg.find(tm), 0, "modparam(\"tm\", \"fr_timer\", 3000)\n");
        }
        kamailio_ = PeerProcess::start(registrar, &error);
        ASSERT_TRUE(kamailio_) << error;
        domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        sip_test::configureAccount("alice", kamailio_->port());
        sip_test::startHistory();
        ASSERT_TRUE(
            sip_test::useFileAudio(kEngineTone, homeFile("engine_in.wav"), homeFile("engine_out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
        // Its sndfile module dumps what it decodes to "dump-...-dec.wav".
        std::string extra = "module sndfile.so\nsnd_path {dir}\n";
        // The video tests' baresip sends its test pattern in VP8 and says when it decodes ours.
        if (testName().find("Video") != std::string::npos)
            extra += "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
                     "video_display fakevideo,nil\nvideo_size 640x480\nvideo_fps 15\nvideo_bitrate 500000\n";
        baresip_ = sip_test::startRegisteredBob(domain_, &error, extra);
        ASSERT_TRUE(baresip_) << error;
    }
    void TearDown() override {
        if (baresip_) baresip_->stop();
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
    // baresip's video codecs are VP8 and VP9: VP8 (off by default) is turned on, as a user would.
    static void videoWithVp8() {
        sip_test::useSyntheticVideo();
        auto config = NgnEngine::getInstance()->getConfigurationService();
        // G.711 too, which baresip has: the test must not rely on an earlier one having turned it on.
        for (const char* key : {"MEDIA_CODEC_USE_VP8", "MEDIA_CODEC_USE_PCMU", "MEDIA_CODEC_USE_PCMA"})
            config->setBoolWithKey(key, true);
        config->computeCodecs();
    }
    // Once the call is connected: its video is wired, baresip's pictures are drawn in our view and
    // baresip decodes ours.
    void expectVideoBothWays(NgnAVSession& call, sip_test::CallViews& views) {
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return call.isVideoWired(); }, 5000));
        EXPECT_TRUE(call.setLocalVideoDisplay(views.local));
        EXPECT_TRUE(call.setRemoteVideoDisplay(views.remote));
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 10; }, 15000))
            << baresip_->output();
        EXPECT_TRUE(baresip_->waitForOutput("video: receiving with resolution", 15000)) << baresip_->output();
    }
    // After the hang-up: the call's record is a video call of that status; the views are let go.
    static void expectVideoRecord(NgnAVSession& call, int status) {
        auto record = call.getHistoryEvent();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->mediaType() & MediaType_Video, MediaType_Video);
        EXPECT_EQ(record->status(), status);
        call.setRemoteVideoDisplay(nullptr);
        call.setLocalVideoDisplay(nullptr);
    }
    std::shared_ptr<const NgnInviteEventArgs> waitInvite(long id, int type) {
        return events_.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name, [&](const NgnInviteEventArgs& e) {
                return (id == 0 || e.sessionId() == id) && e.eventType() == type;
            });
    }
    // Two seconds of the peer's audio heard, however long the media take to start.
    static void talk(NgnAVSession& call) { ASSERT_TRUE(sip_test::waitForHeardPackets(call, 100)); }
    // The engine's recording, complete once the call's audio stopped.
    double engineHeard() {
        const std::string out = homeFile("engine_out.wav");
        zavrel::test::waitUntil([&] { return std::filesystem::exists(out); }, 5000);
        const double tone = sip_test::dominantTone(out, {kEngineTone, kBaresipTone});
        std::filesystem::remove(out);
        return tone;
    }

    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<PeerProcess> baresip_;
    std::string domain_;
    sip_test::SipEvents events_;
};

} // namespace

TEST_F(CallsWithBaresip, EngineCallsBaresip) {
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_NO_FATAL_FAILURE(talk(*call));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_EQ(engineHeard(), kBaresipTone);
    // baresip completes its recording when the call's audio stops.
    double heard = -1;
    zavrel::test::waitUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(baresip_->dir())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos)
                    heard = sip_test::dominantTone(entry.path().string(), {kEngineTone, kBaresipTone});
            }
            return heard > 0;
        },
        5000);
    EXPECT_EQ(heard, kEngineTone);
    auto record = call->getHistoryEvent();
    ASSERT_TRUE(record);
    EXPECT_NE(record->id(), 0);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    EXPECT_EQ(record->remoteParty(), "bob");
    EXPECT_GT(record->end(), record->start());
}

TEST_F(CallsWithBaresip, BaresipCallsTheEngine) {
    sip_test::AcceptIncomingCalls accepting;
    std::shared_ptr<NgnAVSession>& taken = accepting.taken;
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial", "sip:alice@" + domain_));
    ASSERT_TRUE(waitInvite(0, INVITE_EVENT_INCOMING)) << baresip_->output();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_NO_FATAL_FAILURE(talk(*taken));
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "hangup", ""));
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    EXPECT_EQ(engineHeard(), kBaresipTone);
    auto record = taken->getHistoryEvent();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Incoming);
    EXPECT_EQ(record->remoteParty(), "bob");
    EXPECT_GT(record->end(), record->start());
    taken.reset();
}

// Each side sees the other's pictures: baresip's test pattern in our view, and baresip decoding ours.
TEST_F(CallsWithBaresip, EngineCallsBaresipWithVideo) {
    videoWithVp8();
    sip_test::CallViews views;
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_NO_FATAL_FAILURE(expectVideoBothWays(*call, views));
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    expectVideoRecord(*call, HistoryEventStatus_Outgoing);
}

TEST_F(CallsWithBaresip, BaresipCallsTheEngineWithVideo) {
    videoWithVp8();
    sip_test::CallViews views;
    sip_test::AcceptIncomingCalls accepting;
    std::shared_ptr<NgnAVSession>& taken = accepting.taken;
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial", "sip:alice@" + domain_));
    ASSERT_TRUE(waitInvite(0, INVITE_EVENT_INCOMING)) << baresip_->output();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_NO_FATAL_FAILURE(expectVideoBothWays(*taken, views));
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "hangup", ""));
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    expectVideoRecord(*taken, HistoryEventStatus_Incoming);
    taken.reset();
}

// A video call baresip placed is turned into an audio call from our side: the re-INVITE goes to
// baresip, which answers it, and the call goes on with audio.
TEST_F(CallsWithBaresip, BaresipsVideoCallIsTurnedIntoAnAudioCall) {
    videoWithVp8();
    sip_test::AcceptIncomingCalls accepting;
    std::shared_ptr<NgnAVSession>& taken = accepting.taken;
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial", "sip:alice@" + domain_));
    ASSERT_TRUE(waitInvite(0, INVITE_EVENT_INCOMING)) << baresip_->output();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_TRUE(taken->updateSession(MediaType_Audio));
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_MEDIA_UPDATED)) << baresip_->output();
    EXPECT_TRUE(baresip_->waitForOutput("re-INVITE", 10000)) << baresip_->output();
    EXPECT_EQ(taken->getMediaType() & MediaType_Video, 0) << "the call is audio only now";
    ASSERT_NO_FATAL_FAILURE(talk(*taken));
    ASSERT_TRUE(taken->hangUpCall());
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    taken.reset();
}

// Our video call to baresip, which has VP8 alone, with video settings it cannot take: with every video
// codec off we offer no video line at all; with H.263 alone baresip answers our video line with port 0.
// Either way the call goes on as an audio call, said by a media update, and can be ended.
TEST_F(CallsWithBaresip, OurVideoCallWithoutACommonVideoCodecGoesOnAsAnAudioCall) {
    sip_test::useSyntheticVideo();
    const char* const videoKeys[] = {"MEDIA_CODEC_USE_VP8",      "MEDIA_CODEC_USE_H263",
                                     "MEDIA_CODEC_USE_H263P",    "MEDIA_CODEC_USE_H264BP",
                                     "MEDIA_CODEC_USE_H264MP",   "MEDIA_CODEC_USE_H264BP10",
                                     "MEDIA_CODEC_USE_H264BP20", "MEDIA_CODEC_USE_H264BP30",
                                     "MEDIA_CODEC_USE_THEORA",   "MEDIA_CODEC_USE_MP4VES"};
    const struct {
        const char* name;
        const char* videoCodecOn; // null: none
    } cases[] = {{"no video codec on", nullptr}, {"H.263 alone", "MEDIA_CODEC_USE_H263"}};
    auto config = NgnEngine::getInstance()->getConfigurationService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : videoKeys)
            config->setBoolWithKey(key, c.videoCodecOn && std::string(key) == c.videoCodecOn);
        config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
        config->computeCodecs();
        auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob", sip()->getSipStack());
        ASSERT_TRUE(call);
        ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
        auto updated = waitInvite(call->getId(), INVITE_EVENT_MEDIA_UPDATED);
        ASSERT_TRUE(updated) << baresip_->output();
        EXPECT_EQ(updated->mediaType() & MediaType_Video, 0);
        EXPECT_EQ(call->getMediaType() & MediaType_Video, 0) << "the call is an audio call now";
        ASSERT_NO_FATAL_FAILURE(talk(*call));
        ASSERT_TRUE(call->hangUpCall());
        ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    }
}

// Deny tapped right after Accept, before the call is connected: the answer already went, so the call
// is ended with a BYE once acknowledged instead of the refusal being dropped, leaving a call nobody
// can end.
TEST_F(CallsWithBaresip, DenyRightAfterAcceptEndsTheCall) {
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial", "sip:alice@" + domain_));
    auto incoming = waitInvite(0, INVITE_EVENT_INCOMING);
    ASSERT_TRUE(incoming) << baresip_->output();
    auto call = NgnAVSession::getSessionWithId(incoming->sessionId());
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->acceptCall());
    EXPECT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    EXPECT_TRUE(baresip_->waitForOutput("session closed", 10000)) << baresip_->output();
}

// "Audio only" then End at once: baresip answers the re-INVITE after our BYE went. The late answer is
// acknowledged and nothing more: the media the ended call let go are not set up and started again
// (which failed with "No codec matched", the new audio session having no answer to go by).
TEST_F(CallsWithBaresip, VideoCallTurnedToAudioAndEndedAtOnceStartsNoMediaAfterItsEnd) {
    videoWithVp8();
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    kitbase_test::LogCapture log;
    ASSERT_TRUE(call->updateSession(MediaType_Audio));
    ASSERT_TRUE(call->hangUpCall());
    // baresip answers the re-INVITE, then the BYE, in that order.
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
    EXPECT_TRUE(baresip_->waitForOutput("re-INVITE", 10000)) << baresip_->output();
    const std::vector<std::string> errors = log.lines(TSK_DEBUG_LEVEL_ERROR);
    for (const std::string& line : errors)
        EXPECT_EQ(line.find("start"), std::string::npos) << line;
    EXPECT_FALSE(log.errorLogged("No codec matched"));
}

// baresip's video call accepted and turned into an audio call at once (Accept clicked twice, the second
// click landing on "Audio only" where the call's bar comes up): connected on the SIP thread, the call's
// video is taken away before the main thread wires it, which is no error.
TEST_F(CallsWithBaresip, VideoCallTurnedToAudioRightAfterAcceptLogsNoError) {
    videoWithVp8();
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial", "sip:alice@" + domain_));
    auto incoming = waitInvite(0, INVITE_EVENT_INCOMING);
    ASSERT_TRUE(incoming) << baresip_->output();
    auto call = NgnAVSession::getSessionWithId(incoming->sessionId());
    ASSERT_TRUE(call);
    kitbase_test::LogCapture log;
    ASSERT_TRUE(call->acceptCall());
    // The main thread is held meanwhile: the wiring the connection asked for waits.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (call->getState() != INVITE_STATE_INCALL && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(call->getState(), INVITE_STATE_INCALL) << baresip_->output();
    ASSERT_TRUE(call->updateSession(MediaType_Audio));
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_MEDIA_UPDATED)) << baresip_->output();
    EXPECT_EQ(call->getMediaType() & MediaType_Video, 0) << "the call is audio only now";
    ASSERT_NO_FATAL_FAILURE(talk(*call));
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        ADD_FAILURE() << line;
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED)) << baresip_->output();
}

// baresip frozen (SIGSTOP) in a call: our re-INVITE gets kamailio's 408 once it gives up on the silent
// hop. The call ends here with a BYE, so that baresip, woken, ends its side at once instead of keeping a
// call without media until its own timeout.
TEST_F(CallsWithBaresip, AReInviteTheRegistrarGaveUpOnWhileBaresipWasFrozenEndsTheCallAtBaresipToo) {
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << baresip_->output();
    ASSERT_NO_FATAL_FAILURE(talk(*call));
    const pid_t bob = baresip_->pid();
    ASSERT_EQ(::kill(bob, SIGSTOP), 0);
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> wake(
        &bob, [](const pid_t* p) { ::kill(*p, SIGCONT); });
    ASSERT_TRUE(call->holdCall());
    EXPECT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED)) << kamailio_->output();
    ASSERT_EQ(::kill(bob, SIGCONT), 0);
    EXPECT_TRUE(baresip_->waitForOutput(" terminated (duration", 10000))
        << "baresip kept the call: " << baresip_->output();
}
