/*
 * Turns private groups and the company directory into the ordered rows, counts and titles of a
 * contact list. People enter as copies, are wrapped into tree nodes, put in presence order by
 * sortByStatus, which also applies the filter, and leave as a Level. The level builders call the
 * directory's functions each time they run, as nothing is cached here. The text functions at the
 * end derive titles, icon names and index positions from names and statuses alone.
 */
#include "screens/contacts/ContactTree.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/ui/Ui.h"
#include "screens/contacts/ContactSearch.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {

TreeViewItem TreeViewItem::fromGroupTree(const engine::NgnGroupTree& tree, int itemsCount) {
    TreeViewItem item;
    item.isGroup = true;
    item.group = tree;
    item.groupName = tree.groupName();
    item.itemsCount = itemsCount;
    return item;
}

// The company group stays unset, so levelKey and shownGroupName fall back to the name, and
// companyNameBefore places this node after those that have a company group.
TreeViewItem TreeViewItem::fromGroupName(std::string name, int itemsCount) {
    TreeViewItem item;
    item.isGroup = true;
    item.groupName = std::move(name);
    item.itemsCount = itemsCount;
    return item;
}

TreeViewItem TreeViewItem::fromContact(Person person) {
    TreeViewItem item;
    item.isContact = true;
    item.person = std::move(person);
    return item;
}

TreeViewItem TreeViewItem::fromGroupUser(Person person) {
    TreeViewItem item;
    item.person = std::move(person);
    return item;
}

std::string TreeViewItem::shownGroupName() const {
    return group ? group->groupName() : groupName;
}

std::string TreeViewItem::levelKey() const {
    if (group && !group->groupId().empty()) return group->groupId();
    return groupName;
}

// This node's levelKey is "Root", the same parent id buildTopLevel asks the directory for, so
// buildCompanyLevel can take it as its key.
TreeViewItem companyRoot() {
    const std::string name = ui::localized("Company Groups");
    return TreeViewItem::fromGroupTree(engine::NgnGroupTree(kRootGroupId, name, std::nullopt), 0);
}

// Ids are compared exactly. invitedIds has an effect only while isAddGroupParticipant is set;
// otherwise the list may be filled without hiding anyone.
bool ListFilter::excludes(const Person& person) const {
    if (person.xtarnId == ownId) return true;
    if (isAddGroupParticipant)
        for (const auto& id : invitedIds)
            if (person.xtarnId == id) return true;
    return false;
}

// The rank is the position in the array, and a status not found yields its length: status 5 gives
// 2, status 0 gives 6. Callers use the result as a bucket index, so adding a status here also
// means enlarging the bucket arrays in sortByStatus and sortListWithStatus.
int presenceRank(int status) {
    static constexpr std::array<int, 6> order = {
        kPresenceAvailable, kPresenceBusy, kPresenceOnThePhone, kPresenceAway, 4, kPresenceIdle};
    const auto it = std::find(order.begin(), order.end(), status);
    return int(it - order.begin());
}

std::vector<TreeViewItem> sortByStatus(std::vector<TreeViewItem> items, const ListFilter& filter) {
    // Indexes are bucketed and the items moved once into place: an item holds many strings.
    std::vector<size_t> groups;
    std::array<std::vector<size_t>, 8> buckets; // 0-6 by rank, 7 not service contacts
    for (size_t i = 0; i < items.size(); ++i) {
        const TreeViewItem& item = items[i];
        if (item.isGroup) {
            groups.push_back(i);
            continue;
        }
        if (filter.excludes(item.person)) continue;
        // Bucket 7 lies past the highest rank, 6, so a service contact with an unknown presence
        // still comes before someone who is not a service contact.
        const size_t bucket = item.person.isXTARNContact ? size_t(presenceRank(item.person.presence)) : 7;
        buckets[bucket].push_back(i);
    }
    std::vector<TreeViewItem> out;
    out.reserve(items.size());
    // Each index was put into one list only, so no item is moved from twice.
    for (size_t i : groups)
        out.push_back(std::move(items[i]));
    for (const auto& bucket : buckets)
        for (size_t i : bucket)
            out.push_back(std::move(items[i]));
    return out;
}

// Used as a sort comparator, so it must stay a strict ordering: two equal items have to give false
// both ways round. Display names decide only when the pins match ignoring case: with pins "li" and
// "LI", "Li Bo" comes before "Li Na".
bool companyNameBefore(const TreeViewItem& a, const TreeViewItem& b) {
    std::string left, right;
    if (a.isGroup && b.isGroup) {
        if (a.group.has_value() != b.group.has_value()) return a.group.has_value();
        left = a.groupName;
        right = b.groupName;
    } else if (a.isGroup != b.isGroup) {
        return a.isGroup;
    } else {
        left = lowerCase(a.person.namePin);
        right = lowerCase(b.person.namePin);
        if (left == right) {
            left = a.person.displayName;
            right = b.person.displayName;
        }
    }
    return lowerCase(left) < lowerCase(right);
}

