// "Add Zavrel Friend": searches the service's user directory page by page (20 at a time, the next page
// when the list is dragged past its end), lists the people found, opens a person's details on tap and
// adds a person who is not yet a friend to a private group with the row's "Add" button.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnWebServiceUtils.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddContactRoutine.h"
#include "screens/contacts/DirectoryRecords.h"

namespace zavrel::contacts {

class DirectorySearchHost {
public:
    virtual ~DirectorySearchHost() = default;
    // x=120; blocking, called off the main thread.
    virtual engine::NgnWebReply getUserList(const std::string& search, int from, int count) = 0;
    virtual bool isPersonalFriend(const std::string& xtarnId) = 0;
    // The signed-in account's id: its own row offers no "Add". None when not known.
    virtual std::optional<std::string> ownId() { return std::nullopt; }
    virtual std::vector<std::string> groupNames() = 0;
    virtual std::vector<std::string> groupsIncludingContact(const std::string& xtarnId) = 0;
    virtual std::shared_ptr<AddContactServices> addContactServices() = 0;
    // Pushes the details of the person; false when that screen is not available.
    virtual bool openContactDetails(const DirectoryRecord& record) = 0;
};

// The directory's engine: x=120 of the web API.
engine::NgnWebReply engineGetUserList(const std::string& search, int from, int count);

class AddContactViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::SearchBarDelegate,
                                 public ui::ActionSheetDelegate,
                                 public ui::AlertViewDelegate {
public:
    static constexpr int kNewGroupAlertTag = 111;

    explicit AddContactViewController(std::shared_ptr<DirectorySearchHost> host);
    ~AddContactViewController() override;

    // The pause before each further page (3 s on the service's advice; tests shorten it).
    void setPageDelaySeconds(double seconds) { pageDelaySeconds_ = seconds; }

    void loadView() override;
    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return search_.get(); }
    // Leaving the screen takes its search indicator along; the reply still fills the list.
    void viewWillDisappear(bool animated) override;

    // A new search (the search button of the bar).
    void filterContactbyText(const std::string& keyword);
    // The next page (the load-more trigger); nothing while one is on its way.
    void loadMore();
    bool isLoading() const { return loading_; }
    // The row's "Add": the group chooser, then the routine.
    void addFriend(int row);

    const std::vector<DirectoryRecord>& records() const { return pager_.records(); }
    int nextFrom() const { return pager_.nextFrom(); }
    ui::TableView* tableView() const { return table_.get(); }
    ui::SearchBar* searchBar() const { return search_.get(); }
    // The row's "Add" button, or null for a friend (the row must be visible).
    ui::View* addButtonOfRow(int row) const;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 60; }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool) override;
    void searchButtonClicked(ui::SearchBar&) override;
    void clickedButtonAtIndex(ui::ActionSheet&, int index) override;
    void clickedButtonAtIndex(ui::AlertView&, int index) override;

private:
    void fetch(const std::string& keyword, bool first, double delaySeconds);
    void apply(bool first, uint64_t generation, std::vector<DirectoryRecord> records);
    void Adduser(const std::string& group);
    void dismissSearchIndicator();
    // The record's avatar on the row: the default picture until the record's own has loaded.
    void showAvatar(ui::TableViewCell& cell, int row, const DirectoryRecord& record);

    std::shared_ptr<DirectorySearchHost> host_;
    double pageDelaySeconds_ = 3.0;
    DirectoryPager pager_;
    bool loading_ = false;
    uint64_t generation_ = 0;                 // a new search makes pages of the old one stale
    std::optional<unsigned> searchIndicator_; // the indicator's generation while this screen's shows
    DirectoryRecord adding_;
    std::vector<std::string> dataArray_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::SearchBar> search_;
    std::shared_ptr<ui::ActionSheet> groupSheet_;
    std::shared_ptr<ui::AlertView> newGroupAlert_;
};

} // namespace zavrel::contacts
