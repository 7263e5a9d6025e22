// A call's page over the application as app/main.cpp builds it, signed in against kamailio with Bob
// (baresip, with video) calling and writing: what the page covers is out of sight until it goes, the
// page's unseen count is its call's, and a click on the page's hidden bars lands on the control there.
#include <QApplication>
#include <functional>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/HistoryChats.h"
#include "tests/fixtures/http_server.h"
#include "tests/screens/wiring/bob_peer.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using test::waitUntil;
namespace ut = ui::testing;

constexpr int kWait = 20000;

class CallPageRoads : public signedinapp::SignedInApplicationTest {
protected:
    void SetUp() override {
        SignedInApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        // Bob's baresip speaks VP8 for video, which the deployment turns on.
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}, {"MEDIA_CODEC_USE_VP8", true}});
        std::string error;
        bob_ = wiringtest::startBob(registrar(), true, &error);
        ASSERT_TRUE(bob_) << error;
        history()->deleteEvents(screens::chat::chatMediaMask, std::string("01002"));
    }
    void TearDown() override {
        engine::NgnAVSession::hangupAll();
        if (bob_) bob_->stop();
        call::ConferencePageViewManager::shareInstance().reset();
        history()->deleteEvents(screens::chat::chatMediaMask, std::string("01002"));
        SignedInApplicationTest::TearDown();
    }

    std::string registrar() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }
    static std::shared_ptr<engine::NgnHistoryService> history() {
        return engine::NgnEngine::getInstance()->getHistoryService();
    }

    void signIn() {
        ASSERT_NO_FATAL_FAILURE(launchAndLogIn());
        ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, kWait)) << kamailio_->output();
    }
    // Bob calls with video; the user accepts on the page and sees its tool bar.
    void bobCallsAndIsAccepted() {
        ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar()));
        ASSERT_TRUE(waitUntil(
            [&] {
                page_ = call::ConferencePageViewManager::getActiveConferencePageView();
                return page_ && page_->isOnScreen() && page_->hasVideoCallController() &&
                       page_->videoCallController().labelStatus().text() == "Would like Video Call...";
            },
            kWait))
            << bob_->output();
        QApplication::processEvents();
        auto& video = page_->videoCallController();
        ut::tap(video.buttonPick());
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, kWait))
            << video.labelStatus().text() << "\n"
            << bob_->output();
    }
    void bobHangsUp() {
        ASSERT_TRUE(test::peers::baresipCommand(bob_->port("ctrl"), "hangup", ""));
        ASSERT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
        ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));
    }
    // Bob writes to the user; the message as stored.
    std::shared_ptr<engine::NgnHistoryEvent> bobWrites(const std::string& text) {
        if (!test::peers::baresipCommand(bob_->port("ctrl"), "message", text)) return nullptr;
        std::shared_ptr<engine::NgnHistoryEvent> stored;
        waitUntil(
            [&] {
                for (const auto& [id, e] : history()->partyEvents("01002"))
                    if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e)) {
                        const auto content = sms->content().value_or(std::vector<uint8_t>{});
                        if (std::string(content.begin(), content.end()) == text) stored = e;
                    }
                return stored != nullptr;
            },
            kWait);
        EXPECT_TRUE(stored) << "Bob's message never came:\n" << bob_->output();
        return stored;
    }
    // Whether the stored message is marked seen, read again from storage.
    static bool seen(const engine::NgnHistoryEvent& message) {
        for (const auto& [id, e] : history()->partyEvents("01002"))
            if (e->id() == message.id()) return e->seen();
        return false;
    }

    std::unique_ptr<test::PeerProcess> bob_;
    std::shared_ptr<call::ConferencePageView> page_;
};

// The registrar names the operator's fake as the whiteboard's group service, which takes a minute to
// give a call its group.
class CallPageRoadsSlowWhiteboard : public CallPageRoads {
protected:
    CallPageRoadsSlowWhiteboard() { whiteboardOnOperator = true; }
    void SetUp() override {
        CallPageRoads::SetUp();
        if (HasFatalFailure()) return;
        operator_->server().route("/Simple_Whiteboard/service/requestGroupMCU.php",
                                  [](const test::HttpRequest&) {
                                      test::HttpReply reply;
                                      reply.body = "ok";
                                      reply.delayMs = 60000;
                                      return reply;
                                  });
    }
};

bool shows(screens::chat::ChatViewController& chat, const std::string& text) {
    for (const auto& m : chat.list().visible())
        if (m.text == text) return true;
    return false;
}

} // namespace

// The chat with Bob on the Messages tab, under the page of Bob's call: his message comes into it but is
// not seen (no "Seen" goes back) while the page covers it; once the page goes, the chat is seen again
// and reads it.
TEST_F(CallPageRoads, AChatUnderTheCallsPageReadsOnlyOnceThePageGoes) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto chat = app_->delegate()->showChatWindow("01002", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chat->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());

    auto message = bobWrites("are you looking?");
    ASSERT_TRUE(message);
    ASSERT_TRUE(waitUntil([&] { return shows(*chat, "are you looking?"); }, kWait)) << "the chat was not fed";
    chat->tableView()->layoutIfNeeded();
    QApplication::processEvents();
    EXPECT_FALSE(seen(*message)) << "seen under the call's page";

    ASSERT_NO_FATAL_FAILURE(bobHangsUp());
    EXPECT_TRUE(waitUntil([&] { return seen(*message); }, kWait)) << "the chat in sight again read nothing";
}

