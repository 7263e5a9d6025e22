/*
 * A table row with two buttons along its top and a contact grid filling the rest. The grid is made
 * at the first layout and is fed the stored buddy list then, or straight away by setTempbuddylist
 * once it exists. Choices made in the grid leave the row through its callbacks, as does the delete
 * button; the meeting button goes to the grid first.
 */
#include "screens/contacts/CellSL.h"

#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"

namespace zavrel::contacts {

CellSL::CellSL() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto button = [this](const std::string& title, int tag, double x, double width) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, 6, width, 32), ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleFont(ui::Font::systemFont(15));
        b->setTag(tag);
        b->addTarget(
            *this, [this, tag] { Action(tag); }, ui::TouchUpInside);
        contentView()->addSubview(b);
        return b;
    };
    delete_ = button(ui::localized("Delete"), kDeleteTag, 8, 90);
    meeting_ = button(ui::localized("Invite to MCU conference"), kMeetingTag, 102, 210);
}

CellSL::~CellSL() = default;

ui::Button* CellSL::actionButton(int tag) const {
    return tag == kDeleteTag ? delete_.get() : tag == kMeetingTag ? meeting_.get() : nullptr;
}

void CellSL::setTempbuddylist(const std::map<std::string, std::vector<Person>>& buddyList) {
    tempbuddylist_ = buddyList;
    if (COview_) COview_->setBuddylist(tempbuddylist_);
}

void CellSL::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView()->bounds();
    // A row lower than the bar gives the grid height 0 rather than a negative one.
    const ui::Rect gridFrame(0, kBarHeight, bounds.width(), std::max(0.0, bounds.height() - kBarHeight));
    // Layout can run many times; later passes only resize the grid, so the same controller is
    // kept.
    if (COview_) {
        COview_->view()->setFrame(gridFrame);
        return;
    }
    COview_ = std::make_shared<CollectionImageViewViewController>();
    COview_->setDelegate(this);
    // Reads submitMeeting at the time of the call, so the owner may set it after the grid is made.
    COview_->submitMeeting = [this](const std::vector<Person>& chosen) {
        if (submitMeeting) submitMeeting(chosen);
    };
    COview_->view()->setFrame(gridFrame);
    COview_->setBuddylist(tempbuddylist_);
    contentView()->addSubview(COview_->viewPtr());
}

void CellSL::PassCheckedNSMutableArray(const std::vector<Person>& chosen) {
    if (passCheckedList) passCheckedList(chosen);
}

void CellSL::Action(int tag) {
    if (tag == kMeetingTag) {
        // Before the first layout there is no grid, and the tap does nothing.
        if (COview_) COview_->callMCU();
        return;
    }
    if (actionDetail) actionDetail(tag);
}

} // namespace zavrel::contacts
