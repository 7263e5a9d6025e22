// The people chosen in the buddy list's multi-select: persons and typed ids in the order chosen, the
// groups whose check box is on and, per group, how many of its persons are chosen. Persons are the
// same when their service ids are equal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

struct ChosenEntry {
    bool typedId = false; // an id typed into the bubble field rather than a person
    std::string xtarnId;
    Person person; // empty for a typed id
};

// What a change did to the bubble field.
struct SelectionChange {
    std::vector<Person> added, removed;
};

class BuddySelection {
public:
    // checkIsExistXtarnId: the first entry with that id, or -1.
    int indexOf(const std::string& xtarnId) const;
    bool isChosen(const Person& person) const { return indexOf(person.xtarnId) >= 0; }
    bool isGroupChecked(const std::string& name) const;
    // The group's count of chosen persons (0 when unknown).
    int groupCount(const std::string& name) const;
    // checkGroupOfContact: the first group (in key order) holding the person; none when no group does
    // (the default group's name is "", so "" cannot also mean "none").
    static std::optional<std::string> groupOf(const Person& person,
                                              const std::map<std::string, std::vector<Person>>& buddyList);

    // A tap on a person in multi-select: chosen when not, else unchosen. The group is checked when all
    // its persons are chosen, and unchecked when one of them is unchosen.
    SelectionChange togglePerson(const Person& person,
                                 const std::map<std::string, std::vector<Person>>& buddyList);
    // The group's check box: unchecking unchooses its persons; checking chooses those not yet chosen.
    // The group's count is the number of its persons chosen.
    SelectionChange toggleGroup(const std::string& name, const std::vector<TreeViewItem>& children);
    // Ids typed into the bubble field, and bubbles removed there.
    void addTypedId(const std::string& id);
    bool removeId(const std::string& xtarnId);
    // The search list's choice replaces the persons chosen.
    void replace(std::vector<ChosenEntry> entries);
    void clear();

    const std::vector<ChosenEntry>& entries() const { return mEntries; }
    const std::vector<std::string>& checkedGroups() const { return mCheckedGroups; }
    // What Done hands out: a copy, so a later appearance that empties the selection changes nothing the
    // receiver holds.
    std::vector<ChosenEntry> result() const { return mEntries; }

    bool callEnabled() const { return !mEntries.empty() || !mCheckedGroups.empty(); }
    bool doneEnabled() const { return !mEntries.empty(); }

private:
    void uncheckGroup(const std::string& name);

    std::vector<ChosenEntry> mEntries;       // checkedContacts
    std::vector<std::string> mCheckedGroups; // checkedGroups
    std::map<std::string, int> mCounts;      // BuddyListCheckElementCount
};

} // namespace zavrel::contacts
