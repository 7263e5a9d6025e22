// The meeting controls of the video page: the invite menu (service users from the contact picker,
// phone numbers from the address book, a typed phone number), the invitations through the web API
// and their result, and the meeting's participant list. Web requests run off the main thread behind
// the progress indicator; their answers come back on it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Object.h"

namespace ui {
class ViewController;
}
namespace zavrel::engine {
class NgnContact;
}

namespace zavrel::call {

class VideoCallViewController;

// One entry chosen in the contact picker: an id typed into it, or a contact.
struct InviteEntry {
    std::optional<std::string> text;
    std::shared_ptr<engine::NgnContact> contact;
};

// The contact picker's listener: Done invites the chosen entries and closes the picker; a single tap
// invites nobody.
class InviteListen : public virtual ui::Object {
public:
    explicit InviteListen(class MeetingControls* owner) : mOwner(owner) {}
    void shouldContinueWithMultiContact(const std::vector<InviteEntry>& list);
    void shouldContinueAfterClickContact() {}
    void dismissContactView();

private:
    class MeetingControls* mOwner; // not retained: the controls outlive their listener
};

class MeetingControls : public ui::ActionSheetDelegate,
                        public ui::AlertViewDelegate,
                        public ui::PeoplePickerNavigationControllerDelegate {
public:
    static constexpr int kInviteMenuTag = 100;
    static constexpr int kPhoneChoiceTag = 101;
    static constexpr int kPhonePromptTag = 1;

    // The contact picker reporting to the listener, as the contacts screens hand it in: the screen,
    // what turns it to multi-select once presented, and what must live as long as it. Without a
    // factory a plain stand-in page with Back and Done is shown.
    struct ContactPicker {
        std::shared_ptr<ui::ViewController> screen;
        std::function<void()> presented;
        std::shared_ptr<void> keep;
    };
    using ContactPickerFactory = std::function<ContactPicker(InviteListen&)>;
    static void setContactPickerFactory(ContactPickerFactory factory);

    explicit MeetingControls(VideoCallViewController& screen) : screen_(screen) {}
    ~MeetingControls() override;

    // The invite button: the sheet "Invite" with the three ways to invite.
    void showInviteMenu();
    void showInviteDialog();
    void showPeoplePicker();
    // The phone prompt: empty for a number to type, else the number to confirm.
    void showPhonePrompt(const std::optional<std::string>& number);

    void invitePSTN(const std::string& text);
    void inviteContacts(const std::vector<InviteEntry>& list);
    void inviteContact(const std::shared_ptr<engine::NgnContact>& contact);
    // Blocking (the web request): call it off the main thread. "id,name" entries joined by ";"
    // without the user, the empty text for none, nothing when the service refused.
    static std::optional<std::string> getParticipants(const std::string& meetingId);

    void dismissContactView();
    ui::ViewController* contactPicker() const { return contactPicker_.screen.get(); }
    ui::PeoplePickerNavigationController* peoplePicker() const { return peoplePicker_.get(); }
    const std::shared_ptr<engine::NgnContact>& selectedPhone() const { return selectedPhone_; }
    // Invitations sent and not yet answered.
    int pendingRequests() const { return pending_; }

    // Sheets, the prompt and the address book.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController&) override;
    void didSelectPerson(ui::PeoplePickerNavigationController&, const ui::ABPerson& person) override;
    bool shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                            const ui::ABPerson& person) override;
    bool shouldContinueAfterSelectingPersonProperty(ui::PeoplePickerNavigationController&,
                                                    const ui::ABPerson&, ui::ABPersonProperty, int) override {
        return false;
    }

private:
    // Queues the blocking request: one at a time, in order, off the main thread behind the progress
    // indicator, each result code reported on the main thread before the next request starts.
    void request(std::function<int(const std::string& meetingId)> send, bool severalAtOnce);
    void runNextRequest();
    void report(int code, bool severalAtOnce);
    void personPicked(const ui::ABPerson& person);
    void dismissPeoplePicker();
    std::string meetingId() const;

    VideoCallViewController& screen_;
    std::shared_ptr<InviteListen> inviteListen_;
    ContactPicker contactPicker_;
    std::shared_ptr<ui::PeoplePickerNavigationController> peoplePicker_;
    std::shared_ptr<engine::NgnContact> selectedPhone_;
    struct Request {
        std::function<int(const std::string&)> send;
        bool severalAtOnce;
    };
    std::deque<Request> queue_;
    bool running_ = false;
    int pending_ = 0;
};

} // namespace zavrel::call
