/*
 * Runs a screen that picks meeting participants from private groups, a company directory walked
 * level by level, and typed entries. Rows come from groups_, or from filtered_ while searching_ is
 * set, and contactAt turns a row into a contact for either case. The choice lives in two parallel
 * vectors, arrayListTemp_ (records) and arrayNameTemp_ (ids), which change together so that one
 * index fits both. viewWillAppear fills them from the shared MCUdata record, and storeLists writes
 * them back before another screen opens or the choice is accepted; Cancel writes nothing. loadView
 * must have built the controls before viewDidLoad wires them.
 */
#include "screens/meetings/Pelvora.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/services/NgnContactEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Ui.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/FootButtons.h"
#include "screens/meetings/RollsViewController.h"

namespace zavrel::meetings {

namespace {

// Drops only the space character, so "Ana Maria" gives "anamaria" while a tab stays. The cast to
// unsigned char is needed because tolower is undefined for the negative values a plain char can
// hold.
std::string lowerNoBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Works byte by byte and keeps the length. In the default C locale only A to Z change, so accented
// UTF-8 letters are compared as they stand.
std::string lower(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The person's first language: the stored language list, else the session's locale.
bool spanishFirst() {
    const auto languages = foundation::UserDefaults::standardUserDefaults().arrayForKey("AppleLanguages");
    // LANG is read only when the stored list is empty or starts with an empty string. With
    // neither, first stays empty and the answer is false.
    std::string first = !languages.empty() ? languages.front().toString() : std::string();
    if (first.empty())
        if (const char* lang = std::getenv("LANG")) first = lang;
    // The third character decides between a region suffix and a longer code: "es", "es-MX" and
    // "es_ES.UTF-8" pass, "est" does not.
    return lower(first.substr(0, 2)) == "es" &&
           (first.size() == 2 || !std::isalpha(static_cast<unsigned char>(first[2])));
}

// The number becomes the id, so a chosen contact is later found, unchosen and checked for
// duplicates by its number.
Participant participantOf(const SelectorContact& c) {
    return Participant{{"name", c.displayName}, {"id", c.number}};
}

} // namespace

// Collects matches from the groups, appends the directory's users, sorts by name, then drops
// repeated neighbours. Group rows are left out from both sources, so a search result can always be
// treated as a person.
std::vector<SelectorContact>
searchSelectorContacts(const std::vector<std::pair<std::string, std::vector<SelectorContact>>>& groups,
                       const std::string& text, const std::vector<SelectorContact>& directory) {
    const std::string wanted = lower(text);
    std::vector<SelectorContact> found;
    for (const auto& [group, people] : groups)
        for (const SelectorContact& c : people)
            if (!c.isGroup && (lowerNoBlanks(c.displayName).find(wanted) != std::string::npos ||
                               lower(c.number).find(wanted) != std::string::npos))
                found.push_back(c);
    for (const SelectorContact& c : directory)
        if (!c.isGroup) found.push_back(c);
    // The sort is stable, so among equal names a contact from the groups stays ahead of one from
    // the directory, and it is the one kept when both carry the same xtarnId.
    std::stable_sort(found.begin(), found.end(), [](const SelectorContact& a, const SelectorContact& b) {
        return lower(a.displayName) < lower(b.displayName);
    });
    std::vector<SelectorContact> out;
    std::string previous;
    for (const SelectorContact& c : found) {
        // Only neighbours are compared: ids 7, 7, 9, 7 come out as 7, 9, 7. The check on out keeps
        // a first contact with an empty id from matching the still empty previous.
        if (!out.empty() && c.xtarnId == previous) continue;
        previous = c.xtarnId;
        out.push_back(c);
    }
    return out;
}

// Neither function is called here; groups is first asked in viewDidLoad. The public companyLevel
// has to be set before then to take part in the first load.
Pelvora::Pelvora(std::function<Groups()> groups,
                 std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting)
    : groupsSource_(std::move(groups)), makeCreateMeeting_(std::move(makeCreateMeeting)) {
    setTitle(ui::localized("Participants"));
}

void Pelvora::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    const double w = root->bounds().width(), h = root->bounds().height();
    field_ = std::make_shared<RaventoView>(ui::Rect(0, 0, w, 40));
    field_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(field_);
    // Starts hidden and shares its top with the table; adjustTableViewFrame moves the table down
    // when the bar shows.
    pathBar_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    pathBar_->setFrame(ui::Rect(0, 40, w, 45));
    pathBar_->setHidden(true);
    root->addSubview(pathBar_);
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 40, w, h - 40 - kFootButtonsHeight),
                                             ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(table_);
    auto foot = addFootButtons(*root);
    setting_ = foot.left;
    rollUser_ = foot.right;
    setView(root);
}

