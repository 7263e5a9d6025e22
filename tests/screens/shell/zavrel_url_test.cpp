// The application's links read into plain values.
#include <gtest/gtest.h>

#include "screens/shell/ZavrelUrl.h"

namespace zavrel::screens {
namespace {

TEST(ZavrelUrlTest, PartsAreReadAndDecoded) {
    struct Case {
        std::string url, user, password, realm, target;
    };
    const Case cases[] = {
        {"zavrel://01001:secret@127.0.0.1:5060/call?id=1002", "01001", "secret", "127.0.0.1:5060", "id=1002"},
        {"ZAVREL://123:pw@default/CALL?id=456&m=77", "123", "pw", "default", "id=456&m=77"},
        {"zavrel://a%40b:p%3As%25@sip.example.com/call?id=9#frag", "a@b", "p:s%", "sip.example.com", "id=9"},
        {"zavrel://u:p@host/other?id=9", "u", "p", "host", ""},
        {"zavrel://u:p@host", "u", "p", "host", ""},
        {"zavrel:///call?id=5", "", "", "", "id=5"},
        {"zavrel://host/call?id=5", "", "", "host", "id=5"},
        {"zavrel://u@host/call?id=5", "u", "", "host", "id=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = parseZavrelUrl(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->realm, c.realm);
        EXPECT_EQ(url->callTarget, c.target);
    }
}

TEST(ZavrelUrlTest, OtherSchemesAndMalformedLinksAreRefused) {
    for (const char* url : {"http://u:p@host/call?id=1", "zavrel:u:p@host", "zavrel://u%:p@host/call",
                            "zavrel://u%4:p@host", "zavrel://u%0A:p@host/call?id=1", "zavrel://u:p%00@host",
                            "zavrel://u:p@ho st/call", "zavrel://u:p@host;evil/call", "", "zavrel"}) {
        SCOPED_TRACE(url);
        std::string error;
        EXPECT_FALSE(parseZavrelUrl(url, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(isZavrelScheme("Zavrel://x"));
    EXPECT_FALSE(isZavrelScheme("zavrelx://x"));
}

TEST(ZavrelUrlTest, DefaultRealmAndParty) {
    EXPECT_EQ(realmOf(*parseZavrelUrl("zavrel://u:p@DeFault/call?id=1"), "sip.example.com"),
              "sip.example.com");
    EXPECT_EQ(realmOf(*parseZavrelUrl("zavrel://u:p@127.0.0.1:5070/call?id=1"), "sip.example.com"),
              "127.0.0.1:5070");
    struct Case {
        std::string target, party;
    };
    for (const auto& c : {Case{"id=1002", "1002"}, Case{"m=5&id=10%2003", "10 03"},
                          Case{"id=456&m=77", "456"}, Case{"", ""}, Case{"m=5", ""}}) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(partyOfCallTarget(c.target), c.party);
    }
}

} // namespace
} // namespace zavrel::screens
