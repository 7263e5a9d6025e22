/*
 * Runs the contact list both as the contacts tab and as a picker that another screen presents,
 * with isShowBackBtn_ telling the two apart. path_ names the open level; loading reads the groups
 * from the host, builds that level and hands it to the sectioned private table or the flat company
 * table, which also shows search results. Taps on people and groups change selection_, after which
 * the buttons, the bubbles and the shown table are brought up to date from it. Directory lookups,
 * deletions and event-driven reloads run on detached threads and come back to the main thread with
 * their result. The picker flags must be set before the view loads, because the toolbar is built
 * from them once.
 */
#include "screens/contacts/BuddyListContact.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/qr/FriendCode.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/CellSL.h"
#include "screens/contacts/CodeScanner.h"
#include "screens/contacts/GroupPath.h"
#include "screens/contacts/GroupTableView.h"

namespace zavrel::contacts {
namespace {

// A localised text with one "%d" filled in.
std::string withCount(const std::string& key, size_t n) {
    std::string text = ui::localized(key);
    // "%d Friends" with 12 becomes "12 Friends". A translation without "%d" is returned as it is,
    // without the count.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

// The favourites picker's delegate: the pick becomes a favourite of the list that presented it.
class FavoriteListen : public TableDelegate {
public:
    explicit FavoriteListen(BuddyListContact* owner) : mOwner(owner) {}
    void shouldContinueAfterClickContact(const Person& person) override {
        // The list may be gone by the time a person is picked; the pick is then dropped.
        if (auto* owner = mOwner.get()) {
            // The picker is sent away before the favourite is added, because addFavorites raises
            // an alert with its result.
            owner->dismissViewController(true);
            owner->addFavorites(person);
        }
    }
    void dismissContactView() override {
        if (auto* owner = mOwner.get()) owner->dismissViewController(true);
    }

private:
    // The list owns this object through favoriteListen_, so a strong pointer back would keep both
    // alive for good.
    ui::Weak<BuddyListContact> mOwner;
};

} // namespace

BuddyListContact::BuddyListContact(std::shared_ptr<ContactsHost> host) : host_(std::move(host)) {
    delegate_ = this; // its own delegate until a presenter replaces it
}

// The registration observer holds a plain pointer to this screen, so it has to be removed here.
// The code reader and the repeating scan timer are stopped too, since a scan may still be on.
BuddyListContact::~BuddyListContact() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (reader_) reader_->stop();
    if (scanTimer_) scanTimer_->invalidate();
}

TableDelegate* BuddyListContact::tableDelegate() const {
    return delegate_.get();
}

// Id 1 is the company table, which serves company levels and search results alike. The favourites
// table is not covered here, and before the view loads the result is null, which reloadShown
// checks.
ui::TableView* BuddyListContact::tableShown() const {
    return currentTableId_ == 1 ? companyTable_.get() : privateTable_.get();
}

// A group missing from the map counts as open, so sections start open and an entry is needed only
// once a header was tapped.
bool BuddyListContact::isCollapsed(const std::string& group) const {
    const auto it = collapseGroups_.find(group);
    return it != collapseGroups_.end() && it->second;
}

ListFilter BuddyListContact::filter() const {
    ListFilter f;
    f.ownId = host_->ownId().value_or("");
    f.isAddGroupParticipant = isAddGroupParticipant_;
    f.invitedIds = listInvited_;
    return f;
}

BuddyListFrames BuddyListContact::frames() {
    BuddyListLayoutInput in;
    // Until the view is loaded, a 320 x 568 screen stands in for its size.
    in.view = isViewLoaded() ? view()->bounds().size : ui::Size{320, 568};
    in.picker = isShowBackBtn_;
    // Taken from the flags and not from doneBtn_, because viewDidLoad asks for the frames before
    // it makes that button. The tests of pathBar_ and contactPickerView_ are there for the same
    // reason.
    in.hasDoneButton = isShowBackBtn_ && isShowDoneBtn_;
    in.pathBarShown = pathBar_ && !pathBar_->isHidden();
    in.contactType = contactType_;
    if (contactPickerView_) in.bubbleFieldHeight = contactPickerView_->frame().height();
    return buddyListFrames(in);
}

void BuddyListContact::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

// Order matters here: the tables, the count label and the path bar must exist before the first
// load at the end, which fills and places them, and the observers are added only after that load.
void BuddyListContact::viewDidLoad() {
    auto* root = view();
    const auto f = frames();
    auto makeTable = [&] {
        auto table = std::make_shared<ui::TableView>(f.tables, ui::TableViewStyle::Plain);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
        root->addSubview(table);
        return table;
    };
    companyTable_ = makeTable();
    privateTable_ = makeTable();
    // A tap anywhere on a list while the search is edited ends the editing, on a row or below the last.
    for (auto* table : {companyTable_.get(), privateTable_.get()}) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>(
            ui::tiedTo(*this, [this](ui::GestureRecognizer&) { handleSingleTap(); }));
        // As the tap's delegate, this screen lets it begin only while a search is being edited; at
        // other times the rows get their taps undisturbed.
        tap->setDelegate(this);
        table->addGestureRecognizer(tap);
    }
    companyTable_->setHidden(true);
    countLabel_ = std::make_shared<ui::Label>(f.footerLabel);
    countLabel_->setTextAlignment(ui::TextAlignment::Center);
    countLabel_->setTextColor(ui::Color::blue().withAlpha(0.5));
    countLabel_->setFont(ui::Font::systemFont(13));

    // The path bar: the name of the open group and, at its left, the way up one level.
    pathBar_ = std::make_shared<ui::View>(f.pathBar);
    pathBar_->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    lblGroupName_ = std::make_shared<ui::Label>(f.groupNameLabel);
    lblGroupName_->setFont(ui::Font::systemFont(20));
    lblGroupName_->setText("Root");
    // The chevron: a tap goes up one level, a held press offers the levels above.
    pathUp_ = std::make_shared<GroupTableView>(f.groupPath);
    // groupPathBackOne may give no index, and then the tap changes nothing.
    pathUp_->backOne = ui::tiedTo(*this, [this] {
        if (auto index = groupPathBackOne(path_.size())) backToParent(*index);
    });
    pathUp_->popoverRows = [this] { return groupPathPopoverRows(path_); };
    pathUp_->chooseRow = ui::tiedTo(*this, [this](size_t row) {
        if (auto index = groupPathTarget(path_.size(), row)) backToParent(*index);
    });
    pathBar_->addSubview(pathUp_);
    pathBar_->addSubview(lblGroupName_);
    pathBar_->setHidden(true);
    root->addSubview(pathBar_);

