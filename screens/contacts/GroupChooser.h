// The group chooser of the add and move actions: which names it offers, where it starts, and the
// name that goes on the wire ("My Contacts" stands for the default group, whose name is empty).
#pragma once

#include <string>
#include <vector>

namespace zavrel::contacts {

// The private group names in the friend service's order, the localised "My Contacts" taken out, "New
// Group" (localised) appended when adding, then every empty name shown as "My Contacts".
std::vector<std::string> groupChooserRows(const std::vector<std::string>& groupNames, bool addMode);
// The first group holding the contact ("My Contacts" for the default group or none).
std::string preselectedGroup(const std::vector<std::string>& groupsIncludingContact);
// The row of the preselected group, or 0.
size_t initialRow(const std::vector<std::string>& rows, const std::string& group);
// The name sent and stored: "" for the localised "My Contacts".
std::string wireGroupName(const std::string& shownName);
bool isNewGroupRow(const std::string& row);

} // namespace zavrel::contacts
