/*
 * Searches the user directory in pages and adds a person found there to a private group. A search
 * raises generation_ and calls fetch(), whose blocking request runs on a detached thread; the
 * records return through the main thread to apply(), which hands them to pager_, the list that the
 * rows, taps and Add buttons read. Adding goes from addFriend() through the group sheet, and for a
 * new group through a name alert, to Adduser(); adding_ and dataArray_ carry the person and the
 * offered rows between those steps. The table and the search bar exist once viewDidLoad() has run.
 */
#include "screens/contacts/AddContactViewController.h"

#include <chrono>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/AddContactForScreen.h"
#include "screens/contacts/GroupChooser.h"

namespace zavrel::contacts {

// The web call takes its range as decimal text: from 20 and count 20 go out as "20" and "20".
engine::NgnWebReply engineGetUserList(const std::string& search, int from, int count) {
    return engine::NgnWebServiceUtils::getUserList(search, std::to_string(from), std::to_string(count));
}

AddContactViewController::AddContactViewController(std::shared_ptr<DirectorySearchHost> host)
    : host_(std::move(host)) {}

// Covers a screen destroyed with its indicator still up; when searchIndicator_ is empty the call
// does nothing.
AddContactViewController::~AddContactViewController() {
    dismissSearchIndicator();
}

void AddContactViewController::viewWillDisappear(bool) {
    dismissSearchIndicator();
}

void AddContactViewController::dismissSearchIndicator() {
    // Only the search's indicator: the screen's "Adding..." may have replaced it since.
    if (searchIndicator_ && *searchIndicator_ == ui::ProgressHUD::generationFor(*this))
        ui::ProgressHUD::dismissFor(*this);
    // Forgotten in either case, so a later call, such as the destructor's after
    // viewWillDisappear(), has nothing left to compare.
    searchIndicator_.reset();
}

void AddContactViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void AddContactViewController::viewDidLoad() {
    navigationItem().setTitle(ui::localized("Add Zavrel Friend"));
    auto* root = view();
    table_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    search_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, root->bounds().width(), 44));
    search_->setPlaceholder(ui::localized("Zavrel Id/Name..."));
    search_->setDelegate(this);
    table_->setTableHeaderView(search_);
    root->addSubview(table_);
}

void AddContactViewController::searchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    filterContactbyText(bar.text());
}

void AddContactViewController::filterContactbyText(const std::string& keyword) {
    // Raised before the fetch, which copies it. If search 1 is still out when search 2 starts, its
    // reply carries 1, no longer matches, and its records are dropped in apply().
    ++generation_;
    // Over a mask that keeps the screen still (this screen's, so a call's page over it still works); a
    // click on it takes it away, the reply still comes.
    ui::ProgressHUD::showFor(*this, ui::localized("Searching \n\n Click To Cancel"), true);
    ui::ProgressHUD::setTapActionFor(*this,
                                     ui::tiedTo(*this, [this] { ui::ProgressHUD::dismissFor(*this); }));
    // Read after showFor(), so it is the number of the indicator just put up and not of an earlier
    // one.
    searchIndicator_ = ui::ProgressHUD::generationFor(*this);
    fetch(keyword, true, 0);
}

// Leaves generation_ alone, so the page counts as part of the current search. Before the view is
// loaded there is no search_ to read, hence the second test.
void AddContactViewController::loadMore() {
    if (loading_ || !isViewLoaded()) return;
    // The text of the bar when the page is asked for, read here on the main thread.
    fetch(search_->text(), false, pageDelaySeconds_);
}

