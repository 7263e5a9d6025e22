// The meeting requests of the engine's host against the operator's web-API fake: the forms as the fake
// received them, its answers with numbers or texts and with error codes on demand, read by the
// screens' reply readers; each request off the main thread, its answer to the screen that asked.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/services/NgnStringUtils.h"
#include "platform/ui/Object.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingReplies.h"
#include "screens/meetings/MeetingRequests.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::meetings;
using zavrel::test::FakeMeetings;

// A screen's stand-in: it owns its requests.
struct Asker : ui::Object {
    // Bound to its owner, which decides where answers may go: when the Asker is destroyed, answers
    // still on their way have no receiver. The last test depends on this.
    MeetingRequests requests{*this};
};

// Uses the real EngineMeetingsHost, so every request goes through the engine's web code to the
// fake service. No screen takes part; ask() stands in for one.
class MeetingWebTest : public testing::Test {
protected:
    void SetUp() override {
        meetings = std::make_unique<FakeMeetings>(setup.fake());
        FakeMeetings::Meeting ongoing;
        ongoing.id = "55";
        ongoing.mcu = "8001";
        ongoing.topic = "Weekly";
        ongoing.status = 1;
        ongoing.startTime = 1797156000;
        ongoing.duration = 7200;
        ongoing.chairman = "01001";
        // The service names people without the leading zero: 1001 is the user, known elsewhere as
        // 01001, and 1002 becomes 01002 when read.
        ongoing.participants = {{"1001", "Me"}, {"1002", "Bob"}};
        meetings->add(ongoing);
        // A copy, so start, length and participants are the same and only the fields set below can
        // explain a different answer.
        FakeMeetings::Meeting later = ongoing;
        later.id = "56";
        later.mcu = "8002";
        later.topic = "Later";
        later.status = 0;
        // Someone else's meeting: cancelling it or inviting to it is refused with 6060.
        later.chairman = "01009";
        meetings->add(later);
    }

    // Runs a request the way the screens do and waits for its answer on the main thread.
    WebResult ask(std::function<WebResult()> work) {
        // Lives until this function returns, so the answer still finds its screen while the wait
        // below runs.
        Asker asker;
        std::optional<WebResult> answer;
        // The work runs on another thread, but the handler runs on the main one, from the events
        // that the wait processes. That is why answer needs no lock.
        asker.requests.run<WebResult>(std::move(work), [&](WebResult r) { answer = std::move(r); });
        // An expectation rather than an assertion, since this function returns a value. After a
        // timeout the failure is recorded and the caller gets a default result.
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return answer.has_value(); }, 15000));
        return answer.value_or(WebResult{});
    }

    web_test::FakeOperatorSetup setup;
    std::unique_ptr<FakeMeetings> meetings;
    // Declared after setup, so the fake operator is there before the host and outlives it.
    EngineMeetingsHost host;
};

TEST_F(MeetingWebTest, TheListReadsTheSameWithNumbersOrTexts) {
    for (const bool asText : {false, true}) {
        meetings->setNumbersAsText(asText);
        const WebResult r = ask([this] { return host.getMeetings(); });
        ASSERT_EQ(r.code, 0) << asText;
        // Status 1 puts meeting 55 under ongoing and status 0 puts 56 under upcoming.
        const auto sections = sectionsOf(meetingsOfReply(r.reply));
        ASSERT_EQ(sections.ongoing.size(), 1u) << asText;
        ASSERT_EQ(sections.upcoming.size(), 1u) << asText;
        // In order: id, status, topic, start, duration and MCU number, with the last field empty.
        // The reader turns numbers into texts, so both forms of the reply must equal this one
        // value.
        const MeetingInfo expected{"55", "1", "Weekly", "1797156000", "7200", "8001", ""};
        EXPECT_EQ(sections.ongoing[0], expected) << asText;
        EXPECT_EQ(sections.upcoming[0].mcu_id, "8002") << asText;
    }
    EXPECT_EQ(setup.fake().rawBodies(740).back(), "x=740&xTarnId=01001");
    meetings->failNext(740, 5000);
    // The service's own error code comes through unchanged, which lets a screen tell failures
    // apart.
    EXPECT_EQ(ask([this] { return host.getMeetings(); }).code, 5000);
}

