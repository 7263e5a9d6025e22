// The creation screen: topic, description, password, duration, start (now or a picked date), SMS
// notice and participants of the meeting in the shared record, submitted to the web API; the same
// screen shows a past, ongoing or scheduled meeting and offers Join for an ongoing one. It also works
// unshown: setMeetingList submits the record at once. Each instance handles only its own reply.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/meetings/MeetingCreation.h"
#include "screens/meetings/MeetingRequests.h"
#include "screens/meetings/MeetingsHost.h"

namespace zavrel::meetings {

class CreateMeeting : public ui::ViewController, public ui::TextFieldDelegate {
public:
    // What the create item does, by its tag.
    enum CreateItemTag { kCreate = 0, kEdit = 1, kJoin = 2 };

    // Fills the record's defaults and fixes the count files of the host's profile.
    explicit CreateMeeting(std::shared_ptr<MeetingsHost> host);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The topic, while the form can be written (not for a meeting under way or booked).
    ui::View* fieldForTyping() override;

    // Participants button and count shown (set by the opener before the screen loads).
    bool isShowInvitees = false;
    // Joins a meeting by id (the meeting list's callRoom), used when no meeting list appears after
    // a creation that starts now.
    std::function<void(const std::string& meetingId, const std::string& password)> callRoom;
    // Brings the meeting tab forward (after the service says a meeting already runs).
    std::function<void()> selectMeetingRoomsView;
    // The time now (a test fixes it).
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    // Opens the participant picking over this screen; the record's participants change there.
    std::function<void(CreateMeeting&)> showContacts;

    // Builds the list text and submits the record; callable on an instance that is never shown.
    void setMeetingList();
    // Downloads a meeting's information into the record.
    void getParticipant(const std::string& meetingId);

    // Actions of the screen.
    void createMeeting();
    void cancel();
    // Opens the participants' review (the roles screen) over this screen.
    void invite();
    void actionDuration();
    void selectDate();
    void segmentedControlIndexChanged();
    void flipSwitch();
    // The hour/minute picker's choice for the duration.
    void durationPicked(int hours, int minutes);
    // The date sheet's choice.
    void dateWasSelected(std::time_t instant);
    // The participants changed (the picking closed): count and list refreshed.
    void participantsChanged();

    bool isOnDisplay() const { return onDisplay_; }
    int pendingRequests() const { return requests_.pending(); }
    const CountFiles& countFiles() const { return countFiles_; }
    std::time_t selectedDate() const { return selectedDate_; }

    ui::TextField* topicField() const { return topic_.get(); }
    ui::TextField* descriptionField() const { return description_.get(); }
    ui::TextField* passwordField() const { return password_.get(); }
    ui::Button* durationButton() const { return duration_.get(); }
    ui::Label* durationLabel() const { return lbDuration_.get(); }
    ui::SegmentedControl* startControl() const { return startNow_.get(); }
    ui::Button* startDateButton() const { return startDate_.get(); }
    ui::Label* startsLabel() const { return lbStarts_.get(); }
    ui::Switch* smsSwitch() const { return sendSms_.get(); }
    ui::Button* inviteesButton() const { return btnInvitees_.get(); }
    ui::Label* userCountLabel() const { return userCount_.get(); }
    ui::TextView* participantsView() const { return xtarnidList_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    const ui::BarButtonItemPtr& createItem() const { return createItem_; }
    ui::AbstractSarnel* dateSheet() const { return dateSheet_.get(); }
    ui::TSTimeView* timeSheet() const { return timeSheet_.get(); }
    class RollsViewController* rollsView() const {
        return rolls_.get();
    }

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void getData();
    void setData();
    void actionSubmit();
    void getResault(const WebResult& result);
    void close(bool animated);
    void alert(const std::string& message);
    // A success or a failure of the submission, on the screen the user sees.
    void tell(bool succeeded, const std::string& text);
    void showDurationPicker();
    void refreshParticipants();

    std::shared_ptr<MeetingsHost> host_;
    MeetingRequests requests_{*this};
    CountFiles countFiles_;
    bool onDisplay_ = false;
    bool durationPicker_ = false; // the hour/minute picker was opened for the duration
    std::time_t selectedDate_ = 0;
    // Set while a submission waits for its reply: an instance that is not shown, or a screen left
    // meanwhile, has nobody else to keep it alive.
    std::shared_ptr<CreateMeeting> submitting_;
    bool submittedShown_ = false;                // the submission was made from the screen on display
    ui::Weak<ui::ViewController> waitingScreen_; // whose indicator shows the submission's wait
    // The record submitted, until its reply is handled.
    std::shared_ptr<MCUdata> submitted_;

    std::shared_ptr<ui::TextField> topic_, description_, password_;
    std::shared_ptr<ui::Button> duration_, startDate_, btnSendSms_, btnInvitees_, cancel_;
    std::shared_ptr<ui::Label> lbDuration_, lbStarts_, userCount_;
    std::shared_ptr<ui::SegmentedControl> startNow_;
    std::shared_ptr<ui::Switch> sendSms_;
    std::shared_ptr<ui::TextView> xtarnidList_;
    ui::BarButtonItemPtr createItem_;
    std::shared_ptr<ui::AlertView> shownAlert_;
    std::shared_ptr<ui::ActionSheetDatePicker> dateSheet_;
    std::shared_ptr<ui::TSTimeView> timeSheet_;
    std::shared_ptr<class RollsViewController> rolls_;
    std::shared_ptr<ui::NavigationController> rollsNav_; // keeps the review's bar with it
};

} // namespace zavrel::meetings
