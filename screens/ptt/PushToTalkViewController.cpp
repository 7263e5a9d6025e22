/*
 * Runs the push-to-talk screen: one shared controller in its own window that ties a call, which
 * carries the sound, to a PTT_Room, which reports who may speak. A session enters through the
 * gate, which sets room, server and call before the screen appears; viewWillAppear then binds the
 * room and replays its state into the view. From there call events arrive through onInviteEvent
 * and floor reports through the room's delegate methods, which open the microphone once the user
 * has the floor. A call's end starts a short timer, after which closeSS hides the window and drops
 * the call.
 */
#include "screens/ptt/PushToTalkViewController.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Path.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/ptt/CellPTT.h"
#include "screens/ptt/PushToTalkHost.h"
#include "screens/ptt/PushToTalkImages.h"
#include "screens/ptt/PushToTalkStyle.h"

namespace zavrel::ptt {

using call::CallHost;

namespace {

// The static owns the screen, so the controller and its session outlive a hidden window; shared()
// fills it and resetShared() empties it.
std::shared_ptr<PushToTalkViewController>& sharedScreen() {
    static std::shared_ptr<PushToTalkViewController> screen;
    return screen;
}

// The format must take exactly one int. snprintf cuts a result longer than 31 characters instead
// of overrunning the buffer.
std::string format(const char* fmt, int value) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Without an '@' find returns npos and the whole string comes back, so "g12@rooms" and "g12" both
// give "g12".
std::string userPart(const std::string& id) {
    return id.substr(0, id.find('@'));
}

// The steady clock does not follow changes of the system time, so a talk time taken as a
// difference of two readings cannot run backwards.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<ui::Button> roundButton(const ui::Rect& frame, const std::string& icon) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setImage(ui::Image::icon(icon, 26));
    b->setTintColor(ui::Color::white());
    b->setBackgroundColor(ui::Color(0, 0, 0, 0.25));
    // Half the side of the 50-point frames passed in, which makes the button a full circle.
    b->setCornerRadius(style::kSmallButtonRadius);
    b->setBorderWidth(0);
    return b;
}

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, const ui::Color& color) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::systemFont(size));
    l->setTextColor(color);
    l->setTextAlignment(ui::TextAlignment::Center);
    return l;
}

} // namespace

// Creates the screen on first use. It has to be owned by a shared_ptr, because show() and hide()
// call shared_from_this().
std::shared_ptr<PushToTalkViewController> PushToTalkViewController::shared() {
    auto& s = sharedScreen();
    if (!s) s = std::make_shared<PushToTalkViewController>();
    return s;
}

// Reads the static directly: going through shared() would create a screen just to answer no.
bool PushToTalkViewController::isSharedOnScreen() {
    const auto& s = sharedScreen();
    return s && s->isOnScreen();
}

// Takes the screen down at once, without the fade of hide(). The window holds the controller as
// its root, so that link is cut before the static lets go; otherwise the two would keep each other
// alive.
void PushToTalkViewController::resetShared() {
    if (auto& s = sharedScreen()) {
        s->stopTimer();
        s->stopCloseTimer();
        if (auto* host = CallHost::shared(); host && s->routeListener_)
            host->removeAudioRouteListener(s->routeListener_);
        // Zero means no listener is registered, so the destructor does not remove it a second
        // time.
        s->routeListener_ = 0;
        if (s->window_) {
            s->window_->setRootViewController(nullptr);
            s->window_->setHidden(true);
        }
        s.reset();
    }
}

