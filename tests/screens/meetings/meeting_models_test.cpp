// The meeting record, the list entries, the shared text forms and what is read from the web API's
// answers (numbers and texts mixed).
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/MeetingReplies.h"
#include "tests/support/time_zone_scope.h"

namespace {

using namespace zavrel::meetings;
using zavrel::foundation::Dictionary;
using zavrel::foundation::Value;

// Unreadable text fails the calling test and names itself in the message, but the test goes on. A
// top-level value that is not an object gives an empty dictionary, so callers never handle a null
// pointer.
Dictionary parse(const std::string& json) {
    Value v;
    EXPECT_TRUE(zavrel::foundation::parseJson(json, v)) << json;
    return v.dictionary() ? *v.dictionary() : Dictionary{};
}

TEST(MeetingRecord, AResetGivesAFreshRecordWhateverThePreviousOneHeld) {
    auto first = MCUdata::getInstance();
    first->meeting_id = "77";
    first->isCallMCUNow = true;
    first->selectedListID.push_back({{"id", "01002"}});
    // Compared by identity: repeated calls hand out the same record until the reset, so what one
    // caller writes is what the next one reads.
    EXPECT_EQ(MCUdata::getInstance(), first);
    MCUdata::resetInstance();
    auto fresh = MCUdata::getInstance();
    EXPECT_NE(fresh, first);
    EXPECT_FALSE(fresh->meeting_id);
    EXPECT_FALSE(fresh->strTopic);
    EXPECT_FALSE(fresh->isCallMCUNow);
    // Joined into one check, so a failure says that some flag survived the reset but not which
    // one.
    EXPECT_FALSE(fresh->isHistory || fresh->isOngoing || fresh->isUpcoming || fresh->isDismissRoot);
    EXPECT_TRUE(fresh->selectedListID.empty());
}

TEST(MeetingRecord, AListEntryReadsBackFromItsArchive) {
    // The topic carries both kinds of quotes, so the round trip also covers characters a text
    // format would have to escape. The initializers follow the field order; the sixth is the MCU
    // number, checked by its key below.
    const MeetingInfo m{"55", "1", "Plan \"Q1\" 'x'", "1790000000", "3600", "8001", "pw"};
    EXPECT_EQ(MeetingInfo::unarchive(m.archive()), m);
    EXPECT_EQ(m.archive().at("mcu_id").toString(), "8001");
    // Keys of another type or missing read as empty.
    EXPECT_EQ(MeetingInfo::unarchive({{"topic", 5}}).topic, "");
}

// The switch to hours comes only above 60 minutes: 3600 s stays "60 minutes", while 3660 s is 61
// minutes and gives "1 hours 1 minutes". Unreadable text counts as 0. Too large a number is held
// at the 64-bit maximum, 9223372036854775807 s, which is 2562047788015215 hours and 1807 s, hence
// 30 minutes.
TEST(MeetingTexts, DurationInMinutesBelowAnHourAndAMinuteThenHoursAndMinutes) {
    const std::pair<const char*, const char*> cases[] = {
        {"3600", "60 minutes"},
        {"3660", "1 hours 1 minutes"},
        {"14400", "4 hours 0 minutes"},
        {"0", "0 minutes"},
        {"garbage", "0 minutes"},
        {"311040000", "86400 hours 0 minutes"},
        {"99999999999999999999999", "2562047788015215 hours 30 minutes"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(durationText(seconds), text) << seconds;
}

// The zone is fixed for the test, as the expected texts hold only in Berlin. 1782900000 is 10:00
// UTC and shows as 12:00 in summer; 1799928000 is 12:00 UTC and shows as 13:00 in winter.
// Unreadable text counts as 0, the epoch, which is 01:00 there. Two spaces part date and time.
TEST(MeetingTexts, TheStartIsTheInstantsOwnLocalTimeInAndOutOfDaylightSaving) {
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    const std::pair<const char*, const char*> cases[] = {
        {"1799928000", "2027-01-14  13:00"}, // winter: UTC+1, the offset of 2001-01-01
        {"1782900000", "2026-07-01  12:00"}, // summer: UTC+2, shown as it is, not moved by the difference
        {"0", "1970-01-01  01:00"},
        {"not a number", "1970-01-01  01:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(meetingTimeText(seconds), text) << seconds;
    // Out of the calendar's range: clamped, no overflow.
    EXPECT_FALSE(meetingTimeText("-99999999999999999999").empty());
    EXPECT_FALSE(meetingTimeText("99999999999999999999").empty());
}

TEST(MeetingTexts, TheMeetingPartyJoinsMcuMeetingAndOwnIdWithHashes) {
    EXPECT_EQ(meetingParty("8001", "55", "01001"), "8001#55#01001");
}

TEST(MeetingReplies, StatusAsNumberOrTextSortsTheSameAndOtherStatusesAreNotListed) {
    // Of the seven elements only the two that are not objects are dropped here. Entries with
    // status 2 or "x" are still read, which is why five remain; sectionsOf leaves them out later.
    const auto meetings = meetingsOfReply(parse(R"({"code":1,"meetings":[
        {"meeting_id":"1","meeting_status":1,"topic":"num","mcu_id":8001,"start_time":1790000000,"duration":3600,"password":""},
        {"meeting_id":2,"meeting_status":"1","topic":"text","mcu_id":"8002","start_time":"1790000000","duration":"3600"},
        {"meeting_id":"3","meeting_status":0,"topic":"later"},
        {"meeting_id":"4","meeting_status":2,"topic":"ended"},
        {"meeting_id":"5","meeting_status":"x","topic":"odd"},
        "not an object", 7]})"));
    ASSERT_EQ(meetings.size(), 5u);
    EXPECT_EQ(meetings[0].mcu_id, "8001");
    EXPECT_EQ(meetings[0].start_time, "1790000000");
    EXPECT_EQ(meetings[1].meeting_id, "2");
    EXPECT_EQ(meetings[1].password, ""); // missing key
    // Status 1 goes to ongoing and 0 to upcoming, in the order of the reply. The ended and the odd
    // entry land in neither, so the sections hold three of the five.
    const auto sections = sectionsOf(meetings);
    ASSERT_EQ(sections.ongoing.size(), 2u);
    EXPECT_EQ(sections.ongoing[0].topic, "num");
    EXPECT_EQ(sections.ongoing[1].topic, "text");
    ASSERT_EQ(sections.upcoming.size(), 1u);
    EXPECT_EQ(sections.upcoming[0].topic, "later");
    // An object in place of the array reads as no meetings, just like a missing key.
    EXPECT_TRUE(meetingsOfReply(parse(R"({"meetings":{"a":1}})")).empty());
    EXPECT_TRUE(meetingsOfReply(parse(R"({"code":1})")).empty());
}

TEST(MeetingReplies, TheMcuNumberIsAWholeNumberOrTextElseNone) {
    struct Case {
        // The outcome of the request, apart from any "code" inside the JSON. Any value other than
        // 0 here gives no number, even when the body holds a good one.
        int code;
        const char* json;
        std::optional<std::string> mcu;
    };
    // A number must be whole, not negative and in range: 8001.0 gives "8001" without decimals,
    // while 1.5 and 1e300 give none. An empty text counts as none too, so callers need not check
    // for it.
    const Case cases[] = {
        {0, R"({"mcu_id":8001,"meeting_status":1})", "8001"},
        {0, R"({"mcu_id":"8001","meeting_status":"1"})", "8001"},
        {0, R"({"mcu_id":8001.0})", "8001"},
        {0, R"({"mcu_id":""})", std::nullopt},
        {0, R"({"mcu_id":-1})", std::nullopt}, // not 4294967295
        {0, R"({"mcu_id":1.5})", std::nullopt},
        {0, R"({"mcu_id":1e300})", std::nullopt},
        {0, R"({"mcu_id":[1]})", std::nullopt},
        {0, R"({"meeting_status":1})", std::nullopt},
        {3, R"({"mcu_id":8001})", std::nullopt}, // no reply
        {6070, R"({"mcu_id":8001})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mcuIdOfReply(c.code, parse(c.json)), c.mcu) << c.json;
}

// Five entries go in and three come out: the bare 5 is no object, and 1001 matches the user's
// "01001" once the 0 is put in front. The search stops at that first match, so "Me again" stays in
// as "01001".
TEST(MeetingReplies, MeetingInformationDropsTheUserOnceAndPrefixesEveryOtherId) {
    const auto reply = parse(R"({"code":1,"meeting":{"topic":"Plan","duration":7200,"start_time":"1790000000",
        "participants":[{"id":"1002","name":"Bob","role_id":6},{"id":1001,"name":"Me"},{"id":"1001","name":"Me again"},
                        {"id":1003,"name":"Carol"}, 5]}})");
    const auto details = meetingDetailsOfReply(0, reply, "55", "01001");
    ASSERT_TRUE(details);
    // The reply holds no meeting id; it is the one passed in by the caller.
    EXPECT_EQ(details->meeting_id, "55");
    EXPECT_EQ(details->topic, "Plan");
    EXPECT_EQ(details->duration, "7200");
    EXPECT_EQ(details->start_time, "1790000000");
    ASSERT_EQ(details->participants.size(), 3u);
    EXPECT_EQ(details->participants[0].at("id").toString(), "01002");
    EXPECT_EQ(details->participants[0].at("role_id").toString(), "6"); // other keys kept
    EXPECT_EQ(details->participants[0].at("rollUser").toString(), "0");
    EXPECT_EQ(details->participants[1].at("name").toString(), "Me again"); // only the first is the user
    // Each participant adds its id and its rollUser, all joined by commas with none at the end.
    EXPECT_EQ(participantListText(details->participants), "01002,0,01001,0,01003,0");
    // A failed request gives nothing although the reply itself is readable; below, a "meeting"
    // that is not an object gives nothing either.
    EXPECT_FALSE(meetingDetailsOfReply(6070, reply, "55", "01001"));
    EXPECT_FALSE(meetingDetailsOfReply(0, parse(R"({"meeting":"none"})"), "55", "01001"));
}

TEST(MeetingReplies, CreateAndCancelOutcomes) {
    EXPECT_EQ(createdMeetingId(0, parse(R"({"meeting_id":901})")), "901");
    EXPECT_EQ(createdMeetingId(0, parse(R"({"meeting_id":"901"})")), "901");
    // A successful answer without an id counts as not created, and so does an id that comes with
    // an error code.
    EXPECT_FALSE(createdMeetingId(0, parse(R"({"code":1})")));
    EXPECT_FALSE(createdMeetingId(6050, parse(R"({"meeting_id":901})")));
    // 6080 counts as a success because the meeting is closed already, which is what the user
    // wanted. 6060 has its own text; 3 and 1 share the general one.
    const std::tuple<int, bool, const char*> cases[] = {
        {0, true, "Cancel this conference successfully."},
        {6080, true, "This conference has been closed!"},
        {6060, false,
         "You can not cancel this conference because you are not the chairman of this conference!"},
        {3, false, "Error happened when you cancel this conference, please try later!"},
        {1, false, "Error happened when you cancel this conference, please try later!"},
    };
    for (const auto& [code, reloads, text] : cases) {
        EXPECT_EQ(cancelOutcome(code).succeeded, reloads) << code;
        EXPECT_EQ(cancelOutcome(code).text, text) << code;
    }
}

} // namespace
