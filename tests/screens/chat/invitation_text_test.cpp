/*
 * Checks how the comma-separated text of an invitation is split into server, port, group, password
 * and an optional external host, and that a text with too few parts is refused.
 */
#include <gtest/gtest.h>

#include "screens/chat/InvitationText.h"

using zavrel::screens::parseInvitationText;

TEST(InvitationText, PartsAndRefusals) {
    struct Case {
        std::string text;
        bool parsed;
        std::string server;
        int port;
        std::string group, password, host;
    };
    // A fractional port is cut, 5000.9 to 5000; a word or a number out of range gives 0 and still
    // parses. A trailing comma counts as a fourth, empty part, so an empty password is accepted.
    const std::vector<Case> cases = {
        {"wb.example.com,5000,g1,secret", true, "wb.example.com", 5000, "g1", "secret", ""},
        {"wb.example.com,5000.9,g1,secret,ext.example.com", true, "wb.example.com", 5000, "g1", "secret",
         "ext.example.com"},
        {"wb.example.com,port,g1,secret", true, "wb.example.com", 0, "g1", "secret", ""},
        {"wb.example.com,1e300,g1,", true, "wb.example.com", 0, "g1", "", ""},
        // Fewer than four parts were read blindly: now ignored.
        {"wb.example.com,5000,g1", false, "", 0, "", "", ""},
        {"", false, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto got = parseInvitationText(c.text);
        ASSERT_EQ(got.has_value(), c.parsed) << c.text;
        // A refused text has no fields to compare, and reading them would dereference an empty
        // optional.
        if (!got) continue;
        EXPECT_EQ(got->server, c.server) << c.text;
        EXPECT_EQ(got->port, c.port) << c.text;
        EXPECT_EQ(got->group, c.group) << c.text;
        EXPECT_EQ(got->password, c.password) << c.text;
        EXPECT_EQ(got->externalHost, c.host) << c.text;
    }
}
