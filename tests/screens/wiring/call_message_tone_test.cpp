// A message from a third person during a call, as the application signed in on its login screen meets
// it: alice (this process, the file audio device as its sound card) calls bob (baresip, playing a
// 440 Hz tone) when carol (a second baresip) sends her a SIP MESSAGE. The call page shows the tip, no
// message tone goes to the call's sound device, and the loudspeaker and its button stay as they were.
// And a registration lost during that call: the watchdog's retry waits for the call to end.
#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/SystemSound.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/audio_signals.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using test::waitUntil;
namespace ut = ui::testing;

constexpr double kBobTone = 440;
// The message tone's two bells.
constexpr double kMessageBells[] = {1046.5, 1567.98};

double power(const std::vector<int16_t>& s, size_t begin, size_t end, uint32_t rate, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double a = 0, b = 0;
    for (size_t i = begin; i < end; ++i) {
        const double y = s[i] + k * a - b;
        b = a;
        a = y;
    }
    return a * a + b * b - k * a * b;
}

class MessageDuringCall : public screens::chat::test::SignedInApp {
protected:
    void SetUp() override {
        SignedInApp::SetUp();
        ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), out_));
    }
    void TearDown() override {
        engine::NgnAVSession::hangupAll();
        for (auto* peer : {bob_.get(), carol_.get()})
            if (peer) peer->stop();
        call::ConferencePageViewManager::shareInstance().reset();
        SignedInApp::TearDown();
    }

    const std::string out_ = sip_test::homeFile("out.wav");
    std::unique_ptr<test::PeerProcess> bob_, carol_;
};

} // namespace

TEST_F(MessageDuringCall, ShowsTheTipWithoutToneOrLoudspeaker) {
    ASSERT_TRUE(signedIn("alice")) << kamailio_->output();
    std::string error;
    bob_ = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(bob_) << error;
    // The login screen keeps the leading 0 of the operator's numbers: alice is 0alice.
    carol_ = sip_test::startRegisteredBob(domain(), &error, "", "carol", "0alice");
    ASSERT_TRUE(carol_) << error;

    // alice calls bob, who answers.
    ASSERT_TRUE(call::CallViewController::makeAudioCallWithRemoteParty("bob"));
    std::shared_ptr<call::ConferencePageView> page;
    ASSERT_TRUE(waitUntil(
        [&] { return (page = call::ConferencePageViewManager::getActiveConferencePageView()) != nullptr; },
        kWait))
        << bob_->output();
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitUntil([&] { return audio.labelStatus().text() == "In Call"; }, kWait)) << bob_->output();
    auto call = engine::NgnAVSession::getFirstActiveCallAndNot(-1);
    ASSERT_TRUE(call);
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 50));

    auto sound = engine::NgnEngine::getInstance()->getSoundService();
    const bool speaker = sound->isSpeakerEnabled();
    ASSERT_FALSE(speaker) << "an audio call starts on the earpiece";
    ASSERT_EQ(audio.buttonSpeaker().isSelected(), speaker);
    av::disposeSystemSounds();
    ui::Banner::dismiss();
    ASSERT_TRUE(test::peers::baresipCommand(carol_->port("ctrl"), "message", "carol during your call"));
    ASSERT_TRUE(waitUntil([] { return ui::Banner::isVisible(); }, kWait)) << carol_->output();
    EXPECT_EQ(ui::Banner::message(), "carol during your call");
    EXPECT_FALSE(av::isSystemSoundPlaying()) << "a message tone into the call";
    EXPECT_EQ(sound->isSpeakerEnabled(), speaker);
    EXPECT_EQ(audio.buttonSpeaker().isSelected(), speaker);
    ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100));

    // What the call's sound device played: bob's tone, and no bell of the message tone in any 50 ms.
    ut::tap(audio.buttonHangup());
    call.reset();
    ASSERT_TRUE(waitUntil([&] { return !page->isOnScreen(); }, kWait));
    tdav_wav_pcm pcm;
    ASSERT_TRUE(waitUntil([&] { return tdav_wav_read(out_, &pcm, nullptr) && !pcm.samples.empty(); }, kWait));
    EXPECT_EQ(sip_test::dominantTone(out_, {kBobTone, kMessageBells[0], kMessageBells[1]}), kBobTone);
    std::vector<int16_t> first;
    for (size_t i = 0; i < pcm.samples.size(); i += std::max<size_t>(pcm.channels, 1))
        first.push_back(pcm.samples[i]);
    const size_t window = pcm.rate / 20;
    ASSERT_GT(first.size(), 20 * window) << "the call's whole sound is recorded";
    for (size_t at = 0; at + window <= first.size(); at += window) {
        if (zavrel_test::powerDb(first, at, at + window) < -40) continue;
        const double bob = power(first, at, at + window, pcm.rate, kBobTone);
        for (double bell : kMessageBells)
            EXPECT_LT(power(first, at, at + window, pcm.rate, bell), bob) << "a bell at " << at << " samples";
    }
}

// The registration is lost during a call (the registrar dropped it) and the watchdog's retry comes
// while alice talks to bob: registering again would rebuild the stack and end the call, so the retry
// waits; once the call is over it registers alice again.
TEST_F(MessageDuringCall, ARegistrationRetryWaitsForTheCallToEnd) {
    ASSERT_TRUE(signedIn("alice")) << kamailio_->output();
    std::string error;
    bob_ = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(bob_) << error;
    ASSERT_TRUE(call::CallViewController::makeAudioCallWithRemoteParty("bob"));
    std::shared_ptr<call::ConferencePageView> page;
    ASSERT_TRUE(waitUntil(
        [&] { return (page = call::ConferencePageViewManager::getActiveConferencePageView()) != nullptr; },
        kWait))
        << bob_->output();
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitUntil([&] { return audio.labelStatus().text() == "In Call"; }, kWait)) << bob_->output();
    auto call = engine::NgnAVSession::getFirstActiveCallAndNot(-1);
    ASSERT_TRUE(call);

    auto sip = engine::NgnEngine::getInstance()->getSipService();
    // The registration alone ends, as when the registrar drops it; the stack and the call go on.
    ASSERT_TRUE(sip->getSipRegSession()->unRegister());
    ASSERT_TRUE(waitUntil([&] { return !sip->isRegistered(); }, kWait));
    sip->setAllowAutoLoginAfterOffline(true);
    sip->setRegisteredByUser(true);
    delegate_->updateStatus();
    ASSERT_GT(delegate_->pendingRetryInterval(), 0);
    delegate_->backRegister(); // what the retry timer does when it fires
    EXPECT_GT(delegate_->pendingRetryInterval(), 0) << "the retry waits";
    EXPECT_TRUE(call->isConnected());
    EXPECT_TRUE(sip_test::waitForHeardPackets(*call, 50)) << "the call's sound goes on";
    EXPECT_TRUE(page->isOnScreen());

    ut::tap(audio.buttonHangup());
    call.reset();
    ASSERT_TRUE(waitUntil([&] { return !page->isOnScreen(); }, kWait));
    ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));
    delegate_->backRegister();
    EXPECT_TRUE(waitUntil([&] { return sip->isRegistered(); }, kWait)) << kamailio_->output();
}