void Pelvora::viewDidLoad() {
    if (requestData < 0 || requestData > 2) {
        // No answer type this screen knows: it closes instead of failing the application.
        tsk_system_log("Undefined data request: Define requestData variable (EMAIL or TELEPHONE)\n");
        // Set before closing because the bar items are never created on this path: viewWillAppear
        // and refreshData test it and return before they touch anything left unset.
        refused_ = true;
        dismiss();
        return;
    }
    // A Spanish-speaking person gets Spanish bar titles, whatever the table holds.
    const bool spanish = spanishFirst();
    cancelItem_ =
        std::make_shared<ui::BarButtonItem>(spanish ? "Cancelar" : ui::localized("Cancel"),
                                            ui::BarButtonItemStyle::Bordered, [this] { dismiss(); });
    startItem_ = std::make_shared<ui::BarButtonItem>(ui::localized("Create"), ui::BarButtonItemStyle::Done,
                                                     [this] { startAction(); });
    doneItem_ =
        std::make_shared<ui::BarButtonItem>(spanish ? "Hecho" : ui::localized("Done"),
                                            ui::BarButtonItemStyle::Bordered, [this] { acceptAction(); });
    navigationItem().setLeftBarButtonItem(cancelItem_);
    navigationItem().setRightBarButtonItems({startItem_, doneItem_});
    setting_->setTitle(ui::localized("Settings"));
    setting_->addTarget(
        *this, [this] { showSetting(); }, ui::TouchUpInside);
    rollUser_->addTarget(
        *this, [this] { showRollUser(); }, ui::TouchUpInside);
    field_->setDelegate(this);
    field_->setPlaceholderString(ui::localized("Search or enter contact name"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    pathBar_->addTarget(
        *this, [this] { backToParent(); }, ui::TouchUpInside);
    // The top level's name starts empty and is filled before the first load, since the path bar
    // prints it as the parent, as in "‹ Company Groups / Sales".
    path_.front().second = ui::localized("Company Groups");
    privateGroups_ = groupsSource_ ? groupsSource_() : Groups();
    loadContactDatabase();
    // Contacts loaded or changed while the selector shows: its groups and search follow.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Removed before it is added, so running this again does not leave two observers and refresh
    // twice for one event.
    center.removeObserver(this);
    center.addObserver(this, engine::kNgnContactEventArgs_Name, [this](const foundation::Notification& n) {
        auto e = n.objectAs<engine::NgnContactEventArgs>();
        if (e && (e->eventType() == 0 || e->eventType() == 1)) refreshData();
    });
}

// The observer's handler captures this, so it must not outlive the screen.
Pelvora::~Pelvora() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Does nothing until the view is loaded, as field_ and table_ are null before that. The private
// groups are read first because both the rebuilt sections and the repeated search take their
// contacts from privateGroups_.
void Pelvora::refreshData() {
    if (!isViewLoaded() || refused_) return;
    privateGroups_ = groupsSource_ ? groupsSource_() : Groups();
    loadContactDatabase();
    if (searching_) contactPickerTextViewDidChange(field_->getText());
    table_->reloadData();
}

// Rebuilds groups_ from the last entry of path_. This invalidates pointers that contactAt gave out
// earlier, and callers reload the table afterwards so that it does not show old rows.
void Pelvora::loadContactDatabase() {
    const std::string level = levelId();
    groups_.clear();
    const std::vector<SelectorContact> company =
        companyLevel ? companyLevel(level) : std::vector<SelectorContact>();
    if (level == "Root") {
        // The company's groups first when it has any, then the private groups.
        if (!company.empty()) groups_.emplace_back(ui::localized("Company Groups"), company);
        groups_.insert(groups_.end(), privateGroups_.begin(), privateGroups_.end());
    } else {
        // One unnamed section is added even when the level has no rows, so the table has a single
        // section inside a group.
        groups_.emplace_back("", company);
    }
    const bool inside = path_.size() > 1;
    pathBar_->setHidden(!inside || searching_);
    if (inside) pathBar_->setTitle("‹ " + path_[path_.size() - 2].second + " / " + path_.back().second);
    // Comes after the path bar is shown or hidden, because the table's top depends on that state.
    if (isViewLoaded()) adjustTableViewFrame();
}

// A group without an id is opened by its display name, which then serves as the level passed to
// companyLevel.
void Pelvora::openGroup(const SelectorContact& group) {
    path_.emplace_back(group.groupId.empty() ? group.displayName : group.groupId, group.displayName);
    loadContactDatabase();
    table_->reloadData();
}

void Pelvora::backToParent() {
    // The "Root" entry is never popped: levelId reads path_.back(), which needs a non-empty path.
    if (path_.size() <= 1) return;
    path_.pop_back();
    loadContactDatabase();
    table_->reloadData();
}

void Pelvora::viewWillAppear(bool) {
    if (refused_) return;
    if (showButtonStart) startItem_->setEnabled(false);
    auto record = MCUdata::getInstance();
    arrayListTemp_.clear();
    arrayNameTemp_.clear();
    // The record's participants come back as bubbles; a typed entry is one whose id is its name.
    for (const Participant& p : record->selectedListID) {
        const std::string id = p.count("id") ? p.at("id").toString() : "";
        // Entries without an id and repeats of an earlier id are skipped in both vectors alike, so
        // ids 5, 5, 8 give two entries and the indexes still match.
        if (id.empty() || std::count(arrayNameTemp_.begin(), arrayNameTemp_.end(), id)) continue;
        arrayListTemp_.push_back(p);
        arrayNameTemp_.push_back(id);
        field_->addContact(id, p.count("name") ? p.at("name").toString() : id);
    }
    adjustTableViewFrame();
    table_->reloadData();
}

// Each flag is cleared before it is acted on, so it works for one appearance only. If both are
// set, closing wins and isPresentSetting stays set.
void Pelvora::viewDidAppear(bool) {
    auto record = MCUdata::getInstance();
    if (record->isDismissRoot) {
        record->isDismissRoot = false;
        dismiss();
        return;
    }
    if (record->isPresentSetting) {
        record->isPresentSetting = false;
        showSetting();
    }
}

// Stacks field, path bar and table by the field's current height: a field 40 high with the bar
// shown puts the table at 85, without it at 40. The table ends above the foot buttons.
void Pelvora::adjustTableViewFrame() {
    const double fieldBottom = field_->frame().height();
    pathBar_->setFrame(ui::Rect(0, fieldBottom, view()->bounds().width(), 45));
    const double top = fieldBottom + (pathBar_->isHidden() ? 0 : 45);
    const double h = view()->bounds().height();
    table_->setFrame(ui::Rect(0, top, view()->bounds().width(), h - top - kFootButtonsHeight));
    setBadgeView();
}

// Derives titles and enabled states from the number chosen and searching_, so it has to run after
// either changes. Three chosen gives "Roles (3)"; none, or a search in progress, disables Create
// and Roles.
void Pelvora::setBadgeView() {
    const size_t n = arrayNameTemp_.size();
    rollUser_->setTitle(n ? ui::localized("Roles") + " (" + std::to_string(n) + ")" : ui::localized("Roles"));
    startItem_->setEnabled(n > 0 && !searching_);
    rollUser_->setEnabled(n > 0 && !searching_);
    setting_->setEnabled(!searching_);
}

int Pelvora::numberOfSectionsInTableView(ui::TableView&) {
    return searching_ ? 1 : int(groups_.size());
}

int Pelvora::numberOfRowsInSection(ui::TableView&, int section) {
    if (searching_) return int(filtered_.size());
    return section >= 0 && size_t(section) < groups_.size() ? int(groups_[size_t(section)].second.size()) : 0;
}

std::string Pelvora::titleForHeaderInSection(ui::TableView&, int section) {
    // Inside a company group there are no headers.
    if (searching_ || levelId() != "Root" || section < 0 || size_t(section) >= groups_.size()) return "";
    const std::string& name = groups_[size_t(section)].first;
    // A private group with an empty name gets the general heading here.
    return name.empty() ? ui::localized("My Contacts") : name;
}

// The pointer leads into filtered_ or groups_ and holds only until that vector is rebuilt. A row
// outside the current data gives null, which callers check.
const SelectorContact* Pelvora::contactAt(const ui::IndexPath& ip) const {
    if (searching_)
        return ip.row >= 0 && size_t(ip.row) < filtered_.size() ? &filtered_[size_t(ip.row)] : nullptr;
    if (ip.section < 0 || size_t(ip.section) >= groups_.size()) return nullptr;
    const auto& people = groups_[size_t(ip.section)].second;
    return ip.row >= 0 && size_t(ip.row) < people.size() ? &people[size_t(ip.row)] : nullptr;
}

ui::TableViewCellPtr Pelvora::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("MyCellID");
    // Reused cells keep their former content, so the group and the person branch both set the
    // texts and the accessory again.
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "MyCellID");
    const SelectorContact* c = contactAt(ip);
    if (!c) return cell;
    if (c->isGroup) {
        cell->textLabel()->setText(c->displayName + "   (" + std::to_string(c->itemsCount) + ")");
        cell->textLabel()->setTextColor(ui::Color::black());
        cell->detailTextLabel()->setText("");
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    cell->textLabel()->setText(c->displayName);
    cell->textLabel()->setTextColor(ui::Color::black());
    cell->detailTextLabel()->setText(c->number);
    ui::Color detail(0.5, 0.5, 0.5);
    // Only contacts with this mark get a presence colour: 1 is green, 2 and 5 red, 3 and 4 orange.
    // Other values keep the grey set above.
    if (c->isXTARNContact) {
        if (c->presence == 1) detail = ui::Color(0, 0.7, 0);
        if (c->presence == 2 || c->presence == 5) detail = ui::Color(0.7, 0, 0);
        if (c->presence == 3 || c->presence == 4) detail = ui::Color(1, 0.5, 0);
    }
    cell->detailTextLabel()->setTextColor(detail);
    const bool chosen =
        !c->number.empty() && std::count(arrayNameTemp_.begin(), arrayNameTemp_.end(), c->number) > 0;
    cell->setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark
                                  : ui::TableViewCellAccessoryType::None);
    return cell;
}

