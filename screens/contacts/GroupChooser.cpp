/*
 * Converts between the group names the friend service uses and the names a chooser displays, in
 * both directions. The default group is an empty string on one side and a localised label on the
 * other, so the row list, the preselection and the name sent must all use that same label.
 */
#include "screens/contacts/GroupChooser.h"

#include <algorithm>

#include "platform/ui/Ui.h"

namespace zavrel::contacts {

std::vector<std::string> groupChooserRows(const std::vector<std::string>& groupNames, bool addMode) {
    const std::string myContacts = ui::localized("My Contacts");
    std::vector<std::string> rows;
    for (const auto& name : groupNames)
        if (name != myContacts) rows.push_back(name);
    if (addMode) rows.push_back(ui::localized("New Group"));
    // Comes after the filter, so an empty name passes it and gets its label here: "", "Work" in
    // add mode become "My Contacts", "Work", "New Group".
    for (auto& row : rows)
        if (row.empty()) row = myContacts;
    return rows;
}

std::string preselectedGroup(const std::vector<std::string>& groupsIncludingContact) {
    if (groupsIncludingContact.empty() || groupsIncludingContact.front().empty())
        return ui::localized("My Contacts");
    return groupsIncludingContact.front();
}

size_t initialRow(const std::vector<std::string>& rows, const std::string& group) {
    const auto it = std::find(rows.begin(), rows.end(), group);
    return it == rows.end() ? 0 : size_t(it - rows.begin());
}

std::string wireGroupName(const std::string& shownName) {
    return shownName == ui::localized("My Contacts") ? std::string() : shownName;
}

bool isNewGroupRow(const std::string& row) {
    return row == ui::localized("New Group");
}

} // namespace zavrel::contacts
