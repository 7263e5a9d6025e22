// The contact grid panel: a table of one very tall row whose cell shows the private contacts as a grid
// of tiles to choose from, with two action buttons. The panel only passes the grid's results on: an
// action's tag (1 delete), the persons chosen, and the grid's meeting with them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableViewController.h"
#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

// Told of the grid's results; all optional.
class PassValueDelegate : public virtual ui::Object {
public:
    ~PassValueDelegate() override = default;
    virtual void passValue(int /*tag*/) {}
    virtual void passList(const std::vector<Person>& /*chosen*/) {}
    // The grid submits a meeting with these persons, in the order chosen.
    virtual void passMeeting(const std::vector<Person>& /*chosen*/) {}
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
    void passMeeting(const std::vector<Person>& chosen);

private:
    ui::Weak<PassValueDelegate> delegate_;
    std::map<std::string, std::vector<Person>> buddyList_;
};

} // namespace zavrel::contacts
