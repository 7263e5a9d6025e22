/*
 * Builds the invitees' addresses and the joined name list in one pass.
 */
#include "screens/chat/ChatRooms.h"

namespace zavrel::screens {

RoomInvitations roomInvitations(const std::vector<RoomInvitee>& invitees,
                                const std::optional<RoomInvitee>& own) {
    RoomInvitations out;
    // The user's own entry gets no address: own 7/Ann with invitee 8/Bob gives "7,Ann;8,Bob" and
    // only "8@sip".
    if (own) out.names = own->id + "," + own->displayName;
    for (const RoomInvitee& invitee : invitees) {
        if (invitee.id.empty()) continue;
        out.addresses.push_back(invitee.id + "@sip");
        out.names += ";" + invitee.id + "," + invitee.displayName;
    }
    return out;
}

} // namespace zavrel::screens
