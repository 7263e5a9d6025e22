// Invitations into a running meeting against the operator's web-API fake: the forms as the fake
// received them (x=780 for service users and for a phone number), the texts of its answers, and the
// meeting's participants (x=760).
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnContact.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::call;
using zavrel::engine::NgnContact;

// The engine's host with a scripted meeting call; alerts recorded.
class MeetingHost : public EngineCallHost {
public:
    // callWithId hands this out only for a matching id, so a null call and a foreign id both look
    // up as nullptr.
    std::shared_ptr<calltest::FakeCall> call;
    // Kept in the order raised, so a test can compare the whole list and notice a second, unwanted
    // message.
    std::vector<std::string> alerts;
    std::shared_ptr<ActiveCall> callWithId(long id) override {
        return call && call->id == id ? call : nullptr;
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

// Puts each test inside a connected audio and video call with id 81 that belongs to meeting "55".
// Requests are started through the call page's MeetingControls, and their effect is read from the
// fake's recorded forms, the host's alerts and the progress indicator.
class MeetingInviteAgainstTheWebApi : public testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        host = std::make_shared<MeetingHost>();
        host->call = std::make_shared<calltest::FakeCall>();
        host->call->id = 81;
        host->call->outgoing = true;
        host->call->state = kCallInCall;
        host->call->connected = true;
        host->call->mediaType = kMediaAudio | kMediaVideo;
        host->call->meetingId = std::string("55");
        // The host must be in place before the call is received below, and TearDown takes it away
        // last.
        CallHost::setShared(host);
        ConferencePageViewManager::shareInstance().reset();
        ASSERT_TRUE(CallViewController::receiveIncomingCall(host->call));
        auto page = ConferencePageViewManager::registeredPageView(81);
        // A fatal failure here or above ends SetUp and skips the test body, but TearDown still
        // runs, with controls still null.
        ASSERT_TRUE(page);
        controls = &page->videoCallController().meetingControls();
    }
    void TearDown() override {
        // Requests still under way get up to 15 seconds to finish before the page manager is reset
        // and the host is removed. The null check covers a SetUp that stopped early.
        if (controls) uitest::waitFor([&] { return controls->pendingRequests() == 0; }, 15000);
        ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismissAll();
        ui::testing::wait(50);
        CallHost::setShared(nullptr);
    }
    // True once no request is pending, which also holds if none was ever started. Tests therefore
    // check the number of recorded forms as well.
    bool answered() {
        return uitest::waitFor([&] { return controls->pendingRequests() == 0; }, 15000);
    }
    // Being a member, the fake's setup is built before SetUp runs and outlives TearDown, so it
    // covers the final wait for pending requests.
    web_test::FakeOperatorSetup setup;
    std::shared_ptr<MeetingHost> host;
    // Borrowed from the call page found in SetUp; the fixture doesn't own it.
    MeetingControls* controls = nullptr;
};

struct AnswerCase {
    const char* reply;
    const char* alert; // nullptr: the success indicator
};

class TypedNumberAnswers : public MeetingInviteAgainstTheWebApi,
                           public testing::WithParamInterface<AnswerCase> {};

TEST_P(TypedNumberAnswers, TheNumberGoesAsASipPhoneAndTheAnswerIsTold) {
    setup.fake().setReply(780, GetParam().reply);
    // The input has a leading blank, a doubled plus and a trailing line break; what arrives must
    // be "sip:+420601234567", with the whitespace gone and a single plus left.
    controls->invitePSTN(" ++420601234567\r\n");
    ASSERT_TRUE(answered());
    const auto forms = setup.fake().forms(780);
    // Fatal, because the lines below index forms[0].
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("meeting_id"), "55");
    EXPECT_EQ(forms[0].at("user_id"), "01001");
    EXPECT_EQ(forms[0].at("invitee"), "sip:+420601234567") << "one leading plus dropped";
    EXPECT_EQ(forms[0].at("invitee_type"), "2");
    if (GetParam().alert) {
        // Comparing whole vectors demands exactly one alert with exactly this text.
        EXPECT_EQ(host->alerts, std::vector<std::string>{GetParam().alert});
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
    } else {
        EXPECT_TRUE(host->alerts.empty());
        EXPECT_EQ(ui::ProgressHUD::status(),
                  "Invite successfully, please wait for him/her to join the conference!");
    }
}

