#include "screens/meetings/MeetingPopUp.h"

namespace zavrel::meetings {

std::optional<RunningMeeting> runningMeetingOfReply(const foundation::Dictionary& reply) {
    const auto list = reply.find("meetings");
    if (list == reply.end() || !list->second.array()) return std::nullopt;
    std::optional<RunningMeeting> running;
    const std::vector<MeetingInfo> meetings = meetingsOfReply(reply);
    size_t index = 0;
    for (const foundation::Value& entry : *list->second.array()) {
        const foundation::Dictionary* d = entry.dictionary();
        if (!d) continue;
        const MeetingInfo& m = meetings[index++];
        if (m.meeting_status != kStatusOngoing) continue;
        RunningMeeting r;
        r.meeting = m;
        const auto people = d->find("participants");
        if (people != d->end() && people->second.array())
            for (const foundation::Value& p : *people->second.array())
                if (p.dictionary()) r.participants.push_back(*p.dictionary());
        running = std::move(r); // the last running meeting stays
    }
    return running;
}

MeetingPopUp::MeetingPopUp(std::shared_ptr<MeetingsHost> host)
    : host_(std::move(host)), content_(std::make_shared<PopUpMCUViewController>(host_)) {
    content_->dismissPopUp = [this] { DismissPopUpMCU(); };
}

MeetingPopUp::~MeetingPopUp() {
    DismissPopUpMCU(false);
}

void MeetingPopUp::onMCUCome(std::function<void(bool)> done) {
    auto finish = [done](bool shown) {
        if (done) done(shown);
    };
    if (isBusy && isBusy()) return finish(false);
    DismissPopUpMCU(false);
    // The meetings come off the main thread; the answer is judged here once it is back.
    requests_.run<WebResult>([host = host_] { return host->getMeetings(); },
                             [this, finish](WebResult r) {
                                 const auto running =
                                     r.code == 0 ? runningMeetingOfReply(r.reply) : std::nullopt;
                                 // A call may have started while the answer was on its way.
                                 if (!running || (isBusy && isBusy())) return finish(false);
                                 content_->topicmcu = running->meeting.topic;
                                 content_->durationmcu = running->meeting.duration;
                                 content_->starttimemcu = running->meeting.start_time;
                                 content_->mcu_id = running->meeting.mcu_id;
                                 content_->meeting_id = running->meeting.meeting_id;
                                 content_->mcuparticipans = running->participants;
                                 showpopUp();
                                 finish(true);
                             });
}

void MeetingPopUp::showpopUp() {
    // The shared record is left alone: it may hold a meeting being created on a screen below, and
    // the pop-up joins from its own fields.
    // The content's appearance: it is shown as a view, not presented.
    content_->view();
    content_->beginAppearanceTransition(true, false);
    popup_ = ui::PopupView::create(content_->viewPtr());
    ui::PopupView* shown = popup_.get();
    popup_->didFinishDismissing = ui::tiedTo(*this, [this, shown] {
        // However it went (a touch outside, the time limit, Join): the tone stops with it.
        content_->beginAppearanceTransition(false, false);
        content_->endAppearanceTransition();
        if (popup_.get() == shown) popup_.reset();
    });
    popup_->show(nullptr, kShownSeconds);
    content_->endAppearanceTransition();
}

void MeetingPopUp::DismissPopUpMCU(bool animated) {
    if (!popup_) return;
    host_->meetingTone(false);
    auto closing = std::move(popup_);
    closing->dismiss(animated);
}

} // namespace zavrel::meetings
