/*
 * Scans separated text in two directions: one function splits a kept set into participants, the
 * other builds such a set from a list of ids and roles.
 */
#include "screens/meetings/RecentMeetings.h"

#include <algorithm>

namespace zavrel::meetings {

std::vector<Participant> recentParticipants(const std::string& strParticipants) {
    std::vector<Participant> people;
    size_t start = 0;
    while (start <= strParticipants.size()) {
        // The last entry has no ";", so the failed search is capped at the text's length. In
        // "7,Ann;8" the entries end at 5 and 7, and start then becomes 8, past the length of 7,
        // which ends the loop.
        const size_t end = std::min(strParticipants.find(';', start), strParticipants.size());
        const std::string entry = strParticipants.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const size_t comma = entry.find(',');
        const std::string id = entry.substr(0, comma);
        const std::string name = comma == std::string::npos ? std::string() : entry.substr(comma + 1);
        people.push_back(Participant{{"name", name}, {"id", id}});
    }
    return people;
}

std::string recentParticipantsText(const std::string& xtarnidList,
                                   const std::function<std::string(const std::string&)>& nameOf) {
    std::string text;
    size_t start = 0;
    // The flag flips for every field, skipped ones included, so ids and roles stay paired:
    // ",1,8,1" drops the empty id and still reads 8 as an id.
    for (bool isId = true; start <= xtarnidList.size(); isId = !isId) {
        const size_t end = std::min(xtarnidList.find(',', start), xtarnidList.size());
        const std::string id = xtarnidList.substr(start, end - start);
        start = end + 1;
        if (!isId || id.empty()) continue;
        std::string name = nameOf ? nameOf(id) : std::string();
        if (name.empty()) name = id;
        std::replace(name.begin(), name.end(), ';', ' ');
        text += (text.empty() ? "" : ";") + id + "," + name;
    }
    return text;
}

} // namespace zavrel::meetings