void Pelvora::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    toggle(ip);
}

void Pelvora::toggle(const ui::IndexPath& ip) {
    const SelectorContact* c = contactAt(ip);
    if (!c) return;
    // Copied because openGroup clears groups_, which owns the row that c points to.
    const SelectorContact contact = *c;
    if (contact.isGroup) {
        openGroup(contact);
        return;
    }
    if (contact.number.empty()) {
        // Nothing to call: it cannot take part.
        alert_ = ui::AlertView::create("", ui::localized("This contact has no phone number."), nullptr,
                                       ui::localized("OK"));
        alert_->setPresenter(*this);
        alert_->show();
        return;
    }
    // Search mode ends only after the row has been looked up, since contactAt reads filtered_
    // while searching_ is set.
    searching_ = false;
    const auto at = std::find(arrayNameTemp_.begin(), arrayNameTemp_.end(), contact.number);
    if (at != arrayNameTemp_.end()) {
        // The index is taken before the erase, which invalidates the iterator, and then removes
        // the matching record from the other vector.
        const size_t i = size_t(at - arrayNameTemp_.begin());
        arrayNameTemp_.erase(at);
        arrayListTemp_.erase(arrayListTemp_.begin() + long(i));
        field_->removeContact(contact.number);
    } else {
        choose(contact);
    }
    table_->reloadData();
    setBadgeView();
}

