#include <gtest/gtest.h>

#include "screens/chat/ChatRooms.h"

using zavrel::screens::roomInvitations;
using zavrel::screens::RoomInvitee;

// A new room's list starts with the user; an invitation into a room starts with ";"; a typed id is
// its own name; an entry without an id is skipped.
TEST(ChatRooms, InvitationsCarryAddressesAndTheParticipantList) {
    struct Case {
        std::vector<RoomInvitee> invitees;
        std::optional<RoomInvitee> own;
        std::vector<std::string> addresses;
        std::string names;
    };
    const Case cases[] = {
        {{{"1002", "Bob"}, {"1003", "1003"}},
         RoomInvitee{"1001", "Alice"},
         {"1002@sip", "1003@sip"},
         "1001,Alice;1002,Bob;1003,1003"},
        {{{"1002", "Bob"}}, std::nullopt, {"1002@sip"}, ";1002,Bob"},
        {{{"", "nobody"}, {"1004", ""}}, std::nullopt, {"1004@sip"}, ";1004,"},
        {{}, RoomInvitee{"1001", "Alice"}, {}, "1001,Alice"},
    };
    for (const Case& c : cases) {
        const auto out = roomInvitations(c.invitees, c.own);
        EXPECT_EQ(out.addresses, c.addresses) << c.names;
        EXPECT_EQ(out.names, c.names);
    }
}
