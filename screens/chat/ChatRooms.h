// What a new room's invitations carry: the invitees' addresses and the participant name list the
// chat service keeps for the room.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavrel::screens {

// A contact (its service id and display name) or a typed id (given as its own name).
struct RoomInvitee {
    std::string id;
    std::string displayName;
};

struct RoomInvitations {
    std::vector<std::string> addresses; // "<id>@sip"
    std::string names;                  // "<id>,<name>" entries joined by ";"
};

// A new room's list starts with the user's own entry; an invitation into an existing room starts from
// nothing, so its list begins with ";". Invitees without an id are skipped.
RoomInvitations roomInvitations(const std::vector<RoomInvitee>& invitees,
                                const std::optional<RoomInvitee>& own);

} // namespace zavrel::screens
