// The invitation pop-up of a running meeting against the web-API fake: the last running meeting of
// the list fills it, its participants' row and avatars, the tone while it shows, Join calling the
// meeting, and no pop-up while busy or without a running meeting.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingPopUp.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"
#include "tests/support/wait_until.h"

namespace meeting_popup_test {

using namespace zavrel::meetings;
using zavrel::test::FakeMeetings;
namespace ut = ui::testing;

// A fixed moment keeps the texts and the snapshot independent of the clock. The fixture's meetings
// start 600 s before it, hence "09:50".
constexpr int64_t kShownNow = 1797156000; // 2026-12-13 10:00 UTC

// Records what the pop-up asks of its host instead of calling or playing anything. Whatever is not
// overridden here still comes from EngineMeetingsHost.
class PopUpHost : public EngineMeetingsHost {
public:
    std::vector<std::string> calls, avatarsAsked, tones;
    bool callMeeting(const std::string& party) override {
        calls.push_back(party);
        return true;
    }
    std::string localAvatarFile(const std::string& number) override {
        avatarsAsked.push_back(number);
        return "";
    }
    void meetingTone(bool play) override { tones.push_back(play ? "on" : "off"); }
};

TEST(MeetingPopUpLayoutTest, TheParticipantsRowAndTheIdsAvatarsAreLookedUpBy) {
    // Below four people the row is 70 wide per person and centred on x = 151: three give 210 from
    // 46, two give 140 from 81, none gives 0 at 151. From four on it stays at 290 from 6, whatever
    // the count.
    const std::pair<size_t, ui::Rect> rows[] = {
        {4, ui::Rect(6, 138, 290, 80)},  {9, ui::Rect(6, 138, 290, 80)}, {3, ui::Rect(46, 138, 210, 80)},
        {2, ui::Rect(81, 138, 140, 80)}, {0, ui::Rect(151, 138, 0, 80)},
    };
    for (const auto& [count, frame] : rows)
        EXPECT_EQ(participantRowFrame(count, PopUpMCUViewController::kWidth), frame) << count;
    // A 0 goes in front only when the id does not start with one, so applying it twice changes
    // nothing. An empty id becomes "0".
    EXPECT_EQ(popUpParticipantId("123"), "0123");
    EXPECT_EQ(popUpParticipantId("0123"), "0123");
    EXPECT_EQ(popUpParticipantId(""), "0");
}

TEST(MeetingPopUpLayoutTest, TheLastRunningMeetingOfAReplyIsAnnounced) {
    using zavrel::foundation::Array;
    using zavrel::foundation::Dictionary;
    // Ids, statuses and MCU numbers mix numbers and texts. 55 and 57 are running and the later one
    // wins; 56 is not running, and the plain text between them is skipped.
    const Dictionary reply{
        {"meetings", Array{Dictionary{{"meeting_id", 55}, {"meeting_status", 1}, {"mcu_id", "8001"}},
                           Dictionary{{"meeting_id", "56"}, {"meeting_status", "0"}}, "not a meeting",
                           Dictionary{{"meeting_id", "57"},
                                      {"meeting_status", "1"},
                                      {"mcu_id", 8003},
                                      {"participants", Array{Dictionary{{"id", 1002}}, 7}}}}}};
    const auto running = runningMeetingOfReply(reply);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->meeting.meeting_id, "57");
    EXPECT_EQ(running->meeting.mcu_id, "8003");
    // The 7 among the participants is no object and is dropped.
    ASSERT_EQ(running->participants.size(), 1u);
    EXPECT_FALSE(runningMeetingOfReply(Dictionary{{"meetings", Array{Dictionary{{"meeting_status", 0}}}}}));
    EXPECT_FALSE(runningMeetingOfReply(Dictionary{{"meetings", "none"}}));
}

class MeetingPopUpTest : public testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        meetings = std::make_unique<FakeMeetings>(setup.fake());
        host = std::make_shared<PopUpHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->rootViewController()->view()->setBackgroundColor(ui::Color::white());
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        popUp = std::make_unique<MeetingPopUp>(host);
    }
    void TearDown() override {
        // Requests still under way are waited for before the pop-up goes, so their answers do not
        // arrive during the next test. The result is not checked: running into the 15 s limit does
        // not fail the test. The pop-up is null if SetUp stopped early.
        if (popUp) zavrel::test::waitUntil([&] { return popUp->pendingRequests() == 0; }, 15000);
        popUp.reset();
        window.reset();
        QApplication::processEvents();
        // The record is shared by the whole process, so what a test wrote into it would otherwise
        // show up in the next one.
        MCUdata::resetInstance();
    }
    // Adds a meeting to the fake server. All share the same start, chairman and length; 5400 s
    // reads as "1 hours 30 minutes". Only the id, MCU number, topic, status and people differ.
    void add(const std::string& id, const std::string& mcu, const std::string& topic, int status,
             std::vector<std::pair<std::string, std::string>> people) {
        FakeMeetings::Meeting m;
        m.id = id;
        m.mcu = mcu;
        m.topic = topic;
        m.status = status;
        m.startTime = kShownNow - 600;
        m.duration = 5400;
        m.chairman = "01001";
        m.participants = std::move(people);
        meetings->add(m);
    }
    // onMCUCome and its answer.
    std::optional<bool> come() {
        // Stays empty until the callback runs, so no answer at all is told apart from "not shown".
        // A timeout then equals neither true nor false, and the caller's comparison fails as well.
        std::optional<bool> shown;
        popUp->onMCUCome([&](bool s) { shown = s; });
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return shown.has_value(); }, 15000));
        QApplication::processEvents();
        return shown;
    }

    // Members are destroyed in reverse order, so the zone is restored last. The setup stands
    // before the meetings because FakeMeetings is built on its fake server.
    zavrel::test::TimeZoneScope zone{"UTC"};
    web_test::FakeOperatorSetup setup;
    std::unique_ptr<FakeMeetings> meetings;
    std::shared_ptr<PopUpHost> host;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<MeetingPopUp> popUp;
};