namespace {

// Lets code outside the screen ask about, end or start a push-to-talk session. It keeps no state
// of its own and looks up the shared screen on each call, so it stays usable after resetShared().
class ScreenGate : public call::PushToTalkGate {
public:
    bool hasSession() const override {
        const auto& s = sharedScreen();
        return s && s->avSession();
    }
    // The order matters: the call is hung up while the screen still holds it, the room is left
    // next, and releaseSession() comes last because it drops the call and does nothing without
    // one.
    void endSession() override {
        const auto& s = sharedScreen();
        if (!s || !s->avSession()) return;
        s->endCallwhenREGISTRATION_REPLACED();
        s->stopTimer();
        if (s->ptt_room()) s->ptt_room()->exitPTT_Room();
        s->releaseSession();
    }
    // Room, server and call are stored before the screen is shown, since viewDidLoad and
    // viewWillAppear read them.
    void takeSession(const std::string& room, const std::string& server,
                     std::shared_ptr<call::ActiveCall> call) override {
        auto s = PushToTalkViewController::shared();
        s->setStrRoomPTT(room);
        s->setStrServer(server);
        // The id is read before the next line moves the pointer away, after which call would be
        // null. Zero stands for no call, and viewDidLoad then looks none up.
        s->setSessionId(call ? call->getId() : 0);
        s->setAvSession(std::move(call));
        if (s->isOnScreen())
            s->viewWillAppear(false); // shown already: take the new room and call as an appearance does
        else
            s->show();
    }
    ui::AlertViewDelegate* busyAlertDelegate() override { return PushToTalkViewController::shared().get(); }
};

} // namespace

// The tag check leaves other alerts that share this delegate alone.
void PushToTalkViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() == call::CallViewController::kBusyAlertTag && index == 0)
        alert.dismissWithClickedButtonIndex(0, true);
}

void PushToTalkViewController::installAsGate() {
    call::PushToTalkGate::setShared(std::make_shared<ScreenGate>());
}

// Clock and random source are held as members and called through them. The random engine is
// static: seeded once, on first use, and shared by later instances.
PushToTalkViewController::PushToTalkViewController()
    : clock_(steadySeconds), random_([] {
          static std::mt19937 engine{std::random_device{}()};
          return static_cast<unsigned>(engine());
      }) {}

// Cuts the ways in which outside code could still call this object: notifications, timers and the
// audio route listener. The room's delegate is cleared too, so whatever the room reports while it
// is destroyed along with the members no longer comes here.
PushToTalkViewController::~PushToTalkViewController() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    stopTimer();
    stopCloseTimer();
    if (routeListener_)
        if (auto* host = CallHost::shared()) host->removeAudioRouteListener(routeListener_);
    if (ptt_room_) ptt_room_->setDelegate(nullptr);
}

// ---- view

void PushToTalkViewController::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, style::kScreenWidth, style::kScreenHeight));
    v->setGradient({style::topColor(), style::bottomColor()});
    backbnt_ = roundButton(style::kBackFrame, "system-log-out-symbolic");
    audio_ = roundButton(style::kAudioFrame, "audio-speakers-symbolic");
    number_ = label(style::kNumberFrame, 24, style::countColor());
    number_->setFont(ui::Font::boldSystemFont(24));
    numberCaption_ = label(style::kNumberCaptionFrame, 12, ui::Color::white());
    numberCaption_->setText(ui::localized("members"));
    userIsTalking_ = label(style::kStatusFrame, 15, ui::Color::white());
    userIsTalking_->setFont(ui::Font::boldSystemFont(15));
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = style::kCellSize;
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 4;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    uiCollectionView_ = std::make_shared<ui::CollectionView>(style::kGridFrame, layout);
    uiCollectionView_->setBackgroundColor(ui::Color(1, 1, 1, 0.15));
    uiCollectionView_->setCornerRadius(8);
    timeLB_ = label(style::kTimeFrame, 20, style::timeColor());
    tor_ = std::make_shared<ui::Button>(style::kButtonFrame);
    // Covers the whole window so that drawRing() can use the button's centre in screen
    // coordinates. It is added after the button and lies over it, so it must not take touches, or
    // a press would not reach the button.
    arcLayer_ = std::make_shared<ui::ShapeView>(ui::Rect(0, 0, style::kScreenWidth, style::kScreenHeight));
    arcLayer_->setUserInteractionEnabled(false);
    admin_ = label(style::kAdminCaptionFrame, 12, ui::Color::white());
    admin_->setText(ui::localized("Green border: chairman of the session"));
    customRangeBar_ = std::make_shared<ui::LevelGauge>(style::kLevelBarFrame);
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>{backbnt_, audio_, number_, numberCaption_,
                                                                  userIsTalking_, uiCollectionView_, timeLB_,
                                                                  tor_, arcLayer_, admin_, customRangeBar_})
        v->addSubview(sub);
    setView(v);
}