    call_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Action,
                                                ui::tiedTo(*this, [this] { actionMenu(); }));
    // Nothing is chosen yet; refreshButtons enables it once the selection allows an action.
    call_->setEnabled(false);
    addAttachButton_ =
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add, ui::tiedTo(*this, [this] {
                                                // A picker has no place for this button, but the
                                                // item is made there as well, because the search
                                                // code enables and disables it without a null check.
                                                if (isShowBackBtn_) return;
                                                // The tab's segments are 0 Favorites, 1 Zavrel and 2
                                                // All, so "+" adds a favourite, opens the general
                                                // menu or opens the menu for all contacts.
                                                const int segment = segments_->selectedSegmentIndex();
                                                if (segment == 0)
                                                    addFavorites();
                                                else if (segment == 2)
                                                    allContactsMenu();
                                                else
                                                    plusMenu();
                                            }));
    navigationItem().setRightBarButtonItems({addAttachButton_});
    // One person, or a group: which mode a tap on the button leaves.
    singleImage_ = ui::Image::icon("avatar-default-symbolic", 24).tinted(ui::Color::tint());
    multiImage_ = ui::Image::icon("system-users-symbolic", 24).tinted(ui::Color::tint());
    options_ = std::make_shared<ui::BarButtonItem>(singleImage_, ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { option(); }));

    toolbar_ = std::make_shared<ui::Toolbar>(f.toolbar);
    if (isShowBackBtn_) {
        segments_ = std::make_shared<ui::SegmentedControl>(
            std::vector<std::string>{ui::localized("Zavrel"), ui::localized("All")});
        segments_->setSelectedSegmentIndex(0);
        // The picker keeps its segments out of sight, but they must exist: starting and ending a
        // search enable and disable them in both forms of the screen.
        segments_->setHidden(true);
        backBtn_ =
            std::make_shared<ui::BarButtonItem>(ui::localized("Back"), ui::BarButtonItemStyle::Bordered,
                                                ui::tiedTo(*this, [this] { dismissView(); }));
        std::vector<ui::BarButtonItemPtr> items{backBtn_};
        // Decided once, while the view loads. A picker still in single choice at this moment gets
        // no Done button, and a later setIsSingle(false) does not add one.
        if (!isSingle_ && isShowDoneBtn_) {
            doneBtn_ =
                std::make_shared<ui::BarButtonItem>(ui::localized("Done"), ui::BarButtonItemStyle::Bordered,
                                                    ui::tiedTo(*this, [this] { doneBtnPress(); }));
            doneBtn_->setEnabled(false);
            // The layer's bar pads its items itself: a flexible space keeps Done at the right edge.
            fixedItem_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace, [] {});
            items = {backBtn_, fixedItem_, doneBtn_};
        }
        toolbar_->setItems(items);
        segments_->setFrame(f.segmentedControl);
        toolbar_->addSubview(segments_);
        // The title keeps 80 points free on both sides for the buttons: on a toolbar 320 wide it
        // is 160 wide.
        if (!pickerTitle_.empty()) {
            // Between Back and Done, level with them.
            pickerTitleLabel_ =
                std::make_shared<ui::Label>(ui::Rect(80, 0, f.toolbar.width() - 160, f.toolbar.height()));
            pickerTitleLabel_->setText(pickerTitle_);
            pickerTitleLabel_->setFont(ui::Font::boldSystemFont(17));
            pickerTitleLabel_->setTextAlignment(ui::TextAlignment::Center);
            pickerTitleLabel_->setUserInteractionEnabled(false);
            toolbar_->addSubview(pickerTitleLabel_);
        }
        contactPickerView_ = std::make_shared<meetings::RaventoView>(f.bubbleField);
        contactPickerView_->setAutoresizingMask(ui::FlexibleWidth);
        contactPickerView_->setPlaceholderString(ui::localized("Search or enter contact name"));
        contactPickerView_->setDelegate(this);
        root->addSubview(contactPickerView_);
    } else {
        segments_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{
            ui::localized("Favorites"), ui::localized("Zavrel"), ui::localized("All")});
        segments_->setSelectedSegmentIndex(1);
        segments_->setFont(ui::Font::systemFont(12)); // "Favorites" fits its 60 points
        segments_->setFrame(f.segmentedControl);
        navigationItem().setTitleView(segments_);
        navigationItem().setTitle(ui::localized("Contacts")); // as single mode has it after multi-select
        // One person (a tap opens the details) or several (rows get check boxes, the bar an action menu).
        navigationItem().setLeftBarButtonItem(options_);
        userIdLabel_ = std::make_shared<ui::Label>(f.userIdLabel);
        userIdLabel_->setFont(ui::Font::systemFont(16));
        userIdLabel_->setTextColor(ui::Color::blue());
        resetMyId();
        toolbar_->addSubview(userIdLabel_);
        listByGroupButton_ = std::make_shared<ui::Button>(f.listByGroupButton, ui::ButtonType::System);
        listByGroupButton_->setImage(ui::Image::icon("view-list-symbolic", 20).tinted(ui::Color::tint()));
        listByGroupButton_->addTarget(
            *this,
            [this] {
                // The factory may be unset or return null, and the screen may have no navigation
                // controller; each of these ends in the "not available" alert.
                auto screen = makeListByGroupScreen ? makeListByGroupScreen() : nullptr;
                if (screen && navigationController())
                    navigationController()->pushViewController(screen, true);
                else
                    notAvailable(ui::localized("Contacts"));
            },
            ui::TouchUpInside);
        toolbar_->addSubview(listByGroupButton_);
        // The contact grid: tiles to choose several persons at once for a meeting or a deletion.
        ui::Rect gridFrame = f.listByGroupButton;
        // Moves the grid button left by the distance between its two neighbours, so the three are
        // evenly spaced. With the group button at 240 and the search button at 280, the grid
        // button lands at 200.
        gridFrame.origin.x -= f.searchButton.x() - f.listByGroupButton.x();
        gridButton_ = std::make_shared<ui::Button>(gridFrame, ui::ButtonType::System);
        gridButton_->setImage(ui::Image::icon("view-grid-symbolic", 20).tinted(ui::Color::tint()));
        gridButton_->addTarget(
            *this, [this] { toggleGridPanel(); }, ui::TouchUpInside);
        toolbar_->addSubview(gridButton_);
    }
    BuddyListLayoutInput in;
    in.picker = isShowBackBtn_;
    in.hasDoneButton = doneBtn_ != nullptr;
    searchBar_ = std::make_shared<ui::SearchBar>(searchBarFrame(in, false));
    searchBar_->setDelegate(this);
    searchBar_->setHidden(true);
    toolbar_->addSubview(searchBar_);
    searchButton_ = std::make_shared<ui::Button>(f.searchButton, ui::ButtonType::System);
    searchButton_->setTitle("\u2315");
    searchButton_->setTitleFont(ui::Font::boldSystemFont(22));
    searchButton_->addTarget(
        *this, [this] { searchContact(); }, ui::TouchUpInside);
    // A picker is searched through its bubble field, whose text goes to SearchTable.
    searchButton_->setHidden(isShowBackBtn_);
    toolbar_->addSubview(searchButton_);
    root->addSubview(toolbar_);
    // Added after the first segment was selected, so setting that index cannot run sendClicked
    // while path_ and the rows are still missing.
    segments_->addTarget(
        *this, [this] { sendClicked(segments_->selectedSegmentIndex()); }, ui::ValueChanged);

    // The path needs its root entry before the first load, which reads path_.back(). backToParent
    // keeps at least this entry.
    path_ = {companyRoot()};
    loadContactDatabase();
    // These two events can come in bursts, so they share one delayed reload. The favourites events
    // below refresh at once, and only when the favourites are on screen.
    ui::observe(*this, "NgnPresenceEventArgs_Name", [this] { reloadCoalesced(); });
    ui::observe(*this, "NgnContactEventArgs_Name", [this] { reloadCoalesced(); });
    // Favourites added or removed elsewhere (the Keypad's Favorites, a contact's details) show at once.
    ui::observe(*this, "NgnFavoriteEventArgs_Name", [this] { refreshDataFavorites(); });
    ui::observe(*this, "NgnHistoryEventArgs_Name", [this] { refreshDataFavorites(); });
    // The tab is built before sign-in, and an account switch changes the number.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnRegistrationEventArgs_Name, [this](const foundation::Notification& n) {
            auto e = n.objectAs<engine::NgnRegistrationEventArgs>();
            // The number is set already while registration is in progress, not only once it has
            // succeeded. Other event types leave the label alone.
            if (e && (e->eventType() == engine::REGISTRATION_OK ||
                      e->eventType() == engine::REGISTRATION_INPROGRESS))
                resetMyId();
        });
}

void BuddyListContact::resetMyId() {
    // The label exists only in the contacts tab, so in a picker this does nothing.
    if (userIdLabel_) userIdLabel_->setText(ui::localized("My Number: ") + host_->ownId().value_or(""));
}

