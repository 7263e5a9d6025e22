// Creating a meeting without a window: the participant counts and their files, the list text, the
// request of a record, the start picked in a daylight-saving zone, the duration texts and the
// outcome of each create reply.
#include <sys/stat.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/PropertyList.h"
#include "screens/meetings/MeetingCreation.h"
#include "screens/meetings/RecentMeetings.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"

namespace {

using namespace zavrel::meetings;
using zavrel::foundation::Dictionary;

// Without a name the id stands in for it, since the counting and list-text cases depend on ids
// alone. The role field is set to "0", as the creation code stores it for a chosen person.
Participant person(const std::string& id, const std::string& name = "") {
    return Participant{{"id", id}, {"name", name.empty() ? id : name}, {"rollUser", "0"}};
}

// Turns each stored value into text, so a count compares equal whether the dictionary holds it as
// a string or as a number, and a failed comparison prints readable pairs.
std::map<std::string, std::string> texts(const Dictionary& d) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : d)
        out[k] = v.toString();
    return out;
}

using Counts = std::map<std::string, std::string>;

// A pair's key is the later person's id followed directly by the earlier one's. For A, B, C that
// gives BA, CA and CB, so three people add three pair counts and three node counts.
TEST(MeetingCountsTest, EachParticipantAndEachPairLaterFirstAreCounted) {
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        Counts nodesBefore, pairsBefore, nodes, pairs;
    };
    // In the second case A goes from 4 to 5, B is new and starts at 1, Z is not in the meeting and
    // keeps 2, and the pair BA goes from 2 to 3. In the last case "many" reads as no count, so A
    // ends at 1 instead of failing.
    const std::vector<Case> cases = {
        {"A-B-C",
         {"A", "B", "C"},
         {},
         {},
         {{"A", "1"}, {"B", "1"}, {"C", "1"}},
         {{"BA", "1"}, {"CA", "1"}, {"CB", "1"}}},
        {"adds to earlier counts",
         {"A", "B"},
         {{"A", "4"}, {"Z", "2"}},
         {{"BA", "2"}},
         {{"A", "5"}, {"B", "1"}, {"Z", "2"}},
         {{"BA", "3"}}},
        {"a duplicate counts twice and pairs with itself", {"A", "A"}, {}, {}, {{"A", "2"}}, {{"AA", "1"}}},
        {"no participants leave both unchanged",
         {},
         {{"A", "1"}},
         {{"BA", "1"}},
         {{"A", "1"}},
         {{"BA", "1"}}},
        {"a count that is no number starts again", {"A"}, {{"A", "many"}}, {}, {{"A", "1"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary nodes, pairs;
        for (const auto& [k, v] : c.nodesBefore)
            nodes[k] = v;
        for (const auto& [k, v] : c.pairsBefore)
            pairs[k] = v;
        std::vector<Participant> people;
        for (const auto& id : c.ids)
            people.push_back(person(id));
        // Both dictionaries are changed in place, so they must already hold the earlier counts
        // when the call is made.
        countParticipants(people, nodes, pairs);
        EXPECT_EQ(texts(nodes), c.nodes);
        EXPECT_EQ(texts(pairs), c.pairs);
    }
}

TEST(MeetingCountsTest, FilesAreReadCountedAndWrittenBackAsPropertyLists) {
    const std::string dir = zavrel::test::makeTempDir("meeting-counts");
    const CountFiles files = CountFiles::of(dir, "alice");
    // The user's name leads both file names, so two accounts sharing one folder keep separate
    // counts.
    EXPECT_EQ(files.nodePath, dir + "/alice_countNode3Dmeeting.tmp");
    EXPECT_EQ(files.pairPath, dir + "/alice_count2Node3Dmeeting.tmp");
    // Missing files count from nothing; the ids are stored as they are, not cleaned.
    ASSERT_TRUE(countMeeting(files, {person("0(12) 3-4"), person("0567")}));
    // The same two people come in the opposite order this time. Each person's own count reaches 2,
    // but the pair key depends on order, so the pairs do not add up.
    ASSERT_TRUE(countMeeting(files, {person("0567"), person("0(12) 3-4")}));
    EXPECT_EQ(texts(readCountFile(files.nodePath)), (Counts{{"0(12) 3-4", "2"}, {"0567", "2"}}));
    // The first meeting made the key "0567" + "0(12) 3-4" and the second "0(12) 3-4" + "0567",
    // each counted once. Cleaning the ids before storing would change these keys and cut them off
    // from counts already on disk.
    EXPECT_EQ(texts(readCountFile(files.pairPath)), (Counts{{"05670(12) 3-4", "1"},
                                                            {"0(12) 3-4"
                                                             "0567",
                                                             "1"}}));
}

TEST(MeetingCountsTest, AnUnreadableFileCountsFromNothingAndAnUnwritableOneIsLeftAlone) {
    const std::string dir = zavrel::test::makeTempDir("meeting-counts-bad");
    const CountFiles files = CountFiles::of(dir, "bob");
    // The property list breaks off after its key, so it cannot be parsed, and the A in it must not
    // turn into a count.
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(files.nodePath, "<plist><dict><key>A</key>"));
    // The pair file's place is taken by a folder: it cannot be written, the node file still is.
    ASSERT_EQ(::mkdir(files.pairPath.c_str(), 0755), 0);
    EXPECT_TRUE(readCountFile(files.nodePath).empty());
    // One file that cannot be written is enough for a false result, even though the other was
    // saved. A false therefore does not mean that nothing changed on disk.
    EXPECT_FALSE(countMeeting(files, {person("A"), person("B")}));
    // Both counts are 1: the broken node file was treated as empty and then replaced by a valid
    // one, independently of the failure on the pair file.
    EXPECT_EQ(texts(readCountFile(files.nodePath)), (Counts{{"A", "1"}, {"B", "1"}}));
    EXPECT_TRUE(readCountFile(files.pairPath).empty());
}

TEST(MeetingSubmissionTest, TheListTextCleansIdsAndLeavesOutOneThatWouldSplit) {
    EXPECT_EQ(submissionListText({}), "");
    // Brackets, the space and the hyphen are dropped, so "0(12) 3-4" becomes "01234". Each id is
    // followed by its role, which gives two fields per person.
    EXPECT_EQ(submissionListText({person("0(12) 3-4"), person("0567")}), "01234,0,0567,0");
    // A comma inside an id would add a field and shift every id and role after it, so that person
    // is left out together with the role.
    EXPECT_EQ(submissionListText({person("01,2"), person("0567")}), "0567,0");
}

TEST(MeetingSubmissionTest, AStartNowRecordStartsAtNowAndAnEmptyTopicIsNamedAfterTheUser) {
    // The date and time texts and the zone offset all come from the local zone, so the expected
    // values hold only while Berlin is set.
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    const std::time_t now = 1782900000; // 2026-07-01 10:00:00 UTC, 12:00 in Berlin (summer time)
    // The record keeps its own defaults for the start, SMS and duration fields. The request
    // further down therefore also shows what a user gets who changes none of them.
    MCUdata record;
    record.selectedListID = {person("0-200"), person("0300")};
    record.strTopic = "";
    record.strPassword = "secret";
    // This has to run before the request is built: it fills in the topic, the start texts, the
    // instant and the cleaned participant list that the request then takes over.
    prepareSubmission(record, now, "Ann");
    EXPECT_EQ(record.strTopic, "Ann's meeting");
    EXPECT_EQ(record.strStartDate, "2026-07-01");
    EXPECT_EQ(record.strStartTime, "12:00:00");
    EXPECT_EQ(record.timeInterval, "1782900000");
    // The hyphen of "0-200" is gone here, while the selected list itself was given with it.
    EXPECT_EQ(record.str_xtarnid_list, "0200,0,0300,0");
    const CreateRequest r = createRequestOf(record, "01001", now);
    EXPECT_EQ(r.topic, "Ann's meeting");
    EXPECT_EQ(r.chairman, "01001");
    EXPECT_EQ(r.password, "secret");
    // No duration was set, so this is the default of 4 hours: 4 * 3600 = 14400 seconds.
    EXPECT_EQ(r.duration, 14400);
    // Berlin is two hours ahead of UTC in July, and the offset is given in seconds: 2 * 3600 =
    // 7200.
    EXPECT_EQ(r.timezone, 7200);
    EXPECT_TRUE(r.startNow);
    // The request joins the record's start date and start time with one space.
    EXPECT_EQ(r.startTime, "2026-07-01 12:00:00");
    EXPECT_TRUE(r.sendSMS);
    EXPECT_EQ(r.participants, "0200,0,0300,0");
}

TEST(MeetingSubmissionTest, AScheduledRecordKeepsItsChosenStartAndTopic) {
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    MCUdata record;
    // With "0" here the record's own start counts, and the current time handed to the later calls
    // must not replace it.
    record.isStartNow = "0";
    record.isSendSMS = "0";
    record.secondDuration = "5400";
    record.strTopic = "Plan";
    // The picker's result is copied into the record field by field, the same three start fields
    // that a start-now record gets filled in from the clock.
    const PickedStart start = pickedStart(1798189200); // 2026-12-25 09:00 UTC
    record.strStartDate = start.startDate;
    record.strStartTime = start.startTime;
    record.timeInterval = start.timeInterval;
    // The time passed as now lies in July, so a start overwritten by mistake would show up as a
    // July date in the request below.
    prepareSubmission(record, 1782900000, "Ann");
    EXPECT_EQ(record.strTopic, "Plan");
    const CreateRequest r = createRequestOf(record, "01001", 1782900000);
    EXPECT_FALSE(r.startNow);
    EXPECT_FALSE(r.sendSMS);
    EXPECT_EQ(r.duration, 5400);
    // 09:00 UTC is 10:00 in Berlin, because December is at UTC+1 although now, in July, is at
    // UTC+2.
    EXPECT_EQ(r.startTime, "2026-12-25 10:00:00");
}

TEST(MeetingStartTest, APickedStartIsTheInstantsOwnLocalTimeInEitherSeason) {
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    struct Case {
        std::time_t instant;
        const char *date, *time, *shown;
        int offset;
    };
    // The offset must belong to the picked instant, not to today. On 2026-10-25 the local time
    // 02:00 occurs twice in Berlin; 1792890000 is 01:00 UTC, the second of the two, which only the
    // offset of 3600 tells apart.
    const Case cases[] = {
        {1798189200, "2026-12-25", "10:00:00", "2026-12-25 10:00", 3600}, // winter
        {1782900000, "2026-07-01", "12:00:00", "2026-07-01 12:00", 7200}, // summer
        {1792890000, "2026-10-25", "02:00:00", "2026-10-25 02:00", 3600}, // just after the clocks go back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instant);
        const PickedStart s = pickedStart(c.instant);
        // The instant itself is kept as decimal text beside the local texts, so the start stays
        // unambiguous even in the hour that repeats.
        EXPECT_EQ(s.timeInterval, std::to_string(c.instant));
        EXPECT_EQ(s.startDate, c.date);
        EXPECT_EQ(s.startTime, c.time);
        EXPECT_EQ(s.timeShow, c.shown);
        EXPECT_EQ(zoneOffsetAt(c.instant), c.offset);
    }
}

TEST(MeetingDurationTest, LabelsOfTheChoicesAndOfThePicker) {
    // An empty duration is labelled like the 4-hour default. "3600" has a fixed label without
    // minutes, while "14400" goes through the general form and shows "0 minutes". Below one hour
    // the hours part is left out, as "1800" shows.
    const std::pair<const char*, const char*> labels[] = {
        {"", "4 hours"},
        {"3600", "1 hours"},
        {"311040000", "Unlimited"},
        {"5400", "1 hours 30 minutes"},
        {"1800", "30 minutes"},
        {"14400", "4 hours 0 minutes"},
    };
    for (const auto& [seconds, label] : labels)
        EXPECT_EQ(durationLabelText(seconds), label) << seconds;
    // One hour and 30 minutes make 1 * 3600 + 30 * 60 = 5400 seconds, and the label is the one
    // that durationLabelText gives for that number.
    const PickedDuration d = pickedDuration(1, 30);
    EXPECT_EQ(d.seconds, "5400");
    EXPECT_EQ(d.label, "1 hours 30 minutes");
    // A pick of nothing is the text "0" and not an empty text, which would be labelled as 4 hours.
    EXPECT_EQ(pickedDuration(0, 0).seconds, "0");
}

TEST(MeetingReplyTest, EachCodeHasItsOutcome) {
    struct Case {
        int code;
        bool created;
        const char *alert, *indicator;
        bool tab;
    };
    // Of these codes only 0 counts as created, and it raises no alert. The failures share one
    // indicator text and differ in the alert, and only 6050 also asks for the Meetings tab, where
    // the running meeting can be joined or cancelled.
    const Case cases[] = {
        {0, true, "", "Meeting Created!", false},
        {200, false, "The current account does not exist!", "Failed to create meeting!", false},
        {3, false, "Fail to connect server!", "Failed to create meeting!", false},
        {6050, false,
         "You have conference now. Please join this meeting or try again after cancel this meeting.",
         "Failed to create meeting!", true},
        {5000, false, "Failed to create meeting, please try again!", "Failed to create meeting!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CreateOutcome o = createOutcome(c.code);
        EXPECT_EQ(o.created, c.created);
        EXPECT_EQ(o.alert, c.alert);
        EXPECT_EQ(o.indicator, c.indicator);
        EXPECT_EQ(o.selectMeetingTab, c.tab);
    }
}

} // namespace

namespace {

TEST(RecentMeetingsTest, AParticipantSetReadsBackAsIdsAndNames) {
    using zavrel::meetings::recentParticipants;
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> people; // id, name
    };
    // Semicolons separate people, and only the first comma of an entry separates id from name, so
    // "Smith, Bob, Jr." stays whole. An entry without a comma has an empty name, and empty entries
    // between or after semicolons are skipped.
    const Case cases[] = {
        {"01002,Bob;01003,Cleo", {{"01002", "Bob"}, {"01003", "Cleo"}}},
        {"01002,Smith, Bob, Jr.", {{"01002", "Smith, Bob, Jr."}}},
        {"01009", {{"01009", ""}}},
        {"", {}},
        {";;01002,Bob;", {{"01002", "Bob"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& p : recentParticipants(c.text)) {
            // The stored text carries no role, so the key must be absent rather than present with
            // an invented value.
            EXPECT_EQ(p.count("rollUser"), 0u);
            got.emplace_back(p.at("id").toString(), p.at("name").toString());
        }
        EXPECT_EQ(got, c.people);
    }
}

TEST(RecentMeetingsTest, AKeptMeetingsListTextBecomesAParticipantSetThatReadsBackTheSamePeople) {
    using zavrel::meetings::recentParticipants;
    using zavrel::meetings::recentParticipantsText;
    // Stands in for the contact lookup. An empty answer means the id is unknown, and the text then
    // uses the id as the name.
    const auto nameOf = [](const std::string& id) -> std::string {
        if (id == "0200") return "Bob";
        if (id == "0300") return "Smith; Cleo, Jr.";
        return "";
    };
    struct Case {
        const char* list;
        const char* text;
    };
    // A semicolon in a name would end the entry early, so it is replaced by a space: "Smith; Cleo,
    // Jr." becomes "Smith  Cleo, Jr." with two spaces. The comma may stay, because only the first
    // one in an entry separates.
    const Case cases[] = {
        {"0200,0,0300,0", "0200,Bob;0300,Smith  Cleo, Jr."},
        {"0200,6,0999,10", "0200,Bob;0999,0999"}, // an unknown id is its own name; roles are dropped
        {"", ""},
        {",0,0200,0,", "0200,Bob"},
        {"0200", "0200,Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::string text = recentParticipantsText(c.list, nameOf);
        EXPECT_EQ(text, c.text);
        std::vector<std::string> ids;
        for (const auto& p : recentParticipants(text))
            ids.push_back(p.at("id").toString());
        std::vector<std::string> listed;
        const std::string list = c.list;
        // Walks the fields of the list by index, where even ones are ids and odd ones roles. For
        // ",0,0200,0," the fields 0 and 4 are empty and skipped, so only field 2, "0200", is
        // listed. A missing comma is clamped to the end of the text, which ends the loop.
        for (size_t at = 0, i = 0; at <= list.size(); ++i) {
            const size_t end = std::min(list.find(',', at), list.size());
            if (i % 2 == 0 && end > at) listed.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(ids, listed) << "the same people, in order";
    }
}

} // namespace
