// The row of the contacts tab's grid panel: two action buttons over the contact grid it embeds (one
// grid per cell, made at its first layout). Delete reports its tag; the meeting button has the grid
// submit a meeting with the persons chosen there. The grid's choice is passed on as it changes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "screens/contacts/CollectionImageViewViewController.h"

namespace zavrel::contacts {

class CellSL : public ui::TableViewCell, public PassListDelegate {
public:
    static constexpr const char* kReuseIdentifier = "CSL";
    static constexpr int kDeleteTag = 1, kMeetingTag = 2;
    static constexpr double kBarHeight = 44;

    CellSL();
    ~CellSL() override;
    // The persons the grid shows, by group; the grid's choice starts again.
    void setTempbuddylist(const std::map<std::string, std::vector<Person>>& buddyList);
    // All optional.
    std::function<void(int)> actionDetail;
    std::function<void(const std::vector<Person>&)> passCheckedList;
    // The grid's meeting with the persons chosen, in the order chosen (never empty).
    std::function<void(const std::vector<Person>&)> submitMeeting;

    void layoutSubviews() override;
    void PassCheckedNSMutableArray(const std::vector<Person>& chosen) override;

    // Null until the first layout.
    CollectionImageViewViewController* COview() const { return COview_.get(); }
    ui::Button* actionButton(int tag) const;

private:
    void Action(int tag);

    std::map<std::string, std::vector<Person>> tempbuddylist_;
    std::shared_ptr<CollectionImageViewViewController> COview_;
    std::shared_ptr<ui::Button> delete_, meeting_;
};

} // namespace zavrel::contacts
