// The registry of conference pages: every call session gets its container, a meeting's container is
// found by the meeting id, and one container is kept for reuse across calls, so that the usual single
// call does not rebuild its pages.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "screens/call/ConferencePageView.h"

namespace zavrel::call {

class ConferencePageViewManager {
public:
    static ConferencePageViewManager& shareInstance();

    // The session's container, made when it has none.
    static std::shared_ptr<ConferencePageView> conferencePageView(const std::shared_ptr<ActiveCall>& session);
    static std::shared_ptr<ConferencePageView> conferencePageViewByMeetingId(const std::string& meetingId);
    // The kept container when it holds a session.
    static std::shared_ptr<ConferencePageView> getActiveConferencePageView();
    // YES when the container was on screen and has been hidden.
    static bool closeConferencePageView(long sessionId);
    // The container registered for the session, without making one.
    static std::shared_ptr<ConferencePageView> registeredPageView(long sessionId);

    std::shared_ptr<ConferencePageView> keepConferenceView() const;
    size_t registeredCount() const;
    // Drops every container (tests start from a fresh process state).
    void reset();

private:
    std::shared_ptr<ConferencePageView> createConferencePage(const std::shared_ptr<ActiveCall>& session);
    bool releaseConferencePage(long sessionId);
    std::shared_ptr<ConferencePageView> findPageViewByMeetingId(const std::string& meetingId);

    mutable std::recursive_mutex mutex_; // sessionConferenceViews_ and keepConferenceView_
    std::map<long, std::shared_ptr<ConferencePageView>> sessionConferenceViews_;
    std::shared_ptr<ConferencePageView> keepConferenceView_;
};

} // namespace zavrel::call
