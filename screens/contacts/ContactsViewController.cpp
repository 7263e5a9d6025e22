/*
 * Shows contacts in grouped sections and keeps three pieces of state in step: newds_, the groups
 * last read from the host; contacts_, the groups on show; and sections_, their sorted names.
 * setFilter picks the filter and reads the host, refreshDataAndReload rebuilds contacts_ and
 * sections_, and the table callbacks look rows up through both. Deletion and the service filter's
 * step use a detached thread and come back through dispatchMain before they touch members.
 * viewDidLoad has to run before setFilter, which uses the controls it creates.
 */
#include "screens/contacts/ContactsViewController.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <thread>

#include "platform/addressbook/ABAddressBook.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {

std::vector<std::string> orderedSections(const std::map<std::string, std::vector<Person>>& groups) {
    std::vector<std::string> out;
    for (const auto& [name, people] : groups)
        out.push_back(name);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ by case alone compare equal, and the stable sort then keeps the map's
    // order: "Work" stays before "work" on each reload.
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    return out;
}

ContactsViewController::ContactsViewController(std::shared_ptr<ContactsHost> host) : host_(std::move(host)) {}

ContactsViewController::~ContactsViewController() = default;

void ContactsViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

// Lays the controls out with fixed frames. With bounds of 320 by 480 the toolbar takes y 0 to 44
// and the table starts at 44 with height 436; the search bar is the table's header, not a sibling
// of it.
void ContactsViewController::viewDidLoad() {
    navigationItem().setTitle(ui::localized("Contacts"));
    auto* root = view();
    const double width = root->bounds().width();
    toolbar_ = std::make_shared<ui::Toolbar>(ui::Rect(0, 0, width, 44));
    all_ = std::make_shared<ui::BarButtonItem>(ui::localized("All"), ui::BarButtonItemStyle::Done,
                                               ui::tiedTo(*this, [this] { setFilter(0); }));
    service_ = std::make_shared<ui::BarButtonItem>(ui::localized("Zavrel"), ui::BarButtonItemStyle::Bordered,
                                                   ui::tiedTo(*this, [this] { setFilter(1); }));
    online_ =
        std::make_shared<ui::BarButtonItem>(ui::localized("Online"), ui::BarButtonItemStyle::Bordered, [] {});
    // Disabled and with an empty action, so the toolbar passes setFilter just 0 or 1.
    online_->setEnabled(false);
    add_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add,
                                               ui::tiedTo(*this, [this] { addAction(); }));
    auto space = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace, [] {});
    toolbar_->setItems({all_, service_, online_, space, add_});
    root->addSubview(toolbar_);
    indicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    indicator_->setFrame(ui::Rect(width - 80, 12, 20, 20));
    indicator_->setHidesWhenStopped(true);
    toolbar_->addSubview(indicator_);
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 44, width, root->bounds().height() - 44),
                                             ui::TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    search_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, width, 44));
    search_->setDelegate(this);
    table_->setTableHeaderView(search_);
    root->addSubview(table_);
    // Registered last because the handler uses table_. It rebuilds the list from newds_ and does
    // not ask the host again.
    ui::observe(*this, "NgnContactEventArgs_Name", [this] { refreshDataAndReload(); });
}

// Each appearance returns to All and reads the groups from the host again, whatever filter was
// chosen before.
void ContactsViewController::viewWillAppear(bool) {
    setFilter(0);
}

void ContactsViewController::loadContactDatabase() {
    newds_ = host_->privateGroups();
}

// Rebuilds what the table shows. Filter 0 copies newds_; with filter 1 contacts_ stays empty, so
// there are no sections. sections_ must be derived from the new contacts_ before reloadData,
// because the callbacks use a section number as an index into sections_ and its name as a key into
// contacts_.
void ContactsViewController::refreshDataAndReload() {
    contacts_.clear();
    if (filterGroup_ == 0) contacts_ = newds_;
    sections_ = orderedSections(contacts_);
    table_->reloadData();
}

void ContactsViewController::setFilter(int filterGroup) {
    all_->setStyle(filterGroup == 0 ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    service_->setStyle(filterGroup == 1 ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    if (filterGroup == 0) loadContactDatabase();
    // Has to be set before refreshDataAndReload, which chooses the rows by it.
    filterGroup_ = filterGroup;
    search_->setText("");
    if (filterGroup == 1) getBuddyList();
    refreshDataAndReload();
}

// Turns the indicator and locks All, then makes a round trip through a background thread to undo
// both on the main thread. The list itself does not wait: setFilter refreshes it right after this
// returns.
void ContactsViewController::getBuddyList() {
    indicator_->startAnimating();
    all_->setEnabled(false);
    auto back = ui::tiedTo(*this, [this] {
        indicator_->stopAnimating();
        all_->setEnabled(true);
    });
    // Nothing to fetch in the step itself: the list by group shows no service contacts.
    std::thread([back, awaited = foundation::awaitAnswer()] {
        // awaited is copied into the main-thread step too, so it is held until back has run.
        foundation::dispatchMain([back, awaited] { back(); });
    }).detach();
}

void ContactsViewController::addAction() {
    // An unset factory and one that returns null end the same way, in the alert.
    auto screen = makeAddUser ? makeAddUser() : nullptr;
    if (!screen) {
        ui::AlertView::create("", ui::localized("Adding contacts is not available in this window."), nullptr,
                              ui::localized("OK"))
            ->show();
        return;
    }
    presentViewController(std::make_shared<ui::NavigationController>(screen), true);
}

// Finds the person of a row, or null when the section or row is out of range. Negative values are
// refused before the cast to size_t, which would turn -1 into a huge index. The pointer leads into
// contacts_, so it is good only until the next refresh or deletion changes that map.
const Person* ContactsViewController::personAt(const ui::IndexPath& ip) const {
    if (ip.section < 0 || size_t(ip.section) >= sections_.size()) return nullptr;
    const auto it = contacts_.find(sections_[size_t(ip.section)]);
    if (it == contacts_.end() || ip.row < 0 || size_t(ip.row) >= it->second.size()) return nullptr;
    return &it->second[size_t(ip.row)];
}

int ContactsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section < 0 || size_t(section) >= sections_.size()) return 0;
    const auto it = contacts_.find(sections_[size_t(section)]);
    return it == contacts_.end() ? 0 : int(it->second.size());
}

