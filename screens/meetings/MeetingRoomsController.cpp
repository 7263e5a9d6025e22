/*
 * Runs the meetings tab: a table of ongoing, upcoming and past meetings with search, joining,
 * cancelling and a way to the creation screen. startTheBackgroundJob collects the lists on a
 * worker thread and reloadFinished puts them into sections_ on the main thread. The table reads
 * sections_, or results_ while searching_ is set, so a change to either must be followed by
 * reloadData. Calls go out through the host, directly when the MCU number is known from the list,
 * otherwise after callRoom has asked for it. The shared MCUdata record passes the chosen meeting
 * to the creation screen, and a wish to call back from it.
 */
#include "screens/meetings/MeetingRoomsController.h"

#include "kit/base/tsk_debug.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/meetings/MeetingCell.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingReplies.h"
#include "screens/meetings/MeetingSearch.h"
#include "screens/meetings/RecentMeetings.h"

namespace zavrel::meetings {

namespace {

// The position in both arrays is the section number: 0, 1 and 2 match the entries of sections_ and
// the segments of the control.
constexpr const char* kSectionTitles[] = {"Ongoing", "Upcoming", "History"};
constexpr const char* kSegmentStatus[] = {kStatusOngoing, kStatusUpcoming, kStatusEnded};
constexpr double kSearchHeight = 44, kSegmentBarHeight = 40;

} // namespace

MeetingRoomsController::MeetingRoomsController(std::shared_ptr<MeetingsHost> host) : host_(std::move(host)) {
    setTitle(ui::localized("Meetings"));
}

void MeetingRoomsController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    const double w = root->bounds().width();

    search_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, w, kSearchHeight));
    search_->setPlaceholder(ui::localized("Search"));
    search_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(search_);

    std::vector<std::string> titles;
    for (const char* t : kSectionTitles)
        titles.push_back(ui::localized(t));
    segments_ = std::make_shared<ui::SegmentedControl>(titles);
    // On a 320-point-wide screen the control spans 8 to 216 and the button starts at 220, so the
    // two do not overlap.
    segments_->setFrame(ui::Rect(8, kSearchHeight + 6, w - 16 - 96, kSegmentBarHeight - 12));
    segments_->setSelectedSegmentIndex(0);
    root->addSubview(segments_);

    joinById_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    joinById_->setTitle(ui::localized("Join Meeting"));
    joinById_->setFrame(ui::Rect(w - 100, kSearchHeight + 4, 96, kSegmentBarHeight - 8));
    root->addSubview(joinById_);

    // 44 + 40: the table starts 84 points down and takes the remaining height.
    const double top = kSearchHeight + kSegmentBarHeight;
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, top, w, root->bounds().height() - top),
                                             ui::TableViewStyle::Plain);
    table_->setRowHeight(kMeetingRowHeight);
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(table_);
    setView(root);
}

void MeetingRoomsController::viewDidLoad() {
    edit_ = std::make_shared<ui::BarButtonItem>(ui::localized("Edit"), ui::BarButtonItemStyle::Bordered,
                                                [this] { deleteMeeting(); });
    add_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add, [this] { showCreateMeeting(); });
    refresh_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Refresh,
                                                   [this] { startTheBackgroundJob(); });
    navigationItem().setLeftBarButtonItem(edit_);
    navigationItem().setRightBarButtonItems({add_, refresh_});
    segments_->addTarget(
        *this, [this] { segmentedControlIndexChanged(); }, ui::ValueChanged);
    joinById_->addTarget(
        *this, [this] { joinMeeting(); }, ui::TouchUpInside);
    search_->setDelegate(this);
    table_->setDataSource(this);
    table_->setDelegate(this);
}

void MeetingRoomsController::viewWillAppear(bool) {
    // The flag is cleared when a reload starts, not when it succeeds, so a failed one is not
    // repeated by the next appearance on account of this flag.
    if (needRefresh_) startTheBackgroundJob();
}

void MeetingRoomsController::viewDidAppear(bool) {
    auto record = MCUdata::getInstance();
    if (!record->isCallMCUNow) return;
    // Cleared before the call goes out; otherwise each return to this tab would call the same
    // meeting again.
    record->isCallMCUNow = false;
    callRoom(record->meeting_id.value_or(""), record->strPassword.value_or(""));
}

