/*
 * Shows members in a table and passes a tapped row on to the delegate. setEntries() sorts the
 * entries into an available and an offline list and reloads the table, which asks this view for
 * counts and cells; section 0 is filled from the available list. Names are read from an entry's
 * "name" value at the moment of drawing or tapping.
 */
#include "whiteboard/screens/BuddyView.h"

#include <cstdlib>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::whiteboard {

std::string buddyRowTitle(const std::string& name, const std::string& username) {
    // An empty user name never matches, so a member without a name does not become "Me ()" while
    // the user name is still unset.
    if (!username.empty() && name == username) return "Me (" + name + ")";
    return name;
}

BuddyView::BuddyView(const ui::Rect& frame) : ui::View(frame) {
    mBuddyTable_ = std::make_shared<ui::TableView>(frame, ui::TableViewStyle::Plain);
    mBuddyTable_->setBackgroundColor(ui::Color::white());
    mBuddyTable_->setDataSource(this);
    mBuddyTable_->setDelegate(this);
    addSubview(mBuddyTable_);
}

BuddyView::~BuddyView() {
    // The table is held by shared pointer and may live on after this view, so it must stop asking
    // this view for rows.
    mBuddyTable_->setDataSource(nullptr);
    mBuddyTable_->setDelegate(nullptr);
}

void BuddyView::setEntries(const std::vector<BuddyEntry>& entries) {
    mBuddyList_.clear();
    mBuddyOfflineList_.clear();
    for (const auto& e : entries) {
        auto status = e.find("status");
        // Status 3 alone means offline. A missing status, or text such as "x" that atoi reads as
        // 0, counts as available.
        const bool offline = status != e.end() && std::atoi(status->second.c_str()) == 3;
        (offline ? mBuddyOfflineList_ : mBuddyList_).push_back(e);
    }
    mBuddyTable_->reloadData();
}

void BuddyView::clear() {
    mBuddyList_.clear();
    mBuddyTable_->reloadData();
}

std::string BuddyView::titleForHeaderInSection(ui::TableView&, int section) {
    return ui::localized(section == 0 ? "Available" : "Offline");
}

int BuddyView::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? int(mBuddyList_.size()) : 0;
}

ui::TableViewCellPtr BuddyView::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 10, 120, 25));
    label->setTextColor(ui::Color::blue());
    label->setFont(ui::Font::boldSystemFont(14));
    label->setBackgroundColor(ui::Color::clear());
    if (ip.section == 0 && ip.row >= 0 && ip.row < int(mBuddyList_.size())) {
        auto name = mBuddyList_[size_t(ip.row)].find("name");
        label->setText(
            buddyRowTitle(name == mBuddyList_[size_t(ip.row)].end() ? "" : name->second, userName_));
    }
    cell->contentView()->addSubview(label);
    return cell;
}

void BuddyView::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (mLevel != 1 || ip.section != 0 || ip.row < 0 || ip.row >= int(mBuddyList_.size())) return;
    auto* d = delegate_.get();
    if (!d) return;
    // With meIndex 0, tapping row 0 calls groupAction(), and row 2 calls memberAssign() with the
    // third entry's name, or empty text if it has none.
    if (ip.row == meIndex) {
        d->groupAction();
    } else {
        auto name = mBuddyList_[size_t(ip.row)].find("name");
        d->memberAssign(name == mBuddyList_[size_t(ip.row)].end() ? "" : name->second);
    }
}

} // namespace zavrel::whiteboard