bool contactNameBefore(const Person& a, const Person& b) {
    const auto ka = lowerCase(a.namePin), kb = lowerCase(b.namePin);
    if (ka != kb) return ka < kb;
    return lowerCase(a.displayName) < lowerCase(b.displayName);
}

std::map<std::string, std::vector<Person>>
sortListWithStatus(const std::map<std::string, std::vector<Person>>& groups, const ListFilter& filter) {
    std::map<std::string, std::vector<Person>> out;
    for (const auto& [key, people] : groups) {
        std::array<std::vector<Person>, 7> buckets;
        for (const auto& person : people)
            if (person.isXTARNContact && !filter.excludes(person))
                buckets[size_t(presenceRank(person.presence))].push_back(person);
        // Creates the key even when nobody in the group passes, so the result has the same groups
        // as the input, some perhaps with an empty list.
        auto& sorted = out[key];
        for (auto& bucket : buckets) {
            // The sort keys are made once per person, not once per comparison.
            std::vector<std::pair<std::pair<std::string, std::string>, size_t>> keys;
            keys.reserve(bucket.size());
            for (size_t i = 0; i < bucket.size(); ++i)
                keys.push_back({{lowerCase(bucket[i].namePin), lowerCase(bucket[i].displayName)}, i});
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Only the keys with their indexes were sorted; here each person is moved once,
            // straight to the final place.
            for (const auto& entry : keys)
                sorted.push_back(std::move(bucket[entry.second]));
        }
    }
    return out;
}

// Walks the sub-groups with an explicit stack and adds up the directory's count for each: a group
// of 2 users with sub-groups of 3 and 4 gives 9.
int itemsCountForGroupTree(const engine::NgnGroupTree& tree, const CompanyDirectory& directory) {
    // Without recursion and each group once: a group met again (a cycle) is not counted again.
    std::set<std::string> seen{tree.groupId()};
    std::vector<std::string> pending{tree.groupId()};
    int count = 0;
    while (!pending.empty()) {
        const std::string id = std::move(pending.back());
        pending.pop_back();
        count += directory.usersCount(id);
        // A group is marked when it is queued, not when it is taken out, so one reachable through
        // two parents enters the stack once.
        for (const auto& child : directory.childGroups(id))
            if (seen.insert(child.groupId()).second) pending.push_back(child.groupId());
    }
    return count;
}

namespace {

// A company group with its sub-groups, then its users.
TreeViewItem companyGroupItem(const engine::NgnGroupTree& tree, const CompanyDirectory& directory) {
    // The count covers all depths, but only the direct sub-groups and users are attached; the
    // sub-groups added below carry a count and no children of their own.
    auto item = TreeViewItem::fromGroupTree(tree, itemsCountForGroupTree(tree, directory));
    for (const auto& child : directory.childGroups(tree.groupId()))
        item.subTreeViewItemArray.push_back(
            TreeViewItem::fromGroupTree(child, itemsCountForGroupTree(child, directory)));
    for (auto& user : directory.users(tree.groupId()))
        item.subTreeViewItemArray.push_back(TreeViewItem::fromGroupUser(std::move(user)));
    return item;
}

} // namespace

Level buildTopLevel(const std::map<std::string, std::vector<Person>>& privateGroups,
                    const CompanyDirectory& directory, const ListFilter& filter) {
    Level level;
    level.isTopLevel = true;
    auto root = TreeViewItem::fromGroupName(ui::localized("Company Groups"), 0);
    for (const auto& tree : directory.childGroups(kRootGroupId)) {
        auto item = companyGroupItem(tree, directory);
        // Each item's count was made by a separate walk, so a sub-group found under two of these
        // groups adds its people twice.
        level.count += item.itemsCount;
        root.subTreeViewItemArray.push_back(std::move(item));
    }
    root.subTreeViewItemArray = sortByStatus(std::move(root.subTreeViewItemArray), filter);
    // The company section is added even when the directory has no groups, which keeps it at index
    // 0, the position indexForFirstChar returns for it.
    level.items.push_back(std::move(root));
    // std::map keeps its keys in ascending byte order, the order of a plain compare.
    for (const auto& [key, people] : privateGroups) {
        auto group = TreeViewItem::fromGroupName(key, int(people.size()));
        // Counted before the filter runs: with the own account among 5 people, the count grows by
        // 5 while 4 rows remain.
        level.count += int(people.size());
        group.subTreeViewItemArray.reserve(people.size());
        for (const auto& person : people)
            group.subTreeViewItemArray.push_back(TreeViewItem::fromContact(person));
        group.subTreeViewItemArray = sortByStatus(std::move(group.subTreeViewItemArray), filter);
        level.items.push_back(std::move(group));
    }
    return level;
}