TEST_F(MeetingWebTest, TheMcuNumberOfAKnownMeetingAndNoneForAnUnknownOne) {
    struct Case {
        const char* id;
        bool asText;
        std::optional<std::string> mcu;
    };
    // An MCU that is a service account keeps its leading "0" (the local MCU, baresip on 01002).
    FakeMeetings::Meeting local;
    local.id = "57";
    local.mcu = "01002";
    meetings->add(local);
    // "01002" is the case that would break if the reader passed the MCU through a number: the zero
    // would be lost and another account called. An unknown meeting gives no value instead of an
    // empty text.
    const Case cases[] = {{"55", false, "8001"},
                          {"55", true, "8001"},
                          {"57", false, "01002"},
                          {"57", true, "01002"},
                          {"4711", false, std::nullopt}};
    for (const Case& c : cases) {
        meetings->setNumbersAsText(c.asText);
        // The id is copied into a string owned by the closure, because the work runs on another
        // thread.
        const WebResult r = ask([this, id = std::string(c.id)] { return host.getMCUID(id); });
        EXPECT_EQ(mcuIdOfReply(r.code, r.reply), c.mcu) << c.id;
    }
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=4711");
    // Meeting 55 is known, so only the error code can be the reason that no MCU number is read
    // here.
    meetings->failNext(750, 3);
    const WebResult failed = ask([this] { return host.getMCUID("55"); });
    EXPECT_FALSE(mcuIdOfReply(failed.code, failed.reply));
}

TEST_F(MeetingWebTest, AMeetingsInformationComesWithoutTheUser) {
    meetings->setNumbersAsText(true);
    const WebResult r = ask([this] { return host.getMeetingInfo("55"); });
    // Given the user's own id so that the user can be left out: of 1001 and 1002 only 01002
    // remains.
    const auto details = meetingDetailsOfReply(r.code, r.reply, "55", host.ownId());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->topic, "Weekly");
    EXPECT_EQ(details->duration, "7200");
    EXPECT_EQ(details->start_time, "1797156000");
    ASSERT_EQ(details->participants.size(), 1u);
    EXPECT_EQ(details->participants[0].at("id").toString(), "01002");
    EXPECT_EQ(setup.fake().rawBodies(760).back(), "x=760&meeting_id=55");
}

TEST_F(MeetingWebTest, CancellingAnswersByChairmanAndState) {
    // Used up by the first cancel alone. That one changes nothing on the service, so the third
    // case can still cancel the same meeting with 0, and the fourth then finds it closed.
    meetings->failNext(190, 5001);
    struct Case {
        const char* id;
        int code;
    };
    // On demand; not the chairman; the chairman; then closed already; unknown.
    const Case cases[] = {{"55", 5001}, {"56", 6060}, {"55", 0}, {"55", 6080}, {"4711", 6080}};
    for (const Case& c : cases) {
        const WebResult r = ask([this, id = std::string(c.id)] { return host.cancelMeeting(id); });
        EXPECT_EQ(r.code, c.code) << c.id;
    }
    EXPECT_EQ(meetings->meetings()[1].status, 0); // refused: unchanged
    // Index 1 is the second cancel, the refused one for meeting 56. The form identifies the user
    // by id and secret, which is how the service can tell who the chairman is.
    EXPECT_EQ(setup.fake().rawBodies(190)[1],
              "x=190&act=cancel&meeting_id=56&user_id=01001&uid_type=0&user_secret=" + setup.fake().secret());
}

