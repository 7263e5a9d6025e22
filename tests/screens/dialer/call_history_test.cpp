// The call history's model: which calls are listed, how they group, the display form of names and the
// texts of a row.
#include <gtest/gtest.h>

#include "screens/dialer/CallHistory.h"

namespace zavrel::dialer {
namespace {

// Checks the call history's filtering, grouping and row texts on hand-made records, with no engine
// and no screen. The records go through filterCalls, whose newest-first list feeds groupCalls; a
// group or a single call then becomes a row through groupRow or detailRow. Date formats and the
// contact lookup are passed in as functions, so the expected texts depend on neither a locale nor
// an address book. Lists of calls are compared by id, which checks content and order together.
CallRecord call(int64_t id, std::optional<std::string> party, int status, double start, double length = 0,
                int media = 1) {
    CallRecord r;
    r.id = id;
    r.remoteParty = std::move(party);
    r.status = status;
    r.start = start;
    r.end = start + length;
    r.mediaType = media;
    return r;
}

// A party with three missed and two answered calls, a second party, and what is never listed.
std::vector<CallRecord> history() {
    // Calls 7, 8 and 9 are the ones left out: a group as the party, no party at all, and status 16
    // with media 4. Call 10 has the highest id but the earliest start, 50, so sorting by id
    // instead of start would fail the tests.
    return {call(1, "1002", 4, 100),       call(2, "1002", 2, 200, 65),   call(3, "1002", 4, 300),
            call(4, "1003", 1, 350, 5, 3), call(5, "1002", 2, 400, 10),   call(6, "1002", 4, 500),
            call(7, "group-7", 4, 600),    call(8, std::nullopt, 4, 700), call(9, "1004", 16, 800, 0, 4),
            call(10, "1005", 8, 50, 0, 2)};
}

std::vector<int64_t> ids(const std::vector<CallRecord>& calls) {
    std::vector<int64_t> out;
    for (const auto& c : calls)
        out.push_back(c.id);
    return out;
}

TEST(CallHistoryTest, TheFilterKeepsCallsOfItsStatusesNewestFirst) {
    EXPECT_EQ(ids(filterCalls(history(), kFilterAll)), (std::vector<int64_t>{6, 5, 4, 3, 2, 1, 10}));
    // The missed filter takes status 8 as well as 4, which is why call 10 follows 6, 3 and 1.
    EXPECT_EQ(ids(filterCalls(history(), kFilterMissed)), (std::vector<int64_t>{6, 3, 1, 10}));
}

TEST(CallHistoryTest, TheDialersPageGroupsByPartyAndStatusTheScreenByPartyAlone) {
    const auto calls = filterCalls(history(), kFilterAll);
    struct Expected {
        std::string party;
        int status, count;
        std::vector<int64_t> calls;
    };
    // Groups stand in the order of their newest calls, here those starting at 500, 400, 350 and
    // 50.
    const std::vector<Expected> byStatus = {
        {"1002", 4, 3, {6, 3, 1}}, {"1002", 2, 2, {5, 2}}, {"1003", 1, 1, {4}}, {"1005", 8, 1, {10}}};
    // By party, all five calls of 1002 form one group, which takes status 4 from its newest call,
    // 6.
    const std::vector<Expected> byParty = {
        {"1002", 4, 5, {6, 5, 3, 2, 1}}, {"1003", 1, 1, {4}}, {"1005", 8, 1, {10}}};
    for (bool status : {true, false}) {
        SCOPED_TRACE(status);
        const auto groups = groupCalls(calls, status);
        const auto& expected = status ? byStatus : byParty;
        // Fatal on a mismatch, because the loop uses a group's position as the index into
        // expected.
        ASSERT_EQ(groups.size(), expected.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].remoteNumber, expected[i].party);
            EXPECT_EQ(groups[i].remoteName, expected[i].party);
            EXPECT_EQ(groups[i].status, expected[i].status);
            EXPECT_EQ(groups[i].historyNumber, expected[i].count);
            EXPECT_EQ(ids(groups[i].historyDetails), expected[i].calls);
        }
    }
    EXPECT_EQ(findGroup(groupCalls(calls, true), "1003"), 2u);
    EXPECT_FALSE(findGroup(groupCalls(calls, true), "1009"));
}

