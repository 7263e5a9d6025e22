// "Notify the peer" after an outgoing call found the peer offline, against the operator's web-API
// fake: the form as the fake received it (x=200, both ids as UTF-8) and the alert for its answer.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel::call;
using zavrel::engine::NgnEngine;
namespace ut = ui::testing;

// The engine's host, with a scripted call and the alerts recorded.
class HostOverFake : public EngineCallHost {
public:
    // The call that callWithId hands out; a test sets it before it makes the host the shared one.
    std::shared_ptr<calltest::FakeCall> call;
    std::vector<std::string> alerts, chats;
    // Any id but the scripted call's gives null, so the ids in the tests' notifications must match
    // call->id.
    std::shared_ptr<ActiveCall> callWithId(long id) override {
        return call && call->id == id ? call : nullptr;
    }
    // Peer and text are joined with one space, so a single string comparison checks both, and the
    // send reports success.
    bool sendChatText(const std::string& peer, const std::string& text) override {
        chats.push_back(peer + " " + text);
        return true;
    }
    // Alerts are recorded instead of shown. The tests compare the whole vector, so a second,
    // unexpected alert fails them too.
    void alert(const std::string& m) override { alerts.push_back(m); }
    // Each pair holds the message text first and the party second; the whiteboard test searches
    // the text.
    std::vector<std::pair<std::string, std::string>> invitations;
    void sendWhiteboardCommandMessage(const std::string& text, const std::string& party) override {
        invitations.emplace_back(text, party);
    }
    void playRingTone() override {}
    void stopRingTone() override {}
    void playRingBackTone() override {}
    void stopRingBackTone() override {}
    void enterConference() override {}
    void leaveConference() override {}
    unsigned unseenMessageCount(const std::string&) override { return 0; }
};

// The raw body the fake answers with, and the exact alert text it has to lead to.
struct ReplyCase {
    const char* reply;
    const char* alert;
};

class OfflineNoticeAgainstTheWebApi : public testing::TestWithParam<ReplyCase> {};

TEST_P(OfflineNoticeAgainstTheWebApi, SendsTheFormAndAlertsTheAnswer) {
    ui::setTestMode(true);
    web_test::FakeOperatorSetup setup;
    // 200 is the request's x number, which picks the form being answered. It is not an HTTP
    // status.
    setup.fake().setReply(200, GetParam().reply);
    auto host = std::make_shared<HostOverFake>();
    host->call = std::make_shared<calltest::FakeCall>();
    // The event posted below carries the same 61; with another number callWithId would return null
    // for it.
    host->call->id = 61;
    host->call->outgoing = true;
    host->call->state = kCallInProgress;
    // The user part holds non-ASCII letters on purpose: the form must bring them to the fake
    // unchanged as UTF-8.
    host->call->localUri = "sip:jiří@127.0.0.1";
    CallHost::setShared(host);
    // The page manager is one shared instance, so pages left by an earlier case are dropped before
    // this call is presented.
    ConferencePageViewManager::shareInstance().reset();
    // The call is marked outgoing, yet it is presented through the same entry point as an incoming
    // one.
    ASSERT_TRUE(CallViewController::receiveIncomingCall(host->call));
    // State and code change before the event is posted, so whoever looks the call up on the
    // notification finds it already ended with 404.
    host->call->state = kCallTerminated;
    host->call->code = 404;
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name,
        std::make_shared<zavrel::engine::NgnInviteEventArgs>(61, zavrel::engine::INVITE_EVENT_TERMINATED, 1,
                                                             "Not Found", int16_t(404)));
    ASSERT_TRUE(ut::answerActionSheet("Notify the peer"));
    // The answer comes back over HTTP, so the alert is awaited for up to 15 seconds. A timeout
    // does not end the test, and the checks below still report what was sent.
    EXPECT_TRUE(uitest::waitFor([&] { return !host->alerts.empty(); }, 15000));
    EXPECT_EQ(host->alerts, std::vector<std::string>{GetParam().alert});
    EXPECT_EQ(host->chats, std::vector<std::string>{"sip:01002@127.0.0.1 Video chat together?"});
    // Exactly one form may arrive; the assertion also guards the reads of forms[0].
    const auto forms = setup.fake().forms(200);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("caller_id"), "jiří");
    EXPECT_EQ(forms[0].at("callee_id"), "01002");
    // The pages go first and the event loop runs for 50 ms before the host is taken away, so work
    // still pending finds a host.
    ConferencePageViewManager::shareInstance().reset();
    ui::ProgressHUD::dismissAll();
    ut::wait(50);
    CallHost::setShared(nullptr);
}

