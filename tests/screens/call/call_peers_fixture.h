// The call pages over the engine against real peers: kamailio with the user signed in, and baresip
// registered as bob beside it; shared by the call screens' integration tests.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/call/CallEventRouter.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/support/peers.h"

namespace callpeers {

using namespace zavrel::engine;
using namespace zavrel::call;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

// Waits for the page's label to read `text`, running the main loop meanwhile.
inline bool waitText(const ui::Label& label, const std::string& text, int ms = 15000) {
    // The label is held by reference through the whole wait, so the page that owns it must stay
    // alive until this returns.
    return uitest::waitFor([&] { return label.text() == text; }, ms);
}

// SetUp prepares only the application's side. A test must call one of the start functions before
// bob(), which uses `baresip_` without checking it.
class CallScreensWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        // An incoming call opens its page at once only while the window is in sight; minimised, it
        // would become a notification and waitPage() would find nothing.
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        CallHost::setShared(std::make_shared<EngineCallHost>());
        ConferencePageViewManager::shareInstance().reset();
        zavrel::screens::CallEventRouter::Hooks hooks;
        hooks.isRegistered = [] { return NgnEngine::getInstance()->getSipService()->isRegistered(); };
        router_ = std::make_unique<zavrel::screens::CallEventRouter>(hooks);
        sip_test::startHistory();
    }
    // The order matters: calls end before the pages and the router go, and the account signs out
    // last. Kamailio is not stopped here, so it can still answer the sign-out. The wait for empty
    // registries keeps sessions of this test from reaching the next one.
    void TearDown() override {
        // Null when the start failed early, because TearDown runs after a failed test too.
        if (baresip_) baresip_->stop();
        NgnAVSession::hangupAll();
        ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismissAll();
        router_.reset();
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(uitest::waitFor([] { return sip_test::registriesEmpty(); }, 10000));
        CallHost::setShared(nullptr);
    }
    // kamailio, alice registered on it, and bob (baresip) registered too.
    void startWithBaresip(const std::string& extra = "") {
        std::string error;
        kamailio_ = PeerProcess::start(peers::kamailio(), &error);
        ASSERT_TRUE(kamailio_) << error;
        domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        sip_test::configureAccount("alice", kamailio_->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
        baresip_ = sip_test::startRegisteredBob(domain_, &error, extra);
        ASSERT_TRUE(baresip_) << error;
    }
    // kamailio, alice and bob as above, with VP8 video both ways: baresip's fake camera, the
    // engine's synthetic one.
    void startVideoWithBaresip() {
        // A fatal failure inside a helper leaves only that helper, so this wrapper is needed to
        // stop here as well. Tests calling the start functions need the same.
        ASSERT_NO_FATAL_FAILURE(startWithBaresip(
            "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
            "video_display fakevideo,nil\nvideo_size 640x480\nvideo_fps 15\nvideo_bitrate 500000\n"));
        sip_test::useSyntheticVideo();
        auto config = NgnEngine::getInstance()->getConfigurationService();
        config->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
        config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
        // Comes after both flags, so that the codecs are computed from the new settings.
        config->computeCodecs();
    }
    bool bob(const std::string& command, const std::string& params = "") {
        return peers::baresipCommand(baresip_->port("ctrl"), command, params);
    }
    std::shared_ptr<ConferencePageView> waitPage() {
        std::shared_ptr<ConferencePageView> page;
        // The outcome of the wait is not reported: after 15 seconds the caller gets the last page
        // seen, which may be null or off screen, and has to check it.
        uitest::waitFor(
            [&] {
                page = ConferencePageViewManager::getActiveConferencePageView();
                return page && page->isOnScreen();
            },
            15000);
        return page;
    }

    std::unique_ptr<zavrel::screens::CallEventRouter> router_;
    // Members are destroyed from last to first, so baresip goes before the kamailio it is
    // registered with.
    std::unique_ptr<PeerProcess> kamailio_, baresip_;
    std::string domain_;
    sip_test::SipEvents events_;
};

} // namespace callpeers
