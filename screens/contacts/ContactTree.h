// The contact trees the buddy list shows, as plain values: a person is a copy of what the rows need of
// a contact or a directory user, a node is a private group, a company group or a person. Building a
// level, the presence order, the company name order, the search and the titles are pure functions of
// these copies, so the controller only applies them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnGroupTree.h"

namespace zavrel::engine {
class NgnContact;
}

namespace zavrel::contacts {

// Presence statuses of the presence service.
constexpr int kPresenceAvailable = 1, kPresenceBusy = 2, kPresenceAway = 3, kPresenceOnThePhone = 5,
              kPresenceIdle = 8;

struct Person {
    std::string xtarnId, displayName, firstName, lastName, namePin, accountName;
    std::string mainNumber; // number of the main phone entry, "" without one
    std::string userName;   // a directory user's name ("" for a personal contact)
    std::string avatarFile; // the contact's own picture, "" without one
    bool isXTARNContact = false;
    bool isDirectoryUser = false;
    int presence = 0;           // presence status of the main number; 0 when unknown
    bool presenceKnown = false; // the presence service has a state for the main number
    // The engine's object this copy was made from; only carried back to the delegates.
    std::shared_ptr<engine::NgnContact> source;
};

struct TreeViewItem {
    bool isGroup = false;
    std::string groupName;
    std::optional<engine::NgnGroupTree> group;
    std::vector<TreeViewItem> subTreeViewItemArray;
    int itemsCount = 0;
    bool isContact = false;
    Person person; // the contact when isContact, else the directory user

    static TreeViewItem fromGroupTree(const engine::NgnGroupTree& tree, int itemsCount);
    static TreeViewItem fromGroupName(std::string name, int itemsCount);
    static TreeViewItem fromContact(Person person);
    static TreeViewItem fromGroupUser(Person person);

    // The group's name: that of its company group when it has one, else its own.
    std::string shownGroupName() const;
    // The key of a level: the company group's id when it has a non-empty one, else the name.
    std::string levelKey() const;
};

// The root of the company tree: "Company Groups" (localised) with the group id "Root".
TreeViewItem companyRoot();
inline constexpr const char* kRootGroupId = "Root";

// Who is left out of every list: the own account and, while adding participants, those present.
struct ListFilter {
    std::string ownId;
    bool isAddGroupParticipant = false;
    std::vector<std::string> invitedIds;
    bool excludes(const Person& person) const;
};

// 0 for status 1, then 2, 5, 3, 4, 8, and 6 for every other status.
int presenceRank(int status);

// Groups first in input order, then people by presence rank (input order within a rank), then people
// who are not service contacts; people the filter excludes are left out.
// Takes the items by value: callers done with theirs move them in.
std::vector<TreeViewItem> sortByStatus(std::vector<TreeViewItem> items, const ListFilter& filter);

// Name order of a company level: groups first (those with a company group before those without, then by
// name), people by name_pin, then display name, compared lower-cased.
bool companyNameBefore(const TreeViewItem& a, const TreeViewItem& b);

// Personal contacts compared as the engine does: by index key, then by display name, ignoring case.
bool contactNameBefore(const Person& a, const Person& b);

// Every private group, filtered, service contacts only, by presence rank and by name within a rank.
std::map<std::string, std::vector<Person>>
sortListWithStatus(const std::map<std::string, std::vector<Person>>& groups, const ListFilter& filter);

// What a level needs of the company directory (the engine's database).
struct CompanyDirectory {
    std::function<std::vector<engine::NgnGroupTree>(const std::string& parentId)> childGroups;
    std::function<std::vector<Person>(const std::string& groupId)> users;
    std::function<int(const std::string& groupId)> usersCount;
};

// People under a company group at any depth.
int itemsCountForGroupTree(const engine::NgnGroupTree& tree, const CompanyDirectory& directory);

struct Level {
    bool isTopLevel = false;
    std::vector<TreeViewItem> items;
    int count = 0; // people counted at this level
};

// The top level: "Company Groups" first (its groups, each with its sub-groups then its users, in
// presence order), then one section per private group key in ascending order.
Level buildTopLevel(const std::map<std::string, std::vector<Person>>& privateGroups,
                    const CompanyDirectory& directory, const ListFilter& filter);
// A company level: its sub-groups then its users, in name order, then in presence order.
Level buildCompanyLevel(const std::string& key, const CompanyDirectory& directory, const ListFilter& filter);

// Search over personal contacts (display name, main number, account name) and directory users,
// sorted by lower-cased name, a person listed once.
std::vector<TreeViewItem> searchItems(const std::map<std::string, std::vector<Person>>& privateGroups,
                                      const std::vector<Person>& directoryMatches,
                                      const std::string& keyword);

// Titles and row texts.
std::string groupDisplayName(const std::string& name); // "~" -> "#", reserved and default names localised
std::string groupHeaderTitle(const std::string& name, size_t children);
std::string companyGroupRowTitle(const TreeViewItem& item);
std::string personRowName(const Person& person, bool lastNameFirst);
std::string personRowNumber(const Person& person);
std::string presenceIconName(int status);
bool isReservedGroup(const std::string& name);

// Section index of the top level: "CG" then the keys ("~" shown as "#"); only in mode 0 in single mode.
std::vector<std::string> sectionIndexTitles(int contactType, bool isSingle,
                                            const std::vector<std::string>& groupSorted);
// The section for an index title: 0 for the company groups, else the first entry starting with it, else 0.
int indexForFirstChar(const std::string& title, const std::vector<std::string>& entries);

} // namespace zavrel::contacts