// Three outcomes: code 0 is a refusal, code 1 is success, and a body that is not JSON counts as a
// failed connection.
INSTANTIATE_TEST_SUITE_P(
    Replies, OfflineNoticeAgainstTheWebApi,
    testing::Values(ReplyCase{"{\"code\":0,\"err\":3}",
                              "Server can not send the message to this user, please try again!"},
                    ReplyCase{"{\"code\":1,\"err\":0}",
                              "Server send a notify message to this user successfully, please wait!"},
                    ReplyCase{"<html>Service Unavailable</html>", "Fail to connect server!"}));

// "Normal phone call" hands the number to the desktop's tel: handler where the desktop names one (its
// xdg-mime answers), and where none is named the window says so, naming the number: never nothing.
TEST(NormalPhoneCall, OpensTheDesktopsTelHandlerOrSaysThereIsNone) {
    ui::setTestMode(true);
    const std::string bin = zavrel::test::makeTempDir("xdg-bin");
    // The value is copied into a string before setenv changes the environment, because the pointer
    // from getenv may not stay valid. The copy is also what restores PATH at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The temporary folder comes first, so its xdg-mime is found before an installed one; the old
    // entries stay behind it for other programs.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    struct Case {
        std::string handler;
        bool opens;
    };
    for (const auto& c : {Case{"", false}, Case{"org.example.Dialer.desktop", true}}) {
        SCOPED_TRACE(c.handler);
        {
            // The inner block closes the stream before the script is run: Linux refuses to execute
            // a file that is still open for writing. The second case overwrites the first one's
            // script.
            std::ofstream script(bin + "/xdg-mime");
            // Only the exact query for the tel: handler prints a name. With an empty handler it
            // prints a blank line, and it exits with 0 either way, so the output has to decide and
            // not the exit status.
            script << "#!/bin/sh\n[ \"$*\" = \"query default x-scheme-handler/tel\" ] && echo '" << c.handler
                   << "'\nexit 0\n";
        }
        // A file made by ofstream has no execute bit, and without one the script could not be run.
        std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
        auto host = std::make_shared<HostOverFake>();
        auto& app = ui::Application::sharedApplication();
        // The application object is shared and its list keeps growing, so the case compares
        // against the count from before the call.
        const size_t opened = app.openedURLs().size();
        host->normalPhoneCall("sip:01002@127.0.0.1");
        const auto urls = app.openedURLs();
        if (c.opens) {
            ASSERT_EQ(urls.size(), opened + 1);
            EXPECT_EQ(urls.back(), "tel:01002");
            EXPECT_TRUE(host->alerts.empty());
        } else {
            EXPECT_EQ(urls.size(), opened);
            EXPECT_EQ(host->alerts,
                      std::vector<std::string>{"No application on this computer makes phone calls. "
                                               "Call the number from a phone: 01002"});
        }
    }
    setenv("PATH", path.c_str(), 1);
}

// The whiteboard group of a call from the operator's services: the meeting's MCU id from the web API
// (x=750), the group from the whiteboard server, and the invitation built from it.
struct GroupCase {
    const char* meeting;   // "" for a one-to-one call
    const char* mcuReply;  // x=750
    const char* groupJson; // the whiteboard server's answer
    const char* value;     // the invitation's value, "" when the alert is due
};

class WhiteboardGroupAgainstTheServers : public testing::TestWithParam<GroupCase> {};