// Asks for one page. What the thread needs is copied here on the main thread; the thread itself
// does not touch the screen's members and hands its records to done, which is tied to the screen.
void AddContactViewController::fetch(const std::string& keyword, bool first, double delaySeconds) {
    loading_ = true;
    // A new search starts at 0 whatever position pager_ still holds from the previous one.
    const int from = first ? 0 : pager_.nextFrom();
    const uint64_t generation = generation_;
    // A shared pointer of the thread's own keeps the host alive through the wait and the request,
    // even if the screen goes meanwhile.
    auto host = host_;
    auto done = ui::tiedTo(*this, [this, first, generation](std::vector<DirectoryRecord> records) {
        apply(first, generation, std::move(records));
    });
    std::thread([host, keyword, from, delaySeconds, done] {
        // The pause is slept on the worker, so the main thread stays free; a first page passes 0
        // and skips it.
        if (delaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
        const auto reply = host->getUserList(keyword, from, DirectoryPager::kPageSize);
        // A missing reply becomes an empty list instead of an early return, so apply() still runs
        // and clears loading_; otherwise loadMore() would go on refusing.
        auto records =
            reply ? readDirectoryRecords(foundation::Value(*reply)).records : std::vector<DirectoryRecord>{};
        // Pages are applied on the main thread, where the table reads them.
        foundation::dispatchMain(
            [done, records = std::move(records)]() mutable { done(std::move(records)); });
    }).detach();
}

// Takes a reply in on the main thread. The indicator goes only for the first page of the current
// search, so a late reply to an older search does not take down the newer one's.
void AddContactViewController::apply(bool first, uint64_t generation, std::vector<DirectoryRecord> records) {
    if (first && generation == generation_) dismissSearchIndicator();
    if (generation == generation_) {
        if (first)
            pager_.applyFirstPage(std::move(records));
        else
            pager_.applyNextPage(std::move(records));
    }
    loading_ = false;
    table_->reloadData();
}

// With a table 480 high and 1200 of content the offset must exceed 750, since 750 + 480 is exactly
// 1230. A drag that ends while a page is loading is ignored by loadMore().
void AddContactViewController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool) {
    // Dragged past the end of the list: the next page.
    if (scroll.contentOffset().y + scroll.bounds().height() > scroll.contentSize().height + 30) loadMore();
}

int AddContactViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(pager_.records().size());
}

ui::TableViewCellPtr AddContactViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("ContactFilterCell");
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "ContactFilterCell");
    // Guards the index below: a row past the end of the records gets the cell without new content.
    if (size_t(ip.row) >= pager_.records().size()) return cell;
    const auto& record = pager_.records()[size_t(ip.row)];
    cell->textLabel()->setText(record.name);
    cell->detailTextLabel()->setText(record.userId);
    showAvatar(*cell, ip.row, record);
    // A reused cell may still carry the Add button of another row, so it is cleared before the
    // test decides on a new one.
    cell->setAccessoryView(nullptr);
    // An ownId() of none compares unequal to any string, so while the id is unknown no row is held
    // back as the user's own.
    if (!host_->isPersonalFriend(record.userId) && host_->ownId() != record.userId) {
        auto add = std::make_shared<ui::Button>(ui::Rect(0, 0, 70, 40), ui::ButtonType::System);
        add->setTitle(ui::localized("Add"));
        add->setTitleColor(ui::Color::black());
        add->setBackgroundColor(ui::Color::rgb(225, 230, 236));
        add->setCornerRadius(6);
        add->setTag(ip.row);
        // The row is copied into the action because ip is a reference that need not outlive this
        // call.
        add->addTarget(
            *this, [this, row = ip.row] { addFriend(row); }, ui::TouchUpInside);
        cell->setAccessoryView(add);
    }
    return cell;
}