void PushToTalkViewController::viewDidLoad() {
    number_->setTextColor(style::countColor());
    if (auto* host = PushToTalkHost::shared()) strServer_ = host->getPTTServer();
    tor_->setImage(holdToTalkImage(false));
    // The press is shown by swapping the whole picture in holdBegan(), so the button's own dimming
    // is turned off.
    tor_->setAdjustsImageWhenHighlighted(false);
    tor_->setCornerRadius(style::kButtonSide / 2);
    // A cancelled gesture counts as a release, so the floor is given back even when the press does
    // not end normally. Presses shorter than the minimum of 0.2 seconds do not begin the gesture
    // and ask for nothing.
    gesture_ =
        std::make_shared<ui::LongPressGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Began)
                holdBegan();
            else if (g.state() == ui::GestureState::Ended || g.state() == ui::GestureState::Cancelled)
                holdEnded();
        }));
    gesture_->minimumPressDuration = style::kMinimumPress;
    tor_->addGestureRecognizer(gesture_);
    backbnt_->addTarget(
        *this, [this] { back(); }, ui::TouchUpInside);
    audio_->addTarget(
        *this, [this] { audio(); }, ui::TouchUpInside);
    timeLB_->setText(" ");
    // A decorative face, mapped to a shipped one.
    timeLB_->setFont(ui::Font::named("Braggadocio", 20));
    // Text shadows here have no blur: a sharp copy 4 points up read as a second, faint timer, so the
    // shadow is kept as a one-point drop that only gives the digits an edge.
    timeLB_->setShadow(ui::Color(0, 0, 0, 0.35), ui::Size{0, 1});
    uiCollectionView_->registerCell(CellPTT::kReuseIdentifier, [] { return std::make_shared<CellPTT>(); });
    uiCollectionView_->setDataSource(this);
    uiCollectionView_->setDelegate(this);
    registerObservers();
    // A session known by its id is resolved to its call here. Ids below 1 mean that there is no
    // session.
    if (sessionId() >= 1)
        if (auto* host = CallHost::shared()) setAvSession(host->callWithId(sessionId()));
}

// Old registrations are removed first, so a second run does not deliver each event twice. The
// handlers also check the lifetime token, so one that runs after the screen is gone returns before
// touching it.
void PushToTalkViewController::registerObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    const auto life = lifetime();
    center.addObserver(this, engine::kNgnInviteEventArgs_Name,
                       [this, life](const foundation::Notification& n) {
                           if (life.expired()) return;
                           if (auto e = n.objectAs<engine::NgnInviteEventArgs>())
                               onInviteEvent(e->eventType(), e->sessionId());
                       });
    center.addObserver(this, kLeaveGroupChat, [this, life](const foundation::Notification& n) {
        if (life.expired()) return;
        if (auto room = n.objectAs<messaging::XMPPText>()) exitptt(room->text);
    });
}

// Also called directly by the gate when a new session arrives while the screen is shown, so it has
// to work repeatedly: the room object is made once and then rebound to the current room id.
void PushToTalkViewController::viewWillAppear(bool) {
    if (!ptt_room_)
        ptt_room_ = std::make_unique<PTT_Room>(foundation::NotificationCenter::defaultCenter(),
                                               PushToTalkHost::sharedPtr());
    ptt_room_->setDelegate(this);
    ptt_room_->setRoomId(strRoomPTT_);
    auto* host = CallHost::shared();
    PTTlistJoin_ = ptt_room_->participants();
    const std::string own = host ? host->ownServiceId() : std::string();
    // The room's list may not name the user, so the own id is added when absent; the search keeps
    // it from appearing twice.
    if (!own.empty() && std::find(PTTlistJoin_.begin(), PTTlistJoin_.end(), own) == PTTlistJoin_.end())
        PTTlistJoin_.push_back(own);
    if (avSession() && host) {
        host->setSpeakerToDefault(true);
        host->setSpeakerEnabled(avSession()->isSpeakerEnabled());
        host->enterConference();
    }
    // Runs after the room exists and before its state is shown, because the call's state can move
    // the room into or out of kPTTCallConnecting. The room's reports are then replayed by hand, so
    // the view matches a room whose changes happened before this appearance.
    updateViewAndState();
    uiCollectionView_->reloadData();
    onStatusChanged(*ptt_room_);
    onSpeakerChanged(*ptt_room_);
    onAdminChanged(*ptt_room_);
    // While the call is still being set up the count is left blank rather than showing a number
    // that does not yet mean anything.
    if (ptt_room_->ptt_status() == kPTTCallConnecting) {
        number_->setText("");
        numberCaption_->setHidden(true);
    } else {
        setCount();
    }
}