// Gathers many change events into one reload. The first event starts a timer, and events before it
// fires need nothing more, as the read still lies ahead. Events during the read ask for one more
// round. With a delay of one second, events at 0.0, 0.2 and 0.7 cause one read at 1.0; two more
// events during that read cause one further reload.
void BuddyListContact::reloadCoalesced() {
    if (isWaitingForLoadingContactList_) {
        // A change after the rows began to be read is not in them: they are read again once in.
        if (readingContactList_) reloadAgain_ = true;
        return;
    }
    isWaitingForLoadingContactList_ = true;
    auto build = ui::tiedTo(*this, [this](foundation::Timer&) {
        readingContactList_ = true;
        // What the thread needs is copied here on the main thread: the level's key, the filter,
        // the contact type and the load generation. The thread itself touches none of the screen's
        // fields, and its shared host stays alive if the screen goes away first.
        auto host = host_;
        const std::string key = path_.back().levelKey();
        const ListFilter f = filter();
        const int mode = contactType_;
        const uint64_t generation = loadGeneration_;
        auto swap = ui::tiedTo(*this, [this, key, mode, generation](
                                          std::map<std::string, std::vector<Person>> groups, Level level) {
            // Cleared before the checks below, so that a result which is then thrown away does not
            // block later reloads.
            isWaitingForLoadingContactList_ = readingContactList_ = false;
            // Counts finished reads, including those whose rows are not put on screen.
            ++coalescedReloads_;
            // A search typed meanwhile stays; so does a level or a segment the user left meanwhile; a
            // load since these rows were read (a delete's own) is newer than they are.
            if (searchText_.empty() && path_.back().levelKey() == key && mode == contactType_ &&
                generation == loadGeneration_) {
                // The index was built from the old groups; the next search builds a new one.
                searchIndex_.reset();
                contacts_ = std::move(groups);
                applyLevel(std::move(level));
                reloadShown();
            }
            if (std::exchange(reloadAgain_, false)) reloadCoalesced();
        });
        std::thread([host, key, f, mode, swap] {
            auto groups = groupsOf(*host, mode);
            // The root level is made from the groups just read, deeper levels from the company
            // directory.
            Level level = key == kRootGroupId ? buildTopLevel(groups, host->companyDirectory(), f)
                                              : buildCompanyLevel(key, host->companyDirectory(), f);
            // The lambda is mutable so that the groups and the level can be moved on and not
            // copied a second time.
            foundation::dispatchMain([swap, groups = std::move(groups), level = std::move(level)]() mutable {
                swap(std::move(groups), std::move(level));
            });
        }).detach();
    });
    foundation::Timer::scheduledTimer(coalesceSeconds_, false, build);
}

void BuddyListContact::viewWillAppear(bool) {
    // A search still being edited when the list went away ends its editing: "+" and the segments
    // come back.
    handleSingleTap();
    selection_.clear(); // every appearance starts with no one chosen
    // A picker keeps the mode its presenter chose; the tab goes back to single mode on each
    // appearance.
    if (!isShowBackBtn_) setIsSingle(true);
    setSListHidden(true);
    showOptionsAs(false);
    // Comes after the selection was cleared, since the buttons and bubbles are derived from it.
    refreshButtons();
    reloadShown();
}

void BuddyListContact::viewWillDisappear(bool) {
    // Without this the camera and the repeating scan timer would go on behind another screen.
    stopScanner();
}

// Before the view is loaded, and in a picker, only the flag changes. In the loaded tab the
// navigation bar changes with it: single mode has the segments and "+", multi-select has the
// action button and no title.
void BuddyListContact::setIsSingle(bool single) {
    if (single == isSingle_) return;
    isSingle_ = single;
    if (!isViewLoaded() || isShowBackBtn_) return;
    if (single) {
        navigationItem().setTitleView(segments_);
        navigationItem().setRightBarButtonItems({addAttachButton_});
        navigationItem().setTitle(ui::localized("Contacts"));
    } else {
        navigationItem().setTitleView(nullptr);
        navigationItem().setTitle("");
        navigationItem().setRightBarButtonItems({call_});
    }
}

// Switches between single and multi-select. It uses call_ without a check, so the view must be
// loaded. While a search is edited it does nothing.
void BuddyListContact::option() {
    if (isSearching_) return;
    setSListHidden(true);
    if (isSingle_) {
        // Multi-select starts with no one chosen. Leaving it here does not clear the selection;
        // the next entry does.
        selection_.clear();
        setIsSingle(false);
        call_->setEnabled(false);
    } else {
        setIsSingle(true);
    }
    showOptionsAs(!isSingle_);
    refreshButtons();
    reloadShown();
}

// Type 0 reads all contacts by group, other types the private groups. It works from its arguments
// alone, so the reload thread can call it without touching the screen.
std::map<std::string, std::vector<Person>> BuddyListContact::groupsOf(ContactsHost& host, int contactType) {
    return contactType == 0 ? host.allContactsByGroup() : host.privateGroups();
}

void BuddyListContact::showOptionsAs(bool multi) {
    if (options_) options_->setImage(multi ? multiImage_ : singleImage_);
}

// To be called after each change of selection_: it derives the action button, the Done button and
// the bubbles from it. The buttons are tested for null because a tab has no Done, nor does a
// picker in single choice.
void BuddyListContact::refreshButtons() {
    if (call_) call_->setEnabled(selection_.callEnabled());
    if (doneBtn_) doneBtn_->setEnabled(selection_.doneEnabled());
    syncBubbles();
}

// Makes the field match the selection in two passes: bubbles whose key is no longer chosen go,
// then chosen entries without a bubble get one. With bubbles A and B and a selection of B and C, A
// is removed, B stays and C is added.
void BuddyListContact::syncBubbles() {
    if (!contactPickerView_) return;
    const std::vector<ChosenEntry> chosen = selection_.entries(); // a bubble added may reload the list
    const std::vector<std::string> shown = contactPickerView_->contactKeys();
    for (const auto& key : shown)
        if (selection_.indexOf(key) < 0) contactPickerView_->removeContact(key);
    for (const auto& entry : chosen) {
        // The id is the bubble's key, so a person without one is chosen but has no bubble.
        if (entry.xtarnId.empty() || contactPickerView_->bubble(entry.xtarnId)) continue;
        const std::string& name =
            entry.typedId || entry.person.displayName.empty() ? entry.xtarnId : entry.person.displayName;
        contactPickerView_->addContact(entry.xtarnId, name);
    }
}

void BuddyListContact::contactPickerTextViewDidChange(const std::string& text) {
    // The field may report text that is already being searched; comparing first avoids a second
    // directory search for it.
    if (text != searchText_) SearchTable(text);
}

void BuddyListContact::contactPickerDidRemoveContact(const std::string& key) {
    const int index = selection_.indexOf(key);
    // Ends the round trip with syncBubbles: a bubble removed there belongs to a key the selection
    // has already dropped, so there is nothing left to undo.
    if (index < 0) return;
    // Copied, because the calls below take this entry out of the selection.
    const ChosenEntry entry = selection_.entries()[size_t(index)];
    // A person's bubble unchooses the person as a second tap would, group check box included.
    if (entry.typedId)
        selection_.removeId(key);
    else
        selection_.togglePerson(entry.person, contacts_);
    refreshButtons();
    reloadShown();
}

void BuddyListContact::contactPickerDidResize(meetings::RaventoView&) {
    // The field's height is one input of frames(), so a field that grew or shrank moves the tables
    // and the path bar.
    if (privateTable_) applyFrames();
}

