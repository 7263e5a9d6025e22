// One earlier set of meeting participants: the people listed, a button that starts a meeting with
// them at once and one that opens the creation screen for them first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

class CreateMeeting;

class RecentMCU : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // makeCreateMeeting: a creation screen for these people (submitting unshown, or to be shown).
    explicit RecentMCU(std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting);

    // The participant set ("id,name;id,name"), given before the screen loads.
    void setStrParticipants(const std::string& text) { strParticipants_ = text; }
    // Joins a meeting by id (the meeting list's callRoom).
    std::function<void(const std::string& meetingId, const std::string& password)> callRoom;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // The entries become the record's participants.
    void setMeetingList();
    void callMCUNow(); // the call button
    void settingMCU(); // the setting button

    ui::TableView* tableView() const { return table_.get(); }
    ui::Button* callButton() const { return buttonCallMCU_.get(); }
    ui::Button* settingButton() const { return buttonSettingMCU_.get(); }

    int numberOfRowsInSection(ui::TableView&, int) override { return int(entries_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting_;
    std::string strParticipants_;
    std::vector<Participant> entries_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::View> viewFooter_;
    std::shared_ptr<ui::Button> buttonCallMCU_, buttonSettingMCU_;
    std::shared_ptr<CreateMeeting> shownCreate_;
};

} // namespace zavrel::meetings