// Adds to both vectors and the field without any test, so callers first make sure that the number
// is not empty and not chosen yet.
void Pelvora::choose(const SelectorContact& c) {
    arrayListTemp_.push_back(participantOf(c));
    arrayNameTemp_.push_back(c.number);
    field_->addContact(c.number, c.displayName);
}

void Pelvora::contactPickerTextViewDidChange(const std::string& text) {
    if (text.empty()) {
        searching_ = false;
        pathBar_->setHidden(path_.size() <= 1);
    } else {
        pathBar_->setHidden(true);
        tsk_system_log("textViewText = %s\n", text.c_str());
        // Only the private groups are searched here; company users enter through searchCompany,
        // when it is set.
        filtered_ = searchSelectorContacts(
            privateGroups_, text, searchCompany ? searchCompany(text) : std::vector<SelectorContact>());
        searching_ = true;
        adjustTableViewFrame();
    }
    setBadgeView();
    table_->reloadData();
}

// Returns true only when the text became an entry of its own. A matched contact returns false
// because choose has already added its bubble.
bool Pelvora::contactPickerDidAddListID(const std::string& text) {
    // A contact of the results named so (in any case) is chosen as itself, bubble and all; an entry
    // chosen already adds nothing; other text is an entry of its own.
    for (const SelectorContact& c : filtered_) {
        if (lower(c.displayName) != lower(text)) continue;
        if (!c.number.empty() && !std::count(arrayNameTemp_.begin(), arrayNameTemp_.end(), c.number))
            choose(c);
        searching_ = false;
        setBadgeView();
        table_->reloadData();
        return false;
    }
    if (std::count(arrayNameTemp_.begin(), arrayNameTemp_.end(), text)) return false;
    // Id and name are the same text, which is how viewWillAppear can restore the entry later.
    arrayListTemp_.push_back(Participant{{"id", text}, {"name", text}});
    arrayNameTemp_.push_back(text);
    searching_ = false;
    setBadgeView();
    return true;
}

