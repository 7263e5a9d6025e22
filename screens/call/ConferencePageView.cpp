/*
 * Shows a call in its own window as a row of pages: the audio or video page at index 0 and, for a
 * call without a meeting id, the chat at index 1. Other methods rely on that order in contentVCs_,
 * and the page control holds the current index. bind fills the list before any view exists,
 * loading the view lays it out, and changeAVSession and changeMediaType later swap pages in place.
 * show and hide fade the window, and share hiding_ and fade_ so that a new call can interrupt a
 * fade-out.
 */
#include "screens/call/ConferencePageView.h"

#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/ChatPage.h"
#include "screens/call/VideoCallViewController.h"

namespace zavrel::call {

// bind runs after construction because shared_from_this has no owner to return inside a
// constructor.
std::shared_ptr<ConferencePageView> ConferencePageView::create(std::shared_ptr<ActiveCall> session) {
    auto page = std::make_shared<ConferencePageView>();
    page->bind(std::move(session));
    return page;
}

ConferencePageView::~ConferencePageView() {
    if (window_) {
        window_->setRootViewController(nullptr);
        window_->setHidden(true);
    }
}

// Appends to contentVCs_, so it is for a fresh page; a later call goes through changeAVSession. A
// null call gives session id 0 and the audio page alone.
void ConferencePageView::bind(std::shared_ptr<ActiveCall> s) {
    setSessionId(s ? s->getId() : 0);
    setAvSession(s);
    CallPageController* callPage = nullptr;
    // The media type is a set of bits: audio with video also has the video bit and gets the video
    // page.
    if (s && (s->getMediaType() & kMediaVideo))
        callPage = &videoCallController();
    else
        callPage = &audioCallController();
    callPage->setSessionId(sessionId());
    callPage->setAvSession(s);
    contentVCs_.push_back(callPage->shared_from_this());
    auto& chat = chatViewController();
    if (s && !s->hasMeetingId()) {
        contentVCs_.push_back(chat.shared_from_this());
        chat.setRemoteParty(userPartOf(s->remotePartyUri()));
    } else if (s) {
        // A meeting's chat is its group room.
        chat.setRemoteParty(s->meetingKey() + "@conference.sip");
    }
    chat.setIsNeedScrollToBottom(true);
}

// Made on first use and then kept, so switching between audio and video returns to the same
// controller and adds it as a child only once.
AudioCallViewController& ConferencePageView::audioCallController() {
    if (!audioCallController_) {
        audioCallController_ = std::make_shared<AudioCallViewController>(this);
        addChildViewController(audioCallController_);
    }
    return *audioCallController_;
}

VideoCallViewController& ConferencePageView::videoCallController() {
    if (!videoCallController_) {
        videoCallController_ = std::make_shared<VideoCallViewController>(this);
        addChildViewController(videoCallController_);
    }
    return *videoCallController_;
}

// The chat is made even for a meeting, where it is not in contentVCs_; it still gets the room's
// name, and is ready if a call without a meeting id follows.
ChatPage& ConferencePageView::chatViewController() {
    if (!chatViewController_) {
        chatViewController_ = ChatPage::make();
        chatViewController_->returnToCall = ui::tiedTo(*this, [this] { changeIndexPage(0); });
        addChildViewController(chatViewController_);
    }
    return *chatViewController_;
}

// Index 0 holds the call page, so the cast finds the audio or video controller whatever the chat
// is.
CallPageController* ConferencePageView::callPage() const {
    if (contentVCs_.empty()) return nullptr;
    return dynamic_cast<CallPageController*>(contentVCs_.front().get());
}

std::string ConferencePageView::remoteParty() const {
    return avSession() ? userPartOf(avSession()->remotePartyUri()) : std::string();
}

std::string ConferencePageView::meetingId() const {
    return avSession() ? avSession()->meetingKey() : std::string();
}

std::string ConferencePageView::chatRemoteParty() const {
    return chatViewController_ ? chatViewController_->remoteParty() : std::string();
}

// Reads 0, the call page, until loadView has made the page control.
int ConferencePageView::currentPage() const {
    return mlkPageControl_ ? mlkPageControl_->currentPage() : 0;
}

double ConferencePageView::pageHeight() const {
    return style::kPageHeight;
}

void ConferencePageView::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    v->setBackgroundColor(style::kPageBackground);
    contentScrollView_ =
        std::make_shared<ui::ScrollView>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    contentScrollView_->setPagingEnabled(true);
    contentScrollView_->setShowsHorizontalScrollIndicator(false);
    contentScrollView_->setShowsVerticalScrollIndicator(false);
    contentScrollView_->setBounces(false);
    contentScrollView_->setDelegate(this);
    mlkPageControl_ = std::make_shared<ui::PageControl>();
    mlkPageControl_->setFrame({0, style::kPageHeight - 30, style::kScreenWidth, 20});
    v->addSubview(contentScrollView_);
    v->addSubview(mlkPageControl_);
    setView(v);
}