TEST(CallHistoryTest, DisplayNamesCutEachPieceAfterItsOwnComma) {
    struct Case {
        std::optional<std::string> name, shown;
    };
    // No name and an empty name differ: nullopt stays nullopt, while a lone comma gives an empty
    // string. A piece without a comma is kept whole, and an empty last piece still leaves its
    // separator.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"1002", "1002"},
        {"101,Ann;102,Bob", "Ann,Bob"},
        // The pieces' own commas: a longer first id does not eat into a shorter second name.
        {"10001,Ann;2,Bo", "Ann,Bo"},
        {"1,Ann;2002,Bob", "Ann,Bob"},
        {"1,Ann;Bob", "Ann,Bob"},
        {",", ""},
        {"101,Ann;", "Ann,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        EXPECT_EQ(setDisplayName(c.name), c.shown);
    }
}

RecentDateFormats fixedFormats() {
    RecentDateFormats f;
    // Days as numbers and times as hours and minutes of UTC: enough to tell the branches apart.
    f.shortDate = [](double t) { return "day" + std::to_string(long(t) / 86400); };
    f.shortTime = [](double t) {
        // The seconds since midnight: for 09:05 that is 32700, and 32700 / 3600 = 9, 32700 / 60 %
        // 60 = 545 % 60 = 5.
        const long s = long(t) % 86400;
        char text[8];
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 3600, s / 60 % 60);
        return std::string(text);
    };
    return f;
}

TEST(CallHistoryTest, RowsShowTimeTodayYesterdayOrTheDate) {
    const double now = 20 * 86400 + 15 * 3600;
    const auto f = fixedFormats();
    struct Case {
        double start;
        std::string shown;
    };
    // Yesterday goes by the calendar day, not by 24 hours: the call at 23:00 on day 19 is just 16
    // hours old at 15:00 on day 20.
    for (const auto& c : {Case{20 * 86400 + 9 * 3600 + 5 * 60, "09:05"},
                          Case{19 * 86400 + 23 * 3600, "Yesterday"}, Case{18 * 86400, "day18"}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(groupDateText(c.start, now, f), c.shown);
    }
    EXPECT_EQ(detailDateText(20 * 86400 + 13 * 3600 + 7 * 60, f), "day20  13:07 ");
}

TEST(CallHistoryTest, DurationsCountMinutesBeyondAnHour) {
    struct Case {
        double length;
        std::string shown;
    };
    // Fractions of a second are cut, not rounded, so 65.9 gives 01:05. There is no hour field:
    // 3725 = 62 * 60 + 5 gives 62:05.
    for (const auto& c : {Case{0, "00:00"}, Case{65.9, "01:05"}, Case{3725, "62:05"}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(durationText(1000, 1000 + c.length), c.shown);
    }
    EXPECT_FALSE(durationText(0, 1e300).empty()) << "a corrupt row gives a text, not an overflow";
}

TEST(CallHistoryTest, GroupRowsShowNameCountIconAndColourOfTheNewestCall) {
    const auto f = fixedFormats();
    struct Case {
        int status;
        std::string icon;
        bool red;
    };
    for (const auto& c : {Case{1, "call_outgoing", false}, Case{2, "call_incoming", false},
                          Case{4, "missed_call", true}, Case{8, "call_outgoing", true}, Case{3, "", false}}) {
        SCOPED_TRACE(c.status);
        CallHistory g;
        g.remoteName = g.remoteNumber = "101,Ann;102,Bob";
        g.historyNumber = 3;
        // The group's own status is not set here, so icon and colour have to come from this newest
        // call. It starts at midnight of day 1 and now is a minute later, hence the time 00:00
        // instead of a date.
        g.historyDetails = {call(1, "101,Ann;102,Bob", c.status, 86400, 75)};
        const auto row = groupRow(g, {}, 86400 + 60, f);
        EXPECT_EQ(row.name, "Ann,Bob (3)");
        EXPECT_EQ(row.icon, c.icon);
        EXPECT_EQ(row.red, c.red);
        EXPECT_EQ(row.duration, "01:15");
        EXPECT_EQ(row.date, "00:00");
    }
    // A contact's name comes first; a party without contact shows the party.
    CallHistory g;
    g.remoteName = g.remoteNumber = "1002";
    g.historyNumber = 1;
    g.historyDetails = {call(1, "1002", 4, 0)};
    auto lookup = [](const std::string& party) -> std::optional<std::string> {
        if (party == "1002") return "Bob Baresip";
        return std::nullopt;
    };
    EXPECT_EQ(groupRow(g, lookup, 0, f).name, "Bob Baresip (1)");
    // A detail row stands for one call, so its name has no count behind it.
    EXPECT_EQ(detailRow(call(2, "1003", 2, 0), lookup, f).name, "1003");
}

} // namespace
} // namespace zavrel::dialer
