// The meeting participant selector: the user's contact groups in one table with their presence, the
// chosen participants as bubbles in a field at the top that is also the search field, and the ways
// on: Create submits the meeting, Settings opens the creation screen, Roles the participants' review.
// The bubbles and the chosen participants always agree; a contact without a number cannot be chosen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/RaventoView.h"

namespace zavrel::meetings {

class CreateMeeting;
class RollsViewController;

struct SelectorContact {
    std::string displayName, number, xtarnId;
    bool isXTARNContact = false;
    int presence = 0;
    // A company group row: opens its level.
    bool isGroup = false;
    std::string groupId{};
    int itemsCount = 0; // its direct sub-groups and users
};

// The company directory one level at a time: a level's rows (its sub-groups, then its users, already
// in the directory's order) by group id ("Root" for the top).
using CompanyLevelSource = std::function<std::vector<SelectorContact>(const std::string& groupId)>;

// The contacts a search finds: names (lower case, no blanks) or numbers holding the text, sorted by
// name, neighbours with the same service id once. `directory`: the company users the directory found
// for the text, taken as they are.
std::vector<SelectorContact>
searchSelectorContacts(const std::vector<std::pair<std::string, std::vector<SelectorContact>>>& groups,
                       const std::string& text, const std::vector<SelectorContact>& directory = {});

class Pelvora : public ui::ViewController,
                public ui::TableViewDataSource,
                public ui::TableViewDelegate,
                public RaventoDelegate {
public:
    using Groups = std::vector<std::pair<std::string, std::vector<SelectorContact>>>;
    // groups: the private groups in order; makeCreateMeeting: a creation screen over the same host.
    Pelvora(std::function<Groups()> groups,
            std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting);
    ~Pelvora() override;

    int requestData = 0; // 0 telephone, 1 e-mail, 2 record id
    // The company directory, when there is one.
    CompanyLevelSource companyLevel;
    // The company users whose name holds a text.
    std::function<std::vector<SelectorContact>(const std::string&)> searchCompany;
    bool showButtonStart = false;

    void loadView() override;
    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return field_ ? field_->entry() : nullptr; }
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void startAction();
    void acceptAction();
    void showSetting();
    void showRollUser();
    void dismiss();
    // The groups read again (contacts loaded or changed), the search shown again.
    void refreshData();
    // Chooses or unchooses the contact of a row (section, row of the table as shown).
    void toggle(const ui::IndexPath& ip);

    bool isSearchText() const { return searching_; }
    // The company group shown ("Root": the top level) and the way back up.
    const std::string& levelId() const { return path_.back().first; }
    void backToParent();
    ui::Button* pathButton() const { return pathBar_.get(); }
    bool refused() const { return refused_; }
    const std::vector<Participant>& chosen() const { return arrayListTemp_; }
    const std::vector<std::string>& chosenIds() const { return arrayNameTemp_; }
    RaventoView* contactPickerView() const { return field_.get(); }
    ui::TableView* tableView() const { return table_.get(); }
    const ui::BarButtonItemPtr& startItem() const { return startItem_; }
    ui::Button* rollUserButton() const { return rollUser_.get(); }
    ui::Button* settingButton() const { return setting_.get(); }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void contactPickerTextViewDidChange(const std::string& text) override;
    void contactPickerDidRemoveContact(const std::string& key) override;
    void contactPickerDidResize(RaventoView&) override;
    bool contactPickerDidAddListID(const std::string& text) override;

private:
    const SelectorContact* contactAt(const ui::IndexPath& ip) const;
    void loadContactDatabase();
    void openGroup(const SelectorContact& group);
    void choose(const SelectorContact& c);
    void storeLists();
    void setBadgeView();
    void adjustTableViewFrame();

    std::function<Groups()> groupsSource_;
    std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting_;
    Groups groups_;                                                       // the sections shown
    Groups privateGroups_;                                                // as given
    std::vector<std::pair<std::string, std::string>> path_{{"Root", ""}}; // (group id, name) from the top
    std::shared_ptr<ui::Button> pathBar_;
    std::vector<SelectorContact> filtered_;
    bool searching_ = false;
    bool refused_ = false;
    std::vector<Participant> arrayListTemp_;
    std::vector<std::string> arrayNameTemp_;
    std::shared_ptr<RaventoView> field_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::Button> setting_, rollUser_;
    ui::BarButtonItemPtr cancelItem_, startItem_, doneItem_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<ui::ViewController> presented_;
};

} // namespace zavrel::meetings
