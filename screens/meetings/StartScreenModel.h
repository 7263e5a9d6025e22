// What the meeting start screen works out without a window: the grid's order from the order the user
// dragged, the tile's presence status, the title of a selection, and the stored ranking of people met
// together (kept per profile in the user defaults, as property lists under the ranking's keys).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

// The grid's order: positions into `names`. With a stored order of as many names, each stored name
// takes the first remaining contact of that name; contacts no stored name matched follow, in their
// own order (none is dropped). Otherwise the list's own order.
std::vector<size_t> dragOrder(const std::vector<std::string>& names, const std::vector<std::string>& stored);

// A tile's status from its contact's presence: 0 available, 2 away or vacation, 3 busy or on the
// phone, 4 the status 8, 1 (no line) otherwise.
int tileStatusOfPresence(int presence);

// "Start", or "<n> contacts selected".
std::string startTitle(size_t selected);

// The ranking as stored for a profile: the meeting history it was made from, the top friends' ids
// (the user's own first) and, per top friend, the members' ids (first: the whole grid).
struct StoredRanking {
    std::vector<MeetingInfo> history;
    std::vector<std::string> topFriends;
    std::vector<std::vector<std::string>> members;
};
std::optional<StoredRanking> loadRanking(const std::string& profile);
void saveRanking(const std::string& profile, const StoredRanking& ranking);
// The stored ranking still holds: its history and the current one count as many meetings, not none.
bool rankingIsFresh(const std::optional<StoredRanking>& stored, size_t currentHistory);

// The drag order kept for a profile ("storeIndexDrag_<profile>").
std::vector<std::string> storedDragOrder(const std::string& profile);
void storeDragOrder(const std::string& profile, const std::vector<std::string>& names);

} // namespace zavrel::meetings
