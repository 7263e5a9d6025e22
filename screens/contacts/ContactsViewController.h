// The contacts list by group: one section per private group (in the user's alphabetical order, with
// an index), a row per contact with its presence, details on a tap, deletion on the server by swipe,
// the All / service filters and an add button.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/ContactsHost.h"

namespace zavrel::contacts {

// The group names in localised, case-insensitive order.
std::vector<std::string> orderedSections(const std::map<std::string, std::vector<Person>>& groups);

class ContactsViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate {
public:
    explicit ContactsViewController(std::shared_ptr<ContactsHost> host);
    ~ContactsViewController() override;

    // Makes the add-by-id screen; unset, "+" says it is not available.
    std::function<std::shared_ptr<ui::ViewController>()> makeAddUser;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // 0 All, 1 the service's contacts (after the indicator's step, getBuddyList).
    void setFilter(int filterGroup);
    // The service filter's step: the indicator turns and All waits until a background step is back.
    void getBuddyList();
    void addAction();
    bool isDeleting() const { return deleting_; }

    ui::TableView* tableView() const { return table_.get(); }
    ui::SearchBar* searchBar() const { return search_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }
    const std::vector<std::string>& sections() const { return sections_; }

    int numberOfSectionsInTableView(ui::TableView&) override { return int(sections_.size()); }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 50; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void cancelButtonClicked(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string&) override { refreshDataAndReload(); }

private:
    const Person* personAt(const ui::IndexPath& ip) const;
    void loadContactDatabase();
    void refreshDataAndReload();

    std::shared_ptr<ContactsHost> host_;
    std::map<std::string, std::vector<Person>> newds_, contacts_;
    std::vector<std::string> sections_;
    int filterGroup_ = 0;
    bool searching_ = false, deleting_ = false;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::SearchBar> search_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::ActivityIndicator> indicator_;
    std::shared_ptr<ui::BarButtonItem> all_, service_, online_, add_;
};

} // namespace zavrel::contacts
