// What creating a meeting works out without a window: the start and duration texts the creation screen
// shows, the create request of the record, the outcome of its reply, and the participant counts the
// frequent-contact ranking reads (how often each participant and each pair were put into a meeting).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/MeetingsHost.h"

namespace zavrel::meetings {

// "Unlimited", "4 hours", "1 hours" or the duration text, by the seconds text the record holds (empty
// shows the default four hours).
std::string durationLabelText(const std::string& seconds);

// The hour/minute picker's choice: "<h> hours <m> minutes" and its seconds as text.
struct PickedDuration {
    std::string seconds;
    std::string label;
};
PickedDuration pickedDuration(int hours, int minutes);

// A start picked on the date sheet: the instant's own local date and time of day, and the text shown
// ("yyyy-MM-dd HH:mm", 24-hour).
struct PickedStart {
    std::string timeInterval; // seconds since 1970
    std::string startDate;    // "yyyy-MM-dd"
    std::string startTime;    // "HH:mm:ss"
    std::string timeShow;
};
PickedStart pickedStart(std::time_t instant);

// The local zone's offset from GMT at an instant, in seconds.
int zoneOffsetAt(std::time_t instant);

// The list text sent to the service: each id cleaned of "-", " ", "(" and ")", followed by the role
// field "0", all joined by ",". An id holding a "," is left out: it would read back as two entries.
std::string submissionListText(const std::vector<Participant>& participants);

// Fills what the submission leaves to it: a record that starts now starts at `now` (local date and
// time), an empty topic becomes "<own name>'s meeting", the list text is built from the participants.
void prepareSubmission(MCUdata& record, std::time_t now, const std::string& ownName);

// The create request of a prepared record.
CreateRequest createRequestOf(const MCUdata& record, const std::string& ownId, std::time_t now);

// What a create reply leads to.
struct CreateOutcome {
    bool created = false;
    std::string alert;     // one-button alert text ("" for none)
    std::string indicator; // the progress indicator's closing text
    bool selectMeetingTab = false;
};
CreateOutcome createOutcome(int resultCode);

// The two count files of a profile in a folder.
struct CountFiles {
    std::string nodePath; // "<profile>_countNode3Dmeeting.tmp"
    std::string pairPath; // "<profile>_count2Node3Dmeeting.tmp"
    static CountFiles of(const std::string& folder, const std::string& profile);
};

// Counts one meeting's participants in the two dictionaries: every id once per appearance, and every
// pair under the later id followed directly by the earlier one. Values are decimal text; a value
// that is no number counts from 0.
void countParticipants(const std::vector<Participant>& participants, foundation::Dictionary& nodes,
                       foundation::Dictionary& pairs);

// A count file as a dictionary; a missing or unreadable file (or one that holds no dictionary) is empty.
foundation::Dictionary readCountFile(const std::string& path);

// Reads both files, counts the participants and writes both back (pair file first). A file that
// cannot be written is logged and left alone; false when either could not be written.
bool countMeeting(const CountFiles& files, const std::vector<Participant>& participants);

} // namespace zavrel::meetings