TEST_F(MeetingPopUpTest, TheLastRunningMeetingShowsWithItsPeopleAndJoinCallsIt) {
    // The server now sends its numbers as texts, so the whole path from answer to pop-up runs on
    // that form.
    meetings->setNumbersAsText(true);
    add("55", "8001", "Earlier", 1, {});
    add("56", "8002", "Later today", 0, {});
    // "123" and "1004" lack the leading 0; the avatars are asked for as "0123" and "01004" below.
    add("57", "8003", "Weekly planning", 1, {{"123", "Bob"}, {"1004", "Cleo"}});
    // A meeting being created on a screen below: the pop-up leaves it as it is.
    auto creating = MCUdata::getInstance();
    creating->selectedListID = {Participant{{"name", "Dan"}, {"id", "01005"}, {"rollUser", "0"}}};
    creating->isStartNow = "0";
    creating->strStartDate = "2026-12-20";
    ASSERT_EQ(come(), true);
    ASSERT_NE(popUp->popup(), nullptr);
    PopUpMCUViewController& content = popUp->content();
    EXPECT_EQ(content.topicLabel()->text(), "Weekly planning");
    EXPECT_EQ(content.durationLabel()->text(), "1 hours 30 minutes");
    EXPECT_EQ(content.startTimeLabel()->text(), "2026-12-13  09:50");
    EXPECT_TRUE(content.joinButton()->isEnabled());
    EXPECT_EQ(content.participants()->frame(), ui::Rect(81, 138, 140, 80));
    EXPECT_EQ(content.participants()->numberOfItemsInSection(0), 2);
    QApplication::processEvents();
    EXPECT_EQ(host->avatarsAsked, (std::vector<std::string>{"0123", "01004"}));
    // The cast gives null for a missing cell or one of another class, so the assertion has to come
    // before the label is read.
    auto* cell = dynamic_cast<McuPopUpCollecCellCollectionViewCell*>(
        content.participants()->cellForItemAtIndexPath(ui::IndexPath::forItem(0, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameLabel()->text(), "Bob");
    EXPECT_EQ(host->tones, std::vector<std::string>{"on"});
    // Still the same object with the same values: the pop-up neither resets the shared record nor
    // stores its own meeting there.
    EXPECT_EQ(MCUdata::getInstance(), creating);
    EXPECT_EQ(creating->selectedListID.size(), 1u);
    EXPECT_EQ(creating->isStartNow, "0");
    EXPECT_EQ(creating->strStartDate, "2026-12-20");
    EXPECT_FALSE(creating->isOngoing);

    static const std::string dir = zavrel::test::makeTempDir("popup-snapshots");
    ASSERT_TRUE(ui::snapshot(*window, dir + "/meeting_popup@2x.png", 2));
    EXPECT_TRUE(zavrel::test::matchesReference(dir + "/meeting_popup@2x.png", "meeting_popup"));

    ut::tap(*content.joinButton());
    QApplication::processEvents();
    EXPECT_EQ(popUp->popup(), nullptr);
    // MCU number, meeting id and the user's own id, joined by hashes. The earlier running meeting
    // 55 leaves no trace.
    EXPECT_EQ(host->calls, std::vector<std::string>{"8003#57#01001"});
    EXPECT_EQ(host->tones.back(), "off");
}

TEST_F(MeetingPopUpTest, ATouchOutsideClosesItAndStopsTheTone) {
    // Four people are the smallest count that fills the full row width.
    add("57", "8003", "Weekly planning", 1,
        {{"1002", "Bob"}, {"1003", "Cleo"}, {"1004", "Dan"}, {"1005", "Eve"}});
    ASSERT_EQ(come(), true);
    EXPECT_EQ(popUp->content().participants()->frame(), ui::Rect(6, 138, 290, 80));
    ui::PopupView* shown = popUp->popup();
    ASSERT_NE(shown, nullptr);
    // This touch must come first, while the pop-up is still open, to show that only the background
    // closes it.
    ut::tap(*shown->contentView(), ui::Point{150, 30});
    EXPECT_NE(popUp->popup(), nullptr) << "a touch on the content keeps it";
    ut::tap(*shown->backgroundView(), ui::Point{10, 10});
    // Closing may take a while, so it is waited for. The pointer taken above is not used after
    // this.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return popUp->popup() == nullptr; }, 5000));
    EXPECT_EQ(host->tones.back(), "off");
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(MeetingPopUpTest, NoPopUpWhileBusyWithoutARunningMeetingOrAnAnswer) {
    add("56", "8002", "Later today", 0, {});
    EXPECT_EQ(come(), false) << "nothing running";
    // From here on a running meeting exists, so the next two refusals can only come from the busy
    // check and the failed request.
    add("57", "", "No MCU yet", 1, {});
    popUp->isBusy = [] { return true; };
    EXPECT_EQ(come(), false) << "busy";
    // An empty function counts as not busy.
    popUp->isBusy = {};
    // Only the next request fails; the one after it gets the normal answer and shows the pop-up.
    meetings->failNext(740, 5000);
    EXPECT_EQ(come(), false) << "an error answer";
    ASSERT_EQ(come(), true);
    EXPECT_FALSE(popUp->content().joinButton()->isEnabled())
        << "a meeting without MCU number cannot be joined";
    // Called directly, since the disabled button would not pass a tap on. Without an MCU number no
    // call is placed, yet the pop-up still closes.
    popUp->content().joinMCU();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(popUp->popup(), nullptr);
}

} // namespace meeting_popup_test
