/*
 * Turns the host's call events into table rows and carries out the actions on them. refreshData
 * filters and groups the events into mHistories, and the table callbacks draw from that vector:
 * the groups, or the calls of one group while isDetail_ is set. History notifications, filter
 * changes and deletions lead back to refreshDataAndReload. initView must run before the table is
 * used, and the detail handlers let the owner keep its header in step with the page shown.
 */
#include "screens/dialer/RecentsView.h"

#include <ctime>

#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnUriUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "screens/dialer/RecentCell.h"

namespace zavrel::dialer {

namespace {
constexpr int kChoiceSheet = 1;
constexpr int kClearSheet = 2;
// Added to the row to form a button's tag: row 2 gets tag 37, and nextIconClick subtracts the base
// again.
constexpr int kAccessoryTagBase = 35;

// The engine's formats (device locale and time zone).
RecentDateFormats deviceDateFormats() {
    RecentDateFormats f;
    f.shortDate = [](double t) { return engine::NgnDateTimeUtils::historyEventDate().stringFromDate(t); };
    f.shortTime = [](double t) { return engine::NgnDateTimeUtils::historyEventTime().stringFromDate(t); };
    return f;
}
} // namespace

RecentsView::RecentsView(const ui::Rect& frame, DialerHost& host) : ui::View(frame), host_(host) {
    now_ = [] { return double(std::time(nullptr)); };
    formats_ = deviceDateFormats();
    formats_.yesterday = ui::localized("Yesterday");
}

// The observer added in initView captures this, so it must not outlive the view.
RecentsView::~RecentsView() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void RecentsView::setDetailHandlers(std::function<void()> detailSet, std::function<void()> detailEnded) {
    detailSet_ = std::move(detailSet);
    detailEnded_ = std::move(detailEnded);
}

void RecentsView::initView() {
    tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds().width(), bounds().height()),
                                                 ui::TableViewStyle::Plain);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setRowHeight(RecentCell::kRowHeight);
    addSubview(tableView_);
    mStatusFilter = kFilterAll;
    // (The rows are built once, by the reload below.)
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnHistoryEventArgs_Name, [this](const foundation::Notification& n) {
            auto e = n.objectAs<engine::NgnHistoryEventArgs>();
            if (!e) return;
            // Item events for other media, such as messages, leave the list alone. Event types not
            // named below reload it whatever their media.
            const bool calls = (e->mediaType() & kCallMediaMask) != 0;
            switch (e->eventType()) {
            case engine::HISTORY_EVENT_ITEM_ADDED:
            case engine::HISTORY_EVENT_ITEM_REMOVED:
                // An added or removed call can change the groups, so they are rebuilt; an update
                // just redraws the rows from the groups already held.
                if (calls) refreshDataAndReload();
                break;
            case engine::HISTORY_EVENT_ITEM_UPDATED:
            case 3:
                if (calls) tableView_->reloadData();
                break;
            default:
                refreshDataAndReload();
                break;
            }
        });
    buttonAtIndexpath_ = 0;
    refreshDataAndReload();
}

void RecentsView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    // There is no table until initView has run.
    if (tableView_) tableView_->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
}

void RecentsView::refreshData() {
    mEvents = filterCalls(host_.historyEvents(), mStatusFilter);
    mHistories = groupCalls(mEvents, options_.groupByStatus);
    if (isDetail_) {
        // Regrouping can move the open group to another row, so it is looked up again by the name
        // saved in nextIconClick instead of trusting the old index.
        if (auto found = findGroup(mHistories, currRemotePartyDisplayName)) {
            buttonAtIndexpath_ = *found;
        } else {
            // The group is gone (its calls were deleted elsewhere): back to the list rather than
            // showing another party's calls.
            quitDetail();
            if (detailEnded_) detailEnded_();
        }
    }
}

void RecentsView::refreshDataAndReload() {
    refreshData();
    if (tableView_) tableView_->reloadData();
}

void RecentsView::viewAppear() {
    // An open detail page survives this reset, since refreshData finds its group again by name.
    buttonAtIndexpath_ = 0;
    refreshDataAndReload();
}

void RecentsView::viewDisAppear() {
    host_.markCallsSeen();
}

void RecentsView::setFilter(int mask) {
    // Choosing the filter already in force keeps the detail page open. A real change closes it
    // first, so that refreshData does not search the newly filtered list for the old group.
    if (mask != mStatusFilter && isDetail_) {
        quitDetail();
        if (detailEnded_) detailEnded_();
    }
    mStatusFilter = mask;
    refreshDataAndReload();
}

void RecentsView::quitDetail() {
    isDetail_ = false;
}

// Does not call detailEnded_: the owner started this step and restores its own header.
void RecentsView::backIconClick() {
    quitDetail();
    if (tableView_) tableView_->reloadData();
}

void RecentsView::nextIconClick(int tag) {
    const int row = tag - kAccessoryTagBase;
    // The tag dates from when the cell was drawn, so the row is checked against the current
    // groups.
    if (row < 0 || size_t(row) >= mHistories.size()) return;
    buttonAtIndexpath_ = size_t(row);
    currRemotePartyDisplayName = mHistories[buttonAtIndexpath_].remoteName;
    isDetail_ = true;
    if (detailSet_) detailSet_();
    tableView_->reloadData();
}

// The pointer refers into mHistories and is good only until the next refreshData, which replaces
// the vector.
const CallHistory* RecentsView::detailGroup() const {
    if (mHistories.empty()) return nullptr;
    return buttonAtIndexpath_ < mHistories.size() ? &mHistories[buttonAtIndexpath_] : &mHistories[0];
}