std::string ContactsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return size_t(section) < sections_.size() ? groupDisplayName(sections_[size_t(section)]) : std::string();
}

std::vector<std::string> ContactsViewController::sectionIndexTitlesForTableView(ui::TableView&) {
    // One letter per group: whole names do not fit the index column.
    std::vector<std::string> titles;
    // No index while the search is being edited. Beginning and ending the edit both reload the
    // table, so that this is asked again.
    if (searching_) return titles;
    for (const auto& name : sections_)
        titles.push_back(substringFrom(groupDisplayName(name), 0, 1));
    return titles;
}

int ContactsViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string&, int index) {
    return index; // titles may repeat; the position names the group
}

ui::TableViewCellPtr ContactsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<SubCell>(
        table.dequeueReusableCellWithIdentifier(SubCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<SubCell>();
    if (const Person* person = personAt(ip)) {
        // Any presence the service knows shows as online here.
        Person shown = *person;
        // shown is a copy: the Person in contacts_ keeps its real status and number for
        // openContactDetails.
        shown.presence = person->presenceKnown ? 1 : 0;
        // The account name takes the number's place when there is one, and accountName is then
        // cleared so that fill is not given the same text twice.
        shown.mainNumber = person->accountName.empty() ? person->mainNumber : person->accountName;
        shown.accountName.clear();
        cell->fill(shown, addressbook::ABPersonCompositeNameFormatIsLastNameFirst(), true, std::nullopt);
    }
    return cell;
}

void ContactsViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (const Person* person = personAt(ip)) host_->openContactDetails(*person);
}

// Deletes in two steps: the server is asked on a thread, and the row goes only after it agrees.
// deleting_ allows one deletion at a time and is reset on success and failure alike.
void ContactsViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                const ui::IndexPath& ip) {
    // canEditRowAtIndexPath accepts each row, so the service filter and other editing styles are
    // turned away here.
    if (filterGroup_ == 1 || style != ui::TableViewCellEditingStyle::Delete) {
        table.setEditing(false, true);
        return;
    }
    const Person* person = personAt(ip);
    if (!person || deleting_) return;
    deleting_ = true;
    ui::ProgressHUD::showFor(*this, ui::localized("Deleting..."), true);
    // Copied now, because person points into contacts_ and a refresh during the request would
    // leave it dangling.
    const std::string id = person->xtarnId, group = sections_[size_t(ip.section)];
    // The thread holds its own reference, so the host lives through the request even if this
    // controller goes away.
    auto host = host_;
    auto done = ui::tiedTo(*this, [this, id, group](bool ok) {
        deleting_ = false;
        ui::ProgressHUD::dismissFor(*this);
        if (!ok) {
            // The server kept the contact: so does the list.
            ui::AlertView::create("",
                                  ui::localized("The server did not delete the contact. Please try again."),
                                  nullptr, ui::localized("OK"))
                ->show();
            return;
        }
        // newds_ must lose the contact as well, or the next refresh would copy it back. If
        // contacts_ was emptied by the service filter meanwhile, the find fails and just newds_
        // changes. The group's key stays, so a group whose last contact goes remains as a section
        // with 0 rows.
        for (auto* groups : {&contacts_, &newds_})
            if (auto it = groups->find(group); it != groups->end())
                std::erase_if(it->second, [&](const Person& p) { return p.xtarnId == id; });
        table_->reloadData();
    });
    std::thread([host, id, done] {
        const bool ok = host->deleteUsers({id});
        foundation::dispatchMain([done, ok] { done(ok); });
    }).detach();
}

void ContactsViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    // A second begin without an end would move the table up by another toolbar height.
    if (searching_) return;
    searching_ = true;
    // The filters make room: the table takes the toolbar's place while the search is edited.
    table_->setScrollEnabled(false);
    const double h = toolbar_->frame().height();
    ui::Rect r = table_->frame();
    // Top and height change by the same amount, so the bottom edge stays put: y 44 with height 436
    // becomes y 0 with height 480.
    table_->setFrame(ui::Rect(r.x(), r.y() - h, r.width(), r.height() + h));
    toolbar_->setHidden(true);
    bar.setShowsCancelButton(true);
    table_->reloadData();
    table_->setScrollEnabled(true);
}

void ContactsViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    // The exact reverse of beginning, and skipped unless that has run, so the frame returns to
    // where it started.
    if (!searching_) return;
    searching_ = false;
    const double h = toolbar_->frame().height();
    ui::Rect r = table_->frame();
    table_->setFrame(ui::Rect(r.x(), r.y() + h, r.width(), r.height() - h));
    toolbar_->setHidden(false);
    bar.setShowsCancelButton(false);
    table_->reloadData();
}

// Clears the text and gives up the focus; the toolbar and the table's frame are restored in
// searchBarTextDidEndEditing, not here.
void ContactsViewController::cancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    bar.resignFirstResponder();
    refreshDataAndReload();
}

} // namespace zavrel::contacts
