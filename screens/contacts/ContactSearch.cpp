/*
 * Filters lower-cased copies of the contacts' texts by substring, then merges the hits with the
 * directory users into one name-sorted list of rows. The constructor fills the entries once. Each
 * search leaves its keyword and the indexes of its hits behind, and the next search reads them to
 * decide how much it must scan.
 */
#include "screens/contacts/ContactSearch.h"

#include <algorithm>

#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {

namespace {
// Directory names remembered between keystrokes; past this many the memory starts afresh.
constexpr size_t kMaxRememberedDirectoryNames = 50000;
} // namespace

// A person without a display name gets no entry, so not even a matching number or account name
// finds them. lastMatches_ refers to the entries by index, so they must not be reordered or
// removed afterwards.
ContactSearchIndex::ContactSearchIndex(const std::map<std::string, std::vector<Person>>& privateGroups) {
    for (const auto& [key, people] : privateGroups)
        for (const auto& person : people)
            if (!person.displayName.empty())
                entries_.push_back({&person, lowerCase(person.displayName), lowerCase(person.mainNumber),
                                    lowerCase(person.accountName)});
}

const std::string& ContactSearchIndex::loweredDirectoryName(const std::string& name) {
    if (directoryNames_.size() > kMaxRememberedDirectoryNames) directoryNames_.clear();
    auto it = directoryNames_.find(name);
    if (it == directoryNames_.end()) it = directoryNames_.emplace(name, lowerCase(name)).first;
    return it->second;
}

std::vector<TreeViewItem> ContactSearchIndex::search(const std::vector<Person>& directoryMatches,
                                                     const std::string& keyword) {
    const std::string lowered = lowerCase(keyword);
    // A keyword holding the last one can only match among the last matches.
    const bool narrowing = !lastKeyword_.empty() && lowered.find(lastKeyword_) != std::string::npos;
    std::vector<size_t> matches;
    auto consider = [&](size_t i) {
        const Entry& e = entries_[i];
        if (e.name.find(lowered) != std::string::npos || e.number.find(lowered) != std::string::npos ||
            e.account.find(lowered) != std::string::npos)
            matches.push_back(i);
    };
    lastScanned_ = 0;
    if (!lowered.empty()) {
        if (narrowing) {
            for (size_t i : lastMatches_)
                consider(i);
            lastScanned_ = lastMatches_.size();
        } else {
            for (size_t i = 0; i < entries_.size(); ++i)
                consider(i);
            lastScanned_ = entries_.size();
        }
    }
    // Stored on each call, also for an empty keyword, which makes the next search scan all
    // entries. Typing "an" and then "ann" rechecks only the hits of "an"; going back to "an" scans
    // everything, since "an" does not contain "ann".
    lastKeyword_ = lowered;
    lastMatches_ = matches;

    // Matches are sorted as (name, person) references; the rows are made once, at the end.
    struct Match {
        const std::string* name;
        const Person* person;
        bool isContact;
    };
    std::vector<Match> found;
    found.reserve(matches.size() + directoryMatches.size());
    for (size_t i : matches)
        found.push_back({&entries_[i].name, entries_[i].person, true});
    for (const auto& user : directoryMatches)
        found.push_back({&loweredDirectoryName(user.userName), &user, false});
    // Contacts were added before directory users and a stable sort keeps that order for equal
    // names, so when a contact and a directory user with the same name and id end up side by side,
    // the contact's row is the one kept.
    std::stable_sort(found.begin(), found.end(),
                     [](const Match& a, const Match& b) { return *a.name < *b.name; });
    std::vector<TreeViewItem> out;
    out.reserve(found.size());
    const std::string* previous = nullptr;
    for (const auto& match : found) {
        const std::string& id = match.person->xtarnId;
        // People without a service id are never the same person as the one before.
        if (id.empty() || !previous || id != *previous)
            out.push_back(match.isContact ? TreeViewItem::fromContact(*match.person)
                                          : TreeViewItem::fromGroupUser(*match.person));
        previous = &id;
    }
    return out;
}

} // namespace zavrel::contacts
