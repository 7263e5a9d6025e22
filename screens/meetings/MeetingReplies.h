// What the meeting screens read from the web API's answers (the meeting list, a meeting's MCU number
// and information, cancelling, inviting). Any of the values may come as a number or as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

// The meetings of a list reply, in the order received, each field as text ("meetings" missing or not
// an array: none; an entry that is no object is skipped).
std::vector<MeetingInfo> meetingsOfReply(const foundation::Dictionary& reply);

// The list split by status: "1" ongoing, "0" upcoming; every other status is not listed.
struct MeetingSections {
    std::vector<MeetingInfo> ongoing;
    std::vector<MeetingInfo> upcoming;
};
MeetingSections sectionsOf(const std::vector<MeetingInfo>& meetings);

// The MCU number of a meeting's reply: a whole number at or above 0 as its decimal text, text
// unchanged; nothing when the request failed (code not 0) or the number is missing, empty, negative
// or no whole number.
std::optional<std::string> mcuIdOfReply(int resultCode, const foundation::Dictionary& reply);

// A meeting's information ("meeting" of the reply). Participants lose the user's own entry (the
// first whose "0"-prefixed id equals ownId) and get the "0"-prefixed id and role "0"; every other key
// they carried is kept.
struct MeetingDetails {
    std::string meeting_id;
    std::string topic;
    std::string duration;
    std::string start_time; // seconds since 1970
    std::vector<Participant> participants;
};
std::optional<MeetingDetails> meetingDetailsOfReply(int resultCode, const foundation::Dictionary& reply,
                                                    const std::string& meetingId, const std::string& ownId);

// The participant list text of the database row and the create request: each id followed by ",0",
// all joined by ",".
std::string participantListText(const std::vector<Participant>& participants);

// The meeting id of a successful create reply; nothing otherwise.
std::optional<std::string> createdMeetingId(int resultCode, const foundation::Dictionary& reply);

// The outcome of cancelling a meeting by the reply's code.
struct CancelOutcome {
    bool succeeded = false; // the list reloads
    std::string text;       // success indicator or alert text
};
CancelOutcome cancelOutcome(int resultCode);

} // namespace zavrel::meetings
