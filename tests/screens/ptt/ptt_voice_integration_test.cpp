// A push-to-talk session over the running engine, end to end: kamailio as the registrar (its REGISTER
// 200 names the push-to-talk server in X-Tag), baresip registered as the room at kamailio standing in
// for the push-to-talk voice server and recording what it hears, prosody with the floor-server
// fixture in the room, and the screen driven with the mouse. The microphone (a 1000 Hz tone) must
// reach the voice server only between the floor server's PUSH naming the user and the button's
// restore: silence, then the tone, then silence again.
#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/dav/audio/tdav_wav.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallHost.h"
#include "screens/call/CallViewController.h"
#include "screens/call/EngineCallHost.h"
#include "screens/ptt/EnginePushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/ptt/ptt_voice_peers.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace ptt_voice_integration_test {

using namespace zavrel::ptt;
using zavrel::engine::NgnAVSession;
using zavrel::engine::NgnEngine;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

constexpr int kWait = 30000;
const std::string kRoom = "pttroom1";

// Runs of loud and quiet 100 ms windows in a recording ("Q" quiet, "L" loud), each run with its
// length in windows.
std::vector<std::pair<char, int>> loudness(const std::string& wav) {
    tdav_wav_pcm pcm;
    std::string error;
    std::vector<std::pair<char, int>> runs;
    if (!tdav_wav_read(wav, &pcm, &error)) return runs;
    const size_t step = std::max<size_t>(pcm.channels, 1);
    const size_t window = pcm.rate / 10;
    std::vector<int16_t> first;
    for (size_t i = 0; i < pcm.samples.size(); i += step)
        first.push_back(pcm.samples[i]);
    for (size_t start = 0; start + window <= first.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i)
            sum += double(first[i]) * first[i];
        const char kind = std::sqrt(sum / window) > 1000 ? 'L' : 'Q';
        if (runs.empty() || runs.back().first != kind)
            runs.emplace_back(kind, 1);
        else
            ++runs.back().second;
    }
    return runs;
}

std::string describe(const std::vector<std::pair<char, int>>& runs) {
    std::string out;
    for (const auto& [kind, n] : runs)
        out += std::string(1, kind) + std::to_string(n) + " ";
    return out;
}

class PTTVoiceWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        std::string error;
        prosody = zavrel::test::fixtures::startXmppOperator({"alice"}, &error);
        ASSERT_TRUE(prosody) << error;
        floor = std::make_unique<zavrel::test::PttFloorServer>(prosody->port());
        ASSERT_TRUE(floor->waitConnected(kWait));
        floor->joinRoom(kRoom + "@conference.sip");

        kamailio = PeerProcess::start(zavrel::test::kamailioWithPttTag(), &error);
        ASSERT_TRUE(kamailio) << error;
        const std::string domain = "127.0.0.1:" + std::to_string(kamailio->port());
        sip_test::configureAccount("alice", kamailio->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
        // Its sndfile module dumps what it decodes.
        voice =
            zavrel::test::startPttVoiceServer(kRoom, domain, "module sndfile.so\nsnd_path {dir}\n", &error);
        ASSERT_TRUE(voice) << error;

        // The chat service posts to its own centre; the floor and the screen listen on the default one.
        chat = std::make_unique<zavrel::test::XmppEngine>("ptt_voice");
        for (const char* name :
             {zavrel::messaging::kReceivePTTMessage, zavrel::messaging::kGROUP_CHAT_DISCONNECT,
              zavrel::messaging::kXMPP_RECEIVE_PRESENCE})
            chat->center.addObserver(this, name, [](const zavrel::foundation::Notification& n) {
                zavrel::foundation::NotificationCenter::defaultCenter().postNotification(n);
            });
        ASSERT_TRUE(chat->login(prosody->port(), "alice"));
        ASSERT_TRUE(waitUntil([&] { return chat->xmpp.connected(); }, kWait));
        chat->xmpp.xmppCreateOrJoinRoom(kRoom + "@conference.sip");
        ASSERT_TRUE(waitUntil([&] { return chat->xmpp.getRoomPTTFlag(kRoom + "@conference.sip"); }, kWait));

        zavrel::call::CallHost::setShared(std::make_shared<zavrel::call::EngineCallHost>());
        PushToTalkHost::setShared(std::make_shared<EnginePushToTalkHost>(&chat->xmpp));
        PushToTalkViewController::installAsGate();
    }
    void TearDown() override {
        NgnAVSession::hangupAll();
        PushToTalkViewController::resetShared();
        zavrel::call::PushToTalkGate::setShared(nullptr);
        PushToTalkHost::setShared(nullptr);
        zavrel::call::CallHost::setShared(nullptr);
        if (chat) {
            chat->center.removeObserver(this);
            chat->xmpp.disconnect();
        }
        if (voice) voice->stop();
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
    // What the engine hears from the voice server counts the media's time, however slow the machine.
    bool mediaFor(NgnAVSession& call, int seconds) {
        heard += 50 * seconds;
        return sip_test::waitForHeardPackets(call, heard);
    }

    std::unique_ptr<PeerProcess> prosody, kamailio, voice;
    std::unique_ptr<zavrel::test::PttFloorServer> floor;
    std::unique_ptr<zavrel::test::XmppEngine> chat;
    sip_test::SipEvents events;
    int heard = 0;
};

