// Calls from a chat with bob, against kamailio and baresip (bob, answering by itself): the attachment
// menu's "Audio Call" and "Video Call" and the "More Options" sheet's "Voice call" and "Video call"
// each reach baresip through kamailio. The audio call goes to bob's SIP address, the video call to the
// plain party, which the engine completes with the realm; the video call is answered with video.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/wiring/ChatCallActions.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace chat = zavrel::screens::chat;

namespace {

// SetUp turns each of these on and TearDown turns each off from this one list, so a codec added
// here is also switched back after the test.
constexpr const char* kCodecs[] = {"MEDIA_CODEC_USE_VP8", "MEDIA_CODEC_USE_PCMU", "MEDIA_CODEC_USE_PCMA"};

// SetUp builds from the server outwards: kamailio's port is known only once it runs and goes into
// both domain_ and alice's account, alice must be registered before bob is started, and the chat
// screen comes last, when both ends can take a call. TearDown goes back the other way and ends by
// restoring the codec settings.
class ChatCallsOverSip : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        call::CallHost::setShared(std::make_shared<call::EngineCallHost>());
        call::ConferencePageViewManager::shareInstance().reset();
        sip_test::startHistory();
        std::string error;
        kamailio_ = PeerProcess::start(test::peers::kamailio(), &error);
        ASSERT_TRUE(kamailio_) << error;
        domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        sip_test::configureAccount("alice", kamailio_->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        // baresip's codecs are G.711 and VP8 (off by default here): turned on as a user would.
        sip_test::useSyntheticVideo();
        auto config = NgnEngine::getInstance()->getConfigurationService();
        for (const char* key : kCodecs)
            config->setBoolWithKey(key, true);
        // Called once after the loop, so that it works from all the settings just written;
        // TearDown does the same after switching them off.
        config->computeCodecs();
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
        baresip_ = sip_test::startRegisteredBob(
            domain_, &error,
            "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\nvideo_display fakevideo,nil\n"
            "video_size 320x240\nvideo_fps 15\n");
        ASSERT_TRUE(baresip_) << error;

        screen_ = std::make_shared<chat::ChatViewController>(host_);
        screen_->setCallActions(&calls_);
        screen_->setRemoteParty("bob");
        window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window_->setRootViewController(std::make_shared<ui::NavigationController>(screen_));
        window_->makeKeyAndVisible();
        ui::testing::ensureShown(*window_);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (auto& sheet : ui::testing::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        // Bob and the sessions go first, while the account is still registered; the window and
        // screen follow, and only then does alice unregister. The wait for empty registries makes
        // a session left behind fail this test rather than disturb a later one.
        if (baresip_) baresip_->stop();
        NgnAVSession::hangupAll();
        call::ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismissAll();
        window_.reset();
        screen_.reset();
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        call::CallHost::setShared(nullptr);
        auto config = NgnEngine::getInstance()->getConfigurationService();
        for (const char* key : kCodecs)
            config->setBoolWithKey(key, false);
        config->computeCodecs();
    }
    // Taps the attachment menu's item by its visible title. A title that is not there records a
    // failure without ending the test.
    void tapMenuItem(const std::string& title) {
        // A menu still open from the case before is used as it stands.
        if (screen_->attachmentBar()->isHidden()) ui::testing::tap(*screen_->menuButton());
        QApplication::processEvents();
        // The items' titles are in the menu's order; each item's button is tagged with its place.
        int index = -1, place = 0;
        // Only labels advance the place, so other subviews in between do not shift it: the third
        // label has place 2 and belongs to the button tagged 2. Should two labels carry the title,
        // the last one wins.
        for (const auto& sub : screen_->attachmentBar()->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) {
                if (label->text() == title) index = place;
                ++place;
            }
        // A title that was not found leaves index at -1; the check keeps that from matching a
        // button that happens to be tagged -1.
        for (const auto& sub : screen_->attachmentBar()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && index >= 0 && b->tag() == index) {
                ui::testing::tap(*b);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no menu item " << title;
    }
    // The ASSERT here leaves only this helper, so the caller has to wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void answerMoreOptions(const std::string& button) {
        screen_->calls()->action();
        QApplication::processEvents();
        ASSERT_TRUE(ui::testing::answerActionSheet(button));
    }

    // Members are destroyed in reverse order, so baresip_ goes before the kamailio_ it is
    // registered at, and calls_, whose address the screen is given, outlives screen_.
    std::unique_ptr<PeerProcess> kamailio_, baresip_;
    std::string domain_;
    sip_test::SipEvents events_;
    chat::test::FakeChatHost host_ = [] {
        chat::test::FakeChatHost host;
        host.contacts = {{"bob", {"Bob", "bob"}}};
        host.own = "alice";
        host.participants = 2;
        return host;
    }();
    screens::ChatCallActions calls_{screens::ChatCallActions::Hooks{}};
    std::shared_ptr<chat::ChatViewController> screen_;
    std::shared_ptr<ui::Window> window_;
};

} // namespace

// The four cases share one registration and one screen, so each must leave no session behind
// before the next begins.
TEST_F(ChatCallsOverSip, MenuAndMoreOptionsCallsReachBaresip) {
    struct Case {
        const char* where;
        const char* button;
        bool video;
    } cases[] = {
        {"menu", "Audio Call", false},
        {"menu", "Video Call", true},
        {"sheet", "Voice call", false},
        {"sheet", "Video call", true},
    };
    // Baresip's output keeps the lines of earlier calls, so the expected count is the running
    // total, not one per case.
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.button);
        if (std::string(c.where) == "menu")
            tapMenuItem(c.button);
        else
            ASSERT_NO_FATAL_FAILURE(answerMoreOptions(c.button));
        const auto connected = events_.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name, [](const auto& e) { return e.eventType() == INVITE_EVENT_CONNECTED; });
        ASSERT_TRUE(connected) << baresip_->output();
        ++answered;
        // baresip counts the calls it took, from alice through kamailio.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const std::string out = baresip_->output();
                int n = 0;
                // Moving one character past each hit keeps find from returning the same one again.
                // The comparison is for equality, so a tap that placed two calls would leave the
                // count ahead: the third case would look for 3 and find 4.
                for (size_t at = 0; (at = out.find("Call established", at)) != std::string::npos; ++at)
                    ++n;
                return n == answered;
            },
            15000))
            << baresip_->output();
        auto call = NgnAVSession::getFirstActiveCallAndNot(-1);
        ASSERT_TRUE(call);
        // rfind with position 0 tests only the start of the text, so whatever follows the address,
        // such as a port, does not matter.
        EXPECT_EQ(call->getRemotePartyUri().rfind("sip:bob@127.0.0.1", 0), 0u) << call->getRemotePartyUri();
        // The media type is a set of bits, so only the video bit is compared; a video call may
        // carry audio too.
        EXPECT_EQ((call->getMediaType() & MediaType_Video) != 0, c.video) << call->getMediaType();
        NgnAVSession::hangupAll();
        ASSERT_TRUE(events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [](const auto& e) {
            return e.eventType() == INVITE_EVENT_TERMINATED;
        }));
        // The test lets go of its own reference first, so that it holds no session while waiting
        // for them to be gone. An old session still there could be the one
        // getFirstActiveCallAndNot returns in the next case.
        call.reset();
        ASSERT_TRUE(test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 10000));
        call::ConferencePageViewManager::shareInstance().reset();
        QApplication::processEvents();
    }
}