void MeetingRoomsController::startTheBackgroundJob() {
    // A call can end before the tab was ever shown: its first showing reloads instead.
    if (!isViewLoaded()) {
        needRefresh_ = true;
        return;
    }
    // Only one reload runs at a time. A request made meanwhile is dropped, not queued.
    if (reloading_) return;
    reloading_ = true;
    needRefresh_ = false;
    // Indicators only while the tab's window is the key window (not behind the login or a call); the
    // screen's own, so they stay on this tab and in its window.
    if (onKeyWindow()) ui::ProgressHUD::showFor(*this, ui::localized("Loading..."));
    // Rows cannot be tapped or deleted while their replacement is being fetched. reloadFinished
    // switches touches back on before it looks at the result, so a failure does not leave the
    // table dead.
    table_->setUserInteractionEnabled(false);
    // Read here on the main thread and captured by value: the worker closure must not touch the
    // screen, so it holds the host and this text but not `this`.
    const std::string ownId = host_->ownId();
    // The reload builds everything from the replies: the shared meeting record is not touched.
    requests_.run<Reload>(
        [host = host_, ownId] {
            Reload r;
            const WebResult list = host->getMeetings();
            r.code = list.code;
            // The lists stay empty here, but reloadFinished does not take them over when the code
            // is not 0.
            if (list.code != 0) return r;
            auto sections = sectionsOf(meetingsOfReply(list.reply));
            // The worker's own object, and with it its own connection; the main thread makes
            // separate ones for its deletions and look-ups.
            MeetingDatabase db;
            for (const MeetingInfo& m : sections.ongoing) {
                // A row of any status counts, so an ongoing meeting the user removed from the
                // history is not inserted again.
                if (db.checkMeetingExists(m.meeting_id)) continue;
                const WebResult info = host->getMeetingInfo(m.meeting_id);
                // A failed download adds no row; the next reload tries again.
                if (auto details = meetingDetailsOfReply(info.code, info.reply, m.meeting_id, ownId))
                    db.insertToDatabase(rowOf(*details, ownId));
            }
            // Runs after the inserts, yet leaves out what is still ongoing or upcoming. A meeting
            // recorded above therefore enters the history only in a reload where the service no
            // longer lists it as such.
            r.history = db.loadHistoryData(sections.ongoing, sections.upcoming);
            r.ongoing = std::move(sections.ongoing);
            r.upcoming = std::move(sections.upcoming);
            return r;
        },
        [this](Reload r) { reloadFinished(std::move(r)); });
}

void MeetingRoomsController::reloadFinished(Reload r) {
    table_->setUserInteractionEnabled(true);
    reloading_ = false;
    // "Loading..." goes whichever window is in front now.
    ui::ProgressHUD::dismissFor(*this);
    // On failure the former lists and the badge stay as they were.
    if (r.code != 0) {
        if (onKeyWindow()) ui::ProgressHUD::showErrorFor(*this, ui::localized("Occur error to get meetings"));
        return;
    }
    sections_[0] = std::move(r.ongoing);
    sections_[1] = std::move(r.upcoming);
    sections_[2] = std::move(r.history);
    // Must come before reloadData: with a search active the table reads results_, which still
    // holds the former meetings.
    rebuildResults(search_->text());
    table_->reloadData();
    if (!sections_[0].empty()) {
        if (onKeyWindow()) ui::ProgressHUD::showSuccessFor(*this, ui::localized("You have new meeting..."));
        host_->setMeetingBadge("M");
    } else {
        host_->setMeetingBadge("");
    }
}

// False as well while the view is not loaded or is in no window.
bool MeetingRoomsController::onKeyWindow() {
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    return window && window->isKeyWindow();
}

// To be called after each change of sections_, because results_ is a separate list and does not
// follow by itself.
void MeetingRoomsController::rebuildResults(const std::string& text) {
    results_ = searchMeetings({sections_[0], sections_[1], sections_[2]}, text);
}

// The pointer leads into sections_ or results_ and dies with the next reload or rebuild, so a
// caller that changes the lists must copy the meeting first. A row out of range gives null, which
// covers a tap that arrives after the lists have shrunk.
const MeetingInfo* MeetingRoomsController::meetingAt(const ui::IndexPath& ip) const {
    const auto& rows = searching_ ? results_ : sections_[size_t(std::clamp(ip.section, 0, 2))];
    if (ip.row < 0 || size_t(ip.row) >= rows.size()) return nullptr;
    return &rows[size_t(ip.row)];
}

int MeetingRoomsController::numberOfSectionsInTableView(ui::TableView&) {
    return searching_ ? 1 : 3;
}

int MeetingRoomsController::numberOfRowsInSection(ui::TableView&, int section) {
    if (searching_) return int(results_.size());
    return section >= 0 && section < 3 ? int(sections_[section].size()) : 0;
}

std::string MeetingRoomsController::titleForHeaderInSection(ui::TableView&, int section) {
    if (searching_) return ui::localized("Result");
    return section >= 0 && section < 3 ? ui::localized(kSectionTitles[section]) : "";
}

