// A meeting submitted from a screen other than the creation screen (the contacts tab's grid, recent
// meetings): through a creation screen that is never shown, which keeps itself until its reply. When
// the record already asks for a join at that moment, the join happens at once; otherwise the reply
// joins a meeting that starts now.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

class CreateMeeting;

// Joins a meeting by id with its password (the meeting list's callRoom).
using JoinRoom = std::function<void(const std::string& meetingId, const std::string& password)>;

// When the shared record asks for a join (isCallMCUNow), clears the request and joins its meeting;
// true when it did.
bool joinIfAsked(const JoinRoom& callRoom);

// Submits the shared record through `submitter` (null: nothing is sent), then joins as above.
void submitRecord(const std::shared_ptr<CreateMeeting>& submitter, const JoinRoom& callRoom);

// The contact grid's meeting: a fresh record whose participants are `people` in order, submitted as
// above through a creation screen made once the record is set (it fills the record's defaults); the
// progress indicator is dismissed at the end. Nothing happens without people.
void callMCUWith(const std::vector<Participant>& people,
                 const std::function<std::shared_ptr<CreateMeeting>()>& makeCreateMeeting,
                 const JoinRoom& callRoom);

} // namespace zavrel::meetings
