/*
 * Holds the entries in the order chosen, the names of the checked groups and a running count per
 * group. togglePerson looks up the person's group and moves its count by one, while toggleGroup
 * works from the child rows it is given and sets the count outright. Both return the persons added
 * or removed, so a caller can update its own view from that.
 */
#include "screens/contacts/BuddySelection.h"

#include <algorithm>

namespace zavrel::contacts {

int BuddySelection::indexOf(const std::string& xtarnId) const {
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].xtarnId == xtarnId) return int(i);
    return -1;
}

bool BuddySelection::isGroupChecked(const std::string& name) const {
    return std::find(mCheckedGroups.begin(), mCheckedGroups.end(), name) != mCheckedGroups.end();
}

int BuddySelection::groupCount(const std::string& name) const {
    const auto it = mCounts.find(name);
    return it == mCounts.end() ? 0 : it->second;
}

std::optional<std::string>
BuddySelection::groupOf(const Person& person, const std::map<std::string, std::vector<Person>>& buddyList) {
    for (const auto& [name, people] : buddyList)
        for (const auto& p : people)
            if (p.xtarnId == person.xtarnId) return name;
    return std::nullopt;
}

void BuddySelection::uncheckGroup(const std::string& name) {
    mCheckedGroups.erase(std::remove(mCheckedGroups.begin(), mCheckedGroups.end(), name),
                         mCheckedGroups.end());
}

SelectionChange BuddySelection::togglePerson(const Person& person,
                                             const std::map<std::string, std::vector<Person>>& buddyList) {
    SelectionChange change;
    // Only the first group holding the person is counted: someone listed under both "A" and "B"
    // moves the count of "A" alone. Without a group the entry still changes, but no count does.
    const auto group = groupOf(person, buddyList);
    const int n = group ? groupCount(*group) : 0;
    const int index = indexOf(person.xtarnId);
    if (index < 0) {
        mEntries.push_back({false, person.xtarnId, person});
        change.added.push_back(person);
        if (group) {
            mCounts[*group] = n + 1;
            // With 3 persons in the group and 2 counted, this tap gives 3 == 3 and checks the
            // group. at() cannot throw, as the name was found in this same map.
            if (size_t(n + 1) == buddyList.at(*group).size() && !isGroupChecked(*group))
                mCheckedGroups.push_back(*group);
        }
    } else {
        // Copied before the erase, which destroys the entry holding the person.
        change.removed.push_back(mEntries[size_t(index)].person);
        mEntries.erase(mEntries.begin() + index);
        if (group) {
            // Keeps the count from going below 0: replace and addTypedId add entries without
            // counting them.
            if (n > 0) mCounts[*group] = n - 1;
            uncheckGroup(*group);
        }
    }
    return change;
}

SelectionChange BuddySelection::toggleGroup(const std::string& name,
                                            const std::vector<TreeViewItem>& children) {
    SelectionChange change;
    if (isGroupChecked(name)) {
        uncheckGroup(name);
        for (const auto& child : children) {
            if (child.isGroup) continue;
            const int index = indexOf(child.person.xtarnId);
            if (index < 0) continue;
            change.removed.push_back(child.person);
            mEntries.erase(mEntries.begin() + index);
        }
        mCounts[name] = 0;
        return change;
    }
    mCheckedGroups.push_back(name);
    int chosen = 0;
    for (const auto& child : children) {
        if (child.isGroup) continue;
        if (indexOf(child.person.xtarnId) < 0) {
            mEntries.push_back({false, child.person.xtarnId, child.person});
            change.added.push_back(child.person);
        }
        // Persons chosen earlier count too: of 3 persons with 1 already chosen, added gets 2 while
        // the count becomes 3.
        ++chosen;
    }
    mCounts[name] = chosen;
    return change;
}

void BuddySelection::addTypedId(const std::string& id) {
    mEntries.push_back({true, id, {}});
}

bool BuddySelection::removeId(const std::string& xtarnId) {
    const int index = indexOf(xtarnId);
    if (index < 0) return false;
    mEntries.erase(mEntries.begin() + index);
    return true;
}

void BuddySelection::replace(std::vector<ChosenEntry> entries) {
    mEntries = std::move(entries);
}

void BuddySelection::clear() {
    mEntries.clear();
    mCheckedGroups.clear();
    mCounts.clear();
}

} // namespace zavrel::contacts