TEST_F(MeetingWebTest, CreatingSendsTheFormTheServiceReadsAndAnswersTheNewId) {
    CreateRequest request;
    // The "&" would split the form if it were sent as it is; finding the topic whole on the other
    // side shows that it was escaped.
    request.topic = "Plan & review";
    request.description = "Q1";
    request.chairman = host.ownId();
    request.password = "pw";
    request.duration = 3600;
    // Seconds east of GMT, so 3600 is GMT+1. The start time below is meant in that zone.
    request.timezone = 3600;
    request.startNow = false;
    request.startTime = "2026-12-14 10:00:00";
    request.sendSMS = true;
    request.participants = "01002,0,01003,0";
    const WebResult r = ask([this, request] { return host.createMeeting(request); });
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(createdMeetingId(r.code, r.reply), "901");
    const auto form = setup.fake().forms(190).back();
    EXPECT_EQ(form.at("topic"), "Plan & review");
    // The password leaves as its MD5 hash, never as typed.
    EXPECT_EQ(form.at("password"), zavrel::engine::NgnStringUtils::md5(std::string("pw")));
    EXPECT_EQ(form.at("start_time"), "2026-12-14 10:00:00");
    EXPECT_EQ(form.at("timezone"), "3600");
    EXPECT_EQ(form.at("start_now"), "0");
    EXPECT_EQ(form.at("xtarnid_list"), "01002,0,01003,0");
    const auto created = meetings->meetings().back();
    EXPECT_EQ(created.status, 0);
    // "01002,0,01003,0" is two people, each followed by a "0", not four.
    EXPECT_EQ(created.participants.size(), 2u);
    // 10:00 at GMT+1 is 09:00 GMT, and the list says so.
    EXPECT_EQ(created.startTime, 1797238800);
    const WebResult list = ask([this] { return host.getMeetings(); });
    const auto listed = meetingsOfReply(list.reply);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back().start_time, "1797238800");
    meetings->failNext(190, 6050);
    const WebResult refused = ask([this, request] { return host.createMeeting(request); });
    EXPECT_EQ(refused.code, 6050);
    // A refused creation must not yield an id, otherwise a caller could go on to join a meeting
    // that does not exist.
    EXPECT_FALSE(createdMeetingId(refused.code, refused.reply));
}

TEST_F(MeetingWebTest, InvitationsAnswerEachCode) {
    meetings->failNext(780, 6090);
    struct Case {
        std::vector<std::string> ids;
        const char* meeting;
        int code;
    };
    // The first case meets the forced 6090 and the last is refused because its chairman is someone
    // else. Only the two in between are recorded by the service, which gives the two invitations
    // checked below.
    const Case cases[] = {
        {{"01002"}, "55", 6090},
        {{"01002"}, "55", 0},
        {{"01002", "01003"}, "55", 0},
        {{"01002"}, "56", 6060},
    };
    for (const Case& c : cases) {
        const WebResult r = ask([this, c] { return host.inviteParticipants(c.ids, c.meeting, 6); });
        EXPECT_EQ(r.code, c.code) << c.meeting;
    }
    const auto invited = meetings->invitations();
    ASSERT_EQ(invited.size(), 2u);
    EXPECT_EQ(invited[0].invitee, "01002,6");
    // The 6 passed to inviteParticipants is written after every id, not once at the end.
    EXPECT_EQ(invited[1].invitee, "01002,6,01003,6");
}

TEST_F(MeetingWebTest, EachRequestRunsOffTheMainThreadAndAnswersOnlyTheScreenThatAsked) {
    const auto mainThread = std::this_thread::get_id();
    Asker first, second;
    std::vector<std::string> firstGot, secondGot;
    // Written on the worker and read here only after the first request has been answered, so the
    // two threads never touch it at the same time.
    std::thread::id workerThread;
    first.requests.run<WebResult>(
        [&, this] {
            workerThread = std::this_thread::get_id();
            return host.getMCUID("55");
        },
        [&](WebResult r) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            firstGot.push_back(mcuIdOfReply(r.code, r.reply).value_or("none"));
        });
    second.requests.run<WebResult>(
        [this] { return host.getMCUID("56"); },
        [&](WebResult r) { secondGot.push_back(mcuIdOfReply(r.code, r.reply).value_or("none")); });
    bool goneGot = false;
    // Atomic because the main thread polls it while the worker may be setting it. goneGot needs no
    // such care: its handler would run on the main thread.
    std::atomic<bool> goneAnswered{false};
    {
        // The block ends right after the request is started, so the asker is destroyed while its
        // work may still be running. The work uses only the host and variables outside the block,
        // which outlive it.
        Asker gone;
        gone.requests.run<WebResult>(
            [&, this] {
                auto r = host.getMCUID("55");
                goneAnswered = true;
                return r;
            },
            [&](WebResult) { goneGot = true; });
    }
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return first.requests.pending() == 0 && second.requests.pending() == 0; }, 15000));
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(firstGot, std::vector<std::string>{"8001"});
    EXPECT_EQ(secondGot, std::vector<std::string>{"8002"});
    // The third request is answered; its answer goes nowhere once its screen is gone.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return goneAnswered.load(); }, 15000));
    // Once the work is done an answer could still be queued for the main thread. Running events
    // for 100 ms gives it the chance to arrive, so the check below means more than that it was too
    // early.
    zavrel::test::processEventsFor(100);
    EXPECT_FALSE(goneGot);
}

} // namespace