// Takes an id typed into the field. It returns false on every path, since the field is not to make
// a bubble itself: a chosen entry gets its bubble from the selection.
bool BuddyListContact::contactPickerDidAddListID(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    // Cuts spaces and tabs at both ends: for "  1234 " the first kept character is at 2 and the
    // last at 5, so 5 - 2 + 1 = 4 characters remain. Text of nothing but blanks has already
    // returned above.
    const std::string text = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    // The delegate may close the picker on a pick.
    const auto keep = weak_from_this().lock();
    auto lower = [](std::string s) {
        // tolower is defined for unsigned char values, so bytes above 127 must not reach it as
        // negative numbers.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    // A person of the search named or numbered so is chosen as the person, as a tap on the row would.
    std::optional<Person> found;
    // Only during a search does companyData_ hold search results; otherwise it may hold the rows
    // of a company level. Names match without regard to case, ids and numbers exactly, and the
    // first match wins.
    if (!searchText_.empty())
        for (const auto& item : companyData_)
            if (!item.isGroup && (lower(item.person.displayName) == lower(text) ||
                                  item.person.xtarnId == text || item.person.mainNumber == text)) {
                // A copy, because ending the search below can replace companyData_.
                found = item.person;
                break;
            }
    // The entry is emptied by the field: the whole list comes back.
    if (!searchText_.empty()) SearchTable("");
    if (found) {
        // In multi-select OpenDetailContact toggles, so typing the name of someone already chosen
        // would unchoose them; the test prevents that.
        if (isSingle_ || !selection_.isChosen(*found)) OpenDetailContact(*found);
        return false;
    }
    if (isSingle_) {
        // Single choice has no Done: the id is picked at once, as a person of that id.
        Person person;
        person.xtarnId = person.mainNumber = person.displayName = text;
        OpenDetailContact(person);
        return false;
    }
    // An id that is already chosen is not added a second time.
    if (selection_.indexOf(text) < 0) selection_.addTypedId(text);
    // The bubble comes with the selection (refreshButtons), not from the field.
    refreshButtons();
    reloadShown();
    return false;
}

void BuddyListContact::reloadShown() {
    if (auto* table = tableShown()) table->reloadData();
}

// Moves the level's rows into the table that shows them and hides the other one. currentTableId_
// must change along with the two hidden flags, since tableShown() and the reloads after this go by
// it.
void BuddyListContact::applyLevel(Level level) {
    countLabel_->setText(withCount("%d Friends", size_t(level.count)));
    if (level.isTopLevel) {
        currentTableId_ = 0;
        privateData_ = std::move(level.items);
        privateTable_->setHidden(false);
        companyTable_->setHidden(true);
        showCountUnder(*privateTable_);
    } else {
        currentTableId_ = 1;
        companyData_ = std::move(level.items);
        companyTable_->setHidden(false);
        privateTable_->setHidden(true);
        showCountUnder(*companyTable_);
    }
    showOrHideGroupTableBar();
}

void BuddyListContact::showCountUnder(ui::TableView& shown) {
    // One label serves both tables: the other lets go of it first, or its next layout takes it back
    // into a table that is hidden.
    ui::TableView& other = &shown == privateTable_.get() ? *companyTable_ : *privateTable_;
    if (other.tableFooterView() == countLabel_.get()) other.setTableFooterView(nullptr);
    shown.setTableFooterView(countLabel_);
}

void BuddyListContact::loadContactDatabase() {
    // x
    if (!searchText_.empty()) return; // a search result stays on screen
    // Marks a background read still under way as out of date: its result carries the old number
    // and is not put on screen.
    ++loadGeneration_;
    searchIndex_.reset();
    // Read here on the calling thread, so the new rows are in place when this returns;
    // reloadCoalesced does the same work on a thread of its own.
    contacts_ = groupsOf(*host_, contactType_);
    const std::string key = path_.back().levelKey();
    if (key == kRootGroupId)
        applyLevel(buildTopLevel(contacts_, host_->companyDirectory(), filter()));
    else
        applyLevel(buildCompanyLevel(key, host_->companyDirectory(), filter()));
    reloadShown();
}

void BuddyListContact::showOrHideGroupTableBar() {
    // Hidden at the root, where the path has one entry, and during a search. applyFrames has to
    // follow, because the bar's visibility decides where the tables begin.
    pathBar_->setHidden(path_.size() < 2 || !searchText_.empty());
    lblGroupName_->setText(groupDisplayName(path_.back().shownGroupName()));
    applyFrames();
}

void BuddyListContact::applyFrames() {
    const auto f = frames();
    pathBar_->setFrame(f.pathBar);
    privateTable_->setFrame(f.tables);
    companyTable_->setFrame(f.tables);
}

void BuddyListContact::onCUGGroupClick(const TreeViewItem& group) {
    // The group is copied onto the path before the load, which replaces the rows it may come from.
    path_.push_back(group);
    loadContactDatabase();
}

void BuddyListContact::backToParent(size_t pathIndex) {
    if (pathIndex >= path_.size()) return;
    // Keeps the entries up to and including the index: for Root, A, B, C and index 1, Root and A
    // remain. An index past the end was turned away above.
    path_.resize(pathIndex + 1);
    loadContactDatabase();
}

// Shows what matches the keyword, or the open level again when it is empty. Results go to the
// company table even when the search began at the root, so currentTableId_ is set to 1 before the
// reload.
void BuddyListContact::SearchTable(const std::string& keyword) {
    searchText_ = keyword;
    if (keyword.empty()) {
        loadContactDatabase();
        return;
    }
    currentTableId_ = 1;
    companyTable_->setHidden(false);
    privateTable_->setHidden(true);
    // Built at the first search after contacts_ changed and kept for the next keystrokes; the
    // loads drop it.
    if (!searchIndex_) searchIndex_ = std::make_unique<ContactSearchIndex>(contacts_);
    auto found = searchIndex_->search(host_->searchDirectory(keyword), keyword);
    // The own account and people already present are left out of a search too.
    const auto f = filter();
    // Only people are filtered out; groups that match stay in the result.
    std::erase_if(found, [&](const TreeViewItem& item) { return !item.isGroup && f.excludes(item.person); });
    companyData_ = std::move(found);
    // The count is taken after the filter, and matching groups are part of it.
    countLabel_->setText(withCount("Your search result comprises of %d friends", companyData_.size()));
    showCountUnder(*companyTable_);
    pathBar_->setHidden(true);
    applyFrames();
    reloadShown();
}

void BuddyListContact::OpenDetailContact(const Person& person) {
    // A picker's delegate may dismiss it, dropping the last hold on it, during the call.
    const auto keep = weak_from_this().lock();
    // The delegate hears of the tap first, in both modes. After that multi-select toggles the
    // person, while single mode opens the details if there is a navigation controller.
    if (auto* d = tableDelegate()) d->shouldContinueAfterClickContact(person);
    if (!isSingle_) {
        selection_.togglePerson(person, contacts_);
        refreshButtons();
        reloadShown();
        return;
    }
    if (navigationController()) host_->openContactDetails(person);
}

void BuddyListContact::CheckCTwithGroupName(const std::string& name,
                                            const std::vector<TreeViewItem>& children) {
    // In single mode no group is checked, but the delegate is told about the tap all the same.
    if (!isSingle_) selection_.toggleGroup(name, children);
    if (auto* d = tableDelegate()) d->mainTableItemDidChange(name);
    refreshButtons();
    reloadShown();
}

void BuddyListContact::sectionHeaderTapped(int section) {
    if (section < 0 || size_t(section) >= privateData_.size()) return;
    const auto& item = privateData_[size_t(section)];
    const bool collapsed = isCollapsed(item.groupName);
    // In a picker or in multi-select an open section's header checks the group and a closed one
    // only opens it. A closed group thus takes two taps to be checked, and its header does not
    // close it again. In the tab's single mode each tap opens or closes.
    if (isShowBackBtn_ || !isSingle_) {
        if (!collapsed) {
            CheckCTwithGroupName(item.groupName, item.subTreeViewItemArray);
            return;
        }
        collapseGroups_[item.groupName] = false;
    } else {
        collapseGroups_[item.groupName] = !collapsed;
    }
    // Only this section has changed, so the others need not be reloaded.
    privateTable_->reloadSections({section});
}

void BuddyListContact::sendClicked(int index) {
    if (isShowBackBtn_) {
        // The picker has two segments (0 gives type 1, 1 gives type 0), the tab three (0 gives
        // type 2, 1 gives type 1, 2 gives type 0). Type 2 is the favourites, type 0 all contacts.
        // The multi-select button works only for type 1.
        contactType_ = index == 0 ? 1 : 0;
        options_->setEnabled(index == 0);
    } else {
        contactType_ = index == 0 ? 2 : index == 1 ? 1 : 0;
        options_->setEnabled(index == 1);
        // contactType_ has to be set before this call, because refreshDataFavorites returns unless
        // the type is 2.
        showFavorites(index == 0);
    }
    // The favourites have a table and data of their own, so the levels are not loaded for them.
    if (contactType_ != 2) loadContactDatabase();
    reloadShown();
}

void BuddyListContact::showFavorites(bool on) {
    auto* root = view();
    // The empty view and the favourites table are made on first use and then kept, hidden while
    // another segment is chosen.
    if (on && !viewNoFavorite_) {
        viewNoFavorite_ = std::make_shared<ui::View>(root->bounds());
        viewNoFavorite_->setBackgroundColor(ui::Color::rgb(220, 220, 220));
        auto label = std::make_shared<ui::Label>(ui::Rect(0, 27, 320, 29));
        label->setText(ui::localized("No favorites yet"));
        label->setTextColor(ui::Color::darkGray());
        label->setFont(ui::Font::named("Helvetica", 24));
        label->setTextAlignment(ui::TextAlignment::Center);
        viewNoFavorite_->addSubview(label);
        // The star is drawn: no picture of it ships.
        auto star = std::make_shared<ui::Label>(ui::Rect(96, 100, 128, 128));
        star->setText("\u2605");
        star->setFont(ui::Font::systemFont(120));
        star->setTextAlignment(ui::TextAlignment::Center);
        star->setTextColor(ui::Color::darkGray());
        star->setAlpha(0.345);
        viewNoFavorite_->addSubview(star);
        tbvFavorite_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
        tbvFavorite_->setDataSource(this);
        tbvFavorite_->setDelegate(this);
        root->addSubview(viewNoFavorite_);
        root->addSubview(tbvFavorite_);
    }
    // Leaving a segment before the favourites were ever opened: there is nothing to hide.
    if (!viewNoFavorite_) return;
    if (!on) {
        viewNoFavorite_->setHidden(true);
        tbvFavorite_->setHidden(true);
        // Undoes the stop that refreshDataFavorites puts on the list beneath.
        privateTable_->setScrollEnabled(true);
        companyTable_->setScrollEnabled(true);
        return;
    }
    refreshDataFavorites();
}

void BuddyListContact::refreshDataFavorites() {
    // The favourites events can arrive in any segment. Without this test they would bring up the
    // favourites over another list and stop its scrolling.
    if (contactType_ != 2 || !tbvFavorite_) return;
    favorites_ = host_->favorites();
    privateTable_->setScrollEnabled(false);
    // The list and the "No favorites yet" view change places, so one of them shows, also after the
    // last favourite is removed.
    viewNoFavorite_->setHidden(!favorites_.empty());
    tbvFavorite_->setHidden(favorites_.empty());
    tbvFavorite_->reloadData();
}

void BuddyListContact::addFavorites() {
    if (!favoriteListen_) favoriteListen_ = std::make_shared<FavoriteListen>(this);
    favoritesPicker_ = std::make_shared<BuddyListContact>(host_);
    favoritesPicker_->setDelegate(favoriteListen_.get());
    // Both flags must be set before the picker is presented, because its viewDidLoad builds the
    // toolbar from them.
    favoritesPicker_->setIsShowBackBtn(true);
    favoritesPicker_->setIsShowDoneBtn(false);
    auto picker = favoritesPicker_;
    presentViewController(picker, false, [picker] {
        // option() flips the mode, so multi-select is set first, whatever the picker started with.
        // The flip also refreshes its buttons and its rows.
        picker->setIsSingle(false);
        picker->option(); // ends in single choice: a tap picks one
    });
}

void BuddyListContact::addFavorites(const Person& person) {
    // Favourites are found and stored by main number, so a person without one cannot become a
    // favourite.
    if (person.mainNumber.empty()) return;
    if (host_->hasFavorite(person.mainNumber)) {
        ui::AlertView::create(ui::localized("Warning"), ui::localized("The same favorite already exists!"),
                              nullptr, ui::localized("OK"))
            ->show();
    } else if (host_->addFavorite(person.mainNumber)) {
        ui::AlertView::create(ui::localized("Information"),
                              ui::localized("Sucessful. Contact added to Favorites!"), nullptr,
                              ui::localized("OK"))
            ->show();
    } else {
        ui::AlertView::create(ui::localized("Warning"), ui::localized("The favorite could not be added."),
                              nullptr, ui::localized("OK"))
            ->show();
    }
    refreshDataFavorites();
    // The rows are drawn again for their star, which personCell sets from the host.
    reloadShown();
}

void BuddyListContact::openFavorite(const FavoriteEntry& favorite) {
    // The number decides what a tap does: 4 opens a chat, 1 starts an audio call, 2 and 3 start a
    // video call.
    switch (favorite.mediaType) {
    case 4:
        if (!host_->openChat(favorite.number)) notAvailable(ui::localized("Chat"));
        break;
    case 1:
    case 2:
    case 3:
        if (!host_->call(favorite.number, favorite.mediaType != 1))
            notAvailable(ui::localized(favorite.mediaType == 1 ? "Audio Call" : "Video Call"));
        break;
    default:
        break; // a kind this version does not know does nothing
    }
}

void BuddyListContact::notAvailable(const std::string& what) {
    // The name of the feature comes first: "Chat" gives "Chat is not available in this window."
    ui::AlertView::create("", what + " " + ui::localized("is not available in this window."), nullptr,
                          ui::localized("OK"))
        ->show();
}

void BuddyListContact::plusMenu() {
    plusSheet_ = ui::ActionSheet::create("", nullptr, ui::localized("Cancel"), "",
                                         {ui::localized("Add Zavrel Friend"), ui::localized("Scan QR Code"),
                                          ui::localized("Create Video Conference")});
    plusSheet_->setTag(10);
    // The sheet counts its own buttons too, so the choices are numbered from
    // firstOtherButtonIndex. The sheet is kept in plusSheet_ so that the handler can ask it for
    // that number.
    plusSheet_->onClick = ui::tiedTo(*this, [this](int index) {
        const int first = plusSheet_->firstOtherButtonIndex();
        if (index == first) {
            auto screen = makeAddContactScreen ? makeAddContactScreen() : nullptr;
            if (screen && navigationController())
                navigationController()->pushViewController(screen, true);
            else
                notAvailable(ui::localized("Add Zavrel Friend"));
        } else if (index == first + 1) {
            // Without a scanner screen from the factory, the list scans by itself.
            if (auto scanner = makeScannerScreen ? makeScannerScreen() : nullptr)
                presentViewController(scanner, true);
            else
                scanQRCode();
        } else if (index == first + 2) {
            // No person is given, so the participant selector opens without a first choice.
            createMCUConference(nullptr);
        }
    });
    plusSheet_->setPresenter(*this);
    plusSheet_->showInView(view());
}

void BuddyListContact::allContactsMenu() {
    plusSheet_ =
        ui::ActionSheet::create(ui::localized("Actions"), nullptr, ui::localized("Cancel"), "",
                                {ui::localized("Add Zavrel Friend"), ui::localized("Add Phone Contact")});
    plusSheet_->setTag(kAllContactsSheetTag);
    plusSheet_->onClick = ui::tiedTo(*this, [this](int index) {
        const int first = plusSheet_->firstOtherButtonIndex();
        // Cancel and other buttons end here, before the navigation controller is looked at.
        if (index != first && index != first + 1) return;
        if (!navigationController()) return;
        if (index == first + 1) {
            // The address book's new-person form; done or cancelled, the list takes its place again.
            auto editor = std::make_shared<ui::PersonEditorViewController>();
            // The person is not looked at: saved or cancelled, the form is closed in the same way.
            editor->onComplete = ui::tiedTo(*this, [this](const ui::ABPerson*) {
                if (navigationController()) navigationController()->popViewController(true);
            });
            navigationController()->pushViewController(editor, true);
            return;
        }
        auto screen = makeAddUserScreen ? makeAddUserScreen() : nullptr;
        if (screen)
            navigationController()->pushViewController(screen, true);
        else
            notAvailable(ui::localized("Add Zavrel Friend"));
    });
    plusSheet_->setPresenter(*this);
    plusSheet_->showInView(view());
}

void BuddyListContact::actionMenu() {
    // Typed ids are left out of the count, since the menu depends on the number of people chosen
    // from the list. With none, the title counts the checked groups.
    size_t persons = 0;
    for (const auto& entry : selection_.entries())
        if (!entry.typedId) ++persons;
    const auto menu = buddyActionMenu(persons);
    std::vector<std::string> titles;
    for (auto action : menu.items)
        titles.push_back(buddyActionTitle(action));
    // Titled with what it acts on: told apart from the "+" menu, which has no title.
    const std::string title = persons > 0 ? withCount("%d chosen", persons)
                                          : withCount("%d groups chosen", selection_.checkedGroups().size());
    actionSheet_ = ui::ActionSheet::create(title, nullptr, ui::localized("Cancel"), "", titles);
    actionSheet_->setTag(menu.tag);
    // The items are captured by value, because menu is gone when the sheet is answered. An index
    // outside them, such as Cancel's, does nothing.
    actionSheet_->onClick = ui::tiedTo(*this, [this, items = menu.items](int index) {
        const int item = index - actionSheet_->firstOtherButtonIndex();
        if (item >= 0 && size_t(item) < items.size()) runAction(items[size_t(item)]);
    });
    actionSheet_->setPresenter(*this);
    actionSheet_->showInView(view());
}

// Carries out the menu's choice for people chosen from the list; typed ids are skipped. Chat needs
// exactly one person and goes by the id, a call goes to the main number of the first person. With
// no person, chat and calls do nothing and raise no alert.
void BuddyListContact::runAction(BuddyAction action) {
    std::vector<const Person*> persons;
    for (const auto& entry : selection_.entries())
        if (!entry.typedId) persons.push_back(&entry.person);
    switch (action) {
    case BuddyAction::Invite:
        inviteToMeeting();
        break;
    case BuddyAction::Chat:
        if (persons.size() == 1 && !host_->openChat(persons.front()->xtarnId))
            notAvailable(ui::localized("Chat"));
        break;
    case BuddyAction::AudioCall:
    case BuddyAction::VideoCall:
        if (!persons.empty() && !host_->call(persons.front()->mainNumber, action == BuddyAction::VideoCall))
            notAvailable(buddyActionTitle(action));
        break;
    case BuddyAction::Delete:
        deleteFriends();
        break;
    }
}

std::vector<MeetingParticipant> BuddyListContact::chosenParticipants() const {
    std::vector<MeetingParticipant> out;
    // A typed id carries no contact record to make a participant from.
    for (const auto& entry : selection_.entries())
        if (!entry.typedId) out.push_back(participantOf(entry.person));
    return out;
}

void BuddyListContact::inviteToMeeting() {
    view()->setUserInteractionEnabled(false);
    if (!host_->submitMeeting(chosenParticipants())) notAvailable(ui::localized("Invite to MCU conference"));
    view()->setUserInteractionEnabled(true);
}

void BuddyListContact::createMCUConference(const Person* person) {
    std::vector<MeetingParticipant> participants;
    if (person) participants.push_back(participantOf(*person));
    if (!host_->openParticipantSelector(participants)) notAvailable(ui::localized("Create Video Conference"));
}

void BuddyListContact::toggleGridPanel() {
    // searchList_ exists exactly while the panel is open, so it serves as the open flag. Closing
    // the panel also leaves multi-select.
    if (searchList_) {
        setSListHidden(true);
        if (!isSingle_) option();
        return;
    }
    if (isSearching_ || isShowBackBtn_) return;
    // The grid's choice is the list's choice of several.
    if (isSingle_) option();
    // Must come after option(), which hides the panel as part of changing the mode.
    setSListHidden(false);
}

// Returns true if the key was used. The order goes from the innermost state outwards: an edited
// search, then a picker's Back, then the open grid.
bool BuddyListContact::escapeKeyPressed() {
    // While the search is edited, the key is its Cancel.
    if (isSearching_) {
        endSearch();
        return true;
    }
    // A picker's Back lies on its own toolbar, out of the key's sight: the key taps it here.
    if (isShowBackBtn_) {
        if (!backBtn_ || !backBtn_->isEnabled()) return false;
        backBtn_->trigger();
        return true;
    }
    if (!searchList_) return false;
    toggleGridPanel();
    return true;
}

void BuddyListContact::setSListHidden(bool hidden) {
    if (hidden) {
        if (!searchList_) return;
        searchList_->view()->removeFromSuperview();
        searchList_->removeFromParentViewController();
        // Emptied so that the panel counts as closed; the next opening makes a new one.
        searchList_.reset();
        return;
    }
    if (isShowBackBtn_ || !isViewLoaded()) return; // the panel belongs to the contacts tab
    if (!searchList_) searchList_ = std::make_shared<SearchList>();
    searchList_->setDelegate(this);
    addChildViewController(searchList_);
    view()->addSubview(searchList_->viewPtr());
    // The groups as the panel shows them: service contacts by presence, without the own account.
    searchList_->setBuddyList(sortListWithStatus(contacts_, filter()));
    // Over the list, under the row of its buttons (the grid button closes it again), and at least as
    // tall as the list's place, so a short list still shows the tiles.
    const double top = tableShown() ? tableShown()->frame().y() : 0;
    const double content = tableShown() ? tableShown()->contentSize().height : 0;
    const double place = tableShown() ? tableShown()->frame().height() : 0;
    // Takes the greater of the two heights: rows of 900 points in a place of 400 give 900, rows of
    // 120 give 400.
    searchList_->view()->setFrame(ui::Rect(0, top, 320, std::max(content, place)));
    searchList_->tableView()->reloadData();
}

void BuddyListContact::passValue(int tag) {
    if (tag == CellSL::kDeleteTag) {
        // Nothing is asked while a deletion runs or when nothing is chosen. The deletion itself
        // starts in clickedButtonAtIndex, which tells the questions apart by their tag.
        if (deleting_ || (selection_.entries().empty() && selection_.checkedGroups().empty())) return;
        auto alert = ui::AlertView::create("", ui::localized("Do you want to delete these users?"), this,
                                           ui::localized("No"), {ui::localized("Yes")});
        alert->setTag(kDeleteUsersTag);
        alert->show();
    } else if (tag == CellSL::kMeetingTag) {
        if (!host_->submitMeeting(chosenParticipants()))
            notAvailable(ui::localized("Invite to MCU conference"));
    }
}

// Works with the people handed over by the grid and not with selection_, which stays as it is.
void BuddyListContact::passMeeting(const std::vector<Person>& chosen) {
    std::vector<MeetingParticipant> participants;
    for (const auto& person : chosen)
        participants.push_back(participantOf(person));
    if (!host_->callMCU(participants)) notAvailable(ui::localized("Invite to MCU conference"));
}

// Replaces the whole selection by the grid's, so people chosen before who are not in it are
// dropped. The false marks the entries as people and not as typed ids.
void BuddyListContact::passList(const std::vector<Person>& chosen) {
    std::vector<ChosenEntry> entries;
    for (const auto& person : chosen)
        entries.push_back({false, person.xtarnId, person});
    selection_.replace(std::move(entries));
    refreshButtons();
}

bool BuddyListContact::scanQRCode() {
    // A scan still running is ended first, or its view and timer would be left behind when the
    // fields below are set again.
    stopScanner();
    reader_ = startCodeScanner(host_->scannerCamera(), *this, [this](const std::string& text) {
        // The scan ends before the text is handled, so the alert or screen that follows finds the
        // usual bar again and the same code is not read twice.
        stopScanner();
        captureResult(text);
    });
    // No reader could be started: the view and the bar have not been changed for scanning yet, and
    // the caller learns it from the result.
    if (!reader_) return false;
    // The camera's picture over the list; only Cancel works while it scans.
    scannerView_ = std::make_shared<ScannerView>(view()->bounds());
    view()->addSubview(scannerView_);
    segments_->setHidden(true);
    cancelScan_ =
        std::make_shared<ui::BarButtonItem>(ui::localized("Cancel"), ui::BarButtonItemStyle::Bordered,
                                            ui::tiedTo(*this, [this] { stopScanner(); }));
    navigationItem().setLeftBarButtonItem(cancelScan_);
    navigationItem().setRightBarButtonItems({});
    scanTimer_ = foundation::Timer::scheduledTimer(ScannerView::kTickSeconds, true,
                                                   ui::tiedTo(*this, [this](foundation::Timer&) {
                                                       // stopScanner clears scannerView_, so a late tick
                                                       // has nothing to draw on.
                                                       if (scannerView_) scannerView_->tick(reader_.get());
                                                   }));
    return true;
}

// May be called when no scan is on: viewWillDisappear and scanQRCode both do so.
void BuddyListContact::stopScanner() {
    if (reader_) reader_->stop();
    reader_.reset();
    if (scanTimer_) scanTimer_->invalidate();
    scanTimer_.reset();
    // The bar is put back only if a scan had changed it. Otherwise leaving the screen in
    // multi-select would bring "+" back in place of the action button.
    if (!scannerView_) return;
    scannerView_->removeFromSuperview();
    scannerView_.reset();
    cancelScan_.reset();
    segments_->setHidden(false);
    navigationItem().setLeftBarButtonItems({options_});
    navigationItem().setRightBarButtonItems({addAttachButton_});
}

void BuddyListContact::captureResult(const std::string& text) {
    vibrate();
    const auto code = qr::readScannedCode(text);
    // A code that is no friend code goes to the host with its first line and a flag saying whether
    // it is a link. A friend code without an id ends in the "no user" alert, and one with an id is
    // looked up.
    if (code.kind != qr::ScannedCode::Kind::Friend) {
        if (!host_->openScannedContent(code.firstLine, code.kind == qr::ScannedCode::Kind::Link))
            notAvailable(ui::localized("Showing a scanned code"));
        return;
    }
    if (!code.friendId) {
        ui::AlertView::create(ui::localized("Scan QR Code"), ui::localized("No user was found."), nullptr,
                              ui::localized("OK"))
            ->show();
        return;
    }
    // The friend is looked up in the directory off the main thread; the answer comes back here.
    lookingUp_ = true;
    auto host = host_;
    const std::string id = *code.friendId;
    auto done = ui::tiedTo(*this, [this](std::vector<DirectoryRecord> records) {
        lookingUp_ = false;
        if (records.empty()) {
            ui::AlertView::create(ui::localized("Scan QR Code"), ui::localized("No user was found."), nullptr,
                                  ui::localized("OK"))
                ->show();
            return;
        }
        // If several records come back, the first is opened.
        if (!host_->openContactDetails(records.front())) notAvailable(ui::localized("Contact details"));
    });
    std::thread([host, id, done] {
        auto records = host->lookupDirectory(id);
        foundation::dispatchMain(
            [done, records = std::move(records)]() mutable { done(std::move(records)); });
    }).detach();
}

void BuddyListContact::deleteFriends() {
    if (deleting_) return;
    // One reserved group among the checked ones stops the whole deletion, also for people chosen
    // beside it.
    for (const auto& group : selection_.checkedGroups())
        if (isReservedGroup(group)) {
            ui::AlertView::create(
                "", "You chosen groups are reserved, cannot be removed, and canot be renamed.", nullptr, "OK")
                ->show();
            return;
        }
    std::shared_ptr<ui::AlertView> alert;
    // People come before groups: if both are chosen, the question and the deletion cover the
    // people only.
    if (!selection_.entries().empty()) {
        alert = ui::AlertView::create("", ui::localized("Do you want to delete these users?"), this,
                                      ui::localized("No"), {ui::localized("Yes")});
        alert->setTag(kDeleteUsersTag);
    } else if (!selection_.checkedGroups().empty()) {
        alert = ui::AlertView::create("", ui::localized("Do you want to delete these groups?"), this,
                                      ui::localized("No"), {ui::localized("Yes")});
        alert->setTag(kDeleteGroupsTag);
    }
    if (alert) alert->show();
}

void BuddyListContact::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // One deletion at a time: a second "Yes" (of a question asked twice) would send it again.
    if (deleting_) return;
    std::vector<std::string> groups, numbers;
    // Index 1 is "Yes". Groups and numbers are gathered here, so the thread works on its own
    // copies.
    if (index == 1 && alert.tag() == kDeleteGroupsTag) groups = selection_.checkedGroups();
    if (index == 1 && alert.tag() != kDeleteGroupsTag)
        for (const auto& entry : selection_.entries())
            numbers.push_back(entry.person.mainNumber.empty() ? entry.xtarnId : entry.person.mainNumber);
    setSListHidden(true);
    // "No", or a "Yes" with nothing chosen, sends no request; it clears the selection and goes
    // back to single mode.
    if (groups.empty() && numbers.empty()) {
        selection_.clear();
        setIsSingle(true);
        showOptionsAs(false);
        refreshButtons();
        reloadShown();
        return;
    }
    // The requests run off the main thread under the screen's own indicator, which keeps the list and
    // its bar still meanwhile; the list changes only for what the server accepted.
    deleting_ = true;
    ui::ProgressHUD::showFor(*this, ui::localized("Deleting..."), true);
    auto host = host_;
    auto done = ui::tiedTo(*this, [this](bool ok) {
        deleting_ = false;
        ui::ProgressHUD::dismissFor(*this);
        // The selection is cleared only on success. The screen returns to single mode either way.
        if (ok)
            selection_.clear();
        else
            ui::AlertView::create("", ui::localized("The server did not delete them. Please try again."),
                                  nullptr, ui::localized("OK"))
                ->show();
        setIsSingle(true);
        showOptionsAs(false);
        refreshButtons();
        // Besides reading the list again, this raises the load generation, so a background read
        // begun before the deletion cannot bring the deleted people back.
        loadContactDatabase();
    });
    std::thread([host, groups, numbers, done] {
        bool ok = true;
        for (const auto& group : groups)
            ok = host->deleteGroup(group) && ok;
        if (!numbers.empty()) ok = host->deleteUsers(numbers) && ok;
        foundation::dispatchMain([done, ok] { done(ok); });
    }).detach();
}

