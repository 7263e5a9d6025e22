// The search typed over the contacts list, made cheap per keystroke: the personal contacts' searched
// texts (display name, main number, account name) are lower-cased once per loaded list, a keystroke
// that extends the last keyword looks only among the last matches, and directory names keep their
// lower-cased form between keystrokes. Main thread only (not safe to share between threads).
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

class ContactSearchIndex {
public:
    // privateGroups is borrowed: it must outlive the index and stay unchanged while the index is used
    // (make a new index when the list is loaded again).
    explicit ContactSearchIndex(const std::map<std::string, std::vector<Person>>& privateGroups);

    // searchItems' result for these directory matches and keyword: personal contacts whose display
    // name, main number or account name contains the keyword (case folded), then the directory users
    // given, sorted by lower-cased name, a person listed once. An empty keyword finds no contact.
    std::vector<TreeViewItem> search(const std::vector<Person>& directoryMatches, const std::string& keyword);

    // Contacts looked at by the last search (for the tests of the narrowing).
    size_t lastScanned() const { return lastScanned_; }

private:
    struct Entry {
        const Person* person;
        std::string name, number, account; // lower-cased
    };
    const std::string& loweredDirectoryName(const std::string& name);

    std::vector<Entry> entries_;      // contacts with a display name, in the groups' order
    std::string lastKeyword_;         // lower-cased; empty before the first search
    std::vector<size_t> lastMatches_; // indexes into entries_, in order
    std::unordered_map<std::string, std::string> directoryNames_; // name → lower-cased
    size_t lastScanned_ = 0;
};

} // namespace zavrel::contacts
