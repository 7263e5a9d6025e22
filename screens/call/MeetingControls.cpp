/*
 * Invites people into the current meeting. A menu leads to the contacts screen, the phone book or
 * a typed number, and each path ends in request(). Requests wait in a queue and run one at a time
 * on a worker thread; the result comes back to the main thread, which reports it and starts the
 * next. Nothing locks the queue, the running flag or the pending count, so they may be touched on
 * the main thread only. The sheets and the prompt share their delegate methods and are told apart
 * by tag.
 */
#include "screens/call/MeetingControls.h"

#include <thread>

#include "engine/services/NgnContact.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/MeetingInvitations.h"
#include "screens/call/VideoCallViewController.h"

namespace zavrel::call {

namespace {

// One factory for all instances, created on first use and empty until one is set. Returned by
// reference so that the setter can replace it.
MeetingControls::ContactPickerFactory& pickerFactory() {
    static MeetingControls::ContactPickerFactory factory;
    return factory;
}

// Until the contacts screens hand in their picker: a plain page with Back and Done, Done choosing
// nobody.
class ContactPickerStandIn : public ui::ViewController {
public:
    explicit ContactPickerStandIn(InviteListen& listen) : listen_(&listen) {}
    void loadView() override {
        auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 568});
        root->setBackgroundColor(ui::Color::white());
        auto title = std::make_shared<ui::Label>(ui::Rect{20, 80, 280, 60});
        title->setText(ui::localized("Contacts"));
        title->setTextAlignment(ui::TextAlignment::Center);
        title->setFont(ui::Font::boldSystemFont(20));
        root->addSubview(title);
        auto back = std::make_shared<ui::Button>(ui::Rect{10, 24, 80, 36});
        back->setTitle(ui::localized("Back"));
        back->setTitleColor(ui::Color::rgb(0, 122, 255));
        // The buttons live in this page's view: their actions never outlive it.
        back->addTarget(
            [this](ui::Control&) {
                if (auto* l = listen_.get()) l->dismissContactView();
            },
            ui::TouchUpInside);
        auto done = std::make_shared<ui::Button>(ui::Rect{230, 24, 80, 36});
        done->setTitle(ui::localized("Done"));
        done->setTitleColor(ui::Color::rgb(0, 122, 255));
        // An empty list makes inviteContacts() send nothing, so Done here just closes the page.
        done->addTarget(
            [this](ui::Control&) {
                if (auto* l = listen_.get()) l->shouldContinueWithMultiContact({});
            },
            ui::TouchUpInside);
        root->addSubview(back);
        root->addSubview(done);
        setView(root);
    }

private:
    // Weak, so a page that outlives the listener does nothing when its buttons are tapped.
    ui::Weak<InviteListen> listen_;
};

} // namespace

// The invitations are only queued here, so the picker closes without waiting for an answer.
void InviteListen::shouldContinueWithMultiContact(const std::vector<InviteEntry>& list) {
    mOwner->inviteContacts(list);
    mOwner->dismissContactView();
}

void InviteListen::dismissContactView() {
    mOwner->dismissContactView();
}

// Takes effect the next time the invite dialog opens; a picker already built stays as it is.
void MeetingControls::setContactPickerFactory(ContactPickerFactory factory) {
    pickerFactory() = std::move(factory);
}

MeetingControls::~MeetingControls() = default;

// Empty when there is no call.
std::string MeetingControls::meetingId() const {
    auto call = screen_.avSession();
    return call ? call->meetingKey() : std::string();
}

void MeetingControls::showInviteMenu() {
    // The order of the titles is the contract with clickedButtonAtIndex(), which acts on 0, 1 and
    // 2. A new entry has to be placed in both.
    auto sheet = ui::ActionSheet::create(ui::localized("Invite"), this, ui::localized("Cancel"), {},
                                         {ui::localized("Invite Xtarn/Zavrel Users"),
                                          ui::localized("Invite Normal Phone in Contacts"),
                                          ui::localized("Invite Normal Phone")});
    sheet->setTag(kInviteMenuTag);
    sheet->setPresenter(*this);
    sheet->showInView(screen_.view());
}