// Leaving the screen in the middle of a press gives the floor back, as lifting the finger would.
// Without a press there is nothing to undo and the button stays as it is.
void PushToTalkViewController::viewWillDisappear(bool) {
    if (!isLongTouch_) return;
    restorePushButton();
    if (ptt_room_) ptt_room_->releaseSpeak();
    isLongTouch_ = false;
    tor_->setEnabled(false);
}

// ---- window

bool PushToTalkViewController::isOnScreen() const {
    return window_ && window_->rootViewController() && !window_->isHidden() && isViewLoaded();
}

void PushToTalkViewController::show() {
    if (!window_) {
        window_ = std::make_shared<ui::Window>(ui::screenBounds());
        window_->setBackgroundColor(ui::Color::clear());
        // Over the main window, which is made first.
        window_->setWindowLevel(ui::WindowLevelNormal + 1);
    }
    // A root controller means the screen is already up; installing it again would restart the
    // fade.
    if (window_->rootViewController()) return;
    window_->setRootViewController(std::static_pointer_cast<PushToTalkViewController>(shared_from_this()));
    window_->makeKeyAndVisible();
    view()->setAlpha(0);
    ui::View::animate(0.2, [this] { view()->setAlpha(1); });
}

// Ends the display but not the session: call and room stay, and closeSS() or the gate releases
// them. The main window is brought back after the fade, not under it.
void PushToTalkViewController::hide() {
    if (!window_ || !window_->rootViewController()) return;
    // The window holds the screen while shown: keep both alive until the fade has ended.
    auto self = shared_from_this();
    ui::View::animate(
        0.2, [this] { view()->setAlpha(0); },
        [self, window = window_](bool) {
            window->setRootViewController(nullptr);
            window->setHidden(true);
            if (auto* host = CallHost::shared()) host->showMainWindow();
        });
}

// ---- buttons

void PushToTalkViewController::setTip(const std::string& text) {
    if (auto* d = delegate_.get()) d->setTextforTip(text);
}

// Quits the session by hanging up. The window is not closed here; that is left to the call's end
// event, which reaches closeSS() through onInviteEvent().
void PushToTalkViewController::back() {
    auto* host = CallHost::shared();
    if (host) host->stopRingBackTone();
    setTip(ui::localized("Tap to join Push To Talk"));
    if (avSession()) avSession()->hangUpCall();
    stopTimer();
    PTTlistJoin_.clear();
}

// Hides the screen while the call goes on, and leaves the number of members behind as the tip for
// the delegate.
void PushToTalkViewController::audio() {
    setTip(format("%i", static_cast<int>(PTTlistJoin_.size())) + ui::localized(" people in the session"));
    if (auto* d = delegate_.get()) d->setRecordMode(false);
    hide();
}

bool PushToTalkViewController::escapeKeyPressed() {
    if (!isOnScreen()) return false;
    // The key is the way out when the buttons are out of reach (a message's banner lies over them).
    const auto& call = avSession();
    if (call && call->getState() == call::kCallInCall)
        audio();
    else if (call && call->getState() < call::kCallTerminating)
        back(); // joining: Hide is not offered yet, quitting is
    else
        closeSS(); // the call has ended: the screen would close in a moment anyway
    return true;
}

// The same hang-up as back(), except that the talk timers are left to the caller; the gate stops
// them right after.
void PushToTalkViewController::endCallwhenREGISTRATION_REPLACED() {
    PTTlistJoin_.clear();
    if (auto* host = CallHost::shared()) host->stopRingBackTone();
    setTip(ui::localized("Tap to join Push To Talk"));
    if (avSession()) avSession()->hangUpCall();
}

// ---- call

void PushToTalkViewController::mute(bool on) {
    if (avSession()) avSession()->setMute(on);
}

