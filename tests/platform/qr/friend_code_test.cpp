#include <gtest/gtest.h>

#include "platform/qr/FriendCode.h"

namespace zavrel::qr {
namespace {

struct FriendIdCase {
    const char* name;
    std::string text;
    std::optional<std::string> id;
};

class FriendIdTest : public testing::TestWithParam<FriendIdCase> {};

TEST_P(FriendIdTest, ReadsTheIdOfTheLastFriendLine) {
    EXPECT_EQ(readFriendId(GetParam().text), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FriendIdTest,
    testing::Values(FriendIdCase{"plain", "Friend>01002", "01002"},
                    FriendIdCase{"more_fields", "Friend>01002>Bob>x", "01002"},
                    FriendIdCase{"last_line_wins", "Friend>01002\nFriend>01003", "01003"},
                    FriendIdCase{"after_other_lines", "Zavrel\nFriend>01002\n", "01002"},
                    FriendIdCase{"crlf", "Friend>01002\r\nname", "01002"},
                    FriendIdCase{"longer_tag", "FriendCode>77", "77"},
                    // A "Friend" line without ">" is ignored, also when an earlier line counted.
                    FriendIdCase{"no_arrow", "Friend 01002", std::nullopt},
                    FriendIdCase{"no_arrow_after_good", "Friend>01002\nFriend", "01002"},
                    FriendIdCase{"empty_id", "Friend>", std::nullopt},
                    FriendIdCase{"empty_id_between", "Friend>>01002", std::nullopt},
                    FriendIdCase{"case_matters", "friend>01002", std::nullopt},
                    FriendIdCase{"not_at_start", " Friend>01002", std::nullopt},
                    FriendIdCase{"url", "https://example.com/x", std::nullopt},
                    FriendIdCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannedCodeTest, KindFollowsTheFirstLine) {
    struct Case {
        std::string text;
        ScannedCode::Kind kind;
        std::string firstLine;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"Friend>01002\nBob", ScannedCode::Kind::Friend, "Friend>01002", "01002"},
        {"http://example.com/a\nFriend>01002", ScannedCode::Kind::Link, "http://example.com/a", "01002"},
        {"https://example.com", ScannedCode::Kind::Link, "https://example.com", std::nullopt},
        // A first "Friend" line without an id of its own: the last counting line's id, or none.
        {"Friend\nFriend>01002", ScannedCode::Kind::Friend, "Friend", "01002"},
        {"Friend", ScannedCode::Kind::Friend, "Friend", std::nullopt},
        {"Friend>\nhello", ScannedCode::Kind::Friend, "Friend>", std::nullopt},
        // Schemes in any case are links; other schemes are text.
        {"HTTPS://EXAMPLE.COM/A", ScannedCode::Kind::Link, "HTTPS://EXAMPLE.COM/A", std::nullopt},
        {"Http://example.com", ScannedCode::Kind::Link, "Http://example.com", std::nullopt},
        {"ftp://example.com", ScannedCode::Kind::Text, "ftp://example.com", std::nullopt},
        {"javascript:alert(1)", ScannedCode::Kind::Text, "javascript:alert(1)", std::nullopt},
        {"http:/x", ScannedCode::Kind::Text, "http:/x", std::nullopt},
        {"hello world\r\n", ScannedCode::Kind::Text, "hello world", std::nullopt},
        {"", ScannedCode::Kind::Text, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto code = readScannedCode(c.text);
        EXPECT_EQ(code.kind, c.kind);
        EXPECT_EQ(code.firstLine, c.firstLine);
        EXPECT_EQ(code.friendId, c.id);
    }
}

} // namespace
} // namespace zavrel::qr