void BuddyListContact::doneBtnPress() {
    if (auto* d = tableDelegate()) d->shouldContinueWithMultiContact(selection_.result());
}

void BuddyListContact::dismissView() {
    if (auto* d = tableDelegate()) d->dismissContactView();
}

// Null in the contacts tab, which has no bubble field.
ui::View* BuddyListContact::fieldForTyping() {
    return contactPickerView_ ? contactPickerView_->entry() : nullptr;
}

void BuddyListContact::searchContact() {
    searchButton_->setHidden(true);
    if (listByGroupButton_) listByGroupButton_->setHidden(true);
    searchBar_->setHidden(false);
    BuddyListLayoutInput in;
    in.picker = isShowBackBtn_;
    in.hasDoneButton = doneBtn_ != nullptr;
    in.contactType = contactType_;
    searchBar_->setFrame(searchBarFrame(in, true));
    // Sets isSearching_ before the bar gets the focus, so the begin-editing callback finds the
    // search already started and does not start it again.
    beginSearchEditing();
    searchBar_->becomeFirstResponder();
}

void BuddyListContact::beginSearchEditing() {
    BuddyListLayoutInput in;
    in.picker = isShowBackBtn_;
    in.hasDoneButton = doneBtn_ != nullptr;
    in.contactType = contactType_;
    searchBar_->setFrame(searchBarFrame(in, true));
    searchBar_->setShowsCancelButton(true);
    segments_->setEnabled(false);
    addAttachButton_->setEnabled(false);
    // From here until the editing ends, taps on rows and headers end the editing, and the mode and
    // grid buttons do nothing.
    isSearching_ = true;
}