// Brings button, status line, tones and room in line with the call's state. It may run many times
// for one state, so its steps have to bear repetition. Without a loaded view, a call or a host it
// changes nothing.
void PushToTalkViewController::updateViewAndState() {
    if (!isViewLoaded()) return;
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    switch (call->getState()) {
    case call::kCallIncoming:
    case call::kCallInProgress:
    case call::kCallRemoteRinging:
        tor_->setEnabled(false);
        call->setSpeakerEnabled(true);
        host->setSpeakerEnabled(true);
        host->playRingBackTone();
        userIsTalking_->setText(ui::localized("Connecting to the server. Please wait..."));
        if (ptt_room_) ptt_room_->setPtt_status(kPTTCallConnecting);
        audio_->setHidden(true);
        break;
    case call::kCallInCall:
        // A room past the connecting stage keeps its status, so a repeated in-call report does not
        // reset somebody's talk to idle.
        if (ptt_room_ && ptt_room_->ptt_status() == kPTTCallConnecting) ptt_room_->setPtt_status(kPTTIdle);
        audio_->setHidden(false);
        // Being connected does not mean having the floor: the microphone stays closed until
        // onSpeakerChanged() reports that the user is talking.
        mute(true);
        tor_->setEnabled(true);
        userIsTalking_->setText("");
        host->stopRingBackTone();
        host->stopRingTone();
        // The in-call state can be reported more than once; the check keeps it to one listener per
        // session.
        if (!routeListener_)
            routeListener_ = host->addAudioRouteListener([life = lifetime(), this](int) {
                // Any thread: the call and the view are the main thread's.
                foundation::dispatchMain([life, this] {
                    // Checked on the main thread, just before use, because the screen or its call
                    // may have gone between the route change and this block.
                    if (life.expired() || !avSession()) return;
                    auto* h = CallHost::shared();
                    if (!h) return;
                    avSession()->setSpeakerEnabled(h->isSpeakerEnabled());
                    TSK_DEBUG_INFO("Speaker Change To: %s", h->isSpeakerEnabled() ? "speaker" : "receiver");
                });
            });
        call->setSpeakerEnabled(true);
        host->setSpeakerEnabled(true);
        setTip(format("%i", static_cast<int>(PTTlistJoin_.size())) + ui::localized(" people in the session"));
        break;
    case call::kCallTerminating:
    case call::kCallTerminated:
        host->stopRingBackTone();
        host->stopRingTone();
        if (ptt_room_) ptt_room_->exitPTT_Room();
        break;
    default:
        break;
    }
}

// Events of other calls are ignored by comparing ids, so the end of an ordinary call does not
// close this screen.
void PushToTalkViewController::onInviteEvent(int type, long id) {
    if (!avSession() || avSession()->getId() != id) return;
    switch (type) {
    case engine::INVITE_EVENT_TERMINATED:
        // An end reported only as terminated closes the screen as the terminating one does, else the
        // screen would keep the call and refuse every later one.
        if (closeTimer_ && closeTimer_->isValid()) return;
        [[fallthrough]];
    case engine::INVITE_EVENT_TERMINATING:
        updateViewAndState();
        setTip(ui::localized("Tap to join Push To Talk"));
        stopTimer();
        stopCloseTimer();
        // The delay leaves the final state readable for a moment. The old timer is stopped first,
        // so a repeated terminating event restarts the wait rather than adding a second close.
        closeTimer_ = foundation::Timer::scheduledTimer(
            1.5, false, ui::tiedTo(*this, [this](foundation::Timer&) { closeSS(); }));
        break;
    // A media change must not reach updateViewAndState(): its in-call branch would mute the
    // microphone and clear the status line in the middle of a talk.
    case engine::INVITE_EVENT_MEDIA_UPDATING:
    case engine::INVITE_EVENT_MEDIA_UPDATED:
        break;
    default:
        updateViewAndState();
        break;
    }
}

bool PushToTalkViewController::isCloseTimerRunning() const {
    return closeTimer_ && closeTimer_->isValid();
}

void PushToTalkViewController::stopCloseTimer() {
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_.reset();
}

// The pending timer is dropped first, since this can also be called early by the escape key and
// would otherwise run again.
void PushToTalkViewController::closeSS() {
    stopCloseTimer();
    hide();
    releaseSession();
}

