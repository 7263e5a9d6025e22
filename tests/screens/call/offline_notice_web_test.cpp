// "Notify the peer" after an outgoing call found the peer offline, against the operator's web-API
// fake: the form as the fake received it (x=200, both ids as UTF-8) and the alert for its answer.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/fake_call.h"

namespace {

using namespace zavrel::call;
namespace ut = ui::testing;

// The engine's host, with a scripted call and the alerts recorded.
class HostOverFake : public EngineCallHost {
public:
    std::shared_ptr<calltest::FakeCall> call;
    std::vector<std::string> alerts, chats;
    std::shared_ptr<ActiveCall> callWithId(long id) override {
        return call && call->id == id ? call : nullptr;
    }
    bool sendChatText(const std::string& peer, const std::string& text) override {
        chats.push_back(peer + " " + text);
        return true;
    }
    void alert(const std::string& m) override { alerts.push_back(m); }
    void playRingTone() override {}
    void stopRingTone() override {}
    void playRingBackTone() override {}
    void stopRingBackTone() override {}
    void enterConference() override {}
    void leaveConference() override {}
    unsigned unseenMessageCount(const std::string&) override { return 0; }
};

struct ReplyCase {
    const char* reply;
    const char* alert;
};

class OfflineNoticeAgainstTheWebApi : public testing::TestWithParam<ReplyCase> {};

TEST_P(OfflineNoticeAgainstTheWebApi, SendsTheFormAndAlertsTheAnswer) {
    ui::setTestMode(true);
    web_test::FakeOperatorSetup setup;
    setup.fake().setReply(200, GetParam().reply);
    auto host = std::make_shared<HostOverFake>();
    host->call = std::make_shared<calltest::FakeCall>();
    host->call->id = 61;
    host->call->outgoing = true;
    host->call->state = kCallInProgress;
    host->call->localUri = "sip:jiří@127.0.0.1";
    CallHost::setShared(host);
    ConferencePageViewManager::shareInstance().reset();
    ASSERT_TRUE(CallViewController::receiveIncomingCall(host->call));
    host->call->state = kCallTerminated;
    host->call->code = 404;
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name,
        std::make_shared<zavrel::engine::NgnInviteEventArgs>(61, zavrel::engine::INVITE_EVENT_TERMINATED, 1,
                                                             "Not Found", int16_t(404)));
    ASSERT_TRUE(ut::answerActionSheet("Notify the peer"));
    EXPECT_TRUE(uitest::waitFor([&] { return !host->alerts.empty(); }, 15000));
    EXPECT_EQ(host->alerts, std::vector<std::string>{GetParam().alert});
    EXPECT_EQ(host->chats, std::vector<std::string>{"sip:01002@127.0.0.1 Video chat together?"});
    const auto forms = setup.fake().forms(200);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("caller_id"), "jiří");
    EXPECT_EQ(forms[0].at("callee_id"), "01002");
    ConferencePageViewManager::shareInstance().reset();
    ui::ProgressHUD::dismiss();
    ut::wait(50);
    CallHost::setShared(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OfflineNoticeAgainstTheWebApi,
    testing::Values(ReplyCase{"{\"code\":0,\"err\":3}",
                              "Server can not send the message to this user, please try again!"},
                    ReplyCase{"{\"code\":1,\"err\":0}",
                              "Server send a notify message to this user successfully, please wait!"},
                    ReplyCase{"<html>Service Unavailable</html>", "Fail to connect server!"}));

} // namespace