void MeetingControls::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Checked before the tag, because in the sheet of phone numbers Cancel has an ordinary index
    // just after the last number.
    if (index == sheet.cancelButtonIndex()) return;
    if (sheet.tag() == kInviteMenuTag) {
        switch (index) {
        case 0:
            showInviteDialog();
            break;
        case 1:
            // On the next turn of the main queue, once the sheet is gone.
            foundation::dispatchMain(ui::tiedTo(*this, [this] { showPeoplePicker(); }));
            break;
        case 2:
            showPhonePrompt(std::nullopt);
            break;
        default:
            break;
        }
    } else if (sheet.tag() == kPhoneChoiceTag && selectedPhone_) {
        // The numbers are read again from the person kept by personPicked(), and the index counts
        // on the same order as when the buttons were added. The bounds and null checks cover a
        // list that no longer matches.
        const auto numbers = selectedPhone_->phoneNumbers();
        if (index >= 0 && size_t(index) < numbers.size() && numbers[size_t(index)])
            showPhonePrompt(numbers[size_t(index)]->normalizePhoneNumber());
    }
}

// Given a number, the prompt asks to confirm it and fills it in; given none, it asks for one and
// starts empty. The user can edit either, so the text is checked only after Invite.
void MeetingControls::showPhonePrompt(const std::optional<std::string>& number) {
    const std::string second = "\r\n\t(e.g. 6500000000)";
    const std::string message =
        number ? ui::localized("Please confirm the phone number (Add International Prefix):") + second
               : ui::localized("Please enter the phone number (Add International Prefix):") + second;
    auto alert = ui::AlertView::create(ui::localized("Invite"), message, this, ui::localized("Cancel"),
                                       {ui::localized("Invite")});
    alert->setTag(kPhonePromptTag);
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    if (auto* field = alert->textFieldAtIndex(0)) {
        field->setKeyboardType(ui::KeyboardType::NamePhonePad);
        field->setPlaceholder(ui::localized("Enter the phone number"));
        field->setText(number.value_or(""));
    }
    alert->setPresenter(*this);
    alert->show();
}

void MeetingControls::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Index 1 is Invite, the one button after Cancel; anything else closes the prompt without a
    // request.
    if (alert.tag() != kPhonePromptTag || index != 1) return;
    auto* field = alert.textFieldAtIndex(0);
    invitePSTN(field ? field->text() : std::string());
}

void MeetingControls::invitePSTN(const std::string& text) {
    ui::ProgressHUD::showFor(screen_, ui::localized("Invite..."));
    const auto number = phoneNumberToInvite(text);
    if (!number) {
        // Nothing left to invite once the blanks and the "+" are gone: say what is missing.
        ui::ProgressHUD::showErrorFor(screen_, ui::localized("Enter the phone number"));
        return;
    }
    // The number is copied into the closure, which may wait in the queue and then runs on the
    // worker long after this method has returned.
    request([number = *number](
                const std::string& meeting) { return CallHost::shared()->invitePSTNPhone(number, meeting); },
            false);
}

// Splits the list in two. Plain ids and contacts of the service go out together in one request,
// while every other contact gets a request of its own: two ids and one phone contact make two
// requests. Text wins when an entry has both, and an entry with neither is skipped.
void MeetingControls::inviteContacts(const std::vector<InviteEntry>& list) {
    std::vector<std::string> ids;
    std::vector<std::shared_ptr<engine::NgnContact>> others;
    for (const auto& entry : list) {
        if (entry.text)
            ids.push_back(*entry.text);
        else if (entry.contact && entry.contact->isXTARNContact())
            ids.push_back(entry.contact->xtarnId());
        else if (entry.contact)
            others.push_back(entry.contact);
    }
    // Without this check a list of phone contacts alone would also send a group request naming
    // nobody.
    if (!ids.empty()) {
        ui::ProgressHUD::showFor(screen_, ui::localized("Invite..."));
        request(
            [ids](const std::string& meeting) {
                return CallHost::shared()->inviteParticipants(ids, meeting);
            },
            true);
    }
    for (const auto& contact : others)
        inviteContact(contact);
}

