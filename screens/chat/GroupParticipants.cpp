/*
 * Turns a room's occupants and its stored members into one list of contacts, and a contact or
 * presence status into what its row shows. groupParticipants gets each entry through
 * contactOrMade, so an id without a contact still has a row. The functions keep no state and reach
 * contacts only through the lookup passed in.
 */
#include "screens/chat/GroupParticipants.h"

#include <algorithm>

#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

RoomContact contactOrMade(const std::string& id, const ContactLookup& lookup) {
    // An empty lookup is allowed and acts like a contact that was not found. A found contact
    // without an id takes the one asked for, since rows and duplicate checks go by xtarnId.
    if (lookup)
        if (auto found = lookup(id)) {
            found->known = true;
            if (found->xtarnId.empty()) found->xtarnId = id;
            return *found;
        }
    RoomContact made;
    made.xtarnId = id;
    return made;
}

// For example, occupants 12, 99, 7 and stored entries 7, 12, 15 give 12, 7, 15: 99 is not stored
// and is dropped, and 15 follows as absent.
std::vector<RoomContact> groupParticipants(const std::vector<std::string>& occupants,
                                           const std::vector<std::pair<std::string, std::string>>& stored,
                                           const std::string& ownId, const ContactLookup& lookup) {
    std::vector<RoomContact> out;
    const auto listed = [&](const std::string& id) {
        return std::any_of(out.begin(), out.end(), [&](const RoomContact& c) { return c.xtarnId == id; });
    };
    const auto storedHas = [&](const std::string& id) {
        return std::any_of(stored.begin(), stored.end(), [&](const auto& e) { return e.first == id; });
    };
    for (const std::string& nick : occupants) {
        if (nick.empty() || nick == kPushToTalkNick || !storedHas(nick) || listed(nick)) continue;
        RoomContact c = contactOrMade(nick, lookup);
        // The user's own entry is the user, found or not.
        if (nick == ownId) c.xtarnId = ownId;
        out.push_back(std::move(c));
    }
    // The second pass adds only those the first did not list, so members who are present stay
    // ahead.
    for (const auto& [id, name] : stored) {
        if (id.empty() || id == kPushToTalkNick || listed(id)) continue;
        out.push_back(contactOrMade(id, lookup));
    }
    // A stranger keeps the name the invitation gave, rather than an empty row.
    for (RoomContact& c : out)
        if (!c.known && c.displayName.empty())
            for (const auto& [id, name] : stored)
                if (id == c.xtarnId && !name.empty()) c.displayName = name;
    return out;
}

std::string participantRowName(const RoomContact& contact, const std::string& admin, bool settingsMode) {
    std::string name = contact.displayName;
    // Both names are needed to build one. "Ann" and "Lee" give "Ann Lee", or "Lee Ann" with
    // lastNameFirst set.
    if (name.empty() && !contact.firstName.empty() && !contact.lastName.empty())
        name = contact.lastNameFirst ? contact.lastName + " " + contact.firstName
                                     : contact.firstName + " " + contact.lastName;
    // An empty admin id marks nobody, even a contact whose own id is empty.
    if (settingsMode && !admin.empty() && admin == contact.xtarnId)
        name = name + " (" + ui::localized("Group admin") + ")";
    return name;
}

std::string participantStatusIcon(std::optional<int> status) {
    // No status and an unlisted number end in the same icon, which statusColor draws as grey.
    if (!status) return "contact_status_invisible.png";
    switch (*status) {
    case 1:
        return "contact_status_online.png";
    case 2:
    case 5:
        return "contact_status_busy.png";
    case 3:
    case 4:
        return "contact_status_away.png";
    case 8:
        return "contact_status_idle.png";
    default:
        return "contact_status_invisible.png";
    }
}

} // namespace zavrel::screens::chat
