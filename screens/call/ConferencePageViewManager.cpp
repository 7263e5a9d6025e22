/*
 * Gives a call session its page container by session id and saves rebuilding the pages by reusing
 * one kept container. The static functions go through the single instance, whose map and kept
 * pointer are guarded by one mutex. Releasing a call removes its map entry but leaves the kept
 * container alive without a session, ready to be bound to the next call. A call that starts while
 * the kept container is busy gets a container of its own, which is not kept.
 */
#include "screens/call/ConferencePageViewManager.h"

namespace zavrel::call {

ConferencePageViewManager& ConferencePageViewManager::shareInstance() {
    // Never destroyed: a kept page holds native widgets, which must not go after the application has.
    static auto* manager = new ConferencePageViewManager;
    return *manager;
}

std::shared_ptr<ConferencePageView>
ConferencePageViewManager::conferencePageView(const std::shared_ptr<ActiveCall>& session) {
    if (!session) return nullptr;
    return shareInstance().createConferencePage(session);
}

std::shared_ptr<ConferencePageView>
ConferencePageViewManager::conferencePageViewByMeetingId(const std::string& id) {
    return shareInstance().findPageViewByMeetingId(id);
}

// A second call's own container is not considered here, even when the kept one is idle.
std::shared_ptr<ConferencePageView> ConferencePageViewManager::getActiveConferencePageView() {
    auto keep = shareInstance().keepConferenceView();
    return keep && keep->sessionId() != 0 ? keep : nullptr;
}

bool ConferencePageViewManager::closeConferencePageView(long sessionId) {
    return shareInstance().releaseConferencePage(sessionId);
}

std::shared_ptr<ConferencePageView> ConferencePageViewManager::registeredPageView(long sessionId) {
    auto& m = shareInstance();
    std::lock_guard lock(m.mutex_);
    auto it = m.sessionConferenceViews_.find(sessionId);
    return it == m.sessionConferenceViews_.end() ? nullptr : it->second;
}

std::shared_ptr<ConferencePageView> ConferencePageViewManager::keepConferenceView() const {
    std::lock_guard lock(mutex_);
    return keepConferenceView_;
}

size_t ConferencePageViewManager::registeredCount() const {
    std::lock_guard lock(mutex_);
    return sessionConferenceViews_.size();
}

void ConferencePageViewManager::reset() {
    std::map<long, std::shared_ptr<ConferencePageView>> views;
    std::shared_ptr<ConferencePageView> keep;
    {
        // Only the swap runs under the lock; the hiding below works on the local copies, with the
        // registry already empty.
        std::lock_guard lock(mutex_);
        views.swap(sessionConferenceViews_);
        keep.swap(keepConferenceView_);
    }
    for (auto& [id, view] : views)
        view->hide();
    if (keep) keep->hide();
}

std::shared_ptr<ConferencePageView>
ConferencePageViewManager::createConferencePage(const std::shared_ptr<ActiveCall>& session) {
    std::lock_guard lock(mutex_);
    const long id = session->getId();
    if (auto it = sessionConferenceViews_.find(id); it != sessionConferenceViews_.end()) return it->second;
    std::shared_ptr<ConferencePageView> page;
    // Three cases, by example: call 5 makes the kept container; call 6, arriving during 5, gets a
    // separate one; call 7, after 5 was released, takes over the kept one.
    if (keepConferenceView_ && keepConferenceView_->sessionId() != 0) {
        page = ConferencePageView::create(session);
    } else if (keepConferenceView_) {
        keepConferenceView_->changeAVSession(session);
        page = keepConferenceView_;
    } else {
        page = ConferencePageView::create(session);
        keepConferenceView_ = page;
    }
    sessionConferenceViews_[id] = page;
    return page;
}

bool ConferencePageViewManager::releaseConferencePage(long id) {
    std::lock_guard lock(mutex_);
    auto it = sessionConferenceViews_.find(id);
    if (it == sessionConferenceViews_.end()) return false;
    auto page = it->second;
    bool hidden = false;
    if (page->isOnScreen()) {
        page->hide();
        hidden = true;
    }
    // Session id 0 marks the kept container as free; without this step the next call would find it
    // busy and build new pages.
    if (keepConferenceView_ && keepConferenceView_->sessionId() == id)
        keepConferenceView_->changeAVSession(nullptr);
    sessionConferenceViews_.erase(it);
    return hidden;
}

std::shared_ptr<ConferencePageView>
ConferencePageViewManager::findPageViewByMeetingId(const std::string& meetingId) {
    std::lock_guard lock(mutex_);
    for (auto& [id, page] : sessionConferenceViews_)
        if (page->sessionId() != 0 && page->meetingId() == meetingId) return page;
    return nullptr;
}

} // namespace zavrel::call
