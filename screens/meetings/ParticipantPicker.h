// Adds people from the address book to the meeting being created: a person's first phone number is
// the participant's call address. Opened by the creation screen's Participants button.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

class CreateMeeting;

// The participant of a person: "name" (the full name, or given and family name), "id" (the first
// phone number), "rollUser" "0"; none for a person without a phone number.
std::optional<Participant> participantOfPerson(const ui::ABPerson& person);

class ParticipantPicker : public ui::PeoplePickerNavigationControllerDelegate {
public:
    // Presents the people picker over the screen; each chosen person joins the record's participants.
    void open(CreateMeeting& screen, std::shared_ptr<ui::ABAddressBook> book = nullptr);
    ui::PeoplePickerNavigationController* picker() const { return picker_.get(); }

    void peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController&) override;
    bool shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                            const ui::ABPerson& person) override;

private:
    void close();

    std::weak_ptr<ui::ViewController> screen_;
    std::shared_ptr<ui::PeoplePickerNavigationController> picker_;
    std::shared_ptr<ui::AlertView> alert_;
};

} // namespace zavrel::meetings
