/*
 * Turns a person chosen in the address book into a participant of the shared meeting record.
 * Opening shows a picker with this object as its delegate; a choice is converted, checked against
 * the participants already there, and stored. The picker then closes and the creation screen is
 * told to update.
 */
#include "screens/meetings/ParticipantPicker.h"

#include <algorithm>

#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "screens/meetings/CreateMeeting.h"

namespace zavrel::meetings {

std::optional<Participant> participantOfPerson(const ui::ABPerson& person) {
    // Empty entries are skipped: with phones "" and "123" the id is "123".
    const auto phone = std::find_if(person.phones.begin(), person.phones.end(),
                                    [](const auto& p) { return !p.value.empty(); });
    if (phone == person.phones.end()) return std::nullopt;
    return Participant{{"name", ui::displayNameOf(person)}, {"id", phone->value}, {"rollUser", kRoleNormal}};
}

void ParticipantPicker::open(CreateMeeting& screen, std::shared_ptr<ui::ABAddressBook> book) {
    // Held weakly, so the picker does not keep a closed screen alive.
    screen_ = std::static_pointer_cast<ui::ViewController>(screen.shared_from_this());
    picker_ = std::make_shared<ui::PeoplePickerNavigationController>(std::move(book));
    picker_->setPeoplePickerDelegate(this);
    screen.presentViewController(picker_, true);
}

void ParticipantPicker::close() {
    if (picker_ && picker_->presentingViewController()) picker_->dismissViewController(true);
}

void ParticipantPicker::peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController&) {
    close();
}

// Both paths return false, since the choice is handled here and the picker need not go on to the
// person's details.
bool ParticipantPicker::shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                                           const ui::ABPerson& person) {
    const auto participant = participantOfPerson(person);
    if (!participant) {
        // Nothing to call: the person is not taken.
        alert_ = ui::AlertView::create("", ui::localized("This contact has no phone number."), nullptr,
                                       ui::localized("OK"));
        // Shown over the picker, which stays open for another choice.
        alert_->setPresenter(*picker_);
        alert_->show();
        return false;
    }
    auto& people = MCUdata::getInstance()->selectedListID;
    const std::string id = participant->at("id").toString();
    // People count as the same by id alone, so a second contact with an equal number is not added
    // and the first name stays.
    const bool known = std::any_of(people.begin(), people.end(), [&](const Participant& p) {
        const auto it = p.find("id");
        return it != p.end() && it->second.toString() == id;
    });
    if (!known) people.push_back(*participant);
    close();
    // Comes after the list is updated, and also for a known person; a screen that is gone is
    // skipped.
    if (auto screen = std::dynamic_pointer_cast<CreateMeeting>(screen_.lock())) screen->participantsChanged();
    return false;
}

} // namespace zavrel::meetings
