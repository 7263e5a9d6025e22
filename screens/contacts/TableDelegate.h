// How a screen that presents the buddy list as a picker hears what was chosen. Every method is
// optional: the defaults do nothing, as a delegate that does not answer the message.
#pragma once

#include <vector>

#include "platform/ui/Object.h"
#include "screens/contacts/BuddySelection.h"
#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

class TableDelegate : public virtual ui::Object {
public:
    ~TableDelegate() override = default;
    // Once for every tap on a person, in every mode, before the list handles the tap.
    virtual void shouldContinueAfterClickContact(const Person&) {}
    // Done: the people chosen (persons and typed ids), as a copy.
    virtual void shouldContinueWithMultiContact(const std::vector<ChosenEntry>&) {}
    // Back.
    virtual void dismissContactView() {}
    // A group's check state changed.
    virtual void mainTableItemDidChange(const std::string& /*groupName*/) {}
};

} // namespace zavrel::contacts
