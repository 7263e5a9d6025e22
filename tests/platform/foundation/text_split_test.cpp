// Stored lists and received fields keep their empty parts: a position is a field.
#include <gtest/gtest.h>

#include "platform/foundation/TextSplit.h"

namespace zavrel::foundation {
namespace {

TEST(TextSplit, EveryPartBetweenSeparatorsEmptyOnesIncluded) {
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } rows[] = {
        {"", {""}}, {"a", {"a"}}, {"a,b", {"a", "b"}}, {",a,", {"", "a", ""}}, {"a,,b", {"a", "", "b"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(splitText(row.text, ','), row.parts) << '"' << row.text << '"';
}

} // namespace
} // namespace zavrel::foundation
