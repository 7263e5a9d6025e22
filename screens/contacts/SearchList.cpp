/*
 * Supplies the panel's single cell and relays what it reports. The buddy list goes from the panel
 * into the cell; tags and chosen persons come back through the cell's callbacks to the methods
 * below, which hand them to the delegate.
 */
#include "screens/contacts/SearchList.h"

#include "screens/contacts/CellSL.h"

namespace zavrel::contacts {
void SearchList::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    tableView()->setTableHeaderView(nullptr);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

ui::TableViewCellPtr SearchList::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    auto cell =
        std::dynamic_pointer_cast<CellSL>(table.dequeueReusableCellWithIdentifier(CellSL::kReuseIdentifier));
    if (!cell) cell = std::make_shared<CellSL>();
    // Set on each request, for a reused cell as well as a new one.
    cell->actionDetail = ui::tiedTo(*this, [this](int tag) { actionDetail(tag); });
    cell->passCheckedList =
        ui::tiedTo(*this, [this](const std::vector<Person>& chosen) { passCheckedList(chosen); });
    cell->submitMeeting =
        ui::tiedTo(*this, [this](const std::vector<Person>& chosen) { passMeeting(chosen); });
    // setBuddyList only stores its list, so a later change reaches the cell when it is next
    // requested.
    cell->setTempbuddylist(buddyList_);
    return cell;
}

void SearchList::actionDetail(int tag) {
    // The delegate is held weakly, so it is looked up for each call and the result is dropped when
    // there is none.
    if (auto* d = delegate_.get()) d->passValue(tag);
}

void SearchList::passCheckedList(const std::vector<Person>& chosen) {
    if (auto* d = delegate_.get()) d->passList(chosen);
}

void SearchList::passMeeting(const std::vector<Person>& chosen) {
    if (auto* d = delegate_.get()) d->passMeeting(chosen);
}

} // namespace zavrel::contacts