// Dragging starts switched off and the dots hidden, so until enableScroll is called pages turn
// through changeIndexPage.
void ConferencePageView::viewDidLoad() {
    setTitle(ui::localized("Video Conference"));
    mlkPageControl_->setNumberOfPages(numberOfPages());
    mlkPageControl_->setCurrentPageIndicatorTintColor(ui::Color::rgb(0, 200, 0));
    setupContentViews();
    mlkPageControl_->setHidden(true);
    disableScroll();
}

void ConferencePageView::viewDidAppear(bool) {
    if (currentPage() != 1 && chatViewController_) chatViewController_->handleViewAppearEvent(false);
}

// Only sizes and places the pages; adding their views is left to the callers. With two pages 320
// wide, the call sits at x 0, the chat at x 320, and the content is 640 wide.
void ConferencePageView::reSetupContentViews() {
    const double w = style::kScreenWidth, h = pageHeight();
    auto f = contentScrollView_->frame();
    contentScrollView_->setFrame({f.x(), f.y(), f.width(), h});
    contentScrollView_->setContentSize({numberOfPages() * w, h});
    for (size_t i = 0; i < contentVCs_.size(); ++i) {
        auto* pv = contentVCs_[i]->view();
        pv->setFrame({double(i) * pv->frame().width(), 0, pv->frame().width(), h});
    }
}

void ConferencePageView::setupContentViews() {
    reSetupContentViews();
    for (auto& vc : contentVCs_)
        contentScrollView_->addSubview(vc->viewPtr());
    if (currentPage() != 1 && chatViewController_) chatViewController_->handleViewAppearEvent(false);
}

// Puts the page matching the call's media at index 0 and leaves a chat at index 1 alone. The
// replaced page keeps its controller and its view, which is only hidden, so a switch back can show
// it again.
void ConferencePageView::swapCallPage() {
    auto s = avSession();
    CallPageController* target = nullptr;
    CallPageController* other = nullptr;
    if (s && (s->getMediaType() & kMediaVideo)) {
        target = &videoCallController();
        // Read from the member, not through the accessor, which would create a page just to hide
        // it.
        other = audioCallController_.get();
    } else {
        target = &audioCallController();
        other = videoCallController_.get();
    }
    if (other && other->isViewLoaded()) other->view()->setHidden(true);
    target->setSessionId(sessionId());
    target->setAvSession(s);
    if (isViewLoaded()) contentScrollView_->addSubview(target->viewPtr());
    if (isOnScreen()) target->handleViewAppearEvent();
    if (target->isViewLoaded()) target->view()->setHidden(false);
    auto targetPtr = target->shared_from_this();
    if (contentVCs_.empty())
        contentVCs_.push_back(targetPtr);
    else
        contentVCs_[0] = targetPtr;
}