void BuddyListContact::searchBarTextDidBeginEditing(ui::SearchBar&) {
    // Needed when the bar was left on screen with its text after a tap on the list and is then
    // entered again.
    if (!isSearching_) beginSearchEditing();
}

void BuddyListContact::searchButtonClicked(ui::SearchBar& bar) {
    SearchTable(bar.text());
    // Only the keyboard focus goes; isSearching_ stays true until a tap on the list or Cancel ends
    // the editing.
    bar.resignFirstResponder();
}

bool BuddyListContact::gestureRecognizerShouldBegin(ui::GestureRecognizer&) {
    return isSearching_;
}

bool BuddyListContact::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&,
                                                                      ui::GestureRecognizer&) {
    // Lets the tap work beside the table's own recognisers, so neither shuts out the other.
    return true;
}

// Ends the editing of a search. With text in the bar, the bar and its results stay; with none, the
// search closes altogether. One touch can arrive both here and through willSelectRowAtIndexPath,
// and the first line makes the second call do nothing.
void BuddyListContact::handleSingleTap() {
    if (!isSearching_) return;
    if (searchBar_->text().empty()) {
        endSearch();
        return;
    }
    BuddyListLayoutInput in;
    in.picker = isShowBackBtn_;
    in.hasDoneButton = doneBtn_ != nullptr;
    searchBar_->setFrame(searchBarFrameAfterTap(in));
    searchBar_->setShowsCancelButton(false);
    searchBar_->resignFirstResponder();
    segments_->setEnabled(true);
    addAttachButton_->setEnabled(true);
    isSearching_ = false;
    reloadShown();
}

