#include "screens/meetings/StartScreenModel.h"

#include "platform/foundation/StringsTable.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::meetings {

namespace {

using foundation::Array;
using foundation::UserDefaults;
using foundation::Value;

Array textsOf(const std::vector<std::string>& texts) {
    Array out;
    for (const auto& t : texts)
        out.emplace_back(t);
    return out;
}

std::vector<std::string> textsFrom(const Value& value) {
    std::vector<std::string> out;
    if (const Array* a = value.array())
        for (const Value& v : *a)
            if (v.isString()) out.push_back(*v.string());
    return out;
}

} // namespace

std::vector<size_t> dragOrder(const std::vector<std::string>& names, const std::vector<std::string>& stored) {
    std::vector<size_t> order;
    if (stored.size() != names.size()) {
        for (size_t i = 0; i < names.size(); ++i)
            order.push_back(i);
        return order;
    }
    std::vector<bool> taken(names.size(), false);
    for (const std::string& name : stored)
        for (size_t i = 0; i < names.size(); ++i)
            if (!taken[i] && names[i] == name) {
                taken[i] = true;
                order.push_back(i);
                break;
            }
    // Contacts renamed since the order was stored still show, after the others.
    for (size_t i = 0; i < names.size(); ++i)
        if (!taken[i]) order.push_back(i);
    return order;
}

int tileStatusOfPresence(int presence) {
    switch (presence) {
    case 1:
        return 0;
    case 3:
    case 4:
        return 2;
    case 2:
    case 5:
        return 3;
    case 8:
        return 4;
    default:
        return 1;
    }
}

std::string startTitle(size_t selected) {
    if (selected == 0) return foundation::localizedString("Start");
    return std::to_string(selected) + " " + foundation::localizedString("contacts selected");
}

std::optional<StoredRanking> loadRanking(const std::string& profile) {
    auto& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.hasKey("dataHistoryMCU_" + profile)) return std::nullopt;
    StoredRanking r;
    for (const Value& v : defaults.arrayForKey("dataHistoryMCU_" + profile))
        if (const auto* d = v.dictionary()) r.history.push_back(MeetingInfo::unarchive(*d));
    r.topFriends = textsFrom(Value(defaults.arrayForKey("listTopFriends_" + profile)));
    for (const Value& v : defaults.arrayForKey("listFriendsFromTop_" + profile))
        r.members.push_back(textsFrom(v));
    return r;
}

void saveRanking(const std::string& profile, const StoredRanking& ranking) {
    auto& defaults = UserDefaults::standardUserDefaults();
    Array history;
    for (const MeetingInfo& m : ranking.history)
        history.emplace_back(m.archive());
    defaults.setObject("dataHistoryMCU_" + profile, history);
    defaults.setObject("listTopFriends_" + profile, textsOf(ranking.topFriends));
    Array members;
    for (const auto& group : ranking.members)
        members.emplace_back(textsOf(group));
    defaults.setObject("listFriendsFromTop_" + profile, members);
    defaults.synchronize();
}

bool rankingIsFresh(const std::optional<StoredRanking>& stored, size_t currentHistory) {
    return stored && currentHistory != 0 && stored->history.size() == currentHistory;
}

std::vector<std::string> storedDragOrder(const std::string& profile) {
    return textsFrom(Value(UserDefaults::standardUserDefaults().arrayForKey("storeIndexDrag_" + profile)));
}

void storeDragOrder(const std::string& profile, const std::vector<std::string>& names) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("storeIndexDrag_" + profile, textsOf(names));
    defaults.synchronize();
}

} // namespace zavrel::meetings
