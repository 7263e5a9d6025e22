// The meetings database on a real SQLite file in the test's home: rows written with bound values,
// the History window in local dates, removing and restoring, the start screen's query, the file
// rebuilt from the schema.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/services/NgnStringUtils.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingReplies.h"
#include "tests/support/time_zone_scope.h"

namespace {

using namespace zavrel::meetings;

// 2026-12-13 11:30:00 UTC.
constexpr std::time_t kNow = 1797161400;

// Each test works on the real path of the database, so the file is removed before and after it and
// no rows pass from one test to the next. The helpers write rows through MeetingDatabase but check
// single columns through a separate SQLite connection.
class MeetingDatabaseTest : public testing::Test {
protected:
    // The db member already exists when this runs, so the tests also rely on the object coping
    // with a file that is not there yet. A failing unlink is ignored, because usually there is
    // nothing to remove.
    void SetUp() override { ::unlink(MeetingDatabase::path().c_str()); }
    void TearDown() override { ::unlink(MeetingDatabase::path().c_str()); }

    // Ids, dates and intervals are given by the test because the window, the order and the filters
    // depend on them. The password is plain text here and is hashed on the way into the table.
    static MeetingRow row(const std::string& id, const std::string& date, const std::string& interval,
                          const std::string& chairman = "01001") {
        MeetingRow r;
        r.meeting_id = id;
        r.topic = "topic " + id;
        r.duration = "3600";
        r.description = "about " + id;
        r.password = "secret";
        r.startDate = date;
        r.startTime = "10:00:00";
        r.chairman = chairman;
        r.startNow = "1";
        r.sendSms = "0";
        r.xtarnidList = "01002,0,01003,0";
        r.timeInterval = interval;
        return r;
    }
    static std::vector<std::string> ids(const std::vector<MeetingInfo>& list) {
        std::vector<std::string> out;
        for (const auto& m : list)
            out.push_back(m.meeting_id);
        return out;
    }
    // A column of the stored row by position, read straight from the file.
    static std::string column(const std::string& id, int position) {
        // Reading through an own connection shows what is really in the file, so a mistake made
        // the same way in writing and reading cannot hide.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(MeetingDatabase::path().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // With SELECT * the position is the column's place in the schema, so these checks fail if
        // the schema's column order changes.
        sqlite3_prepare_v2(db, "SELECT * FROM meetingList WHERE meeting_id = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // The two markers keep a missing row apart from a stored NULL, and both apart from an
        // empty text.
        std::string out = "<none>";
        if (sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(s, position);
            out = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        // The statement has to be finalized before the connection closes; sqlite3_close refuses
        // with SQLITE_BUSY while one is still open.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    MeetingDatabase db;
};

TEST_F(MeetingDatabaseTest, ARowIsWrittenAtItsPositionsAndReadBackIntoTheRecord) {
    MeetingRow r = row("55", "2026-12-13", "1797156000");
    // Quotes, a semicolon and a comment sign would break or extend the statement if the topic were
    // pasted into the SQL. As a bound value it has to come back unchanged.
    r.topic = "Plan \"Q1\" it's; DROP TABLE meetingList; --";
    ASSERT_TRUE(db.insertToDatabase(r));
    EXPECT_TRUE(db.checkMeetingExists("55"));
    EXPECT_FALSE(db.checkMeetingExists("56"));
    // Pasted into the query, this id would make the condition true for the stored row; bound, it
    // is just an id that no row has.
    EXPECT_FALSE(db.checkMeetingExists("x' OR '1'='1"));
    // Position 1 is the status, and a new row starts with "2", the kept state. The password is
    // stored as its MD5, and position 6 joins the start date and time with a space.
    const std::pair<int, std::string> positions[] = {
        {0, "55"},
        {1, "2"},
        {2, r.topic},
        {3, "3600"},
        {4, "about 55"},
        {5, zavrel::engine::NgnStringUtils::md5(std::string("secret"))},
        {6, "2026-12-13 10:00:00"},
        {7, "01001"},
        {9, "<null>"},
        {10, "1"},
        {11, "0"},
        {12, "01002,0,01003,0"},
        {13, "1797156000"},
    };
    for (const auto& [position, value] : positions)
        EXPECT_EQ(column("55", position), value) << position;
    MCUdata record;
    // A value is set beforehand so the test can tell a list taken from the row from one that was
    // left alone.
    record.str_xtarnid_list = "kept";
    ASSERT_TRUE(db.getDataforMeetingid("55", record));
    EXPECT_EQ(record.strTopic, r.topic);
    EXPECT_EQ(record.strDescription, "about 55");
    EXPECT_EQ(record.secondDuration, "3600");
    EXPECT_EQ(record.isStartNow, "1");
    EXPECT_EQ(record.isSendSMS, "0");
    EXPECT_EQ(record.timeInterval, "1797156000");
    EXPECT_EQ(record.str_xtarnid_list, "01002,0,01003,0");
    // A NULL participant list leaves the record's own.
    MeetingRow bare = row("57", "2026-12-13", "1");
    bare.xtarnidList.reset();
    ASSERT_TRUE(db.insertToDatabase(bare));
    EXPECT_EQ(column("57", 12), "<null>");
    ASSERT_TRUE(db.getDataforMeetingid("57", record));
    // The list is still the one loaded from row 55, because row 57 stores NULL there and a NULL
    // does not clear the field.
    EXPECT_EQ(record.str_xtarnid_list, "01002,0,01003,0");
    EXPECT_FALSE(db.getDataforMeetingid("58", record));
}

TEST_F(MeetingDatabaseTest, HistoryHoldsKeptRowsOfTheLastThreeLocalDaysNewestFirst) {
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    // Local today is 2026-12-13.
    const std::pair<const char*, const char*> rows[] = {
        {"today", "2026-12-13"},    {"twoDays", "2026-12-11"},  {"threeDays", "2026-12-10"},
        {"fourDays", "2026-12-09"}, {"tomorrow", "2026-12-14"},
    };
    // The rows get 950, 1000, 1050, 1100 and 1150 in the order above. Sorted as text, "950" would
    // come out as the newest, ahead of "1050".
    int interval = 900; // numeric order: "999" before "1000" only if sorted as text
    for (const auto& [id, date] : rows)
        ASSERT_TRUE(db.insertToDatabase(row(id, date, std::to_string(interval += 50))));
    // The window runs from three days before today up to today, 10 to 13 December, so the 9th and
    // the 14th fall out. Within it the interval decides the order, not the date: 1050, 1000, 950.
    EXPECT_EQ(ids(db.loadHistoryData({}, {}, kNow)),
              (std::vector<std::string>{"threeDays", "twoDays", "today"}));
    // Listed as ongoing or upcoming: not repeated.
    MeetingInfo ongoing;
    ongoing.meeting_id = "twoDays";
    MeetingInfo upcoming;
    upcoming.meeting_id = "today";
    // Both lists are used for leaving out, by meeting id, so only the one meeting that appears in
    // neither remains.
    EXPECT_EQ(ids(db.loadHistoryData({ongoing}, {upcoming}, kNow)), std::vector<std::string>{"threeDays"});
}

TEST_F(MeetingDatabaseTest, TheHistoryWindowUsesTheLocalDateWhereItDiffersFromUtc) {
    // 11:30 UTC is already 00:30 of the next day in Auckland (UTC+13).
    zavrel::test::TimeZoneScope zone("Pacific/Auckland");
    // Local today is 14 December, so the window is the 11th to the 14th. Counted from the UTC
    // date, the 13th, it would wrongly hold the 10th and miss the 14th.
    ASSERT_TRUE(db.insertToDatabase(row("localToday", "2026-12-14", "3")));
    ASSERT_TRUE(db.insertToDatabase(row("fourLocalDays", "2026-12-10", "2")));
    ASSERT_TRUE(db.insertToDatabase(row("threeLocalDays", "2026-12-11", "1")));
    EXPECT_EQ(ids(db.loadHistoryData({}, {}, kNow)),
              (std::vector<std::string>{"localToday", "threeLocalDays"}));
}

TEST_F(MeetingDatabaseTest, RemovingHidesARowAndACallIntoTheMeetingBringsItBack) {
    zavrel::test::TimeZoneScope zone("UTC");
    ASSERT_TRUE(db.insertToDatabase(row("55", "2026-12-13", "10")));
    // Removing only sets the status to "3"; the History query passes over such rows while the row
    // and its data stay in the table.
    ASSERT_TRUE(db.deleteHitory("55"));
    EXPECT_EQ(column("55", 1), "3");
    EXPECT_TRUE(db.loadHistoryData({}, {}, kNow).empty());
    EXPECT_TRUE(db.checkMeetingExists("55")); // rows are never deleted
    // Sets the status back to "2", which is all it takes for the row to show up in the History
    // again.
    ASSERT_TRUE(db.updateStatusforMeetingid("55"));
    EXPECT_EQ(ids(db.loadHistoryData({}, {}, kNow)), std::vector<std::string>{"55"});
    // A quote in the id touches nothing else.
    ASSERT_TRUE(db.deleteHitory("55' OR '1'='1"));
    EXPECT_EQ(column("55", 1), "2");
}

TEST_F(MeetingDatabaseTest, TheStartScreenGetsEveryRemovedRowAndTheKeptRowsTheUserChaired) {
    // The dates lie years back on purpose, because this query has no date window. The row left out
    // is the kept one chaired by somebody else.
    ASSERT_TRUE(db.insertToDatabase(row("mineKept", "2020-01-01", "40")));
    ASSERT_TRUE(db.insertToDatabase(row("othersKept", "2020-01-01", "30", "01009")));
    ASSERT_TRUE(db.insertToDatabase(row("othersRemoved", "2020-01-01", "20", "01009")));
    ASSERT_TRUE(db.insertToDatabase(row("mineRemoved", "2020-01-01", "1000")));
    ASSERT_TRUE(db.deleteHitory("othersRemoved"));
    ASSERT_TRUE(db.deleteHitory("mineRemoved"));
    const auto list = db.loadHistoryDataBuddy("01001");
    // Sorted by the interval as a number, newest first: 1000, 40, 20. As text "1000" would come
    // last, after "20".
    EXPECT_EQ(ids(list), (std::vector<std::string>{"mineRemoved", "mineKept", "othersRemoved"}));
    // The start time handed out is the row's interval value, not its date text.
    EXPECT_EQ(list[0].start_time, "1000");
    EXPECT_EQ(list[0].meeting_status, "3");
    EXPECT_EQ(list[0].topic, "topic mineRemoved");
}

TEST_F(MeetingDatabaseTest, AMissingFileIsBuiltAgainFromTheSchema) {
    ASSERT_TRUE(db.insertToDatabase(row("55", "2026-12-13", "10")));
    ASSERT_EQ(::unlink(MeetingDatabase::path().c_str()), 0);
    // The row must be gone: a connection still open on the deleted file could go on finding it.
    // The lookup has to notice the missing file, create an empty database at the path and answer
    // from that one.
    EXPECT_FALSE(db.checkMeetingExists("55"));
    EXPECT_EQ(::access(MeetingDatabase::path().c_str(), F_OK), 0);
    ASSERT_TRUE(db.insertToDatabase(row("56", "2026-12-13", "10")));
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("56")); // another object, its own connection
}

TEST_F(MeetingDatabaseTest, AFileThatIsNoDatabaseGivesEmptyResultsAndIsKept) {
    {
        FILE* f = std::fopen(MeetingDatabase::path().c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The text lacks the header of an SQLite file, so every query on it fails. The calls must
        // report that through false or empty results and must not replace somebody's file.
        std::fputs("not a database at all, but somebody's data", f);
        std::fclose(f);
    }
    EXPECT_FALSE(db.insertToDatabase(row("55", "2026-12-13", "10")));
    EXPECT_FALSE(db.checkMeetingExists("55"));
    EXPECT_TRUE(db.loadHistoryData({}, {}, kNow).empty());
    MCUdata record;
    EXPECT_FALSE(db.getDataforMeetingid("55", record));
    FILE* f = std::fopen(MeetingDatabase::path().c_str(), "r");
    ASSERT_NE(f, nullptr);
    char head[8] = {};
    ASSERT_EQ(std::fread(head, 1, 7, f), 7u);
    std::fclose(f);
    // The buffer starts zeroed and only 7 bytes are read into it, so it ends in a null and can be
    // compared as a string.
    EXPECT_STREQ(head, "not a d");
}

TEST_F(MeetingDatabaseTest, AnOngoingMeetingsRowIsBuiltFromItsInformationReply) {
    zavrel::test::TimeZoneScope zone("Europe/Berlin");
    MeetingDetails details;
    details.meeting_id = "77";
    details.topic = "From reply";
    details.duration = "7200";
    details.start_time = "1782900000"; // 2026-07-01 12:00 in Berlin
    details.participants = {{{"id", "01002"}}, {{"id", "01003"}}};
    // The chairman comes from the second argument, and each participant gets the role "0" because
    // the reply entries here carry only an id.
    const MeetingRow r = rowOf(details, "01001");
    // The instant is turned into local date and time texts, 10:00 UTC being 12:00 in Berlin in
    // July, while the interval column further down keeps the number as it came.
    EXPECT_EQ(r.startDate, "2026-07-01");
    EXPECT_EQ(r.startTime, "12:00:00");
    EXPECT_EQ(r.startNow, "0");
    EXPECT_EQ(r.xtarnidList, "01002,0,01003,0");
    ASSERT_TRUE(db.insertToDatabase(r));
    EXPECT_EQ(column("77", 6), "2026-07-01 12:00:00");
    EXPECT_EQ(column("77", 13), "1782900000");
    EXPECT_EQ(column("77", 7), "01001");
    EXPECT_EQ(column("77", 5), "<null>"); // the service does not tell the password
}

} // namespace
