// String helpers, directory records and their paging, and the own-id test.
#include <gtest/gtest.h>

#include "screens/contacts/DirectoryRecords.h"
#include "screens/contacts/OwnId.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {
namespace {

// Runs the string helpers, the directory reader, the pager and the own-id test on fixed input,
// without a window or event loop. Table tests put the input into a trace, so a failure names the
// case that broke. The pager tests feed pages in the order replies would arrive and read
// nextFrom() as the place where the next request starts.
TEST(StringHelpersTest, SubstringClampsItsIndexes) {
    struct Case {
        std::string text;
        long a, b;
        std::string expected;
    };
    // The start is included and the end is not, so 1 to 4 of "abcdef" is "bcd". A negative start
    // counts as 0 and an end past the text as its length, so 3 to 99 gives "def". A start at or
    // after the end gives an empty string.
    const Case cases[] = {
        {"abcdef", 1, 4, "bcd"},  {"abcdef", 2, 2, ""},    {"abcdef", 0, 6, "abcdef"},
        {"abcdef", 3, 99, "def"}, {"abcdef", 99, 120, ""}, {"abcdef", -3, 2, "ab"},
        {"abcdef", 4, 1, ""},     {"", 0, 1, ""},          {"čřžýá", 1, 3, "řž"}, // UTF-16 units, not bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(substringFrom(c.text, c.a, c.b), c.expected);
    }
}

TEST(StringHelpersTest, StartsWithIsExactAndRefusesAMissingPrefix) {
    struct Case {
        std::string text;
        std::optional<std::string_view> prefix;
        bool expected;
    };
    // An empty prefix matches any text, even an empty one, while a missing prefix matches nothing.
    const Case cases[] = {
        {"abc", "ab", true}, {"abc", "AB", false},         {"abc", "", true}, {"ab", "abc", false},
        {"", "", true},      {"abc", std::nullopt, false}, {"", "a", false},  {"žluť", "žl", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::string(c.prefix.value_or("<none>")));
        EXPECT_EQ(startsWith(c.text, c.prefix), c.expected);
    }
}

TEST(StringHelpersTest, ContainsIgnoringCase) {
    struct Case {
        std::string text;
        std::optional<std::string_view> other;
        bool expected;
    };
    // Unlike startsWith(), an empty search text is not found here. Folding covers letters beyond
    // ASCII, so "ČEN" is found in "Čeněk".
    const Case cases[] = {
        {"xabcx", "ABC", true}, {"XABCX", "abc", true}, {"abc", "", false}, {"abc", std::nullopt, false},
        {"abc", "abcd", false}, {"Čeněk", "ČEN", true}, {"", "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::string(c.other.value_or("<none>")));
        EXPECT_EQ(containsIgnoringCase(c.text, c.other), c.expected);
    }
}

TEST(StringHelpersTest, TrimAndTelephone) {
    // Only the ends are trimmed, and the space between a and b stays.
    EXPECT_EQ(trim(" \t\r\n a b \n"), "a b");
    EXPECT_EQ(trim(""), "");
    // Hyphens, spaces and parentheses are removed. Letters, plus, dot and slash are kept, so this
    // does not check that the text is a number.
    EXPECT_EQ(reformatTelephone("a-b (c)"), "abc");
    EXPECT_EQ(reformatTelephone("+420.123/4"), "+420.123/4");
    EXPECT_EQ(reformatTelephone("(0) 12-34"), "01234");
}

TEST(DirectoryRecordsTest, ReadsTheContactsArray) {
    const auto reply = readDirectoryRecords(std::string_view(
        R"({"code":1,"contacts":[{"user_id":"01002","name":"Bob","email":"b@example.com","avatar":"http://127.0.0.1/a.png","accountName":"bob"},
            {"user_id":1003,"name":null},
            7, "x", {"name":{"nested":1}}]})"));
    ASSERT_TRUE(reply.hasList);
    // The 7 and the "x" are not objects and are skipped. The last element is an object, so it
    // still counts as a record, but its nested name is not text and all its fields stay empty.
    EXPECT_EQ(reply.skipped, 2u);
    ASSERT_EQ(reply.records.size(), 3u);
    EXPECT_EQ(reply.records[0],
              (DirectoryRecord{"01002", "Bob", "b@example.com", "http://127.0.0.1/a.png", "bob"}));
    // A numeric id is turned into text, and a null name reads as empty.
    EXPECT_EQ(reply.records[1], (DirectoryRecord{"1003", "", "", "", ""}));
    EXPECT_EQ(reply.records[2], DirectoryRecord{});
}

TEST(DirectoryRecordsTest, RepliesWithoutAListHaveNoRecords) {
    for (const char* text : {"", "not json", "[1,2]", R"({"code":0,"err":4})", R"({"contacts":{"a":1}})",
                             R"({"contacts":null})"}) {
        SCOPED_TRACE(text);
        const auto reply = readDirectoryRecords(std::string_view(text));
        // hasList separates a search that found nobody, which has an empty array, from a reply
        // that carries no usable list.
        EXPECT_FALSE(reply.hasList);
        EXPECT_TRUE(reply.records.empty());
    }
    EXPECT_TRUE(readDirectoryRecords(std::string_view(R"({"contacts":[]})")).hasList);
}

// Makes n records with consecutive ids from first: page(20, 20) holds 20 to 39.
std::vector<DirectoryRecord> page(int first, int n) {
    std::vector<DirectoryRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back({std::to_string(first + i), "User " + std::to_string(first + i)});
    return out;
}

TEST(DirectoryPagerTest, FortyFiveMatchesArriveAsTwentyTwentyFive) {
    DirectoryPager pager;
    pager.applyFirstPage(page(0, 20));
    EXPECT_EQ(pager.nextFrom(), 20);
    pager.applyNextPage(page(20, 20));
    EXPECT_EQ(pager.nextFrom(), 40);
    pager.applyNextPage(page(40, 5));
    EXPECT_EQ(pager.nextFrom(), 45);
    pager.applyNextPage({});
    // An empty page leaves the offset at 45, the number of records held.
    EXPECT_EQ(pager.nextFrom(), 45);
    ASSERT_EQ(pager.records().size(), 45u);
    EXPECT_EQ(pager.records()[44].userId, "44");
}

TEST(DirectoryPagerTest, AFailedPageDoesNotSkipRecords) {
    DirectoryPager pager;
    pager.applyFirstPage(page(0, 20));
    pager.applyNextPage({}); // no reply
    // The offset moves by the records received, not by a fixed page size, so the same 20 are asked
    // for again.
    EXPECT_EQ(pager.nextFrom(), 20);
    pager.applyNextPage(page(20, 20));
    EXPECT_EQ(pager.records()[20].userId, "20");
    // A new search starts again from the start.
    pager.applyFirstPage(page(100, 3));
    // The new ids start at 100 but the offset is 3, because it counts records and ignores their
    // ids.
    EXPECT_EQ(pager.nextFrom(), 3);
    EXPECT_EQ(pager.records().size(), 3u);
}

TEST(OwnIdTest, ComparesStoredForms) {
    struct Case {
        std::optional<std::string> own;
        std::string typed;
        bool expected;
    };
    // The two forms may differ by one leading "0" on either side, so 0123456 and 123456 match both
    // ways. Any other difference in length or digits makes it another person's id.
    const Case cases[] = {
        {"0123456", "0123456", true},  {"0123456", "123456", true}, // without the leading "0"
        {"0123456", "23456", false},                                // two shorter: goes to the server
        {"0123456", "012345", false}, // the own id less its last digit is someone else
        {"0123456", "1234567", false}, {"123456", "0123456", true},
        {"0123456", "", false},        {std::nullopt, "01002", true}, // without an own id nobody is added
        {"", "01002", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own.value_or("<none>") + " / " + c.typed);
        EXPECT_EQ(isOwnId(c.own, c.typed), c.expected);
    }
}

} // namespace
} // namespace zavrel::contacts