void AddContactViewController::showAvatar(ui::TableViewCell& cell, int row, const DirectoryRecord& record) {
    static const ui::Image noAvatar = ui::Image::named("noavatar_icon_48.png");
    // Set before anything is loaded, as a reused cell may still show another person's picture. It
    // also stays when there is no avatar address, the request fails or the bytes are no picture.
    cell.imageView()->setImage(noAvatar);
    if (record.avatar.empty()) return;
    // Loaded off the main thread for the record of this row; the row shows it if it still holds that
    // record when the picture comes.
    auto done = ui::tiedTo(*this, [this, row, id = record.userId](std::string bytes) {
        if (size_t(row) >= pager_.records().size() || pager_.records()[size_t(row)].userId != id) return;
        const ui::Image picture = ui::Image::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        if (picture.isNull()) return;
        // The table is asked for the row's present cell; the one passed in may serve another row
        // by now. A row without a cell is skipped.
        if (auto* shown = table_->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)))
            shown->imageView()->setImage(picture);
    });
    std::thread([url = record.avatar, done] {
        foundation::URLRequest request;
        request.url = url;
        request.timeoutSeconds = 30;
        auto reply = foundation::sendSynchronousRequest(request);
        if (!reply.ok() || reply.body.empty()) return;
        foundation::dispatchMain([done, body = std::move(reply.body)]() mutable { done(std::move(body)); });
    }).detach();
}

ui::View* AddContactViewController::addButtonOfRow(int row) const {
    auto* cell = table_->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    return cell ? cell->accessoryView() : nullptr;
}

void AddContactViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    search_->resignFirstResponder();
    if (size_t(ip.row) >= pager_.records().size()) return;
    if (!host_->openContactDetails(pager_.records()[size_t(ip.row)]))
        ui::AlertView::create("", ui::localized("Contact details are not available in this window."), nullptr,
                              ui::localized("OK"))
            ->show();
}

void AddContactViewController::addFriend(int row) {
    if (row < 0 || size_t(row) >= pager_.records().size()) return;
    // A copy, because the list can change under the open sheet and the row number would then mean
    // someone else.
    adding_ = pager_.records()[size_t(row)];
    dataArray_ = groupChooserRows(host_->groupNames(), true);
    const auto preselected = preselectedGroup(host_->groupsIncludingContact(adding_.userId));
    groupSheet_ = ui::ActionSheet::create(ui::localized("Choose a Group"), this, {}, {});
    // The check mark goes into the title only. dataArray_ keeps the plain name, which is what
    // clickedButtonAtIndex() passes on.
    for (const auto& name : dataArray_)
        groupSheet_->addButtonWithTitle(name == preselected ? "✓ " + name : name);
    // Added last, so button numbers match dataArray_: three rows are buttons 0 to 2 and Cancel is
    // 3.
    groupSheet_->setCancelButtonIndex(groupSheet_->addButtonWithTitle(ui::localized("Cancel")));
    groupSheet_->setPresenter(*this);
    groupSheet_->showInView(view());
}

void AddContactViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex() || index < 0 || size_t(index) >= dataArray_.size()) return;
    const auto& group = dataArray_[size_t(index)];
    if (!isNewGroupRow(group)) {
        Adduser(group);
        return;
    }
    // The row for a new group adds nobody yet; the name is asked for first, and the alert's Submit
    // leads to Adduser().
    newGroupAlert_ = ui::AlertView::create(ui::localized("Enter a group name"), "", this,
                                           ui::localized("Cancel"), {ui::localized("Submit")});
    newGroupAlert_->setTag(kNewGroupAlertTag);
    newGroupAlert_->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    newGroupAlert_->show();
}

void AddContactViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Button 0 is Cancel and 1 is Submit, the order in which they were given to create().
    if (alert.tag() != kNewGroupAlertTag || index != 1) return;
    auto* field = alert.textFieldAtIndex(0);
    Adduser(field ? field->text() : std::string());
}

// Touches are off until the outcome is in, so no second add starts from the list. The false skips
// the routine's already-a-friend test, since friends' rows carry no Add button. The callback turns
// touches on again after a failure too, and the screen then stays for another try.
void AddContactViewController::Adduser(const std::string& group) {
    view()->setUserInteractionEnabled(false);
    runAddContactFor(*this, host_->addContactServices(), {adding_.userId, group, false}, [this](bool added) {
        view()->setUserInteractionEnabled(true);
        if (added) popIfInFront(*this);
    });
}

} // namespace zavrel::contacts
