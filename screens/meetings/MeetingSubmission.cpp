/*
 * Sends the shared meeting record through a creation screen and starts the join when the record
 * asks for one.
 */
#include "screens/meetings/MeetingSubmission.h"

#include "platform/ui/Overlays.h"
#include "platform/ui/ScreenInFront.h"
#include "platform/ui/Window.h"
#include "screens/meetings/CreateMeeting.h"

namespace zavrel::meetings {

bool joinIfAsked(const JoinRoom& callRoom) {
    auto record = MCUdata::getInstance();
    if (!record->isCallMCUNow) return false;
    // Cleared before the call, so one request leads to one join even if the callback comes back
    // here.
    record->isCallMCUNow = false;
    if (callRoom) callRoom(record->meeting_id.value_or(""), record->strPassword.value_or(""));
    return true;
}

void submitRecord(const std::shared_ptr<CreateMeeting>& submitter, const JoinRoom& callRoom) {
    if (submitter) submitter->setMeetingList();
    joinIfAsked(callRoom);
}

void callMCUWith(const std::vector<Participant>& people,
                 const std::function<std::shared_ptr<CreateMeeting>()>& makeCreateMeeting,
                 const JoinRoom& callRoom) {
    // Leaving before the reset keeps the current record untouched.
    if (people.empty()) return;
    MCUdata::resetInstance();
    MCUdata::getInstance()->selectedListID = people;
    // The maker runs after the participants are stored; without a maker nothing is submitted, but
    // the join check still runs.
    submitRecord(makeCreateMeeting ? makeCreateMeeting() : nullptr, callRoom);
    // The submission's wait is shown on the screen it was made from.
    if (auto* screen = ui::screenInFront(ui::Window::keyWindow(), false))
        ui::ProgressHUD::dismissFor(*screen);
}

} // namespace zavrel::meetings
