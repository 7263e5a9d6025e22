/*
 * Lists the people decoded from one participant text and starts a meeting with them. The text has
 * to be set before viewDidLoad(), which parses it for the table. Each button parses it again into
 * a freshly reset shared MCUdata record and then asks the supplied factory for a creation screen,
 * which one button passes on for submission and the other shows.
 */
#include "screens/meetings/RecentMCU.h"

#include "kit/base/tsk_debug.h"
#include "platform/ui/Ui.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/MeetingSubmission.h"
#include "screens/meetings/RecentMeetings.h"

namespace zavrel::meetings {

RecentMCU::RecentMCU(std::function<std::shared_ptr<CreateMeeting>()> makeCreateMeeting)
    : makeCreateMeeting_(std::move(makeCreateMeeting)) {
    setTitle(ui::localized("Recent Meetings"));
}

void RecentMCU::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    table_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(table_);
    const double w = root->bounds().width();
    viewFooter_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, 64));
    auto button = [&](double x, const std::string& title) {
        auto b = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
        // On a width of 320 each button is 145 wide, spanning 10 to 155 and 165 to 310, which
        // leaves 10 at the edges and between them.
        b->setFrame(ui::Rect(x, 12, w / 2 - 15, 40));
        b->setTitle(ui::localized(title));
        viewFooter_->addSubview(b);
        return b;
    };
    buttonCallMCU_ = button(10, "Start Meeting");
    buttonSettingMCU_ = button(w / 2 + 5, "Settings");
    table_->setTableFooterView(viewFooter_);
    setView(root);
}

void RecentMCU::viewDidLoad() {
    entries_ = recentParticipants(strParticipants_);
    table_->setDataSource(this);
    table_->setDelegate(this);
    buttonCallMCU_->addTarget(
        *this, [this] { callMCUNow(); }, ui::TouchUpInside);
    buttonSettingMCU_->addTarget(
        *this, [this] { settingMCU(); }, ui::TouchUpInside);
}

void RecentMCU::viewDidAppear(bool) {
    joinIfAsked(callRoom);
}

ui::TableViewCellPtr RecentMCU::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("MyCellID");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "MyCellID");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (ip.row >= 0 && size_t(ip.row) < entries_.size()) {
        // at() throws for a missing key, but recentParticipants() writes both "name" and "id" into
        // every entry, even when one is empty.
        cell->textLabel()->setText(entries_[size_t(ip.row)].at("name").toString());
        cell->detailTextLabel()->setText(entries_[size_t(ip.row)].at("id").toString());
    }
    return cell;
}

void RecentMCU::setMeetingList() {
    // The reset comes first because the list must go into the record that getInstance() returns
    // after it.
    MCUdata::resetInstance();
    MCUdata::getInstance()->selectedListID = recentParticipants(strParticipants_);
    tsk_system_log("recent meeting with %zu participants\n", MCUdata::getInstance()->selectedListID.size());
}

void RecentMCU::callMCUNow() {
    setMeetingList();
    submitRecord(makeCreateMeeting_ ? makeCreateMeeting_() : nullptr, callRoom);
}

void RecentMCU::settingMCU() {
    setMeetingList();
    // Without a factory, or when it gives no screen, nothing opens, though the shared record has
    // been replaced by then.
    shownCreate_ = makeCreateMeeting_ ? makeCreateMeeting_() : nullptr;
    if (!shownCreate_) return;
    if (navigationController())
        navigationController()->pushViewController(shownCreate_, true);
    else
        presentViewController(std::make_shared<ui::NavigationController>(shownCreate_), true);
}

} // namespace zavrel::meetings