// Closes the search and puts back what searchContact and beginSearchEditing hid or disabled.
void BuddyListContact::endSearch() {
    BuddyListLayoutInput in;
    in.picker = isShowBackBtn_;
    in.hasDoneButton = doneBtn_ != nullptr;
    searchBar_->setFrame(searchBarFrame(in, false));
    searchBar_->setShowsCancelButton(false);
    searchBar_->setText("");
    searchBar_->resignFirstResponder();
    searchBar_->setHidden(true);
    searchButton_->setHidden(isShowBackBtn_);
    if (listByGroupButton_) listByGroupButton_->setHidden(false);
    segments_->setEnabled(true);
    addAttachButton_->setEnabled(true);
    isSearching_ = false;
    // Comes last and empties searchText_, without which loadContactDatabase would keep the result
    // on screen.
    SearchTable("");
}

void BuddyListContact::textDidChange(ui::SearchBar&, const std::string& text) {
    SearchTable(text);
}

void BuddyListContact::cancelButtonClicked(ui::SearchBar&) {
    endSearch();
}

// Table data ------------------------------------------------------------------------------------------

int BuddyListContact::numberOfSectionsInTableView(ui::TableView& table) {
    // The private table has one section per group; the favourites and the company table are flat.
    if (&table == tbvFavorite_.get()) return 1;
    return &table == privateTable_.get() ? int(privateData_.size()) : 1;
}

