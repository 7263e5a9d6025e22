/*
 * Feeds the strings-table parser one text that mixes a byte-order mark, both comment styles and
 * escapes, then five malformed texts, each of which must fail with an error that mentions a line.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/StringsTable.h"

TEST(StringsTable, ParsesEscapesAndRejectsMalformedText) {
    std::map<std::string, std::string> out;
    std::string error;
    ASSERT_TRUE(zavrel::foundation::parseStringsTable(
        "\xEF\xBB\xBF// c\n\"a\" = \"x\\\"y\\n\"; /* b */ \"b\"=\"2\";", out, &error))
        << error;
    EXPECT_EQ(out["a"], "x\"y\n");
    EXPECT_EQ(out["b"], "2");
    for (const char* bad : {"\"a\" = \"x\"", "\"a\" \"x\";", "a = \"x\";", "\"a\" = \"x;", "/* open"}) {
        std::map<std::string, std::string> m;
        EXPECT_FALSE(zavrel::foundation::parseStringsTable(bad, m, &error)) << bad;
        EXPECT_NE(error.find("line"), std::string::npos);
    }
}
