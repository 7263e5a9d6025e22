// The contacts tab's action menu over the chosen persons (which items, by how many are chosen) and a
// person as a meeting's participant.
#pragma once

#include <string>
#include <vector>

#include "screens/contacts/ContactTree.h"
#include "screens/contacts/ContactsHost.h"

namespace zavrel::contacts {

enum class BuddyAction { Invite, Chat, AudioCall, VideoCall, Delete };

struct BuddyActionMenu {
    int tag = 0; // 1: one person chosen, 2: several, 0: none
    std::vector<BuddyAction> items;
};

BuddyActionMenu buddyActionMenu(size_t personsChosen);
// The localized title of an item.
std::string buddyActionTitle(BuddyAction action);
// The person as a participant: display name, role "0", the number of the main phone number.
MeetingParticipant participantOf(const Person& person);

} // namespace zavrel::contacts
