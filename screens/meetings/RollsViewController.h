// The participants of the meeting being prepared, reviewed before it is submitted: names and ids,
// searched by name; Done submits the meeting, Back returns to the participant picking, Settings to
// the creation screen. It holds the role menu ("Normal", "Presenter", "Auditor") that writes a
// participant's role code, which no row opens: the service takes no roles.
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

namespace zavrel::meetings {

class CreateMeeting;

class RollsViewController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ui::SearchBarDelegate {
public:
    // makeCreateMeeting: an unshown creation screen that submits for Done.
    explicit RollsViewController(std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting);

    void loadView() override;
    void viewDidLoad() override;

    // Opened by the participant selector, whose appearance then opens the creation screen for
    // Settings; opened by the creation screen itself, Settings only goes back to it.
    void setOpenedBySelector(bool bySelector) { openedBySelector_ = bySelector; }

    void doneAction();
    void showContact();
    void showSetting();
    void editAction();
    // The role menu of a row (no control of the rows opens it).
    void checkButtonTapped(int row);
    // The menu's choice: 0 "Normal", 1 "Presenter", 2 "Auditor".
    void roleChosen(int entry);

    bool isSearching() const { return searching_; }
    ui::TableView* tableView() const { return table_.get(); }
    ui::SearchBar* searchBar() const { return search_.get(); }
    const ui::BarButtonItemPtr& doneItem() const { return done_; }
    const ui::BarButtonItemPtr& editItem() const { return edit_; }
    const ui::BarButtonItemPtr& cancelItem() const { return cancelItem_; }
    ui::Button* backButton() const { return back_.get(); }
    ui::Button* settingButton() const { return setting_.get(); }
    ui::ActionSheet* roleMenu() const { return menu_.get(); }

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void cancelButtonClicked(ui::SearchBar&) override;

private:
    Participant* participantAt(int row);
    void close();

    std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting_;
    std::vector<size_t> results_; // positions in the record's participants while searching
    bool searching_ = false;
    bool openedBySelector_ = false;
    std::optional<int> menuRow_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::SearchBar> search_;
    std::shared_ptr<ui::Button> back_, setting_;
    ui::BarButtonItemPtr cancelItem_, done_, edit_;
    std::shared_ptr<ui::ActionSheet> menu_;
};

} // namespace zavrel::meetings
