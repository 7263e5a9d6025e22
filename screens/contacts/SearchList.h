// The contact grid panel: a table of one very tall row whose cell shows the private contacts as a grid
// of tiles to choose from, with two action buttons. The panel only passes the grid's results on: an
// action's tag (1 delete, 2 meeting) and the persons chosen. Until the meeting screens bring their own
// grid cell, a plain one stands in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TableViewController.h"
#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

// Told of the grid's results; both optional.
class PassValueDelegate : public virtual ui::Object {
public:
    ~PassValueDelegate() override = default;
    virtual void passValue(int /*tag*/) {}
    virtual void passList(const std::vector<Person>& /*chosen*/) {}
};

// The grid cell: the persons of every group, in group order, as tiles; a tap chooses or unchooses.
class ContactGridCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CSL";
    static constexpr int kDeleteTag = 1, kMeetingTag = 2;
    ContactGridCell();
    void setTempbuddylist(const std::map<std::string, std::vector<Person>>& buddyList);
    // The cell's two buttons report their tags; every change of the choice reports the persons chosen.
    std::function<void(int)> actionDetail;
    std::function<void(const std::vector<Person>&)> passCheckedList;

    const std::vector<Person>& people() const { return people_; }
    const std::vector<Person>& chosen() const { return chosen_; }
    ui::Button* tile(size_t index) const { return index < tiles_.size() ? tiles_[index].get() : nullptr; }
    ui::Button* actionButton(int tag) const;

private:
    void toggle(size_t index);
    std::vector<Person> people_, chosen_;
    std::vector<std::shared_ptr<ui::Button>> tiles_;
    std::shared_ptr<ui::Button> delete_, meeting_;
};

class SearchList : public ui::TableViewController {
public:
    static constexpr double kRowHeight = 1100;
    SearchList() = default;
    void setDelegate(PassValueDelegate* delegate) { delegate_ = delegate; }
    // Kept as given while the panel holds it, whatever its giver does with its own.
    void setBuddyList(std::map<std::string, std::vector<Person>> buddyList) {
        buddyList_ = std::move(buddyList);
    }
    const std::map<std::string, std::vector<Person>>& buddyList() const { return buddyList_; }

    void viewDidLoad() override;
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {}

    // From the cell.
    void actionDetail(int tag);
    void passCheckedList(const std::vector<Person>& chosen);

private:
    ui::Weak<PassValueDelegate> delegate_;
    std::map<std::string, std::vector<Person>> buddyList_;
};

} // namespace zavrel::contacts