double MeetingRoomsController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kMeetingRowHeight;
}

ui::TableViewCellPtr MeetingRoomsController::cellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<MeetingCell>(table.dequeueReusableCellWithIdentifier(kMeetingCellId));
    // The button's action is attached only when a cell is made; attaching it on each reuse would
    // fire several joins per tap. The closure holds a raw pointer, as an owning one stored in the
    // cell's own button would keep the cell alive for ever.
    if (!cell) {
        cell = std::make_shared<MeetingCell>();
        MeetingCell* raw = cell.get();
        cell->joinButton()->addTarget(
            *cell,
            [this, raw] {
                // The row under the button, whichever meeting the reused cell shows now.
                if (auto at = table_->indexPathForCell(raw))
                    if (const MeetingInfo* m = meetingAt(*at)) joinTapped(*m);
            },
            ui::TouchUpInside);
    }
    if (const MeetingInfo* m = meetingAt(ip)) cell->show(*m);
    return cell;
}

// A history row has no MCU number, so its button opens the meeting's form instead of calling.
void MeetingRoomsController::joinTapped(const MeetingInfo& meeting) {
    if (meeting.meeting_status == kStatusEnded)
        openMeeting(meeting);
    else
        enterTapRoom(meeting);
}

void MeetingRoomsController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (const MeetingInfo* m = meetingAt(ip)) openMeeting(*m);
}

void MeetingRoomsController::accessoryButtonTappedForRowWithIndexPath(ui::TableView&,
                                                                      const ui::IndexPath& ip) {
    if (const MeetingInfo* m = meetingAt(ip)) showRecentMeeting(*m);
}

void MeetingRoomsController::showRecentMeeting(const MeetingInfo& meeting) {
    if (meeting.meeting_status != kStatusEnded || !openRecentMeetings) return;
    // A local record, so that looking up an old meeting does not overwrite the shared one. Nothing
    // opens if the database has no row for the meeting.
    MCUdata kept;
    if (!MeetingDatabase().getDataforMeetingid(meeting.meeting_id, kept)) return;
    const std::string people =
        recentParticipantsText(kept.str_xtarnid_list.value_or(""),
                               [host = host_](const std::string& id) { return host->displayNameOf(id); });
    openRecentMeetings(people);
}

void MeetingRoomsController::openMeeting(const MeetingInfo& meeting) {
    const std::string& s = meeting.meeting_status;
    if (s != kStatusEnded && s != kStatusOngoing && s != kStatusUpcoming) return;
    // Reset first, so that no field of a formerly opened meeting reaches the form; the record must
    // be fetched after the reset. Exactly one of the three flags ends up true, given the status
    // check above.
    MCUdata::resetInstance();
    auto record = MCUdata::getInstance();
    record->isHistory = s == kStatusEnded;
    record->isOngoing = s == kStatusOngoing;
    record->isUpcoming = s == kStatusUpcoming;
    record->meeting_id = meeting.meeting_id;
    if (openCreateMeeting) openCreateMeeting();
}

// Leaves the fresh record without a meeting id, which is how this path differs from openMeeting.
void MeetingRoomsController::showCreateMeeting() {
    MCUdata::resetInstance();
    if (openCreateMeeting) openCreateMeeting();
}

// Uses the number that came with the list and needs no request; callRoom is the way for a meeting
// known by its id alone.
void MeetingRoomsController::enterTapRoom(const MeetingInfo& meeting) {
    if (meeting.mcu_id.empty() || meeting.meeting_id.empty()) {
        alert(ui::localized("Notice"), ui::localized(kNoSuchMeeting));
        return;
    }
    host_->callMeeting(meetingParty(meeting.mcu_id, meeting.meeting_id, host_->ownId()));
}

void MeetingRoomsController::callRoom(const std::string& meetingId, const std::string&) {
    requests_.run<WebResult>([host = host_, meetingId] { return host->getMCUID(meetingId); },
                             [this, meetingId](WebResult r) {
                                 tsk_system_log("meeting %s status %s", meetingId.c_str(),
                                                valueText(r.reply["meeting_status"]).c_str());
                                 // A failed request and a reply without a usable number both end
                                 // in the same alert.
                                 const auto mcu = mcuIdOfReply(r.code, r.reply);
                                 if (!mcu) {
                                     alert(ui::localized("Notice"), ui::localized(kNoSuchMeeting));
                                     return;
                                 }
                                 host_->callMeeting(meetingParty(*mcu, meetingId, host_->ownId()));
                             });
}

