// An earlier set of meeting participants kept as one text: entries separated by ";", each the id, a
// comma and the display name (which may hold commas itself).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

// The participants of the text, in order: "id" the text before an entry's first ",", "name" all after
// it (an entry without a comma is all id, with an empty name); empty entries are skipped. They carry
// no role.
std::vector<Participant> recentParticipants(const std::string& strParticipants);

// The participant set of a kept meeting, from its participant list text ("id,role,id,role"): each id
// with the name `nameOf` gives it, or the id itself when it gives none. A ";" in a name becomes a
// blank, so that the set reads back as the same people.
std::string recentParticipantsText(const std::string& xtarnidList,
                                   const std::function<std::string(const std::string&)>& nameOf);

} // namespace zavrel::meetings
