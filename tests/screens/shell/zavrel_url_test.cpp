// The application's links read into plain values, and checked whole.
#include <gtest/gtest.h>

#include "screens/shell/ZavrelUrl.h"

namespace zavrel::screens {
namespace {

TEST(ZavrelUrlTest, PartsAreReadAndDecoded) {
    struct Case {
        std::string url, user, password, realm, target, party, meeting;
    };
    const Case cases[] = {
        {"zavrel://01001:secret@127.0.0.1:5060/call?id=1002", "01001", "secret", "127.0.0.1:5060", "id=1002",
         "1002", ""},
        {"ZAVREL://123:pw@default/CALL?id=456&m=77", "123", "pw", "default", "id=456&m=77", "456", "77"},
        {"zavrel://a%40b:p%3As%25@sip.example.com/call?id=9#frag", "a@b", "p:s%", "sip.example.com", "id=9",
         "9", ""},
        {"zavrel://u:p@host/other?id=9", "u", "p", "host", "", "", ""},
        {"zavrel://u:p@host", "u", "p", "host", "", "", ""},
        {"zavrel://u:p@host:65535/", "u", "p", "host:65535", "", "", ""},
        {"zavrel://u:p@[::1]:5070/call?m=5&id=bob", "u", "p", "[::1]:5070", "m=5&id=bob", "bob", "5"},
        {"zavrel:///call?id=5", "", "", "", "id=5", "5", ""},
        {"zavrel:///call?id=%2B420%23", "", "", "", "id=%2B420%23", "+420#", ""},
        {"zavrel://u@host/call?id=5", "u", "", "host", "id=5", "5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const auto url = parseZavrelUrl(c.url, &error);
        ASSERT_TRUE(url) << error;
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->realm, c.realm);
        EXPECT_EQ(url->callTarget, c.target);
        EXPECT_EQ(url->party, c.party);
        EXPECT_EQ(url->meeting, c.meeting);
    }
}

// Every refusal says which part is wrong, in words the window shows.
TEST(ZavrelUrlTest, MalformedLinksAreRefusedWithTheirReason) {
    struct Case {
        std::string url, reason;
    };
    const Case cases[] = {
        {"http://u:p@host/call?id=1", "not a zavrel: link"},
        {"", "not a zavrel: link"},
        {"zavrel", "not a zavrel: link"},
        {"zavrel:u:p@host", "the link has no \"//\" after \"zavrel:\""},
        {"zavrel://garbage", "the link names a server but no user"},
        {"zavrel://", "the link names neither an account nor a call"},
        {"zavrel:///", "the link names neither an account nor a call"},
        {"zavrel://a@b@c/call?id=%0a",
         "the account part has more than one \"@\" (an \"@\" of the user is written %40)"},
        {"zavrel://u%:p@host/call", "the user or the password is malformed"},
        {"zavrel://u%4:p@host", "the user or the password is malformed"},
        {"zavrel://u%0A:p@host/call?id=1", "the user or the password is malformed"},
        {"zavrel://u:p%00@host", "the user or the password is malformed"},
        {"zavrel://:secret@host/call?id=1", "the link gives no user"},
        {"zavrel://u%20v:p@host", "the user has a blank in it"},
        {"zavrel://01001:secret@/call?id=1", "the link names a user but no server"},
        {"zavrel://u:p@ho st/call", "the server \"ho st\" is not a host name or address"},
        {"zavrel://u:p@host;evil/call", "the server \"host;evil\" is not a host name or address"},
        {"zavrel://u:p@ho%41st", "the server \"ho%41st\" is not a host name or address"},
        {"zavrel://u:p@127.0.0.999", "the server \"127.0.0.999\" is not a host name or address"},
        {"zavrel://u:p@a..b", "the server \"a..b\" is not a host name or address"},
        {"zavrel://01001:secret@127.0.0.1:99999/call?id=", "the port \"99999\" is outside 1-65535"},
        {"zavrel://u:p@host:0", "the port \"0\" is outside 1-65535"},
        {"zavrel://u:p@host:50x", "the port \"50x\" is outside 1-65535"},
        {"zavrel://u:p@host:", "the server's port is empty"},
        {"zavrel://u:p@host:1:2", "the server \"host:1\" is not a host name or address"},
        {"zavrel://u:p@host/call?id=", "the call names no party (id=)"},
        {"zavrel://u:p@host/call", "the call names no party (id=)"},
        {"zavrel://u:p@host/call?m=5", "the call names no party (id=)"},
        {"zavrel:///call?id=01002%00x",
         "the party to call is malformed (a bad escape or a control character)"},
        {"zavrel:///call?id=01002%0Ax",
         "the party to call is malformed (a bad escape or a control character)"},
        {"zavrel:///call?id=01002%zz",
         "the party to call is malformed (a bad escape or a control character)"},
        {"zavrel:///call?id=a%20b", "the party to call has a character no number or user name has"},
        {"zavrel:///call?id=a%3Bb", "the party to call has a character no number or user name has"},
        {"zavrel:///call?id=%3Csip%3Aa%3E", "the party to call has a character no number or user name has"},
        {"zavrel:///call?id=1&m=", "the meeting of the call is malformed"},
        {"zavrel:///call?id=1&m=a%26b", "the meeting of the call is malformed"},
        {"zavrel:///call?id=1&id=2", "the call has an unknown or repeated part \"id\""},
        {"zavrel:///call?id=1&x=2", "the call has an unknown or repeated part \"x\""},
        {"zavrel:///call?id=1&\x01=2", "the call has an unknown or repeated part \"?\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        EXPECT_FALSE(parseZavrelUrl(c.url, &error));
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_TRUE(isZavrelScheme("Zavrel://x"));
    EXPECT_FALSE(isZavrelScheme("zavrelx://x"));
}

TEST(ZavrelUrlTest, DefaultRealmAndSameServer) {
    EXPECT_EQ(realmOf(*parseZavrelUrl("zavrel://u:p@DeFault/call?id=1"), "sip.example.com"),
              "sip.example.com");
    EXPECT_EQ(realmOf(*parseZavrelUrl("zavrel://u:p@127.0.0.1:5070/call?id=1"), "sip.example.com"),
              "127.0.0.1:5070");
    struct Case {
        std::string a, b;
        bool same;
    };
    for (const auto& c :
         {Case{"SIP.example.com", "sip.example.com:5060", true}, Case{"127.0.0.1:5060", "127.0.0.1", true},
          Case{"127.0.0.1:5070", "127.0.0.1", false}, Case{"[::1]", "[::1]:5060", true},
          Case{"a.example", "b.example", false}}) {
        SCOPED_TRACE(c.a + " " + c.b);
        EXPECT_EQ(sameServer(c.a, c.b), c.same);
    }
}

} // namespace
} // namespace zavrel::screens