// Bob's message during a call counts on the page's chat button; read on the Messages tab between the
// calls, it is no longer counted when the same page shows Bob's next call.
TEST_F(CallPageRoads, AMessageReadBetweenCallsLeavesNoCountOnTheNextCallsPage) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());
    auto* first = &page_->videoCallController();
    auto message = bobWrites("read me later");
    ASSERT_TRUE(message);
    ASSERT_TRUE(waitUntil([&] { return first->numberBadge()->superview() != nullptr; }, kWait));
    EXPECT_EQ(first->badgeValue(), 1u);
    ASSERT_NO_FATAL_FAILURE(bobHangsUp());

    auto chat = app_->delegate()->showChatWindow("01002", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return seen(*message); }, kWait))
        << "the chat on the Messages tab read nothing";

    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());
    auto& video = page_->videoCallController();
    ASSERT_EQ(&video, first) << "the next call has a page of its own";
    EXPECT_EQ(video.badgeValue(), 0u);
    EXPECT_EQ(video.numberBadge()->superview(), nullptr) << "the read message still counts";
}

// The pointer rests on a control of the call's tool bar while the bars hide by themselves: a click there,
// without the pointer moving, acts on that control (the bars come back with it).
TEST_F(CallPageRoads, AClickOnTheHiddenBarsWithARestingPointerActsOnTheControlThere) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());
    auto& video = page_->videoCallController();
    struct Case {
        const char* name;
        ui::Button& button;
        std::function<bool()> done;
    } cases[] = {
        {"Mute", video.buttonToolBarMute(), [&] { return video.buttonToolBarMute().isSelected(); }},
        {"End", video.buttonToolBarEnd(), [&] { return !engine::NgnAVSession::hasSessions(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(video.isToolbarShown());
        const ui::Point at = c.button.bounds().center();
        ut::moveTo(c.button, at);
        video.timerHideToolbar(); // what the bars' own timer does
        ASSERT_FALSE(video.isToolbarShown());
        ut::press(c.button, at);
        ut::release(c.button, at);
        QApplication::processEvents();
        EXPECT_TRUE(waitUntil(c.done, kWait)) << "the click only brought the bars back";
        EXPECT_TRUE(video.isToolbarShown() || !page_->isOnScreen());
    }
}

// Record, Record again, then End: the recording, finished and played back over the call's pictures,
// leaves the page's bars to the call, so the first click on End ends the call at once.
TEST_F(CallPageRoads, EndRightAfterARecordingStopsEndsTheCall) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());
    auto& video = page_->videoCallController();
    auto tapOnBar = [&](ui::Button& button) {
        if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, kWait));
        ut::tap(button);
    };
    ASSERT_NO_FATAL_FAILURE(tapOnBar(video.buttonToolBarRecord()));
    ASSERT_TRUE(waitUntil([&] { return video.screenRecordingFrames() > 10; }, kWait));
    ASSERT_NO_FATAL_FAILURE(tapOnBar(video.buttonToolBarRecord()));
    // The movie is kept and plays over the page.
    ASSERT_TRUE(waitUntil([&] { return !video.lastScreenRecording().empty(); }, kWait));
    ASSERT_NO_FATAL_FAILURE(tapOnBar(video.buttonToolBarEnd()));
    EXPECT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, 5000))
        << "the first End did not end the call";
}

// The whiteboard asked for while its service takes its time: the page's "Connecting..." is the call
// page's and goes aside with it to show the chat page beside, and is there again back on the call page.
TEST_F(CallPageRoadsSlowWhiteboard, TheCallPagesIndicatorStaysOffItsChatPage) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAccepted());
    auto& video = page_->videoCallController();
    ut::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isShownFor(video); }, kWait));
    ASSERT_EQ(ui::ProgressHUD::statusFor(video), ui::localized("Connecting..."));
    // Where the indicator's box lies in the call's window.
    auto boxInWindow = [] {
        const ui::View* box = ui::ProgressHUD::view();
        return box && box->window() ? box->convertRect(box->bounds(), box->window()) : ui::Rect();
    };
    const ui::Rect shownWindow = page_->window()->bounds();
    EXPECT_TRUE(boxInWindow().intersects(shownWindow));

    if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
    ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, kWait));
    ut::tap(video.buttonToolChat());
    const double width = page_->contentScrollView()->frame().width();
    ASSERT_TRUE(waitUntil([&] { return page_->contentScrollView()->contentOffset().x == width; }, kWait));
    EXPECT_FALSE(boxInWindow().intersects(shownWindow)) << "the call page's spinner lies over its chat page";

    page_->changeIndexPage(0);
    ASSERT_TRUE(waitUntil([&] { return page_->contentScrollView()->contentOffset().x == 0; }, kWait));
    EXPECT_TRUE(boxInWindow().intersects(shownWindow));
    EXPECT_EQ(ui::ProgressHUD::statusFor(video), ui::localized("Connecting..."));
}