// The one place that drops the call. Without a call it returns at once, so a late closeSS() after
// the gate's endSession() changes nothing and posts no second notification.
void PushToTalkViewController::releaseSession() {
    if (!avSession()) return;
    setSessionId(0);
    setAvSession(nullptr);
    if (auto* d = delegate_.get()) d->setRecordMode(true);
    auto* host = CallHost::shared();
    if (host && routeListener_) host->removeAudioRouteListener(routeListener_);
    routeListener_ = 0;
    if (host) host->leaveConference();
    // The member list is gone with the session: a room's chat bar that counts it asks again, and
    // offers to join instead of counting people who are no longer there.
    PTTlistJoin_.clear();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kLISTPTT);
}

void PushToTalkViewController::exitptt(const std::string& room) {
    // Only the bound room: quitting "g12" leaves the session of "g1" alone.
    if (!ptt_room_ || ptt_room_->roomId().empty() || userPart(room) != userPart(ptt_room_->roomId())) return;
    ptt_room_->exitPTT_Room();
    if (avSession()) back();
}

// ---- hold to talk

void PushToTalkViewController::holdBegan() {
    tor_->setImage(holdToTalkImage(true));
    if (!ptt_room_) return;
    if (ptt_room_->ptt_status() == kPTTIdle || ptt_room_->isChairman()) {
        userIsTalking_->setText(ui::localized("Please waiting......"));
        ptt_room_->requestSpeak();
        // Set before the floor is granted, so that leaving the screen while still waiting
        // withdraws the request.
        isLongTouch_ = true;
    } else {
        TSK_DEBUG_INFO("Current PTT Status: %d", ptt_room_->ptt_status());
    }
}

// The microphone is muted locally before the floor is released, so nothing more is sent while the
// room handles the release. The button then stays disabled until a later report enables it.
void PushToTalkViewController::holdEnded() {
    restorePushButton();
    if (ptt_room_) ptt_room_->releaseSpeak();
    isLongTouch_ = false;
    tor_->setEnabled(false);
}

// Returns the screen to its resting look: muted, timers stopped, ring, level and texts cleared.
// Callers that want a status line must set it afterwards, because this erases it.
void PushToTalkViewController::restorePushButton() {
    if (avSession() && avSession()->getState() == call::kCallInCall) mute(true);
    stopTimer();
    tor_->setImage(holdToTalkImage(false));
    customRangeBar_->setValue(0);
    arcLayer_->setPath(ui::Path());
    arcLayer_->setStrokeColor(ui::Color::clear());
    timeLB_->setText("");
    userIsTalking_->setText("");
    isLongTouch_ = false;
}

// ---- talk indicators

void PushToTalkViewController::drawRing() {
    ui::Path circle;
    // From -90 to 270 degrees is one full turn starting at the top.
    circle.addArc(style::kButtonCentre, style::kRingRadius, -M_PI / 2, 3 * M_PI / 2);
    // The reset to an empty ring must not animate, or the ring would visibly run backwards before
    // filling again.
    ui::View::performWithoutAnimation([&] {
        arcLayer_->setPath(circle);
        arcLayer_->setLineWidth(style::kRingWidth);
        arcLayer_->setFillColor(ui::Color::clear());
        arcLayer_->setStrokeColor(isLongTouch_ ? ui::Color(0, 0.8, 0) : ui::Color::clear());
        arcLayer_->setStrokeEnd(0);
    });
    ui::AnimationOptions linear;
    linear.curve = ui::AnimationCurve::Linear;
    // The linear fill takes one second, the same as the interval of the timer that calls this, so
    // the ring closes just as the next round begins.
    ui::View::animate(
        1.0, [this] { arcLayer_->setStrokeEnd(1); }, {}, linear);
}