// Finds the record by its own id instead of by position, so a key that toggle has already removed
// changes nothing.
void Pelvora::contactPickerDidRemoveContact(const std::string& key) {
    for (size_t i = 0; i < arrayListTemp_.size(); ++i)
        if (arrayListTemp_[i].count("id") && arrayListTemp_[i].at("id").toString() == key) {
            arrayListTemp_.erase(arrayListTemp_.begin() + long(i));
            break;
        }
    std::erase(arrayNameTemp_, key);
    table_->reloadData();
    setBadgeView();
}

void Pelvora::contactPickerDidResize(RaventoView&) {
    adjustTableViewFrame();
}

// Replaces both lists in the shared record with copies; the screen keeps its own and can go on
// being edited.
void Pelvora::storeLists() {
    auto record = MCUdata::getInstance();
    record->selectedListName = arrayNameTemp_;
    record->selectedListID = arrayListTemp_;
}

void Pelvora::startAction() {
    // The record is filled before the creation screen is made, as the choice is handed over
    // through it and not as an argument.
    storeLists();
    if (makeCreateMeeting_)
        if (auto submitter = makeCreateMeeting_()) submitter->setMeetingList();
    // A flag left set would make viewDidAppear close a selector the next time one appears.
    MCUdata::getInstance()->isDismissRoot = false;
    dismiss();
}

void Pelvora::showSetting() {
    storeLists();
    auto create = makeCreateMeeting_ ? makeCreateMeeting_() : nullptr;
    // Without a creation screen nothing opens, but the choice has already been stored.
    if (!create) return;
    // Its participants show with their count; changing them is done here, one step back.
    create->isShowInvitees = true;
    // Takes the screen as an argument and captures nothing, so the creation screen holds no owning
    // reference to itself.
    create->showContacts = [](CreateMeeting& screen) { screen.cancel(); };
    presented_ = std::make_shared<ui::NavigationController>(create);
    presentViewController(presented_, true);
}

void Pelvora::showRollUser() {
    storeLists();
    auto rolls = std::make_shared<RollsViewController>(makeCreateMeeting_);
    rolls->setOpenedBySelector(true);
    presented_ = std::make_shared<ui::NavigationController>(rolls);
    presentViewController(presented_, true);
}

void Pelvora::acceptAction() {
    // Done keeps the choice for the screen below (the creation screen shows it).
    storeLists();
    dismiss();
}

// Three cases: shown modally, alone or inside a navigation controller, it is dismissed; pushed and
// on top, it is popped; otherwise nothing happens. The size test keeps the root of a navigation
// stack in place.
void Pelvora::dismiss() {
    if (presentingViewController() ||
        (navigationController() && navigationController()->presentingViewController()))
        dismissViewController(false);
    else if (navigationController() && navigationController()->viewControllers().size() > 1 &&
             navigationController()->topViewController() == this)
        navigationController()->popViewController(false);
}

} // namespace zavrel::meetings
