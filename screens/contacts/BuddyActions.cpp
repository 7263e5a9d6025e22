/*
 * Plain lookups for the contacts tab: the number of persons chosen picks the menu, an action picks
 * its title, and a person turns into a meeting participant.
 */
#include "screens/contacts/BuddyActions.h"

#include "platform/ui/Ui.h"

namespace zavrel::contacts {

BuddyActionMenu buddyActionMenu(size_t personsChosen) {
    using A = BuddyAction;
    if (personsChosen == 1) return {1, {A::Invite, A::Chat, A::AudioCall, A::VideoCall, A::Delete}};
    if (personsChosen > 1) return {2, {A::Invite, A::Delete}};
    return {0, {A::Delete}};
}

std::string buddyActionTitle(BuddyAction action) {
    switch (action) {
    case BuddyAction::Invite:
        return ui::localized("Invite to MCU conference");
    case BuddyAction::Chat:
        return ui::localized("Chat");
    case BuddyAction::AudioCall:
        return ui::localized("Audio Call");
    case BuddyAction::VideoCall:
        return ui::localized("Video Call");
    case BuddyAction::Delete:
        return ui::localized("Delete");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new action lacks its title.
    return {};
}

MeetingParticipant participantOf(const Person& person) {
    return {person.displayName, "0", person.mainNumber};
}

} // namespace zavrel::contacts