TEST_F(PTTVoiceWithPeers, TheMicrophoneIsHeardOnlyWhileTheFloorServerNamesTheUser) {
    auto sip = NgnEngine::getInstance()->getSipService();
    EXPECT_EQ(sip->getPTTServer(), "127.0.0.1:" + std::to_string(kamailio->port()));
    ASSERT_TRUE(
        zavrel::call::CallViewController::makeAudioCallWithRemotePartyPTT(kRoom, sip->getPTTServer()));
    auto screen = PushToTalkViewController::shared();
    ASSERT_TRUE(screen->isOnScreen());
    ASSERT_TRUE(waitUntil([&] { return screen->tor().isEnabled(); }, kWait)) << voice->output();
    auto call = NgnAVSession::getSessionWithId(screen->sessionId());
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isMuted());
    ASSERT_TRUE(mediaFor(*call, 2));

    ut::press(screen->tor(), {95, 95});
    ASSERT_TRUE(waitUntil([&] { return screen->userIsTalking().text() == "You are talking now"; }, kWait));
    EXPECT_EQ(floor->speaker(kRoom + "@conference.sip"), "alice");
    EXPECT_FALSE(call->isMuted());
    ASSERT_TRUE(mediaFor(*call, 2));

    ut::release(screen->tor(), {95, 95});
    EXPECT_TRUE(call->isMuted());
    ASSERT_TRUE(waitUntil([&] { return floor->speaker(kRoom + "@conference.sip").empty(); }, kWait));
    ASSERT_TRUE(mediaFor(*call, 2));

    ut::tap(screen->backbnt());
    ASSERT_TRUE(waitUntil([&] { return !screen->isOnScreen() && !screen->avSession(); }, kWait));

    // baresip completes its recording when the call's audio stops.
    std::vector<std::pair<char, int>> runs;
    waitUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(voice->dir())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos)
                    runs = loudness(entry.path().string());
            }
            return !runs.empty();
        },
        10000);
    // Quiet, the tone, quiet: each at least a second (a few windows either side of the edges may go
    // either way).
    std::vector<std::pair<char, int>> long_;
    for (const auto& r : runs)
        if (r.second >= 3) long_.push_back(r);
    ASSERT_EQ(long_.size(), 3u) << describe(runs);
    EXPECT_EQ(long_[0].first, 'Q') << describe(runs);
    EXPECT_GE(long_[0].second, 10) << describe(runs);
    EXPECT_EQ(long_[1].first, 'L') << describe(runs);
    EXPECT_GE(long_[1].second, 10) << describe(runs);
    EXPECT_EQ(long_[2].first, 'Q') << describe(runs);
    EXPECT_GE(long_[2].second, 10) << describe(runs);
}

} // namespace ptt_voice_integration_test
