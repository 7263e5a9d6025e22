// The scheduled messages as read from the service's list: order by id, row titles and details.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Json.h"
#include "screens/chat/ScheduleItems.h"
#include "tests/support/time_zone_scope.h"

namespace chat = zavrel::screens::chat;
using zavrel::foundation::Value;

namespace {

// A parse failure is recorded without ending the test, and the value is returned as it stands, so
// a broken literal shows its text first and then whatever checks fail because of it.
Value listOf(const std::string& json) {
    Value v;
    EXPECT_TRUE(zavrel::foundation::parseJson(json, v)) << json;
    return v;
}

std::vector<std::string> idsOf(const std::vector<chat::ScheduleItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

} // namespace

TEST(ScheduleItems, ReadWhateverTheListHolds) {
    // Of the eight elements the four objects become items, even the empty one; the string, the
    // number, the null and the nested array are passed over.
    const auto items = chat::scheduleItemsFromList(listOf(R"([
        {"id": "5", "type": "message", "message": "hi", "timestamp": 1700000000000000, "to": "1002@sip"},
        {"id": 2, "type": "photo", "timestamp": "1700000060000000", "to": "1003@sip/res"},
        "not an item", 7, null, [],
        {"id": {"x": 1}, "type": 3, "timestamp": "soon", "to": null},
        {}
    ])"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, "5");
    EXPECT_EQ(items[0].idValue, 5);
    EXPECT_EQ(items[0].message, "hi");
    // These microsecond values are whole numbers below 2^53, so a double holds them exactly and
    // plain equality is enough.
    EXPECT_EQ(items[0].timestamp, 1700000000000000.0);
    EXPECT_EQ(items[1].id, "2") << "a number id is its text";
    EXPECT_EQ(items[1].timestamp, 1700000060000000.0) << "a time given as text";
    EXPECT_EQ(chat::scheduleParty(items[1].to), "1003");
    EXPECT_EQ(items[2].idValue, 0) << "mistyped fields read as empty or 0";
    EXPECT_EQ(items[2].timestamp, 0);
    EXPECT_EQ(items[2].to, "");
    // An object is not searched for an array inside it; it gives no items.
    EXPECT_TRUE(chat::scheduleItemsFromList(listOf(R"({"list": []})")).empty()) << "not an array";
}

TEST(ScheduleItems, SortedByIdValueKeepingEqualIds) {
    const auto read = chat::scheduleItemsFromList(
        listOf(R"([{"id": "5"}, {"id": "2"}, {"id": "9"}, {"id": "10"}, {"id": "2"}, {"id": "x"}])"));
    // The order is by number, since "10" follows "9". "x" comes first, and both "2" entries stay.
    EXPECT_EQ(idsOf(chat::sortListArray(read)), (std::vector<std::string>{"x", "2", "2", "5", "9", "10"}));
    EXPECT_TRUE(chat::sortListArray({}).empty());
    // A long list of equal ids sorts without running the stack out.
    std::vector<chat::ScheduleItem> many(200000, chat::ScheduleItem{"1", 1, "message", "", 0, ""});
    // Equal keys can drive a recursive partition one level deeper per element, so getting here is
    // half the check; the size shows that no item was merged.
    EXPECT_EQ(chat::sortListArray(many).size(), 200000u);
}

TEST(ScheduleItems, RowTitlesAndDetails) {
    // The detail below prints a clock time, so the zone has to stay fixed until the last check.
    zavrel::test::TimeZoneScope utc("UTC");
    struct Case {
        std::string type;
        // No value means that the row gets no title at all, which is not the same as an empty
        // title.
        std::optional<std::string> title;
        bool grey;
    } cases[] = {{"message", "see you at five", false},
                 {"photo", "Photo", true},
                 {"video", "video", true},
                 {"audio", std::nullopt, false},
                 {"", std::nullopt, false}};
    for (const Case& c : cases) {
        chat::ScheduleItem item{"1", 1, c.type, "see you at five", 0, ""};
        const auto title = chat::scheduleRowTitle(item);
        ASSERT_EQ(title.has_value(), c.title.has_value()) << c.type;
        // The assertion above has matched both sides, so past this line both optionals hold a
        // value.
        if (!title) continue;
        EXPECT_EQ(title->text, *c.title);
        EXPECT_EQ(title->grey, c.grey);
    }
    const chat::ScheduleItem item{"1", 1, "message", "x", 1422347400.0 * 1000000, "1002@sip"};
    // 1422347400 seconds is 27 January 2015, 08:30 in UTC, printed as year, month, day; the item
    // holds it in microseconds.
    EXPECT_EQ(chat::scheduleRowDetail(item, "Bob"), "15/01/27 08:30\nto:Bob");
    EXPECT_EQ(chat::datetoformat(1e300), "");
    EXPECT_EQ(chat::datetoformat(std::nan("")), "");
}
