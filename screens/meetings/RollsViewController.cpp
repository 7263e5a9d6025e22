/*
 * Presents the participants held in the shared MCUdata record and lets the user search them before
 * the meeting is submitted. Table rows are resolved through participantAt(), which goes by way of
 * the search results while a search is on, so the record itself is read and changed rather than a
 * copy. Done and Settings leave a flag in that record for other screens and then, like Back and
 * Cancel, end in close(). loadView() must have built the views before viewDidLoad() titles and
 * connects them.
 */
#include "screens/meetings/RollsViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Ui.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/FootButtons.h"
#include "screens/meetings/MeetingSearch.h"

namespace zavrel::meetings {

namespace {

constexpr double kSearchHeight = 44;
// The two arrays are parallel: the menu offers the names in this order and roleChosen() takes the
// code at the same index. A new role needs an entry in both, and the bound of 3 there raised.
constexpr const char* kRoleNames[] = {"Normal", "Presenter", "Auditor"};
constexpr const char* kRoleCodes[] = {kRoleNormal, kRolePresenter, kRoleAuditor};

} // namespace

RollsViewController::RollsViewController(std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting)
    : makeCreateMeeting_(std::move(makeCreateMeeting)) {
    setTitle(ui::localized("Participants"));
}

void RollsViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    const double w = root->bounds().width(), h = root->bounds().height();
    search_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, w, kSearchHeight));
    search_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(search_);
    // The table takes what is left between the search bar and the foot buttons: a height of 480
    // leaves 436 less kFootButtonsHeight.
    table_ = std::make_shared<ui::TableView>(
        ui::Rect(0, kSearchHeight, w, h - kSearchHeight - kFootButtonsHeight), ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(table_);
    auto foot = addFootButtons(*root);
    back_ = foot.left;
    setting_ = foot.right;
    setView(root);
}

void RollsViewController::viewDidLoad() {
    cancelItem_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [this] { close(); });
    done_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, [this] { doneAction(); });
    edit_ = std::make_shared<ui::BarButtonItem>(ui::localized("Edit"), ui::BarButtonItemStyle::Bordered,
                                                [this] { editAction(); });
    navigationItem().setLeftBarButtonItem(cancelItem_);
    navigationItem().setRightBarButtonItems({done_, edit_});
    search_->setPlaceholder(ui::localized("Search"));
    search_->setDelegate(this);
    back_->setTitle(ui::localized("Back"));
    setting_->setTitle(ui::localized("Settings"));
    back_->addTarget(
        *this, [this] { showContact(); }, ui::TouchUpInside);
    setting_->addTarget(
        *this, [this] { showSetting(); }, ui::TouchUpInside);
    table_->setDataSource(this);
    table_->setDelegate(this);
}

// Turns a table row into a pointer to the participant in the record, or null when there is none.
// While searching with results_ {2, 5}, row 1 means participant 5. The last check covers positions
// found before the list became shorter. The pointer holds only until the list is changed, so it
// should not be kept.
Participant* RollsViewController::participantAt(int row) {
    auto& people = MCUdata::getInstance()->selectedListID;
    if (row < 0) return nullptr;
    size_t at = size_t(row);
    if (searching_) {
        if (at >= results_.size()) return nullptr;
        at = results_[at];
    }
    return at < people.size() ? &people[at] : nullptr;
}

int RollsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(searching_ ? results_.size() : MCUdata::getInstance()->selectedListID.size());
}

ui::TableViewCellPtr RollsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("MyCellID");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "MyCellID");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    const Participant* p = participantAt(ip.row);
    // A row without a participant, or a participant without the key, gives an empty text, which
    // also wipes what a reused cell showed before.
    auto text = [&](const char* key) {
        const auto it = p ? p->find(key) : Participant::const_iterator();
        return p && it != p->end() ? valueText(it->second) : std::string();
    };
    cell->textLabel()->setText(text("name"));
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setText(text("id"));
    return cell;
}

void RollsViewController::doneAction() {
    // Set before the submission starts, so that the flag is in place whenever the reply arrives.
    MCUdata::getInstance()->isDismissRoot = true;
    // Submitted by a creation screen that is never shown; its reply closes the screens below.
    if (makeCreateMeeting_)
        if (auto submitter = makeCreateMeeting_()) submitter->setMeetingList();
    close();
}

void RollsViewController::showContact() {
    close();
}

void RollsViewController::showSetting() {
    // Left set with no selector below, the flag would open the creation screen by itself the next
    // time a selector appears.
    if (openedBySelector_) MCUdata::getInstance()->isPresentSetting = true;
    close();
}

void RollsViewController::editAction() {
    const bool editing = !table_->isEditing();
    table_->setEditing(editing, true);
    edit_->setTitle(ui::localized(editing ? "Done" : "Edit"));
}

void RollsViewController::checkButtonTapped(int row) {
    // Keeps menuRow_ from being set to a row that has no participant.
    if (!participantAt(row)) return;
    menuRow_ = row;
    std::vector<std::string> entries;
    for (const char* name : kRoleNames)
        entries.push_back(ui::localized(name));
    menu_ = ui::ActionSheet::create("", nullptr, "", "", entries);
    // The handler captures a plain pointer because the menu owns the handler; a shared pointer in
    // it would make the menu keep itself alive.
    ui::ActionSheet* raw = menu_.get();
    // Button indexes are shifted so that the first role is 0. If the first of them has index 1,
    // button 2 becomes entry 1, "Presenter".
    menu_->onClick =
        ui::tiedTo(*this, [this, raw](int index) { roleChosen(index - raw->firstOtherButtonIndex()); });
    menu_->setPresenter(*this);
    // The menu is anchored to a single point, 260 across and 22 down from the row's corner, in the
    // table's coordinates.
    const ui::Rect cell = table_->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    menu_->showFromRect(ui::Rect(cell.x() + 260, cell.y() + 22, 1, 1), table_.get(), true);
}

// An index outside 0 to 2, such as one from dismissing the menu without a choice, writes no role
// but still clears the remembered row. This runs inside the menu's own click handler, so the menu
// is released in a later turn of the main loop; resetting it here could destroy the handler while
// it runs.
void RollsViewController::roleChosen(int entry) {
    if (entry >= 0 && entry < 3 && menuRow_)
        if (Participant* p = participantAt(*menuRow_)) (*p)["rollUser"] = std::string(kRoleCodes[entry]);
    menuRow_.reset();
    table_->reloadData();
    // Let go once it has closed.
    foundation::dispatchMain(ui::tiedTo(*this, [this] { menu_.reset(); }));
}

// A presentation, of this screen or of its navigation controller, is dismissed before popping is
// considered. Popping happens only while this screen is on top, so it can't take another screen
// off the stack.
void RollsViewController::close() {
    if (presentingViewController() ||
        (navigationController() && navigationController()->presentingViewController()))
        dismissViewController(true);
    else if (navigationController() && navigationController()->topViewController() == this)
        navigationController()->popViewController(true);
}

void RollsViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void RollsViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
    bar.resignFirstResponder();
}

void RollsViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    searching_ = !text.empty();
    // The results are positions in the record, not copies, so a role chosen during a search is
    // written to the real participant. An empty text ends the search and brings all rows back.
    results_ =
        searching_ ? searchParticipants(MCUdata::getInstance()->selectedListID, text) : std::vector<size_t>();
    table_->reloadData();
}

void RollsViewController::cancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    bar.resignFirstResponder();
    // The search state is cleared here directly instead of relying on textDidChange() being called
    // for a text set by code.
    searching_ = false;
    results_.clear();
    table_->reloadData();
}

} // namespace zavrel::meetings