// Code 1 is success, and code 0 picks its message by err. The last reply isn't JSON at all and
// must end in the general message instead of passing silently.
INSTANTIATE_TEST_SUITE_P(
    Answers, TypedNumberAnswers,
    testing::Values(
        AnswerCase{"{\"code\":1}", nullptr},
        AnswerCase{"{\"code\":0,\"err\":6060}",
                   "You can not invite the participant because you are not the chairman of this conference!"},
        AnswerCase{
            "{\"code\":0,\"err\":6090}",
            "You can not invite the participant because we cannot push to server now, please try  later!"},
        AnswerCase{"{\"code\":0,\"err\":7010}",
                   "You can not invite the normal phone now because you have no VOIP access!"},
        AnswerCase{"<html>Service Unavailable</html>",
                   "Error happened when you invite the participant to this conference, please try later!"}));

TEST_F(MeetingInviteAgainstTheWebApi, ServiceUsersGoInOneRequestThenEachPhone) {
    setup.fake().setReply(780, "{\"code\":1}");
    auto eva = NgnContact::createWithXTARNUser(std::string("01003"), "eva", "Eva", "", "");
    auto jan = NgnContact::createWithXTARNUser(std::string("01004"), "jan", "Jan", "", "");
    zavrel::addressbook::ABPerson card;
    card.compositeName = "Petra";
    card.phones = {{"mobile", "+420 777 123 456"}};
    auto petra = NgnContact::createWithABRecord(std::make_shared<const zavrel::addressbook::ABPerson>(card));
    // The phone contact stands between the two service users on purpose: three entries must become
    // two forms, with 01003 and 01004 joined in their given order and Petra's number sent after
    // them.
    controls->inviteContacts(
        {InviteEntry{std::nullopt, eva}, InviteEntry{std::nullopt, petra}, InviteEntry{std::nullopt, jan}});
    ASSERT_TRUE(answered());
    const auto forms = setup.fake().forms(780);
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0].at("invitee"), "01003,0,01004,0") << "both service users with role 0";
    EXPECT_EQ(forms[0].count("invitee_type"), 0u);
    // The expected number comes from the contact's own normalizePhoneNumber, so this checks the
    // "sip:" prefix and the choice of number, not the normalised digits themselves.
    EXPECT_EQ(forms[1].at("invitee"), "sip:" + petra->getMainPhoneNumber()->normalizePhoneNumber());
    EXPECT_EQ(forms[1].at("invitee_type"), "2");
    for (const auto& f : forms)
        EXPECT_EQ(f.at("meeting_id"), "55");
    EXPECT_TRUE(host->alerts.empty());
}

TEST_F(MeetingInviteAgainstTheWebApi, TheParticipantsLeaveTheUserOut) {
    // The user's own id, whichever the engine has (registration or sign-in).
    const std::string me = host->ownServiceId();
    // The reply below is built around this id; if it were empty, the test would no longer show
    // that the user is filtered out.
    ASSERT_FALSE(me.empty());
    // The user sits between the two others, so leaving the entry out must not disturb the order or
    // leave a stray separator: the result is "01003,Eva;01004,Jan".
    setup.fake().setReply(760,
                          "{\"code\":1,\"meeting\":{\"participants\":[{\"id\":\"01003\",\"name\":\"Eva\"},"
                          "{\"id\":\"" +
                              me + "\",\"name\":\"Me\"},{\"id\":\"01004\",\"name\":\"Jan\"}]}}");
    auto list = web_test::offMain([] { return MeetingControls::getParticipants("55"); });
    // The fallback text makes a missing result show up as a readable mismatch.
    EXPECT_EQ(list.value_or("(none)"), "01003,Eva;01004,Jan");
    ASSERT_EQ(setup.fake().forms(760).size(), 1u);
    EXPECT_EQ(setup.fake().forms(760)[0].at("meeting_id"), "55");

    // A refusal must give no value at all. EXPECT_FALSE tests the optional itself, so an empty
    // list returned as a string would fail here.
    setup.fake().setReply(760, "{\"code\":0,\"err\":6080}");
    EXPECT_FALSE(web_test::offMain([] { return MeetingControls::getParticipants("55"); }));
    setup.fake().setReply(760, "not json");
    EXPECT_FALSE(web_test::offMain([] { return MeetingControls::getParticipants("55"); }));
}

} // namespace