void MeetingRoomsController::joinMeeting() {
    shownAlert_ = ui::AlertView::create(ui::localized("Join Meeting"), "", nullptr, ui::localized("Cancel"),
                                        {ui::localized("Join now")});
    shownAlert_->setAlertViewStyle(ui::AlertViewStyle::LoginAndPasswordInput);
    shownAlert_->textFieldAtIndex(0)->setPlaceholder(ui::localized("Meeting ID"));
    shownAlert_->textFieldAtIndex(1)->setPlaceholder(ui::localized("Password"));
    shownAlert_->setPresenter(*this);
    // The closure is stored in the alert itself, so it takes a raw pointer; a shared one would
    // form a cycle that never frees the alert. tiedTo binds the closure to this controller's
    // lifetime.
    ui::AlertView* raw = shownAlert_.get();
    shownAlert_->onClick = ui::tiedTo(*this, [this, raw](int index) {
        // Any other button, Cancel included, ends here without a call.
        if (index != raw->firstOtherButtonIndex()) return;
        callRoom(raw->textFieldAtIndex(0)->text(), raw->textFieldAtIndex(1)->text());
    });
    shownAlert_->show();
}

void MeetingRoomsController::alert(const std::string& title, const std::string& message) {
    shownAlert_ = ui::AlertView::create(title, message, nullptr, ui::localized("OK"));
    shownAlert_->setPresenter(*this);
    shownAlert_->show();
}

// Deletes nothing itself: it toggles the table's edit mode and the button's title. The deletion
// happens in commitEditingStyle.
void MeetingRoomsController::deleteMeeting() {
    const bool editing = !table_->isEditing();
    table_->setEditing(editing, true);
    edit_->setTitle(ui::localized(editing ? "Done" : "Edit"));
}

void MeetingRoomsController::segmentedControlIndexChanged() {
    const int index = segments_->selectedSegmentIndex();
    if (index >= 0 && index < 3) segmentValue_ = kSegmentStatus[index];
    search_->setText("");
    rebuildResults("");
    table_->reloadData();
}

void MeetingRoomsController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle,
                                                const ui::IndexPath& ip) {
    const MeetingInfo* shown = meetingAt(ip);
    if (!shown) return;
    // Copied because the erase and the rebuild below invalidate the pointer, and the id is still
    // needed after that.
    const MeetingInfo meeting = *shown;
    // History rows hold the database's status 2; the service lists only 0 and 1.
    const bool inHistory = searching_ ? meeting.meeting_status == kStatusEnded : ip.section == 2;
    if (inHistory) {
        // History is local, so no request goes out: the row is marked in the database and taken
        // out of the list in memory, and the table is redrawn from that.
        MeetingDatabase().deleteHitory(meeting.meeting_id);
        std::erase_if(sections_[2], [&](const MeetingInfo& m) { return m.meeting_id == meeting.meeting_id; });
        rebuildResults(search_->text());
        table.reloadData();
        return;
    }
    ui::ProgressHUD::showFor(*this, ui::localized("Cancel..."));
    // An ongoing or upcoming meeting is cancelled at the service. Its row stays visible until the
    // reload after a success brings the new list; after a refusal it simply remains.
    requests_.run<WebResult>([host = host_, id = meeting.meeting_id] { return host->cancelMeeting(id); },
                             [this](WebResult r) {
                                 const CancelOutcome outcome = cancelOutcome(r.code);
                                 if (outcome.succeeded) {
                                     ui::ProgressHUD::showSuccessFor(*this, ui::localized(outcome.text));
                                     startTheBackgroundJob();
                                 } else {
                                     ui::ProgressHUD::dismissFor(*this);
                                     alert("", ui::localized(outcome.text));
                                 }
                             });
}

// Joining a meeting again returns a row the user had removed to the history. Without a row for
// this id the update changes nothing.
void MeetingRoomsController::meetingCallConnected(const std::string& meetingId) {
    MeetingDatabase().updateStatusforMeetingid(meetingId);
}

void MeetingRoomsController::meetingCallEnded() {
    startTheBackgroundJob();
}

void MeetingRoomsController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void MeetingRoomsController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
}

void MeetingRoomsController::textDidChange(ui::SearchBar&, const std::string& text) {
    // Set before reloadData, since the table's section and row counts depend on it. Deleting the
    // last character brings the three sections back.
    searching_ = !text.empty();
    rebuildResults(text);
    table_->reloadData();
}

void MeetingRoomsController::cancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    rebuildResults("");
    // Has to be false before the table reloads, or it would go on showing the single result
    // section.
    searching_ = false;
    bar.resignFirstResponder();
    table_->reloadData();
}

} // namespace zavrel::meetings