// One contact, one request: by service id if it has one, otherwise by its main phone number. From
// inviteContacts() only the second kind arrives.
void MeetingControls::inviteContact(const std::shared_ptr<engine::NgnContact>& contact) {
    if (!contact) return;
    ui::ProgressHUD::showFor(screen_, ui::localized("Invite..."));
    if (contact->isXTARNContact()) {
        request(
            [id = contact->xtarnId()](const std::string& meeting) {
                return CallHost::shared()->inviteParticipant(id, meeting);
            },
            false);
        return;
    }
    const auto main = contact->getMainPhoneNumber();
    if (!main) {
        // No number to send: refused here rather than asking the service to call nobody.
        ui::ProgressHUD::dismissFor(screen_);
        // The local refusal takes the same way to the user as a code returned by the service.
        report(-1, false);
        return;
    }
    request([number = main->normalizePhoneNumber()](
                const std::string& meeting) { return CallHost::shared()->invitePSTNPhone(number, meeting); },
            false);
}

// Queues an invitation and starts it if none is running; otherwise the one under way starts it
// when it ends. `send` runs off the main thread and must not touch the UI. `severalAtOnce` only
// selects the wording of a failure. Without a call host the request is dropped and just the
// indicator goes.
void MeetingControls::request(std::function<int(const std::string&)> send, bool severalAtOnce) {
    if (!CallHost::shared()) {
        ui::ProgressHUD::dismissFor(screen_);
        return;
    }
    // Counts the waiting requests and the running one; lowered once a result is back.
    ++pending_;
    queue_.push_back({std::move(send), severalAtOnce});
    if (!running_) runNextRequest();
}

void MeetingControls::runNextRequest() {
    if (queue_.empty()) return;
    auto next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // Shown again for each request, because the report of the one before has replaced or removed
    // the indicator.
    ui::ProgressHUD::showFor(screen_, ui::localized("Invite..."));
    const auto life = lifetime();
    // The meeting id is read now, on the main thread, not when the invitation was queued. The
    // worker uses only its captured copies and merely passes `this` along.
    std::thread([send = std::move(next.send), meeting = meetingId(), several = next.severalAtOnce, life,
                 this] {
        const int code = send(meeting);
        foundation::dispatchMain([code, several, life, this] {
            // Must come before any member is used: the controls may have gone while the call was
            // out. The check and the use both happen on the main thread.
            if (life.expired()) return;
            running_ = false;
            --pending_;
            // Reported before the next request starts, so that the next one's indicator is not
            // covered by this result. When the queue is empty running_ stays false, and the next
            // request() starts at once.
            report(code, several);
            runNextRequest();
        });
    }).detach();
}

// No failure text means success. A failure is logged with its code and shown as an alert, for
// which the indicator has to go first.
void MeetingControls::report(int code, bool severalAtOnce) {
    const auto failure = inviteFailureText(code, severalAtOnce);
    if (!failure) {
        ui::ProgressHUD::showSuccessFor(screen_, ui::localized(kInviteSucceeded));
        return;
    }
    ui::ProgressHUD::dismissFor(screen_);
    TSK_DEBUG_WARN("Invitation refused with code %d", code);
    if (auto* host = CallHost::shared()) host->alert(ui::localized(*failure));
}

