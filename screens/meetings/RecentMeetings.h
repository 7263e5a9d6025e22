// An earlier set of meeting participants kept as one text: entries separated by ";", each the id, a
// comma and the display name (which may hold commas itself).
#pragma once

#include <string>
#include <vector>

#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

// The participants of the text, in order: "id" the text before an entry's first ",", "name" all after
// it (an entry without a comma is all id, with an empty name); empty entries are skipped. They carry
// no role.
std::vector<Participant> recentParticipants(const std::string& strParticipants);

} // namespace zavrel::meetings