TEST_P(WhiteboardGroupAgainstTheServers, OpensTheWhiteboardAndInvitesThePeer) {
    const auto& c = GetParam();
    ui::setTestMode(true);
    web_test::FakeOperatorSetup setup;
    // 750 is again the request's x number, here the question for the meeting's MCU id.
    setup.fake().setReply(750, c.mcuReply);
    std::vector<std::string> groupForms;
    std::mutex formsMutex; // the server's threads write, the test reads
    auto& server = setup.fake().server();
    server.route("/Simple_Whiteboard/service/requestGroupMCU.php", [](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = "OK";
        return r;
    });
    server.route("/Simple_Whiteboard/service/requestGroupForMCUClient.php",
                 [&](const zavrel::test::HttpRequest& request) {
                     {
                         // The lock covers only the shared vector and is released before the reply
                         // is built.
                         std::lock_guard lock(formsMutex);
                         groupForms.push_back(request.body);
                     }
                     zavrel::test::HttpReply r;
                     // The JSON follows a plain-text prefix, so the client has to find where it
                     // begins.
                     r.body = std::string("Found host:") + c.groupJson;
                     return r;
                 });
    // The whiteboard server is named by the registration's tag "sws".
    NgnEngine::getInstance()->getSipService()->setXTag("sws=127.0.0.1:" + std::to_string(server.port()));
    auto host = std::make_shared<HostOverFake>();
    host->call = std::make_shared<calltest::FakeCall>();
    host->call->id = 62;
    host->call->outgoing = true;
    host->call->state = kCallInCall;
    host->call->connected = true;
    host->call->mediaType = kMediaAudio | kMediaVideo;
    // Stands in as the meeting id when there is no meeting: the one-to-one case expects
    // meeting_id=conf-62.
    host->call->conf = "conf-62";
    if (*c.meeting) host->call->meetingId = std::string(c.meeting);
    CallHost::setShared(host);
    ConferencePageViewManager::shareInstance().reset();
    ASSERT_TRUE(CallViewController::receiveIncomingCall(host->call));
    auto page = ConferencePageViewManager::registeredPageView(62);
    ASSERT_TRUE(page);
    page->videoCallController().showWhiteboardView(true, true);
    if (*c.value) {
        ASSERT_TRUE(uitest::waitFor([&] { return !host->invitations.empty(); }, 15000));
        // Both quotes are part of the search, so the value must match to its end, including the
        // trailing comma of the one-to-one case.
        EXPECT_NE(host->invitations[0].first.find(std::string("value=\"") + c.value + "\""),
                  std::string::npos)
            << host->invitations[0].first;
        std::lock_guard lock(formsMutex);
        ASSERT_EQ(groupForms.size(), 1u);
        const std::string id = *c.meeting ? c.meeting : "conf-62";
        EXPECT_NE(groupForms[0].find("meeting_id=" + id), std::string::npos) << groupForms[0];
        // A meeting sends the MCU id from the x=750 answer; a one-to-one call sends 118, as its
        // answer names none.
        EXPECT_NE(groupForms[0].find(*c.meeting ? "mcu_id=7001" : "mcu_id=118"), std::string::npos)
            << groupForms[0];
    } else {
        // This alert is shown by the ui layer and does not pass through the host's alert, so it is
        // looked for among the shown alerts.
        ASSERT_TRUE(uitest::waitFor([] { return !ut::shownAlerts().empty(); }, 15000));
        EXPECT_EQ(ut::shownAlerts().back()->message(),
                  "Can't connect white board server! Please try later...");
        ut::answerAlert("OK");
        EXPECT_TRUE(host->invitations.empty());
    }
    ConferencePageViewManager::shareInstance().reset();
    ui::ProgressHUD::dismissAll();
    ut::wait(50);
    // The engine is shared by the whole process; the tag is cleared so that later tests do not
    // find this server's address.
    NgnEngine::getInstance()->getSipService()->setXTag("");
    CallHost::setShared(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, WhiteboardGroupAgainstTheServers,
    testing::Values(
        // One-to-one: the conference group, four entries (the value ends with a comma).
        GroupCase{"", "{\"code\":1}",
                  "{\"Host\":\"127.0.0.1\",\"Port\":\"9001\",\"group\":\"g-62\",\"groupPassword\":\"pw\"}",
                  "127.0.0.1,9001,g-62,pw,"},
        // A meeting: its MCU's group, five entries.
        GroupCase{"55", "{\"code\":1,\"mcu_id\":\"7001\"}",
                  "{\"Host\":\"wb.local\",\"Port\":\"9002\",\"group\":\"g-55\",\"groupPassword\":\"p\","
                  "\"ExHost\":\"ext.local\"}",
                  "wb.local,9002,g-55,p,ext.local"},
        // The web API refuses the meeting: the alert, no screen, no message.
        GroupCase{"56", "{\"code\":0,\"err\":4}", "{}", ""}));

} // namespace
