// The invitation pop-up of a running meeting, as the application delegate shows it: the user's
// meetings are fetched off the main thread, the last running one fills the pop-up, which shows
// centred over a dimmed window for at most 60 s with the meeting tone; Join calls the meeting.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Object.h"
#include "platform/ui/PopupView.h"
#include "screens/meetings/MeetingReplies.h"
#include "screens/meetings/MeetingRequests.h"
#include "screens/meetings/PopUpMCUViewController.h"

namespace zavrel::meetings {

// The running meeting a list reply announces: the last with status "1", with its participants.
struct RunningMeeting {
    MeetingInfo meeting;
    std::vector<foundation::Dictionary> participants;
};
std::optional<RunningMeeting> runningMeetingOfReply(const foundation::Dictionary& reply);

class MeetingPopUp : public ui::Object {
public:
    static constexpr double kShownSeconds = 60;

    explicit MeetingPopUp(std::shared_ptr<MeetingsHost> host);
    ~MeetingPopUp() override;

    // True while a call or a conference page is active: no pop-up then.
    std::function<bool()> isBusy;

    // Closes a shown pop-up, fetches the meetings and shows the last running one; done(true) when
    // it was shown, done(false) otherwise (busy, no answer, nothing running).
    void onMCUCome(std::function<void(bool shown)> done = {});
    // Shows the pop-up for the meeting filled in.
    void showpopUp();
    // Stops the tone and closes a shown pop-up.
    void DismissPopUpMCU(bool animated = true);

    ui::PopupView* popup() const { return popup_.get(); }
    PopUpMCUViewController& content() { return *content_; }
    int pendingRequests() const { return requests_.pending(); }

private:
    std::shared_ptr<MeetingsHost> host_;
    std::shared_ptr<PopUpMCUViewController> content_;
    std::shared_ptr<ui::PopupView> popup_;
    MeetingRequests requests_{*this};
};

} // namespace zavrel::meetings