const CallHistory* RecentsView::groupForRow(int row) const {
    // On the detail page every row belongs to the same group, so the row number is not used.
    if (isDetail_) return detailGroup();
    if (row < 0 || size_t(row) >= mHistories.size()) return nullptr;
    return &mHistories[size_t(row)];
}

int RecentsView::numberOfRowsInSection(ui::TableView&, int) {
    if (!isDetail_) return int(mHistories.size());
    const CallHistory* g = detailGroup();
    return g ? int(g->historyDetails.size()) : 0;
}

double RecentsView::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return RecentCell::kRowHeight;
}

ui::TableViewCellPtr RecentsView::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<RecentCell>(
        table.dequeueReusableCellWithIdentifier(RecentCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<RecentCell>();
    auto lookup = [this](const std::string& party) { return host_.contactDisplayName(party); };
    if (!isDetail_) {
        auto button = std::make_shared<ui::Button>(ui::Rect(options_.accessoryX, 6, 29, 31),
                                                   ui::ButtonType::DetailDisclosure);
        const int tag = kAccessoryTagBase + ip.row;
        button->setTag(tag);
        button->addTarget(
            *this, [this, tag] { nextIconClick(tag); }, ui::TouchUpInside);
        // Set in both branches, because a dequeued cell may come from the other kind of page and
        // still carry or lack the button.
        cell->setAccessoryView(button);
        if (size_t(ip.row) < mHistories.size())
            cell->setRow(groupRow(mHistories[size_t(ip.row)], lookup, now_(), formats_));
    } else {
        // Detail rows have no disclosure button.
        cell->setAccessoryView(nullptr);
        const CallHistory* g = detailGroup();
        if (g && size_t(ip.row) < g->historyDetails.size())
            cell->setRow(detailRow(g->historyDetails[size_t(ip.row)], lookup, formats_));
    }
    return cell;
}

void RecentsView::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    const CallHistory* g = groupForRow(ip.row);
    if (!g || g->historyDetails.empty()) return;
    // The party is stored rather than the row, since the groups may be rebuilt while the sheet is
    // open. The calls of a group share a party, so the first one supplies it.
    sheetParty_ = g->historyDetails.front().remoteParty.value_or("");
    const auto name = host_.contactDisplayName(sheetParty_);
    const std::string last = name && !name->empty() ? "Contact Information" : "Add Contact";
    auto sheet = ui::ActionSheet::create(ui::localized("Choice actions"), this, ui::localized("Cancel"), "",
                                         {ui::localized("Voice call"), ui::localized("Video call"),
                                          ui::localized("Messages"), ui::localized(last)});
    sheet->setTag(kChoiceSheet);
    sheet->setPresenter(*this);
    sheet->showInView(this);
}

void RecentsView::histroyClear() {
    // While the table is in editing mode the same button reads "Finish", so this press ends
    // editing and shows no sheet.
    if (tableView_->isEditing()) {
        tableView_->setEditing(false, false);
        if (clearBtn_) clearBtn_->setTitle(ui::localized("Clear"));
        return;
    }
    std::vector<std::string> others;
    if (options_.clearOffersEdit) others.push_back(ui::localized("Edit"));
    auto sheet = ui::ActionSheet::create("", this, ui::localized("Cancel"),
                                         ui::localized("Clear All Recents"), others);
    sheet->setTag(kClearSheet);
    sheet->setPresenter(*this);
    sheet->showInView(tableView_.get());
}

void RecentsView::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (sheet.tag() == kClearSheet) {
        if (index == sheet.destructiveButtonIndex()) {
            host_.deleteAllCalls();
            // Read after the deletion: if a history event handled meanwhile has already closed the
            // detail page, the owner is not told twice. Quitting before the refresh likewise keeps
            // refreshData from reporting it again.
            const bool wasDetail = isDetail_;
            quitDetail();
            if (wasDetail && detailEnded_) detailEnded_();
            refreshDataAndReload();
        } else {
            // The remaining button is "Edit", present only with clearOffersEdit. The new title
            // tells the next press to end editing, which histroyClear handles.
            if (clearBtn_) clearBtn_->setTitle(ui::localized("Finish"));
            tableView_->setEditing(true, true);
        }
        return;
    }
    if (sheet.tag() != kChoiceSheet) return;
    const std::string party = sheetParty_;
    // The cases follow the order of the titles passed in didSelectRowAtIndexPath; change both
    // together.
    switch (index) {
    case 0:
        host_.makeAudioCall(party);
        break;
    case 1:
        host_.makeAudioVideoCall(party);
        break;
    case 2:
        host_.openChat(party);
        break;
    case 3:
        host_.openContact(party);
        break;
    default:
        break;
    }
}

void RecentsView::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (isDetail_) {
        const CallHistory* g = detailGroup();
        if (!g || size_t(ip.row) >= g->historyDetails.size()) return;
        const int64_t id = g->historyDetails[size_t(ip.row)].id;
        // Deleting the last call empties the group, so the detail page is closed beforehand.
        // Otherwise the refresh would miss the group and call detailEnded_ itself.
        if (g->historyDetails.size() == 1) {
            quitDetail();
            if (detailEnded_) detailEnded_();
        }
        host_.deleteEvent(id);
    } else {
        if (size_t(ip.row) >= mHistories.size()) return;
        // A copy, because a removal event handled during the loop would rebuild mHistories and
        // invalidate a reference into it.
        const auto calls = mHistories[size_t(ip.row)].historyDetails;
        for (const auto& call : calls)
            host_.deleteEvent(call.id);
    }
    refreshDataAndReload();
}

} // namespace zavrel::dialer