Level buildCompanyLevel(const std::string& key, const CompanyDirectory& directory, const ListFilter& filter) {
    Level level;
    std::vector<TreeViewItem> items;
    for (const auto& tree : directory.childGroups(key)) {
        auto item = companyGroupItem(tree, directory);
        level.count += item.itemsCount;
        items.push_back(std::move(item));
    }
    auto users = directory.users(key);
    level.count += int(users.size());
    for (auto& user : users)
        items.push_back(TreeViewItem::fromGroupUser(std::move(user)));
    // The name sort has to come first: sortByStatus keeps the input order within a rank, so names
    // stay sorted inside each presence group. The other way round, the name sort would undo the
    // presence order.
    std::stable_sort(items.begin(), items.end(), companyNameBefore);
    level.items = sortByStatus(std::move(items), filter);
    return level;
}

// The index lives for this one call, so nothing is narrowed and all indexed contacts are scanned.
// The rows hold their own copies of the people and can outlive it.
std::vector<TreeViewItem> searchItems(const std::map<std::string, std::vector<Person>>& privateGroups,
                                      const std::vector<Person>& directoryMatches,
                                      const std::string& keyword) {
    return ContactSearchIndex(privateGroups).search(directoryMatches, keyword);
}

// The comparison is case-sensitive, so "family" counts as an ordinary group and groupDisplayName
// shows it untranslated.
bool isReservedGroup(const std::string& name) {
    return name == "Family" || name == "Colleagues" || name == "Blacklist";
}

std::string groupDisplayName(const std::string& name) {
    if (name == "~") return "#";
    if (name.empty()) return ui::localized("My Contacts");
    if (isReservedGroup(name)) return ui::localized(name);
    return name;
}

std::string groupHeaderTitle(const std::string& name, size_t children) {
    return groupDisplayName(name) + "   (" + std::to_string(children) + ")";
}

// Counts the attached children, sub-groups and users together, not itemsCount: 2 sub-groups and 3
// users show "(5)" however many people lie deeper.
std::string companyGroupRowTitle(const TreeViewItem& item) {
    return item.shownGroupName() + "   (" + std::to_string(item.subTreeViewItemArray.size()) + ")";
}

// Without a display name both name parts are required; a person with just one of them gets an
// empty text.
std::string personRowName(const Person& person, bool lastNameFirst) {
    if (!person.displayName.empty()) return person.displayName;
    if (person.firstName.empty() || person.lastName.empty()) return {};
    return lastNameFirst ? person.lastName + " " + person.firstName
                         : person.firstName + " " + person.lastName;
}

std::string personRowNumber(const Person& person) {
    if (person.accountName.empty()) return person.mainNumber;
    return person.mainNumber + " (" + person.accountName + ")";
}

// Several statuses share a picture: 2 and 5 look busy, 3 and 4 away. Status 0, used when the
// presence is unknown, takes the default.
std::string presenceIconName(int status) {
    switch (status) {
    case 1:
        return "contact_status_online.png";
    case 2:
    case 5:
        return "contact_status_busy.png";
    case 3:
    case 4:
        return "contact_status_away.png";
    case 8:
        return "contact_status_idle.png";
    default:
        return "contact_status_invisible.png";
    }
}

// "CG" takes position 0, as the company section does in buildTopLevel, so the key at position i
// becomes title i + 1.
std::vector<std::string> sectionIndexTitles(int contactType, bool isSingle,
                                            const std::vector<std::string>& groupSorted) {
    if (contactType != 0 || !isSingle) return {};
    std::vector<std::string> titles{"CG"};
    for (const auto& key : groupSorted)
        titles.push_back(key == "~" ? "#" : key);
    return titles;
}

// The first entry that starts with the title wins, so the order of the entries matters. A result
// of 0 can mean the company groups, a match on the first entry or no match; the caller cannot tell
// these apart.
int indexForFirstChar(const std::string& title, const std::vector<std::string>& entries) {
    if (title == ui::localized("Company Groups") || title == "CG") return 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (startsWith(entries[i], title)) return int(i);
    return 0;
}

} // namespace zavrel::contacts