// Gives the page another call, reusing its controllers and window. A null call only lets go of the
// session: the pages stay as they were, still showing the last call.
void ConferencePageView::changeAVSession(std::shared_ptr<ActiveCall> s) {
    setSessionId(s ? s->getId() : 0);
    setAvSession(s);
    if (!s) return;
    swapCallPage();
    auto& chat = chatViewController();
    if (!s->hasMeetingId()) {
        chat.setRemoteParty(userPartOf(s->remotePartyUri()));
        // Coming from a meeting the list holds the call page alone, so the chat joins it. If the
        // view is not loaded yet, setupContentViews adds the chat's view later.
        if (contentVCs_.size() == 1) {
            if (isViewLoaded()) contentScrollView_->addSubview(chat.viewPtr());
            contentVCs_.push_back(chat.shared_from_this());
        }
    } else {
        chat.setRemoteParty(s->meetingKey() + "@conference.sip");
        // Going from a one-to-one call to a meeting drops the chat from the list and the scroll
        // view; its controller stays in chatViewController_.
        if (contentVCs_.size() == 2) {
            if (chat.isViewLoaded()) chat.view()->removeFromSuperview();
            contentVCs_.pop_back();
        }
    }
    chat.setIsNeedScrollToBottom(true);
    if (mlkPageControl_) {
        mlkPageControl_->setNumberOfPages(numberOfPages());
        // The new call starts on its call page; the scroll offset is brought back to match below.
        mlkPageControl_->setCurrentPage(0);
    }
    if (isViewLoaded()) {
        mlkPageControl_->setHidden(true);
        reSetupContentViews();
        contentScrollView_->setContentOffset({0, 0}, false);
        chat.handleViewAppearEvent(false);
    }
}

// For the same call gaining or losing video: the session, the chat and the current page stay, and
// only the page at index 0 changes.
void ConferencePageView::changeMediaType() {
    swapCallPage();
    if (!isViewLoaded()) return;
    auto* first = contentVCs_.front()->view();
    first->setFrame({0, 0, first->frame().width(), pageHeight()});
    changeContentPage();
}

// Does nothing before the view is loaded or for an index outside the list, and refuses the chat
// index during a meeting.
void ConferencePageView::changeIndexPage(int page) {
    if (avSession() && avSession()->hasMeetingId() && page == 1) return;
    if (!isViewLoaded() || page < 0 || page >= numberOfPages()) return;
    // The index is capped because the page control is not tied to the list's length, and reading
    // past its end would be undefined.
    const double w = contentVCs_[std::min(currentPage(), numberOfPages() - 1)]->view()->frame().width();
    mlkPageControl_->setCurrentPage(page);
    contentScrollView_->setContentOffset({page * w, contentScrollView_->contentOffset().y}, true);
    settleOnPage();
}

bool ConferencePageView::escapeKeyPressed() {
    return currentPage() == 1 && chatViewController_ && chatViewController_->escapeKeyPressed();
}

void ConferencePageView::changeContentPage() {
    if (currentPage() != 1 && chatViewController_) chatViewController_->handleViewAppearEvent(false);
    changeIndexPage(currentPage());
}

// Tells the chat whether it is in view, to be called after the page control has its new index. On
// leaving, the foot menu bar is put away unless the chat reports its menu bar as shown.
void ConferencePageView::settleOnPage() {
    if (!chatViewController_) return;
    if (currentPage() == 1) {
        chatViewController_->handleViewAppearEvent(true);
        chatViewController_->scrollToBottom(false);
    } else {
        chatViewController_->handleViewAppearEvent(false);
        if (!chatViewController_->showMenuBar()) chatViewController_->showFootMenuBar(false);
    }
}

void ConferencePageView::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (avSession() && avSession()->hasMeetingId()) return;
    const double w = scroll.frame().width();
    // The page turns at the halfway point. With a width of 320, offset 150 gives floor(-0.03) + 1
    // = 0, and offset 170 gives floor(0.03) + 1 = 1.
    const int page = static_cast<int>(std::floor((scroll.contentOffset().x - w / 2) / w)) + 1;
    // Acting only on a change keeps the chat from being notified at each step of a scroll.
    if (page != currentPage() && page >= 0 && page < numberOfPages()) {
        mlkPageControl_->setCurrentPage(page);
        settleOnPage();
    }
}

// Lines the content up with the page chosen while scrolling, so it does not rest between two
// pages.
void ConferencePageView::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    scroll.setContentOffset({currentPage() * scroll.frame().width(), 0}, true);
}

// A drag released without momentum has no deceleration to end, so the alignment is done here.
void ConferencePageView::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    if (!willDecelerate) scrollViewDidEndDecelerating(scroll);
}

void ConferencePageView::enableScroll() {
    if (contentScrollView_) contentScrollView_->setScrollEnabled(true);
}

