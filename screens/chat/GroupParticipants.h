// The settings panel's participant list and what each row shows, apart from the panel: who of a
// room's occupants and stored members is listed, in which order, under which name and status icon.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/chat/GroupChatHost.h"

namespace zavrel::screens::chat {

// The push-to-talk service's occupant: never a participant.
inline constexpr const char* kPushToTalkNick = "pushtt";

using ContactLookup = std::function<std::optional<RoomContact>(const std::string& id)>;

// The contact found for the id, else one made from it (no name, not known).
RoomContact contactOrMade(const std::string& id, const ContactLookup& lookup);

// A room's participants: the occupants (in the room's order) that the stored entries name, by whole
// id ("12" is not "123"), then the stored members not in the room, each once.
std::vector<RoomContact> groupParticipants(const std::vector<std::string>& occupants,
                                           const std::vector<std::pair<std::string, std::string>>& stored,
                                           const std::string& ownId, const ContactLookup& lookup);

// A participant row's name: the display name, else the first and last names in the address book's
// order; in settings mode the room's admin reads "<name> (Group admin)".
std::string participantRowName(const RoomContact& contact, const std::string& admin, bool settingsMode);

// The status icon of a presence status (none: invisible).
std::string participantStatusIcon(std::optional<int> status);

} // namespace zavrel::screens::chat
