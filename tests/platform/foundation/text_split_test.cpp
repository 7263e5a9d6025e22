// Stored lists and received fields keep their empty parts: a position is a field. A UTF-8 text is cut
// between characters, never inside one.
#include <gtest/gtest.h>

#include "platform/foundation/TextSplit.h"
#include "platform/foundation/Value.h"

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

const std::string euro = "\xE2\x82\xAC"; // three bytes, one character

TEST(TextSplit, CountsAndCutsWholeCharacters) {
    const struct {
        std::string text;
        size_t count;
        std::string characters; // the first `count`
        size_t all;             // characters in the text
    } rows[] = {
        {"", 3, "", 0},
        {"abc", 5, "abc", 3},
        {"abcdef", 2, "ab", 6},
        {"a" + euro + "b", 2, "a" + euro, 3},
        {euro + euro, 1, euro, 2},
        {euro, 0, "", 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(characterCount(row.text), row.all) << row.text;
        EXPECT_EQ(firstCharacters(row.text, row.count), row.characters) << row.text;
    }
}

// Pieces give the text back whole, each within its bytes and whole characters, ending at a line
// break or a space in their second half where there is one.
TEST(TextSplit, PiecesOfALongText) {
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + std::to_string(i) + "\n";
    std::string euros;
    for (int i = 0; i < 1000; ++i)
        euros += euro;
    const struct {
        const char* name;
        std::string text;
        size_t maxBytes;
        char ends;    // what every piece but the last ends with; 0 for anything
        size_t count; // pieces; 0: not counted here
    } rows[] = {
        {"empty", "", 100, 0, 1},
        {"shorter than a piece", "short", 100, 0, 1},
        {"a word", std::string(1000, 'w'), 100, 0, 10},
        {"words",
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "word ";
             return s;
         }(),
         100, ' ', 10},
        {"lines", lines, 100, '\n', 0},
        {"wide characters", euros, 100, 0, 31},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> pieces = textPieces(row.text, row.maxBytes);
        ASSERT_FALSE(pieces.empty());
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            joined += piece;
            EXPECT_LE(piece.size(), row.maxBytes);
            EXPECT_TRUE(isValidUtf8(piece)) << i;
            if (i + 1 == pieces.size()) continue;
            EXPECT_GE(piece.size(), row.maxBytes / 2) << i;
            if (row.ends) EXPECT_EQ(piece.back(), row.ends) << i;
        }
        EXPECT_TRUE(joined == row.text);
        if (row.count) EXPECT_EQ(pieces.size(), row.count);
    }
}

} // namespace
} // namespace zavrel::foundation