void ConferencePageView::disableScroll() {
    if (contentScrollView_) contentScrollView_->setScrollEnabled(false);
}

bool ConferencePageView::isScrollEnabled() const {
    return contentScrollView_ && contentScrollView_->isScrollEnabled();
}

// No banner while the chat is the current page, where it would only cover the conversation.
void ConferencePageView::showMessageTipWhenNeeded(const std::string& title, const std::string& subtitle) {
    // The phone vibrates too (system sound 4095); the desktop has no vibration.
    if (currentPage() == 1) return;
    ui::Banner::show(title, subtitle);
}

namespace {
// Picks by the call's present media and takes the members as they are, so a page not yet made
// gives null and the callers drop the request.
CallPageController* forwardTarget(const ActiveCall* call, AudioCallViewController* audio,
                                  VideoCallViewController* video) {
    if (!call) return nullptr;
    if (!(call->getMediaType() & kMediaVideo)) return audio;
    return video;
}
} // namespace

void ConferencePageView::showWhiteboardView(bool show, bool send) {
    if (auto* page = forwardTarget(avSession().get(), audioCallController_.get(), videoCallController_.get()))
        page->showWhiteboardView(show, send);
}

void ConferencePageView::showDocumentFileManagerView(bool show, bool send) {
    if (auto* page = forwardTarget(avSession().get(), audioCallController_.get(), videoCallController_.get()))
        page->showDocumentFileManagerView(show, send);
}

// Stays true during a fade-out, because hide clears the root controller only when the fade ends.
bool ConferencePageView::isOnScreen() const {
    return window_ && window_->rootViewController() && !window_->isHidden() && isViewLoaded();
}

// The root controller tells the state: none means hidden, so the page is installed and faded in;
// set means shown, so there is nothing to do unless a fade-out is running, which is then reversed.
void ConferencePageView::show() {
    if (!window_) {
        window_ = std::make_shared<ui::Window>(ui::screenBounds());
        window_->setBackgroundColor(ui::Color::clear());
        // Above the main window, which is made first.
        window_->setWindowLevel(ui::WindowLevelNormal + 1);
    }
    if (window_->rootViewController()) {
        if (!hiding_) return;
        // A call arriving while the last one's page fades out: the fade's end leaves it be.
        hiding_ = false;
        // Outdates the running fade-out: if hide stored 1, the count is now 2, and its completion
        // sees the difference and leaves the window up.
        ++fade_;
        window_->makeKeyAndVisible();
        ui::View::animate(0.2, [this] { view()->setAlpha(1); });
        return;
    }
    window_->setRootViewController(std::static_pointer_cast<ConferencePageView>(shared_from_this()));
    window_->makeKeyAndVisible();
    // Starts transparent, since a finished hide left the alpha at 0 but a first show finds a view
    // that has never been faded.
    view()->setAlpha(0);
    ui::View::animate(0.2, [this] { view()->setAlpha(1); });
}

// Fades the window out and empties it afterwards. A second call during the fade returns at once,
// so one fade-out runs at a time.
void ConferencePageView::hide() {
    if (!window_ || !window_->rootViewController() || hiding_) return;
    hiding_ = true;
    // What a page presented (the chat page's camera or photo picker) goes with the call's page: kept
    // presented, it ran on hidden and came back over the next call.
    while (presentedViewController())
        presentedViewController()->dismissViewController(false);
    // This fade's own number, compared at its end with the page's latest one.
    const unsigned fade = ++fade_;
    // The window holds the container while shown: keep both alive until the fade has ended.
    auto self = shared_from_this();
    // The completion holds the page and the window by shared pointer, so both outlive the fade
    // even if their other owners let go meanwhile.
    ui::View::animate(
        0.2, [this] { view()->setAlpha(0); },
        [self, window = window_, fade](bool) {
            auto* page = static_cast<ConferencePageView*>(self.get());
            // A show during the fade has raised the count, so the window now belongs to the new
            // call.
            if (page->fade_ != fade) return;
            page->hiding_ = false;
            // Hidden, the window hands the keys to the one in front.
            window->setRootViewController(nullptr);
            window->setHidden(true);
        });
}

} // namespace zavrel::call