// Starts three independent timers for ring, level bar and talk time. Those already running are
// kept, so a repeated talking report does not set the talk time back to zero.
void PushToTalkViewController::startTimer() {
    if (startTime_) {
        TSK_DEBUG_INFO("startTime Exist");
    } else {
        // Despite its name, startTime_ is the ring's timer; the starting moment is kept in
        // talkStart_.
        startTime_ = foundation::Timer::scheduledTimer(
            1.0, true, ui::tiedTo(*this, [this](foundation::Timer&) { drawRing(); }));
    }
    if (barvalue_) {
        TSK_DEBUG_INFO("barvalue Exist");
    } else {
        barvalue_ = foundation::Timer::scheduledTimer(
            0.1, true, ui::tiedTo(*this, [this](foundation::Timer&) {
                // No level is measured: the bar only shows life.
                if (isLongTouch_) customRangeBar_->setValue((random_() % 1000000) / 1000000.0);
            }));
    }
    if (repeatTimer_) {
        TSK_DEBUG_INFO("repeatTimer Exist");
    } else {
        talkStart_ = clock_();
        repeatTimer_ = foundation::Timer::scheduledTimer(
            0.5, true, ui::tiedTo(*this, [this](foundation::Timer&) {
                // The time is worked out from the clock, not by counting ticks, so late ticks add
                // no error. For example, 3725 seconds give 1 hour, 3725 / 60 % 60 = 2 minutes and
                // 3725 % 60 = 5 seconds, shown as "01 : 02 : 05".
                const int s = static_cast<int>(clock_() - talkStart_);
                char text[48];
                std::snprintf(text, sizeof text, "%02d : %02d : %02d", s / 3600, s / 60 % 60, s % 60);
                timeLB_->setText(text);
            }));
    }
}

// Resetting the pointers matters as much as invalidating the timers: startTimer() takes a pointer
// that is set as a running timer and would not start a new one.
void PushToTalkViewController::stopTimer() {
    for (auto* t : {&startTime_, &barvalue_, &repeatTimer_}) {
        if (*t) (*t)->invalidate();
        t->reset();
    }
}

// ---- floor reports

void PushToTalkViewController::setCount() {
    if (!ptt_room_) return;
    number_->setText(format("%d", ptt_room_->getParticipantsCount()));
    numberCaption_->setHidden(false);
}

// Handles the two states in which somebody speaks. Talking opens the microphone and starts the
// indicators; listening first calls restorePushButton(), which mutes and clears, and so must come
// before the new status line is set.
void PushToTalkViewController::onSpeakerChanged(PTT_Room& room) {
    if (room.ptt_status() == kPTTTalking) {
        if (avSession() && avSession()->getState() == call::kCallInCall) mute(false);
        startTimer();
        tor_->setEnabled(true);
        isLongTouch_ = true;
        userIsTalking_->setText(ui::localized("You are talking now"));
    } else if (room.ptt_status() == kPTTListening) {
        restorePushButton();
        // While another member talks, the button works for the chairman alone, matching the
        // condition in holdBegan().
        tor_->setEnabled(room.isChairman());
        const std::string speaker = room.currentSpeaker();
        userIsTalking_->setText(displayName(speaker) + ui::localized(" is talking...."));
        const auto it = std::find(PTTlistJoin_.begin(), PTTlistJoin_.end(), speaker);
        if (it != PTTlistJoin_.end()) {
            uiCollectionView_->reloadData();
            uiCollectionView_->scrollToItemAtIndexPath(
                ui::IndexPath{0, static_cast<int>(it - PTTlistJoin_.begin())},
                ui::CollectionViewScrollPosition::CenteredHorizontally, true);
        }
    }
    uiCollectionView_->reloadData();
}

// Covers idle and the connection states. Talking and listening fall to the default, as
// onSpeakerChanged() shows those.
void PushToTalkViewController::onStatusChanged(PTT_Room& room) {
    switch (room.ptt_status()) {
    case kPTTIdle:
        restorePushButton();
        tor_->setEnabled(true);
        userIsTalking_->setText("");
        setCount();
        uiCollectionView_->reloadData();
        break;
    case kPTTChatConnecting:
    case kPTTCallConnecting:
    case kPTTChatDisconnected:
    case kPTTServerLost: {
        restorePushButton();
        tor_->setEnabled(false);
        const char* line =
            room.ptt_status() == kPTTChatConnecting     ? "Connecting to chat server. Please wait..."
            : room.ptt_status() == kPTTCallConnecting   ? "Connecting to the server. Please wait..."
            : room.ptt_status() == kPTTChatDisconnected ? "Disconnect from chat server. Please wait..."
                                                        : "The server lost connection. Please wait...";
        userIsTalking_->setText(ui::localized(line));
        break;
    }
    default:
        break;
    }
}

void PushToTalkViewController::refillList() {
    PTTlistJoin_ = ptt_room_ ? ptt_room_->participants() : std::vector<std::string>{};
}

