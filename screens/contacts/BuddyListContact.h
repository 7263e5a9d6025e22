// The contacts tab and the contact picker: the private groups (one section each) and the company
// tree (one level at a time, with a path bar), single choice or multi-select, told to a
// TableDelegate. Data comes from the host as copies; the trees, orders and frames are the pure
// functions of ContactTree, BuddySelection and BuddyListLayout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/BuddyActions.h"
#include "screens/contacts/BuddyListLayout.h"
#include "screens/contacts/BuddySelection.h"
#include "screens/contacts/ContactSearch.h"
#include "screens/contacts/ContactTree.h"
#include "screens/contacts/ContactsHost.h"
#include "screens/contacts/ScannerView.h"
#include "screens/contacts/SearchList.h"
#include "screens/contacts/TableDelegate.h"
#include "screens/meetings/RaventoView.h"

namespace ui {
class Button;
class Label;
class SegmentedControl;
class Toolbar;
class BarButtonItem;
} // namespace ui

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::qr {
class QrCameraReader;
}

namespace zavrel::contacts {

class GroupTableView;

class BuddyListContact : public ui::ViewController,
                         public TableDelegate,
                         public ui::AlertViewDelegate,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public ui::SearchBarDelegate,
                         public ui::GestureRecognizerDelegate,
                         public PassValueDelegate,
                         public meetings::RaventoDelegate {
public:
    explicit BuddyListContact(std::shared_ptr<ContactsHost> host);
    ~BuddyListContact() override;

    // Picker set-up; set before the view loads.
    void setDelegate(TableDelegate* delegate) { delegate_ = delegate; }
    void setIsShowBackBtn(bool on) { isShowBackBtn_ = on; }
    void setIsShowDoneBtn(bool on) { isShowDoneBtn_ = on; }
    // A picker's title, in its bar between Back and Done (none by default).
    void setPickerTitle(std::string title) { pickerTitle_ = std::move(title); }
    ui::Label* pickerTitleLabel() const { return pickerTitleLabel_.get(); }
    void setIsAddGroupParticipant(bool on) { isAddGroupParticipant_ = on; }
    void setListInvited(std::vector<std::string> ids) { listInvited_ = std::move(ids); }
    // The mode; a change after the view loaded also changes the bars.
    void setIsSingle(bool single);
    bool isSingle() const { return isSingle_; }
    // Toggles single and multi-select (not during a search).
    void option();

    void loadView() override;
    void viewDidLoad() override;
    // As a picker (a new chat, a room's participants) the screen is for typing a name or a number.
    ui::View* fieldForTyping() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Escape closes the grid panel, as its button does; in a picker it is the picker's Back.
    bool escapeKeyPressed() override;

    // Company tree navigation.
    void onCUGGroupClick(const TreeViewItem& group);
    // Back to a level of the path (its index); index 0 is the top level.
    void backToParent(size_t pathIndex);
    // Runs or ends a search.
    void SearchTable(const std::string& keyword);
    // Reloads the level shown from the host.
    void loadContactDatabase();
    // Contacts or presence changed: one reload after the quiet time absorbs every change until it runs.
    // The rows are built off the main thread and swapped in on it; a search on screen stays.
    void reloadCoalesced();
    // "My Number: " and the own id now (registration events of sign-in run it).
    void resetMyId();
    void setCoalesceSeconds(double seconds) { coalesceSeconds_ = seconds; }
    bool isReloadPending() const { return isWaitingForLoadingContactList_; }
    int coalescedReloadsRun() const { return coalescedReloads_; }

    // A person tapped or opened by its detail button.
    void OpenDetailContact(const Person& person);
    // A group's check box, or a tap on its expanded header in multi-select.
    void CheckCTwithGroupName(const std::string& name, const std::vector<TreeViewItem>& children);
    void sectionHeaderTapped(int section);
    // The segments: 0 favourites, 1 the service's contacts, 2 all (in a picker: 0 service, 1 all).
    void sendClicked(int index);
    // "+" on the favourites segment: a single-choice picker whose pick becomes a favourite.
    void addFavorites();
    // A favourite of the messages kind for the person, unless the same one exists.
    void addFavorites(const Person& person);
    ui::TableView* favoritesTable() const { return tbvFavorite_.get(); }
    ui::View* noFavoritesView() const { return viewNoFavorite_.get(); }
    BuddyListContact* favoritesPicker() const { return favoritesPicker_.get(); }
    // Draws a favourite's row (its kind, presence and avatar); set by the application. Unset, a row
    // with the name and the number.
    std::function<ui::TableViewCellPtr(ui::TableView&, const FavoriteEntry&)> makeFavoriteCell;
    // A favourite tapped: its chat, or a voice or video call to its number, by its kind.
    void openFavorite(const FavoriteEntry& favorite);
    // "+" on the service segment: "Add Zavrel Friend", "Scan QR Code", "Create Video Conference".
    void plusMenu();
    // "+" on the all-contacts segment: "Add Zavrel Friend" (the add-by-id screen) and "Add Phone
    // Contact" (the address book's new-person screen).
    void allContactsMenu();
    ui::ActionSheet* plusSheet() const { return plusSheet_.get(); }
    static constexpr int kAllContactsSheetTag = 999;
    // Screens this list opens; set by the application. Unset, the list says they are not available.
    std::function<std::shared_ptr<ui::ViewController>()> makeAddContactScreen, makeAddUserScreen;
    // The contacts list by group, pushed by the toolbar's list button; set by the application.
    std::function<std::shared_ptr<ui::ViewController>()> makeListByGroupScreen;
    ui::Button* listByGroupButton() const { return listByGroupButton_.get(); }
    // The action button of multi-select: the action menu over the chosen persons.
    void actionMenu();
    ui::ActionSheet* actionSheet() const { return actionSheet_.get(); }
    // "Create Video Conference", or a person held in the contacts tab: the participant selector, with
    // that person already listed.
    void createMCUConference(const Person* person);
    // "Invite to MCU conference": a meeting with the chosen persons, submitted at once.
    void inviteToMeeting();
    // The contact grid panel over the lists (the tab only): hidden drops it.
    void setSListHidden(bool hidden);
    // The grid button beside "My Number": the grid panel over the list (choosing several), or the
    // list back.
    void toggleGridPanel();
    ui::Button* gridButton() const { return gridButton_.get(); }
    SearchList* searchList() const { return searchList_.get(); }
    void passValue(int tag) override;
    void passList(const std::vector<Person>& chosen) override;
    // The grid panel's meeting: submitted with the persons in the order chosen there.
    void passMeeting(const std::vector<Person>& chosen) override;
    // The scanner screen, presented modally by "Scan QR Code"; unset, the list scans by itself.
    std::function<std::shared_ptr<ui::ViewController>()> makeScannerScreen;
    // The scanner on the host's camera; a decoded code goes to captureResult.
    bool scanQRCode();
    // Ends the scan (Cancel, a code read, or the list going away) and gives the bars back.
    void stopScanner();
    ScannerView* scannerView() const { return scannerView_.get(); }
    void captureResult(const std::string& text);
    bool isLookingUp() const { return lookingUp_; }
    // Asks to delete the chosen persons, or else the checked groups (reserved groups are refused).
    void deleteFriends();
    bool isDeleting() const { return deleting_; }
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    static constexpr int kDeleteUsersTag = 0, kDeleteGroupsTag = 106;

    // What is shown (for tests and the snapshot).
    bool isUsingCUGTable() const { return currentTableId_ == 1; }
    ui::TableView* privateTable() const { return privateTable_.get(); }
    ui::TableView* companyTable() const { return companyTable_.get(); }
    ui::TableView* tableShown() const;
    ui::View* pathBar() const { return pathBar_.get(); }
    ui::Label* groupNameLabel() const { return lblGroupName_.get(); }
    ui::Label* countLabel() const { return countLabel_.get(); }
    ui::Label* userIdLabel() const { return userIdLabel_.get(); }
    // The picker's bubble field: the chosen people, and an entry that searches, or takes an id with Return.
    meetings::RaventoView* contactPickerView() const { return contactPickerView_.get(); }
    GroupTableView* pathUpButton() const { return pathUp_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::Button* searchButton() const { return searchButton_.get(); }
    ui::SegmentedControl* segmentedControl() const { return segments_.get(); }
    std::shared_ptr<ui::BarButtonItem> doneButton() const { return doneBtn_; }
    std::shared_ptr<ui::BarButtonItem> backButton() const { return backBtn_; }
    std::shared_ptr<ui::BarButtonItem> callButton() const { return call_; }
    std::shared_ptr<ui::BarButtonItem> addButton() const { return addAttachButton_; }
    // The contacts tab's way into multi-select and back (the bar's left item).
    std::shared_ptr<ui::BarButtonItem> optionsButton() const { return options_; }
    const std::vector<TreeViewItem>& privateData() const { return privateData_; }
    const std::vector<TreeViewItem>& companyData() const { return companyData_; }
    const std::vector<TreeViewItem>& path() const { return path_; }
    const BuddySelection& selection() const { return selection_; }
    bool isCollapsed(const std::string& group) const;
    BuddyListFrames frames();

    // Table data.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;

    // The bubble field: typing searches; Return with an id not in the lists chooses it (in single
    // choice it is picked at once); a bubble removed unchooses its person.
    void contactPickerTextViewDidChange(const std::string& text) override;
    void contactPickerDidRemoveContact(const std::string& key) override;
    void contactPickerDidResize(meetings::RaventoView&) override;
    bool contactPickerDidAddListID(const std::string& text) override;

    // Search bar.
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void cancelButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchButtonClicked(ui::SearchBar&) override;
    // The tables' tap that ends search editing acts only while the search is edited.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer&) override;
    // Beside the table's own tap, which takes the taps on rows.
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&,
                                                        ui::GestureRecognizer&) override;
    bool isSearching() const { return isSearching_; }
    // A tap on a list while the search is edited: an empty search ends as Cancel does; a typed one
    // stops editing and keeps its result.
    void handleSingleTap();

private:
    TableDelegate* tableDelegate() const;
    ListFilter filter() const;
    void applyLevel(Level level);
    // The count label under the table shown.
    void showCountUnder(ui::TableView& shown);
    void showOrHideGroupTableBar();
    void applyFrames();
    void refreshButtons();
    void reloadShown();
    void doneBtnPress();
    void dismissView();
    void searchContact();
    void beginSearchEditing();
    void endSearch();
    void showOptionsAs(bool multi);
    // The groups of the segment shown: everyone by initial ("All"), or the private groups.
    static std::map<std::string, std::vector<Person>> groupsOf(ContactsHost& host, int contactType);
    ui::TableViewCellPtr personCell(ui::TableView& table, const Person& person);
    ui::TableViewCellPtr groupRowCell(ui::TableView& table, const TreeViewItem& item);

    std::shared_ptr<ContactsHost> host_;
    ui::Weak<TableDelegate> delegate_;
    bool isShowBackBtn_ = false, isShowDoneBtn_ = false, isAddGroupParticipant_ = false;
    bool isSingle_ = false, isSearching_ = false;
    std::vector<std::string> listInvited_;
    int currentTableId_ = 0;
    int contactType_ = 1;

    std::map<std::string, std::vector<Person>> contacts_; // the private groups as last loaded
    // The search over contacts_, made at the first keystroke after each load of it.
    std::unique_ptr<ContactSearchIndex> searchIndex_;
    std::vector<TreeViewItem> privateData_, companyData_;
    std::vector<TreeViewItem> path_; // the open company groups, the root first
    std::map<std::string, bool> collapseGroups_;
    BuddySelection selection_;
    std::string searchText_;
    bool isWaitingForLoadingContactList_ = false;
    bool readingContactList_ = false; // a coalesced reload's rows are being read off the main thread
    bool reloadAgain_ = false;
    uint64_t loadGeneration_ = 0; // counts the loads on the main thread
    double coalesceSeconds_ = 1.5;
    int coalescedReloads_ = 0;
    bool deleting_ = false;
    bool lookingUp_ = false;
    std::unique_ptr<qr::QrCameraReader> reader_;
    std::shared_ptr<ScannerView> scannerView_;
    std::shared_ptr<foundation::Timer> scanTimer_;
    std::shared_ptr<ui::BarButtonItem> cancelScan_;
    std::shared_ptr<ui::ActionSheet> plusSheet_, actionSheet_;
    std::shared_ptr<SearchList> searchList_;
    void runAction(BuddyAction action);
    std::vector<MeetingParticipant> chosenParticipants() const;
    void notAvailable(const std::string& what);
    std::vector<FavoriteEntry> favorites_;
    std::shared_ptr<ui::TableView> tbvFavorite_;
    std::shared_ptr<ui::View> viewNoFavorite_; // one overlay, reused by every visit of the segment
    std::shared_ptr<BuddyListContact> favoritesPicker_;
    std::shared_ptr<TableDelegate> favoriteListen_;
    void showFavorites(bool on);
    void refreshDataFavorites();

    std::shared_ptr<ui::TableView> privateTable_, companyTable_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::string pickerTitle_;
    std::shared_ptr<ui::Label> pickerTitleLabel_;
    std::shared_ptr<ui::View> pathBar_;
    std::shared_ptr<ui::Label> lblGroupName_, userIdLabel_, countLabel_;
    std::shared_ptr<meetings::RaventoView> contactPickerView_;
    // Bubbles follow the selection: one per chosen person or typed id, keyed by the id.
    void syncBubbles();
    std::shared_ptr<GroupTableView> pathUp_;
    std::shared_ptr<ui::Button> searchButton_, listByGroupButton_, gridButton_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SegmentedControl> segments_;
    ui::Image singleImage_, multiImage_;
    std::shared_ptr<ui::BarButtonItem> call_, addAttachButton_, options_, backBtn_, doneBtn_, fixedItem_;
};

} // namespace zavrel::contacts