int BuddyListContact::numberOfRowsInSection(ui::TableView& table, int section) {
    if (&table == tbvFavorite_.get()) return int(favorites_.size());
    if (&table != privateTable_.get()) return int(companyData_.size());
    if (section < 0 || size_t(section) >= privateData_.size()) return 0;
    const auto& item = privateData_[size_t(section)];
    // A closed group reports no rows but keeps its people in privateData_, so its header can still
    // count and check them.
    return isCollapsed(item.groupName) ? 0 : int(item.subTreeViewItemArray.size());
}

double BuddyListContact::heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // Cells from the factory get 52 points, the plain ones made here 44.
    if (&table == tbvFavorite_.get()) return makeFavoriteCell ? 52 : 44;
    if (&table == privateTable_.get()) return SubCell::kHeight;
    if (size_t(ip.row) < companyData_.size() && companyData_[size_t(ip.row)].isGroup)
        return GroupCellCUG::kHeight;
    return SubCell::kHeight;
}

double BuddyListContact::heightForHeaderInSection(ui::TableView& table, int) {
    return &table == privateTable_.get() ? GroupCell::kHeight : 0;
}

std::shared_ptr<ui::View> BuddyListContact::viewForHeaderInSection(ui::TableView& table, int section) {
    if (&table != privateTable_.get() || size_t(section) >= privateData_.size()) return nullptr;
    const auto& item = privateData_[size_t(section)];
    auto header = std::make_shared<GroupCell>();
    header->setTag(section);
    // Multi-select shows the box, and so does a picker with Done.
    const bool showsCheck = !isSingle_ || (isShowBackBtn_ && isShowDoneBtn_);
    CheckState state = CheckState::Unchecked;
    if (selection_.isGroupChecked(item.groupName)) {
        state = CheckState::Checked;
    } else {
        // One chosen person is enough for the half mark. The full mark depends on the group itself
        // being checked, so choosing its people one by one leaves it at half.
        for (const auto& child : item.subTreeViewItemArray)
            if (!child.isGroup && selection_.isChosen(child.person)) state = CheckState::HalfChecked;
    }
    header->fill(groupHeaderTitle(item.shownGroupName(), item.subTreeViewItemArray.size()), showsCheck, state,
                 !isCollapsed(item.groupName), !item.subTreeViewItemArray.empty());
    // The check button checks the whole group, open or closed; elsewhere the header acts as a tap.
    header->checkBox()->addTarget(
        *this,
        [this, section] {
            if (isSearching_) return handleSingleTap();
            // The handler keeps the section's number, and the groups may have been replaced by
            // fewer since the header was made.
            if (size_t(section) >= privateData_.size()) return;
            // A copy, so the group stays whole if the delegate's answer leads to new rows.
            const TreeViewItem item = privateData_[size_t(section)];
            CheckCTwithGroupName(item.groupName, item.subTreeViewItemArray);
        },
        ui::TouchUpInside);
    auto tap =
        std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this, section](ui::GestureRecognizer&) {
            if (isSearching_)
                handleSingleTap();
            else
                sectionHeaderTapped(section);
        }));
    header->addGestureRecognizer(tap);
    return header;
}

std::vector<std::string> BuddyListContact::sectionIndexTitlesForTableView(ui::TableView& table) {
    if (&table != privateTable_.get() || isUsingCUGTable()) return {};
    std::vector<std::string> keys;
    // contacts_ is a std::map, so the keys come out in sorted order.
    for (const auto& [key, people] : contacts_)
        keys.push_back(key);
    // Entry i is section i: "CG" the company groups, then the initials in the sections' order.
    return sectionIndexTitles(contactType_, isSingle_, keys);
}

ui::TableViewCellPtr BuddyListContact::personCell(ui::TableView& table, const Person& person) {
    auto cell = std::dynamic_pointer_cast<SubCell>(
        table.dequeueReusableCellWithIdentifier(SubCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<SubCell>();
    std::optional<bool> checked;
    // Without a value the cell hides its check box, as single mode wants it.
    if (!isSingle_) checked = selection_.isChosen(person);
    cell->fill(person, addressbook::ABPersonCompositeNameFormatIsLastNameFirst(), person.isXTARNContact,
               checked);
    cell->setFavoriteMark(!person.mainNumber.empty() && host_->hasFavorite(person.mainNumber));
    // Held in the contacts tab (its segments shown, so in single mode): a conference with the person.
    cell->onLongPress = nullptr;
    if (!isShowBackBtn_)
        cell->onLongPress = ui::tiedTo(*this, [this, person] {
            if (isSingle_) createMCUConference(&person);
        });
    return cell;
}

ui::TableViewCellPtr BuddyListContact::groupRowCell(ui::TableView& table, const TreeViewItem& item) {
    auto cell = std::dynamic_pointer_cast<GroupCellCUG>(
        table.dequeueReusableCellWithIdentifier(GroupCellCUG::kReuseIdentifier));
    if (!cell) cell = std::make_shared<GroupCellCUG>();
    cell->fill(companyGroupRowTitle(item));
    return cell;
}

ui::TableViewCellPtr BuddyListContact::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // The favourites are dealt with first, because the code below takes a table that is not the
    // private one for the company table.
    if (&table == tbvFavorite_.get() && makeFavoriteCell && size_t(ip.row) < favorites_.size())
        return makeFavoriteCell(table, favorites_[size_t(ip.row)]);
    if (&table == tbvFavorite_.get()) {
        auto cell =
            std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "FavoriteCellIdentifier");
        if (size_t(ip.row) < favorites_.size()) {
            const auto& f = favorites_[size_t(ip.row)];
            // A favourite without a name shows its number on both lines.
            cell->textLabel()->setText(f.displayName.empty() ? f.number : f.displayName);
            cell->detailTextLabel()->setText(f.number);
        }
        return cell;
    }
    const TreeViewItem* item = nullptr;
    if (&table == privateTable_.get()) {
        if (size_t(ip.section) < privateData_.size() &&
            size_t(ip.row) < privateData_[size_t(ip.section)].subTreeViewItemArray.size())
            item = &privateData_[size_t(ip.section)].subTreeViewItemArray[size_t(ip.row)];
    } else if (size_t(ip.row) < companyData_.size()) {
        item = &companyData_[size_t(ip.row)];
    }
    // An index outside the data gets an empty cell, so the table still receives one.
    if (!item) return std::make_shared<ui::TableViewCell>();
    return item->isGroup ? groupRowCell(table, *item) : personCell(table, item->person);
}

bool BuddyListContact::canEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    // Only favourites can be swiped away; deleting contacts goes through the menus and their
    // question.
    return &table == tbvFavorite_.get();
}

void BuddyListContact::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                          const ui::IndexPath& ip) {
    if (&table != tbvFavorite_.get() || style != ui::TableViewCellEditingStyle::Delete) return;
    if (size_t(ip.row) >= favorites_.size()) return;
    // Removed by its id; the list is then read again from the host and not edited here.
    host_->removeFavorite(favorites_[size_t(ip.row)].id);
    refreshDataFavorites();
}

std::optional<ui::IndexPath> BuddyListContact::willSelectRowAtIndexPath(ui::TableView&,
                                                                        const ui::IndexPath& ip) {
    // While the search is edited, a tap on a list ends the editing instead of choosing a row.
    if (!isSearching_) return ip;
    handleSingleTap();
    // Returning no index path keeps the row from being selected, so didSelectRowAtIndexPath does
    // not act on this tap.
    return std::nullopt;
}

void BuddyListContact::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (&table == tbvFavorite_.get()) {
        if (size_t(ip.row) < favorites_.size()) openFavorite(favorites_[size_t(ip.row)]);
        return;
    }
    // Held as a copy: opening a group or choosing a person can replace the rows while the item is
    // still in use.
    std::optional<TreeViewItem> item;
    if (&table == privateTable_.get()) {
        if (size_t(ip.section) < privateData_.size() &&
            size_t(ip.row) < privateData_[size_t(ip.section)].subTreeViewItemArray.size())
            item = privateData_[size_t(ip.section)].subTreeViewItemArray[size_t(ip.row)];
    } else if (size_t(ip.row) < companyData_.size()) {
        item = companyData_[size_t(ip.row)];
    }
    if (!item) return; // outside the data
    if (item->isGroup)
        onCUGGroupClick(*item);
    else
        OpenDetailContact(item->person);
}

} // namespace zavrel::contacts
