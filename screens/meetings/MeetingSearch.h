// The meeting list's search: the meetings of every section, in order, whose topic begins with the
// searched text, ignoring case and the accents of Latin letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

// Lower case without accents (Latin-1 and Latin Extended-A letters to their base letter); any other
// text is kept as it is, and bytes that are no UTF-8 are kept too.
std::string foldForSearch(std::string_view text);

std::vector<MeetingInfo> searchMeetings(const std::vector<std::vector<MeetingInfo>>& sections,
                                        std::string_view text);

// The participants (their positions, in list order) whose name begins with the text, ignoring case
// and accents.
std::vector<size_t> searchParticipants(const std::vector<Participant>& people, std::string_view text);

} // namespace zavrel::meetings
