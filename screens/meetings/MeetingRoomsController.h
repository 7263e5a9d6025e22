// The meeting tab: the user's meetings under Ongoing, Upcoming and History, reloaded from the web API
// off the main thread; search; joining with a row's Join button or by a typed id; cancelling
// meetings on the service and removing them from the local history.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/MeetingRequests.h"
#include "screens/meetings/MeetingsHost.h"

namespace zavrel::meetings {

inline constexpr const char* kNoSuchMeeting =
    "This meeting does not exist or we can not connect the server!\n\nPlease try again.";

class MeetingRoomsController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate {
public:
    explicit MeetingRoomsController(std::shared_ptr<MeetingsHost> host);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Starts a reload unless one runs; before the view is loaded it only marks the list for its first
    // showing.
    void startTheBackgroundJob();
    bool needRefresh() const { return needRefresh_; }
    void setNeedRefresh(bool on) { needRefresh_ = on; }
    // Joins a meeting through its MCU number (the password is not used).
    void callRoom(const std::string& meetingId, const std::string& password);
    // The Join button of an ongoing meeting: its own MCU number, no lookup.
    void enterTapRoom(const MeetingInfo& meeting);
    // The join-by-id dialog.
    void joinMeeting();
    // The Edit / Done item.
    void deleteMeeting();
    void showCreateMeeting();
    void segmentedControlIndexChanged();
    // A call into a meeting connected: its database row goes back to the history.
    void meetingCallConnected(const std::string& meetingId);
    // A meeting call ended.
    void meetingCallEnded();

    // Opens the creation screen once the record is set (for a new meeting, or one of the list).
    std::function<void()> openCreateMeeting;
    // Opens recent meetings with a participant set ("id,name;id,name"): a past meeting's people.
    std::function<void(const std::string& participants)> openRecentMeetings;
    // The detail button of a past meeting: its kept people as a recent meeting.
    void showRecentMeeting(const MeetingInfo& meeting);

    bool isReloading() const { return reloading_; }
    int pendingRequests() const { return requests_.pending(); }
    bool isSearching() const { return searching_; }
    const std::string& segmentValue() const { return segmentValue_; }
    const std::vector<MeetingInfo>& section(int index) const { return sections_[size_t(index)]; }
    ui::TableView* tableView() const { return table_.get(); }
    ui::SearchBar* searchBar() const { return search_.get(); }
    ui::SegmentedControl* segmentedControl() const { return segments_.get(); }
    ui::Button* joinByIdButton() const { return joinById_.get(); }
    const ui::BarButtonItemPtr& editItem() const { return edit_; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void cancelButtonClicked(ui::SearchBar&) override;

private:
    struct Reload {
        int code = 3;
        std::vector<MeetingInfo> ongoing, upcoming, history;
    };
    const MeetingInfo* meetingAt(const ui::IndexPath& ip) const;
    void rebuildResults(const std::string& text);
    void reloadFinished(Reload result);
    void openMeeting(const MeetingInfo& meeting);
    void joinTapped(const MeetingInfo& meeting);
    void alert(const std::string& title, const std::string& message);
    bool onKeyWindow();

    std::shared_ptr<MeetingsHost> host_;
    MeetingRequests requests_{*this};
    // Ongoing, Upcoming, History; read and replaced on the main thread only.
    std::vector<MeetingInfo> sections_[3];
    std::vector<MeetingInfo> results_;
    bool searching_ = false;
    bool reloading_ = false;
    bool needRefresh_ = true;
    std::string segmentValue_ = kStatusOngoing;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::SearchBar> search_;
    std::shared_ptr<ui::SegmentedControl> segments_;
    std::shared_ptr<ui::Button> joinById_;
    ui::BarButtonItemPtr edit_, add_, refresh_;
    std::shared_ptr<ui::AlertView> shownAlert_;
};

} // namespace zavrel::meetings