// Asks the host directly on the calling thread, which waits for the reply; it does not go through
// the invitation queue. Without a host the result is empty.
std::optional<std::string> MeetingControls::getParticipants(const std::string& meetingId) {
    auto* host = CallHost::shared();
    if (!host) return std::nullopt;
    foundation::Dictionary reply;
    const int code = host->getMeetingInfo(meetingId, reply);
    auto result = meetingParticipants(code, reply, host->ownServiceId());
    if (result) TSK_DEBUG_INFO("result = %s", result->c_str());
    return result;
}

void MeetingControls::showInviteDialog() {
    if (!inviteListen_) inviteListen_ = std::make_shared<InviteListen>(this);
    auto& factory = pickerFactory();
    contactPicker_ = factory ? factory(*inviteListen_) : ContactPicker{};
    // Covers both a factory that was never set and one that returned no screen, so the code below
    // can rely on a screen.
    if (!contactPicker_.screen)
        contactPicker_ = {std::make_shared<ContactPickerStandIn>(*inviteListen_), {}, {}};
    foundation::dispatchMain(ui::tiedTo(*this, [this] {
        // A copy, so the completion keeps this picker's callback even if the member is replaced
        // meanwhile. A screen already on display is left alone, as it cannot be presented twice.
        auto picker = contactPicker_;
        if (picker.screen->presentingViewController()) return;
        screen_.presentViewController(picker.screen, true, [picker] {
            if (picker.presented) picker.presented();
        });
    }));
}

void MeetingControls::dismissContactView() {
    // Does nothing when the picker is not on display, so a repeated call does no harm.
    if (contactPicker_.screen && contactPicker_.screen->presentingViewController())
        contactPicker_.screen->dismissViewController(true);
}

void MeetingControls::showPeoplePicker() {
    peoplePicker_ = std::make_shared<ui::PeoplePickerNavigationController>();
    peoplePicker_->setPeoplePickerDelegate(this);
    // Presented from the conference page when there is one, otherwise from the call screen.
    ui::ViewController* presenter = screen_.conferenceView();
    if (!presenter) presenter = &screen_;
    presenter->presentViewController(peoplePicker_, true);
}

void MeetingControls::dismissPeoplePicker() {
    if (peoplePicker_ && peoplePicker_->presentingViewController())
        peoplePicker_->dismissViewController(true);
}

void MeetingControls::peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController&) {
    dismissPeoplePicker();
}

void MeetingControls::didSelectPerson(ui::PeoplePickerNavigationController&, const ui::ABPerson& person) {
    personPicked(person);
}

bool MeetingControls::shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                                         const ui::ABPerson& person) {
    // Returning false keeps the picker from going on to the person's details; the choice of number
    // is made in our own sheet.
    personPicked(person);
    return false;
}

// One number goes straight to the prompt, several are offered in a sheet, and with none the picker
// just closes. The person is kept in selectedPhone_ because the sheet's answer comes after this
// method has returned.
void MeetingControls::personPicked(const ui::ABPerson& person) {
    selectedPhone_ = engine::NgnContact::createWithABRecord(std::make_shared<const ui::ABPerson>(person));
    const auto numbers = selectedPhone_->phoneNumbers();
    // Closed before the prompt or the sheet is shown, since those belong to the screen beneath the
    // picker.
    dismissPeoplePicker();
    if (numbers.size() == 1) {
        showPhonePrompt(numbers[0]->normalizePhoneNumber());
    } else if (numbers.size() > 1) {
        auto sheet = ui::ActionSheet::create(ui::localized("Invite to conference"), this, {}, {});
        sheet->setTag(kPhoneChoiceTag);
        // The numbers are added before Cancel so that a button's index is also its number's index:
        // three numbers take 0 to 2 and Cancel gets 3.
        for (const auto& n : numbers)
            sheet->addButtonWithTitle(phoneChoiceTitle(n->description(), n->number()));
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ui::localized("Cancel")));
        sheet->setPresenter(*this);
        sheet->showInView(screen_.view());
    }
}

} // namespace zavrel::call
