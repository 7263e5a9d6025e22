/*
 * Checks how a chat text is cut into plain stretches and picture codes, and how those are laid out
 * as glyphs. A piece carries its text and the row of its code in the table, or -1 for plain text.
 * The layout tests measure letters with a fixed size, so the expected frames can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include "screens/chat/EmoticonText.h"

namespace chat = zavrel::screens::chat;
using chat::TextPiece;

namespace {

// Expected pieces and glyphs name a code by its row here, so moving a row changes the numbers in
// the tests.
const chat::EmoticonTable table = {{":)", "smile"}, {":-)", "smile2"}, {":))", "laugh"}, {"<3", "heart"}};

// Every character 10 x 17: the sums read plainly.
ui::Size tenWide(const std::string&) {
    return {10, 17};
}

} // namespace

TEST(EmoticonSplit, PiecesInOrderByTable) {
    struct Case {
        std::string text;
        chat::EmoticonTable table;
        std::vector<TextPiece> pieces;
    };
    const std::vector<Case> cases = {
        {"ab:)c", table, {{"ab", -1}, {":)", 0}, {"c", -1}}},
        {":):)", table, {{":)", 0}, {":)", 0}}},
        // ":)" is listed before ":))" and matches at the same place: it wins.
        {":))", table, {{":)", 0}, {")", -1}}},
        {"x<3 y:-)", table, {{"x", -1}, {"<3", 3}, {" y", -1}, {":-)", 1}}},
        {"plain", table, {{"plain", -1}}},
        {"", table, {}},
        {"ab:)c", {}, {{"ab:)c", -1}}},
        // An empty code never matches.
        {"abc", {{"", "none"}}, {{"abc", -1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chat::getImageRange(c.text, c.table), c.pieces) << c.text;
        // The expected answer comes from the same pieces: true once one of them has a table row,
        // so "plain" and the empty text give false.
        EXPECT_EQ(
            chat::checkEmotions(c.text, c.table),
            std::any_of(c.pieces.begin(), c.pieces.end(), [](const TextPiece& p) { return p.emoticon >= 0; }))
            << c.text;
    }
}

TEST(EmoticonLayout, SizesByLinesAndWrap) {
    struct Case {
        std::string text;
        double width, height;
        size_t glyphs;
    };
    // A letter adds 10 and a picture 18, so "ab:)" is 10 + 10 + 18 = 38 wide. A row is 19 high
    // even with letters only, and an empty text still takes one. The line break in "a\nb" makes a
    // second row but no glyph.
    const std::vector<Case> cases = {
        {":)", 18, 19, 1},
        {"a\nb", 10, 38, 2},
        {"ab:)", 38, 19, 3},
        // 27 letters reach 270; the 28th wraps onto a second row and the view is 270 wide.
        {std::string(28, 'x'), 270, 38, 28},
        {std::string(27, 'x'), 270, 19, 27},
        {"", 0, 19, 0},
        // A letter of two bytes is one character.
        {"\xC3\xA9:)", 28, 19, 2},
    };
    for (const Case& c : cases) {
        const chat::EmoticonTextLayout layout = chat::assembleMessage(c.text, table, tenWide);
        EXPECT_EQ(layout.frame, ui::Rect(5, 7, c.width, c.height)) << c.text;
        EXPECT_EQ(layout.glyphs.size(), c.glyphs) << c.text;
    }
}

TEST(EmoticonLayout, PicturesAndLettersWhereTheyFall) {
    // Both rows are 28 wide: "a" then a picture, and after the break a picture then "b". The
    // second row starts again at x 0 and y 19, and two rows make the height 38.
    const chat::EmoticonTextLayout layout = chat::assembleMessage("a:)\n<3b", table, tenWide);
    ASSERT_EQ(layout.glyphs.size(), 4u);
    EXPECT_EQ(layout.glyphs[0].frame, ui::Rect(0, 0, 10, 17));
    EXPECT_EQ(layout.glyphs[0].text, "a");
    EXPECT_EQ(layout.glyphs[1].frame, ui::Rect(10, 0, 18, 18));
    EXPECT_EQ(layout.glyphs[1].emoticon, 0);
    EXPECT_EQ(layout.glyphs[2].frame, ui::Rect(0, 19, 18, 18));
    EXPECT_EQ(layout.glyphs[2].emoticon, 3);
    EXPECT_EQ(layout.glyphs[3].frame, ui::Rect(18, 19, 10, 17));
    EXPECT_EQ(layout.frame, ui::Rect(5, 7, 28, 38));
}