// The list is refilled before the notification and the reload, so that observers and grid read the
// new members.
void PushToTalkViewController::participantsChanged() {
    refillList();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kLISTPTT);
    uiCollectionView_->reloadData();
    setCount();
}

void PushToTalkViewController::onParticipantsChanged(PTT_Room&) {
    participantsChanged();
}

void PushToTalkViewController::onParticipantJoin(PTT_Room&, const std::string& participant) {
    ui::Toast::show(*view(), participant + ui::localized(" already join this room"));
    participantsChanged();
}

void PushToTalkViewController::onParticipantLeave(PTT_Room&, const std::string& participant) {
    ui::Toast::show(*view(), participant + ui::localized(" already leave this room"));
    participantsChanged();
}

void PushToTalkViewController::onIAmAdmin(PTT_Room&, bool justCreated) {
    // The announcement goes out when the session was just created, not when the user becomes
    // chairman of one already running.
    if (justCreated)
        if (auto* host = PushToTalkHost::shared())
            host->sendRoomText(messaging::XMPPService::makeValidMUCUri(strRoomPTT_),
                               ui::localized("I started a Push To Talk session."));
    setCount();
}

void PushToTalkViewController::onAdminChanged(PTT_Room& room) {
    // The chairman's border follows at once (the list came before its chairman).
    uiCollectionView_->reloadData();
    const std::string admin = room.adminPTT();
    auto* host = CallHost::shared();
    // A user who becomes chairman can press at once, without waiting for the next status report.
    if (!admin.empty() && host && admin == host->ownServiceId()) tor_->setEnabled(true);
}

void PushToTalkViewController::onSpeakerOffline(PTT_Room& room) {
    const std::string speaker = room.currentSpeaker();
    if (speaker.empty()) return;
    std::string message = ui::localized("%@ lost contact");
    // The "%@" mark is replaced by hand, so a translation may place the name anywhere: speaker
    // "anna" gives "anna lost contact". A text without the mark is shown unchanged.
    const size_t at = message.find("%@");
    if (at != std::string::npos) message.replace(at, 2, speaker);
    ui::Toast::show(*view(), message);
}

// ---- member grid

std::string PushToTalkViewController::displayName(const std::string& identity) const {
    if (auto* host = PushToTalkHost::shared())
        if (auto name = host->displayNameOf(identity)) return *name;
    return identity;
}

int PushToTalkViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(PTTlistJoin_.size());
}

ui::CollectionViewCellPtr PushToTalkViewController::cellForItemAtIndexPath(ui::CollectionView& view,
                                                                           const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CellPTT>(view.dequeueReusableCell(CellPTT::kReuseIdentifier, ip));
    // The list can shrink before the grid reloads, as when back() clears it, so a row past its end
    // gets an unfilled cell instead of reading outside the vector.
    if (!cell || ip.row < 0 || ip.row >= static_cast<int>(PTTlistJoin_.size())) return cell;
    const std::string& identity = PTTlistJoin_[static_cast<size_t>(ip.row)];
    auto* host = PushToTalkHost::shared();
    cell->nameOfmem = displayName(identity);
    std::optional<ui::Image> avatar = host ? host->avatarOf(identity) : std::nullopt;
    cell->Avata = avatar ? *avatar : ui::Image::named("noavatar_icon_48.png");
    cell->isAdmin = ptt_room_ && identity == ptt_room_->adminPTT();
    cell->isTalking = ptt_room_ && identity == ptt_room_->currentSpeaker();
    // Called last, after the fields above are set, because a reused cell still carries the values
    // of its earlier member.
    cell->initUI();
    return cell;
}

void PushToTalkViewController::didSelectItemAtIndexPath(ui::CollectionView& view, const ui::IndexPath& ip) {
    if (auto* cell = dynamic_cast<CellPTT*>(view.cellForItemAtIndexPath(ip))) cell->initUI();
}

void PushToTalkViewController::didDeselectItemAtIndexPath(ui::CollectionView& view, const ui::IndexPath& ip) {
    if (auto* cell = dynamic_cast<CellPTT*>(view.cellForItemAtIndexPath(ip)))
        cell->AvataView().setBorderWidth(0);
}

} // namespace zavrel::ptt
