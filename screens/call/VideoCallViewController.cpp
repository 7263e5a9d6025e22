/*
 * Runs the video page of a call: builds the picture, bars and buttons and shows them according to
 * the call's state. appear takes up the session, connects the video and calls updateViewAndState,
 * whose switch turns the state into visible bars, tones, speaker and timers. Taps and pointer
 * moves show or hide the toolbar through showToolbar and a one-shot timer. A screen recording goes
 * from startRecordScreen to recordCompleted, whose thread stores the file before the movie plays.
 * closeView lets go of session, timers and overlays, and returns early when there is no session.
 */
#include "screens/call/VideoCallViewController.h"

#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

#include "engine/sip/NgnSipSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/View.h"
#include "screens/call/CallIcons.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/sharing/RecordingsAtEnd.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/sharing/VideoUploadRequest.h"
#include "screens/sharing/ZVRecordScreen.h"

namespace zavrel::call {

namespace {

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double size, bool bold) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
    l->setTextColor(ui::Color::white());
    return l;
}

std::shared_ptr<ui::Button> makePickButton(const std::string& title, const ui::Color& color) {
    auto b = std::make_shared<ui::Button>();
    b->setTitle(ui::localized(title));
    b->setTitleColor(ui::Color::white());
    b->setTitleFont(ui::Font::boldSystemFont(18));
    b->setBackgroundColor(color);
    b->setCornerRadius(8);
    b->setBorderWidth(style::kButtonBorder);
    b->setBorderColor(style::kBorderGray);
    return b;
}

} // namespace

VideoCallViewController::VideoCallViewController(ConferencePageView* conferenceView)
    : CallPageController(CallPage::Video, conferenceView) {
    setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    // This is the user's wish, not the state of the video: bindVideo, onMediaConnected and the
    // video button read it to decide whether the local display is attached, and closeView sets it
    // back to true.
    sendingVideo_ = true;
}

VideoCallViewController::~VideoCallViewController() {
    stopHideTimer();
    stopDurationTimer();
    // The recorder goes first, so that it is no longer there to write when the file is deleted. A
    // path still set here belongs to a recording that neither recordCompleted nor recordFailed has
    // taken over, as both clear it.
    screenRecorder_.reset();
    if (!screenRecordingPath_.empty()) std::remove(screenRecordingPath_.c_str());
}

// Both pictures are given at once, so setSelected alone switches a tool between white and tinted.
// The cast in the handler holds because the target is set on a ui::Button; onButtonClick then
// tells the tools apart by address.
std::shared_ptr<ui::Button> VideoCallViewController::makeTool(const std::string& icon,
                                                              const ui::Rect& frame) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setImage(callIcon(icon, ui::Color::white(), 26));
    b->setImage(callIcon(icon, style::kSelectedTint, 26), ui::StateSelected);
    b->setBackgroundColor(ui::Color::clear());
    b->addTarget([this](ui::Control& c) { onButtonClick(static_cast<ui::Button&>(c)); }, ui::TouchUpInside);
    return b;
}

void VideoCallViewController::loadView() {
    const ui::Rect full{0, 0, style::kScreenWidth, style::kPageHeight};
    auto root = std::make_shared<ui::View>(full);
    root->setBackgroundColor(ui::Color::black());

    scroll_ = std::make_shared<ui::ScrollView>(full);
    imageViewRemoteVideo_ = std::make_shared<ui::VideoView>(full);
    imageViewRemoteVideo_->setBackgroundColor(ui::Color::black());
    // The remote picture is the content of the scroll view, so zooming scales the video alone; the
    // bars are siblings above it and keep their size.
    scroll_->addSubview(imageViewRemoteVideo_);

    viewLocalVideo_ = std::make_shared<ui::View>(style::kVideoLocal);
    viewLocalVideo_->setBackgroundColor(ui::Color::white(0.15));

    viewTop_ = std::make_shared<ui::View>(style::kVideoTop);
    ImAvatar_ = std::make_shared<ui::ImageView>(style::kVideoAvatar);
    ImAvatar_->setContentMode(ui::ContentMode::ScaleAspectFill);
    labelRemoteParty_ = makeLabel(style::kVideoRemoteParty, 20, true);
    labelStatus_ = makeLabel(style::kVideoStatus, 15, false);
    // A result with the peer's phrase ("Terminating...!" and "Call terminated") stays whole.
    labelStatus_->setAdjustsFontSizeToFitWidth(true);
    labelStatus_->setMinimumScaleFactor(0.6);
    viewTop_->addSubview(ImAvatar_);
    viewTop_->addSubview(labelRemoteParty_);
    viewTop_->addSubview(labelStatus_);

    viewTopbar_ = std::make_shared<ui::View>(style::kVideoTopbar);
    labelTopParty_ = makeLabel({10, 4, 200, 36}, 17, true);
    labelDuration_ = makeLabel({210, 4, 100, 36}, 15, false);
    labelDuration_->setTextAlignment(ui::TextAlignment::Right);
    viewTopbar_->addSubview(labelTopParty_);
    viewTopbar_->addSubview(labelDuration_);

    // Toolbar: the slots of the chat, invite and meeting buttons and the transport on the first row,
    // the call switches on the second.
    viewToolbar_ = std::make_shared<ui::View>(style::kVideoToolbar);
    const double slot = style::kToolSlot;
    // Chat and invite start in the same slot: updateViewAndState decides which is shown and moves
    // the buttons along, so the x values here are only starting places.
    buttonToolChat_ = makeTool("chat-message-new-symbolic", {0, 4, slot, slot});
    buttonToolBarInvite_ = makeTool("contact-new-symbolic", {0, 4, slot, slot});
    buttonToolBarWhiteBoard_ = makeTool("document-edit-symbolic", {slot, 4, slot, slot});
    buttonDocumentEditor_ = makeTool("folder-documents-symbolic", {2 * slot, 4, slot, slot});
    buttonToolBarOptionMenu_ = makeTool("open-menu-symbolic", {3 * slot, 4, slot, slot});
    buttonToolBarUDP_ = std::make_shared<ui::Button>(ui::Rect{style::kScreenWidth - 64, 8, 56, 36});
    buttonToolBarUDP_->setTitle("UDP");
    buttonToolBarUDP_->setTitleFont(ui::Font::boldSystemFont(15));
    buttonToolBarUDP_->setBackgroundColor(ui::Color::white(1, 0.85));
    buttonToolBarUDP_->setCornerRadius(6);
    buttonToolBarUDP_->addTarget([this](ui::Control& c) { onButtonClick(static_cast<ui::Button&>(c)); },
                                 ui::TouchUpInside);
    // Record sits left of the transport switch, clear of the four slots on the left.
    buttonToolBarRecord_ =
        std::make_shared<ui::Button>(ui::Rect{style::kScreenWidth - 64 - slot, 4, slot, slot});
    buttonToolBarRecord_->setImage(callIcon("media-record-symbolic", ui::Color::white(), 26));
    buttonToolBarRecord_->setImage(callIcon("media-record-symbolic", style::kHangUpRed, 26),
                                   ui::StateSelected);
    buttonToolBarRecord_->setBackgroundColor(ui::Color::clear());
    buttonToolBarRecord_->addTarget(
        [this](ui::Control&) {
            if (recordingScreen())
                stopRecordScreen();
            else
                startRecordScreen();
            showBottomView(*viewToolbar_, true);
        },
        ui::TouchUpInside);
    // Six switches share the width: a page 320 wide would give each 53.3. End has a coloured
    // ground and is drawn 4 in from each side of its cell, hence 5 * w + 4 and w - 8.
    const double w = style::kScreenWidth / 6, y2 = 50;
    buttonToolBarMute_ = makeTool("microphone-disabled-symbolic", {0, y2, w, 48});
    buttonToolBarToggle_ = makeTool("camera-switch-symbolic", {w, y2, w, 48});
    buttonToolBarVideo_ = makeTool("camera-disabled-symbolic", {2 * w, y2, w, 48});
    buttonToolBarSpeaker_ = makeTool("audio-speakers-symbolic", {3 * w, y2, w, 48});
    buttonToolBarAudioVideo_ = makeTool("call-start-symbolic", {4 * w, y2, w, 48});
    buttonToolBarEnd_ = makeTool("call-stop-symbolic", {5 * w + 4, y2 + 4, w - 8, 40});
    buttonToolBarEnd_->setBackgroundColor(style::kHangUpRed);
    buttonToolBarEnd_->setCornerRadius(8);
    for (auto b : {buttonToolChat_, buttonToolBarInvite_, buttonToolBarWhiteBoard_, buttonDocumentEditor_,
                   buttonToolBarOptionMenu_, buttonToolBarUDP_, buttonToolBarMute_, buttonToolBarToggle_,
                   buttonToolBarVideo_, buttonToolBarSpeaker_, buttonToolBarAudioVideo_, buttonToolBarEnd_,
                   buttonToolBarRecord_})
        viewToolbar_->addSubview(b);

    viewPickHangUp_ = std::make_shared<ui::View>(style::kVideoPickHangUp);
    viewPickHangUp_->setBackgroundColor(ui::Color::white(0.1, 0.7));
    buttonHangUp_ = makePickButton("End", style::kHangUpRed);
    // Only End gets a frame here. Its left edge is later read as pickPadding_, and Accept is
    // placed by updateViewAndState when a call comes in.
    buttonHangUp_->setFrame({style::kBottomPadding, 18, style::kScreenWidth - 2 * style::kBottomPadding, 52});
    buttonPick_ = makePickButton("Accept", style::kAcceptGreen);
    for (auto b : {buttonHangUp_, buttonPick_}) {
        b->addTarget([this](ui::Control& c) { onButtonClick(static_cast<ui::Button&>(c)); },
                     ui::TouchUpInside);
        viewPickHangUp_->addSubview(b);
    }

    // The bars lie over the remote picture, which changes 15 times a second: each is laid over it as
    // a kept picture instead of drawing its text, icons and gradient again every frame.
    for (const auto& bar : {viewTop_, viewTopbar_, viewToolbar_, viewPickHangUp_})
        bar->setShouldRasterize(true);
    // The order of adding is the order of drawing, so the own camera lies above the top view.
    // viewToolbar_ and viewPickHangUp_ are not added here: showBottomView puts each in on its
    // first use, and the tests of the toolbar's superview elsewhere rest on that.
    root->addSubview(scroll_);
    root->addSubview(viewTop_);
    root->addSubview(viewLocalVideo_);
    viewTopbar_->setHidden(true);
    root->addSubview(viewTopbar_);
    // Left under the top bar, clear of the own camera's frame on the right.
    labelRecording_ = makeLabel({10, 48, 96, 24}, 13, true);
    labelRecording_->setTextAlignment(ui::TextAlignment::Center);
    labelRecording_->setBackgroundColor(style::kHangUpRed);
    labelRecording_->setCornerRadius(12);
    labelRecording_->setClipsToBounds(true);
    labelRecording_->setHidden(true);
    root->addSubview(labelRecording_);
    setView(root);
}

void VideoCallViewController::viewDidLoad() {
    ImAvatar_->setCornerRadius(style::kAvatarRadius);
    ImAvatar_->setClipsToBounds(true);
    ImAvatar_->setBorderWidth(style::kAvatarBorder);
    ImAvatar_->setBorderColor(ui::Color::white());

    const auto chat = buttonToolChat_->frame();
    // Built but left out of the view tree: showBadge hangs it on the toolbar when there is
    // something to count and takes it off at zero. Its place comes from the chat button's frame.
    number_ = std::make_shared<ui::Label>(ui::Rect{chat.x() + style::kVideoBadgeOffset, chat.y(),
                                                   style::kVideoBadgeSide, style::kVideoBadgeSide});
    number_->setBackgroundColor(style::kHangUpRed);
    number_->setTextColor(ui::Color::white());
    number_->setTextAlignment(ui::TextAlignment::Center);
    number_->setFont(ui::Font::boldSystemFont(10));
    number_->setCornerRadius(style::kVideoBadgeSide); // above half the side: drawn round
    number_->setClipsToBounds(true);

    auto tap =
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { handleSingleTap(); });
    scroll_->addGestureRecognizer(tap);
    auto hover = std::make_shared<ui::HoverGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Began || g.state() == ui::GestureState::Changed)
            pointerMoved(g.locationInView(view()));
    });
    view()->addGestureRecognizer(hover);
    scroll_->setBounces(true);
    scroll_->setContentSize({style::kScreenWidth, style::kPageHeight});
    scroll_->setMaximumZoomScale(style::kMaxZoom);
    scroll_->setMinimumZoomScale(style::kMinZoom);
    scroll_->setDelegate(this);

    viewTopbar_->setFrame({0, 0, viewTopbar_->frame().width(), viewTopbar_->frame().height()});
    viewTopbar_->setBackgroundColor(ui::Color::clear());
    viewTopbar_->setGradient({ui::Color::white(0, 0.6), ui::Color::white(0, 0)});

    viewLocalVideo_->setBorderWidth(style::kVideoLocalBorder);
    viewLocalVideo_->setBorderColor(ui::Color::white());
    viewLocalVideo_->setUserInteractionEnabled(true);
    auto pan =
        std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) { handlePanGesture(g); });
    viewLocalVideo_->addGestureRecognizer(pan);

    viewToolbar_->setGradient({ui::Color::white(0, 0), ui::Color::white(0, 0.7)});
    viewTop_->setGradient({ui::Color::white(0.2, 0.7), ui::Color::white(0.1, 0.7), ui::Color::white(0, 0.7)});
    viewTop_->setBackgroundColor(ui::Color::clear());
    // Read before any state changes the End button's frame: the layouts for an incoming call and
    // for End alone are both worked out from this first left edge. Read later, it would pick up
    // the position of a button already moved.
    pickPadding_ = buttonHangUp_->frame().x();
    registerObservers();
    buttonToolBarWhiteBoard_->setHidden(true);
    buttonToolBarOptionMenu_->setHidden(true);
    buttonDocumentEditor_->setHidden(true);
}

ui::View* VideoCallViewController::viewForZoomingInScrollView(ui::ScrollView&) {
    return imageViewRemoteVideo_.get();
}

ui::View* VideoCallViewController::numberBadge() const {
    return number_.get();
}

// Made on first use, so a call that shares nothing creates no sharing object. Code that only wants
// to shut sharing down tests meetingSharing_ instead of calling this, which would create it.
MeetingSharing& VideoCallViewController::meetingSharing() {
    if (!meetingSharing_) meetingSharing_ = std::make_shared<MeetingSharing>(*this);
    return *meetingSharing_;
}

MeetingControls& VideoCallViewController::meetingControls() {
    if (!meetingControls_) meetingControls_ = std::make_shared<MeetingControls>(*this);
    return *meetingControls_;
}

void VideoCallViewController::viewWillAppear(bool) {
    appear();
}

void VideoCallViewController::viewWillDisappear(bool) {
    stopHideTimer();
    // bindVideo may have pointed the camera preview at this page's view; null takes it away while
    // the page is off screen.
    if (auto* host = CallHost::shared()) host->setCameraPreview(nullptr);
}

void VideoCallViewController::handleViewAppearEvent() {
    // view() is called for its effect: it loads the view, and appear uses the buttons and labels
    // that loadView creates. Without it, a call reported before the page was first shown would
    // meet null pointers.
    if (!isViewLoaded()) view();
    appear();
    // Camera and microphone access are always granted on the desktop.
    TSK_DEBUG_INFO("Camera and microphone access granted");
}

void VideoCallViewController::bindVideo() {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    // Before the call connects, the full-size view mirrors the own camera; once connected it
    // belongs to the remote picture, and the own one moves to the small frame. The preview is
    // detached first, since both would draw into the same view.
    if (call->isConnected()) {
        host->setCameraPreview(nullptr);
        call->setRemoteVideoDisplay(imageViewRemoteVideo_);
        // The own video stays off when the user turned it off.
        call->setLocalVideoDisplay(sendingVideo_ ? viewLocalVideo_ : nullptr);
    } else {
        imageViewRemoteVideo_->setHidden(false);
        host->setCameraPreview(imageViewRemoteVideo_);
    }
}

void VideoCallViewController::appear() {
    // The hidden flags are settled before updateViewAndState below, which reads them to share out
    // the toolbar slots; in the other order a button shown now would keep a stale place.
    buttonToolBarWhiteBoard_->setHidden(true);
    buttonDocumentEditor_->setHidden(true);
    auto* host = CallHost::shared();
    if (sessionId() > 0 && host) {
        auto registered = host->callWithId(sessionId());
        // The host's session for this id wins over the one held here, so the page works on the
        // current object. Nothing is set when the two are the same.
        if (registered && registered != avSession()) setAvSession(registered);
    }
    auto call = avSession();
    // The documents and sharing menu belongs to meetings: its button is their opener.
    buttonToolBarOptionMenu_->setHidden(!(call && call->hasMeetingId()));
    // The call's whiteboard and its group's documents, in a meeting as in a one-to-one call: nothing
    // else in the window opens them for the call.
    buttonToolBarWhiteBoard_->setHidden(!call);
    buttonDocumentEditor_->setHidden(!call);
    if (call && host) {
        localPartyName_ = call->localPartyUri();
        if (localPartyName_.empty()) localPartyName_ = host->configString("IDENTITY_IMPU_2");
        if (localPartyName_.empty()) localPartyName_ = host->configString("IDENTITY_IMPI");
        remotePartyName_ = call->remotePartyUri();
        bindVideo();
        const auto name = call->historyDisplayName();
        if (call->hasMeetingId())
            labelRemoteParty_->setText(ui::localized("Meeting Room"));
        else
            labelRemoteParty_->setText(name && !name->empty() ? *name : userPartOf(remotePartyName_));
        labelTopParty_->setText(labelRemoteParty_->text());
        changeSpeaker();
        host->enterConference();
    }
    updateViewAndState();
    // Passing the current orientation back resets no zoom. It renews the content size and hands
    // the orientation to the session, which may be a new one.
    updateVideoOrientation(currentOrientation_);
    if (badgeValue_ == 0) refreshBadge();
    ImAvatar_->setImage(peerAvatar(host, avSession() ? avSession()->remotePartyUri() : std::string()));
}

void VideoCallViewController::onMediaConnected() {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    host->setCameraPreview(nullptr);
    call->setRemoteVideoDisplay(imageViewRemoteVideo_);
    call->setLocalVideoDisplay(sendingVideo_ ? viewLocalVideo_ : nullptr);
    updateVideoOrientation(currentOrientation_);
}

void VideoCallViewController::onEnding() {
    // The displays are taken off the session first; then the big view, shown again in case
    // setRemoteVideoHidden had hidden it, goes back to the own camera. Without a session only the
    // first step is skipped.
    if (auto call = avSession()) {
        call->setRemoteVideoDisplay(nullptr);
        call->setLocalVideoDisplay(nullptr);
    }
    imageViewRemoteVideo_->setHidden(false);
    monitor().resetRemoteVideoHidden();
    if (auto* host = CallHost::shared()) host->setCameraPreview(imageViewRemoteVideo_);
}

void VideoCallViewController::setRemoteVideoHidden(bool hidden) {
    imageViewRemoteVideo_->setHidden(hidden);
}

void VideoCallViewController::setTransportTitle(const std::string& title) {
    buttonToolBarUDP_->setTitle(title);
}

void VideoCallViewController::showBadge(unsigned count) {
    unseen_ = static_cast<int>(count);
    if (count == 0) {
        number_->removeFromSuperview();
        return;
    }
    number_->setText(std::to_string(count));
    if (number_->superview() != viewToolbar_.get()) viewToolbar_->addSubview(number_);
}

void VideoCallViewController::updateViewAndState() {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host || !isViewLoaded()) return;
    auto* conference = conferenceView();

    const auto slots =
        videoToolbarSlots(call->hasMeetingId(), !buttonToolBarWhiteBoard_->isHidden(),
                          !buttonDocumentEditor_->isHidden(), !buttonToolBarOptionMenu_->isHidden());
    auto moveX = [](ui::Button& b, double x) {
        auto f = b.frame();
        b.setFrame({x, f.y(), f.width(), f.height()});
    };
    buttonToolBarInvite_->setHidden(!slots.inviteShown);
    moveX(*buttonToolBarInvite_, slots.inviteX);
    buttonToolChat_->setHidden(!slots.chatShown);
    moveX(*buttonToolChat_, slots.chatX);
    // A negative x marks a button without a slot, which keeps its old frame. Invite and chat need
    // no such test: whether they are shown comes from the same result.
    if (slots.whiteboardX >= 0) moveX(*buttonToolBarWhiteBoard_, slots.whiteboardX);
    if (slots.documentX >= 0) moveX(*buttonDocumentEditor_, slots.documentX);
    if (slots.optionX >= 0) moveX(*buttonToolBarOptionMenu_, slots.optionX);

    buttonToolBarVideo_->setSelected(!sendingVideo_);
    buttonToolBarMute_->setSelected(call->isMuted());

    const double W = viewPickHangUp_->frame().width();
    // Shared by the states before the conversation: toolbar and top bar give way to the bar with
    // Accept and End, the zoom goes back to 1 and the conference pages stop scrolling. It captures
    // locals by reference and is called only while this function runs.
    auto settingUp = [&](const std::string& status) {
        host->setIdleTimerDisabled(true);
        scroll_->setZoomScale(1.0);
        viewTop_->setHidden(false);
        labelStatus_->setText(status + "...");
        viewLocalVideo_->setHidden(true);
        hideBottomView(*viewToolbar_);
        viewTopbar_->setHidden(true);
        showBottomView(*viewPickHangUp_, true);
        if (conference) conference->disableScroll();
    };
    switch (call->getState()) {
    case kCallIncoming: {
        settingUp(ui::localized("Would like Video Call"));
        const auto f = videoIncomingFrames(W, pickPadding_, buttonHangUp_->frame());
        buttonHangUp_->setTitle(ui::localized("Deny"));
        buttonHangUp_->setHidden(false);
        buttonHangUp_->setFrame(f.hangUp);
        buttonPick_->setTitle(ui::localized("Accept"));
        buttonPick_->setHidden(false);
        buttonPick_->setFrame(f.pick);
        host->setSpeakerToDefault(true);
        host->setSpeakerEnabled(true);
        host->playRingTone();
        break;
    }
    case kCallInProgress:
    case kCallRemoteRinging:
        settingUp(ui::localized(call->getState() == kCallInProgress ? "Video call" : "Remote is ringing"));
        buttonPick_->setHidden(true);
        buttonHangUp_->setTitle(ui::localized("End"));
        buttonHangUp_->setHidden(false);
        buttonHangUp_->setFrame(videoEndOnlyFrame(W, pickPadding_, buttonHangUp_->frame()));
        if (call->getState() == kCallRemoteRinging) {
            host->setSpeakerEnabled(true);
            host->playRingBackTone();
        }
        break;
    case kCallEarlyMedia:
        break;
    case kCallInCall: {
        host->setIdleTimerDisabled(true);
        if (conference) conference->enableScroll();
        host->stopRingBackTone();
        host->stopRingTone();
        host->setSpeakerToDefault(true);
        // With a headset the call's own flag is turned off as well as the device, so the mark set
        // after the switch and a later changeSpeaker agree with it. Without one the device follows
        // the flag.
        if (host->hasHeadset()) {
            call->setSpeakerEnabled(false);
            host->setSpeakerEnabled(false);
        } else {
            host->setSpeakerEnabled(call->isSpeakerEnabled());
        }
        viewTop_->setHidden(true);
        viewLocalVideo_->setHidden(false);
        showBottomView(*viewToolbar_, false);
        viewTopbar_->setHidden(false);
        view()->bringSubviewToFront(viewTopbar_.get());
        hideBottomView(*viewPickHangUp_);
        buttonToolBarUDP_->setTitleColor(ui::Color::rgb(0, 122, 255));
        buttonToolBarUDP_->setTitleColor(ui::Color::gray(), ui::StateDisabled);
        // Switching the transport is offered only to the side that placed the call; the other side
        // sees the button grey.
        buttonToolBarUDP_->setEnabled(call->isOutgoing());
        stopHideTimer();
        startHideTimer();
        scroll_->setZoomScale(1.0);
        if (call->isConnected() && call->hasMediaManager())
            buttonToolBarUDP_->setTitle(call->statistic(kStatVideo, "tcp") != 0 ? "TCP" : "UDP");
        // The two sides share no video codec: no picture will come, and the page says why over the
        // black screen instead of staying silent about it. The call goes on with its sound.
        if (call->hasMediaManager() && call->statistic(kStatVideo, "no_codec") != 0) {
            viewTop_->setHidden(false);
            labelStatus_->setText(ui::localized("Sound only: no video codec in common"));
            viewLocalVideo_->setHidden(true);
        }
        // The clock is told of the connection before its text is read, so the label does not open
        // with the text from before it; the timer then renews it each second.
        duration_.connected();
        labelDuration_->setText(duration_.text());
        startDurationTimer();
        // Every route change on the audio page; a new device or the override on the video page.
        observeAudioRoute({1, 4});
        startMonitor();
        break;
    }
    case kCallTerminating:
    case kCallTerminated:
        // The monitor stops before its spinner is dismissed, so that it does not put up another
        // one afterwards.
        stopMonitor();
        // The monitor's spinner goes; the failure message shown just before stays its 2 or 3 s.
        if (ui::ProgressHUD::kindFor(*this) == ui::ProgressHUD::Kind::Activity)
            ui::ProgressHUD::dismissFor(*this);
        host->setIdleTimerDisabled(false);
        scroll_->setZoomScale(1.0);
        viewTop_->setHidden(false);
        labelStatus_->setText(
            engine::NgnSipSession::getInviteResult(call->lastResponseCode(), call->lastSipPhrase()));
        viewLocalVideo_->setHidden(true);
        hideBottomView(*viewToolbar_);
        viewTopbar_->setHidden(true);
        hideBottomView(*viewPickHangUp_);
        if (conference) conference->enableScroll();
        if (call->hasMeetingId()) {
            labelRemoteParty_->setText(ui::localized("Meeting Room"));
            host->meetingEnded(*call->sessionMeetingId());
            if (meetingSharing_) meetingSharing_->hideweb();
        }
        // A Dropbox sign-in started from the call ends with it.
        if (meetingSharing_) meetingSharing_->endDropboxSignIn();
        stopDurationTimer();
        stopHideTimer();
        host->stopRingBackTone();
        host->stopRingTone();
        break;
    default:
        break;
    }
    // This comes after the switch, because the in-call branch may just have turned the call's
    // speaker flag off.
    buttonToolBarSpeaker_->setSelected(call->isSpeakerEnabled());
}

void VideoCallViewController::startDurationTimer() {
    stopDurationTimer();
    durationTimer_ = mainLoopTimer(1.0, true, *this, [this] { labelDuration_->setText(duration_.text()); });
}

void VideoCallViewController::stopDurationTimer() {
    durationTimer_.reset();
}

void VideoCallViewController::startHideTimer() {
    // One shot, and assigning replaces a timer still held. Callers start it after showToolbar,
    // because that stops the timer.
    hideToolbarTimer_ =
        mainLoopTimer(style::kToolbarHideSeconds, false, *this, [this] { timerHideToolbar(); });
}

void VideoCallViewController::stopHideTimer() {
    hideToolbarTimer_.reset();
}

void VideoCallViewController::timerHideToolbar() {
    hideToolbarTimer_.reset();
    showToolbar(false);
}

// The toolbar is not in the page until showBottomView first adds it, and its hidden flag says
// nothing before that; later only the flag changes.
bool VideoCallViewController::isToolbarShown() const {
    return viewToolbar_->superview() && !viewToolbar_->isHidden();
}

// Three cases: a bar not yet in the page is added and laid out; one already there is only unhidden
// when shouldRefresh is false; with true it is laid out again. The frame keeps the bar's height
// and takes the page's width, so a bar 98 high in a page 460 high lands at y = 362. For the
// toolbar the video and mute marks are renewed too, which is why button handlers call this after a
// change.
void VideoCallViewController::showBottomView(ui::View& v, bool shouldRefresh) {
    if (!v.superview()) {
        view()->addSubview(v.sharedFromThis());
    } else if (!shouldRefresh) {
        v.setHidden(false);
        return;
    }
    const auto b = view()->bounds();
    v.setFrame({0, b.height() - v.frame().height(), b.width(), v.frame().height()});
    if (&v == viewToolbar_.get()) {
        buttonToolBarVideo_->setSelected(!sendingVideo_);
        if (auto call = avSession()) buttonToolBarMute_->setSelected(call->isMuted());
    }
    v.setHidden(false);
}

void VideoCallViewController::hideBottomView(ui::View& v) {
    v.setHidden(true);
}

// Stopping the timer first keeps an old one from hiding bars that were just brought back. It also
// means that shown bars stay until the caller starts a new timer, as handleSingleTap and
// pointerMoved do.
void VideoCallViewController::showToolbar(bool show) {
    stopHideTimer();
    ui::View::animate(0.5, [this, show] {
        if (show) {
            if (!viewToolbar_->superview()) showBottomView(*viewToolbar_, true);
            viewToolbar_->setHidden(false);
            viewTopbar_->setHidden(false);
            if (!viewTopbar_->superview()) view()->addSubview(viewTopbar_);
            view()->bringSubviewToFront(viewTopbar_.get());
        } else {
            viewToolbar_->setHidden(true);
            viewTopbar_->setHidden(true);
        }
    });
}

void VideoCallViewController::pointerMoved(ui::Point at) {
    // On a desktop the pointer goes to a control before the click: where the hidden bars sit it brings
    // them back, and while it moves over the page shown bars stay, so the click finds its control
    // drawn instead of only bringing the bars back.
    auto call = avSession();
    if (!call || !call->isConnected()) return;
    // Shown bars only get their time renewed, so they hide kToolbarHideSeconds after the last
    // move. Hidden ones return when the pointer is level with the toolbar's top edge or below it;
    // a hidden view keeps its frame, which makes the comparison possible.
    if (isToolbarShown()) {
        stopHideTimer();
        startHideTimer();
    } else if (viewToolbar_->superview() && at.y >= viewToolbar_->frame().y()) {
        showToolbar(true);
        startHideTimer();
    }
}

void VideoCallViewController::handleSingleTap() {
    auto call = avSession();
    if (!call || !call->isConnected()) return;
    if (isToolbarShown()) {
        showToolbar(false);
    } else {
        showToolbar(true);
        startHideTimer();
    }
}

void VideoCallViewController::handlePanGesture(ui::GestureRecognizer& g) {
    auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
    auto* v = pan.view();
    auto* super = v ? v->superview() : nullptr;
    if (!super) return;
    if (g.state() == ui::GestureState::Began || g.state() == ui::GestureState::Changed) {
        const auto t = pan.translationInView(super);
        const auto c = v->center();
        v->setCenter({c.x + t.x, c.y + t.y});
        // The translation counts from the start of the gesture, so it is set back after each step.
        // Moves of 5 and then 3 shift the frame by 8; without the reset the second report would be
        // 8 and the total 13.
        pan.setTranslation({0, 0}, super);
    }
}

void VideoCallViewController::updateVideoOrientation(int orientation) {
    scroll_->setContentSize({view()->bounds().width(), view()->bounds().height()});
    if (orientation != currentOrientation_) {
        scroll_->setZoomScale(1.0);
        scroll_->setContentOffset({0, 0});
        imageViewRemoteVideo_->setNeedsDisplay();
    }
    currentOrientation_ = orientation;
    auto call = avSession();
    if (!call) return;
    if (!call->isConnected()) {
        imageViewRemoteVideo_->setHidden(false);
        if (auto* host = CallHost::shared()) host->setCameraPreview(imageViewRemoteVideo_);
    }
    // Values outside 1 to 4 are remembered, but neither change the scaling nor reach the session.
    // 1 and 2 fit the whole picture with its proportions kept, 3 and 4 stretch it over the view.
    if (orientation >= 1 && orientation <= 4) {
        imageViewRemoteVideo_->setContentMode(orientation <= 2 ? ui::ContentMode::ScaleAspectFit
                                                               : ui::ContentMode::ScaleToFill);
        call->setOrientation(orientation);
    }
}

// What leads depends on the state. In a connected call the device follows the call's flag; before
// that, a headset turns the flag off, so the call starts without the speaker. Without a headset an
// unconnected call is left alone.
void VideoCallViewController::changeSpeaker() {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    if (call->isConnected())
        host->setSpeakerEnabled(call->isSpeakerEnabled());
    else if (host->hasHeadset())
        call->setSpeakerEnabled(false);
}

// The opposite direction to changeSpeaker: here the device leads and the call's flag follows. The
// parameter is not used; the host is asked, so the flag matches the device at this moment.
void VideoCallViewController::notifySeakerEnabled(bool) {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host || !call->isConnected()) return;
    call->setSpeakerEnabled(host->isSpeakerEnabled());
    buttonToolBarSpeaker_->setSelected(call->isSpeakerEnabled());
}

void VideoCallViewController::onButtonClick(ui::Button& sender) {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    if (&sender == buttonToolBarVideo_.get()) {
        sendingVideo_ = !sendingVideo_;
        call->setLocalVideoDisplay(sendingVideo_ ? viewLocalVideo_ : nullptr);
        showBottomView(*viewToolbar_, true);
    } else if (&sender == buttonToolBarUDP_.get()) {
        if (!call->isConnected() || !call->hasMediaManager()) return;
        // Only the video transport flips; audio is passed back as it is. With video on UDP, v is
        // false: the title becomes "TCP" and setMediaProtocol gets true for video. The title thus
        // names the transport asked for before the switch is done.
        const bool a = call->statistic(kStatAudio, "tcp") != 0;
        const bool v = call->statistic(kStatVideo, "tcp") != 0;
        buttonToolBarUDP_->setTitle(v ? "UDP" : "TCP");
        showProgress("Reconnecting now, please wait...");
        monitor().beginManualSwitch();
        call->setMediaProtocol(!v, a);
    } else if (&sender == buttonToolBarMute_.get()) {
        call->setMute(!call->isMuted());
        showBottomView(*viewToolbar_, true);
    } else if (&sender == buttonToolBarAudioVideo_.get()) {
        call->updateSession(kMediaAudio);
        showBottomView(*viewToolbar_, true);
    } else if (&sender == buttonToolBarEnd_.get() || &sender == buttonHangUp_.get()) {
        // The monitor is stopped before the hang-up, so that it does not go on watching a call
        // that is being ended.
        stopMonitor();
        call->hangUpCall();
        setExitFlag(true);
    } else if (&sender == buttonPick_.get()) {
        call->acceptCall();
    } else if (&sender == buttonToolBarToggle_.get()) {
        call->toggleCamera();
    } else if (&sender == buttonToolChat_.get()) {
        if (auto* conference = conferenceView()) conference->changeIndexPage(1);
        // Opening the chat counts as having seen the messages: unseen_ and badgeValue_ both go to
        // zero, and appear, which refreshes the badge only when badgeValue_ is zero, may ask
        // afresh.
        unseen_ = 0;
        if (badgeValue_ != 0) {
            badgeValue_ = 0;
            number_->setText("0");
            number_->removeFromSuperview();
        }
    } else if (&sender == buttonToolBarOptionMenu_.get()) {
        meetingSharing().showMenu();
    } else if (&sender == buttonToolBarWhiteBoard_.get()) {
        showWhiteboardView(true, true);
    } else if (&sender == buttonDocumentEditor_.get()) {
        showDocumentFileManagerView(true, true);
    } else if (&sender == buttonToolBarInvite_.get()) {
        meetingControls().showInviteMenu();
    } else if (&sender == buttonToolBarSpeaker_.get()) {
        call->setSpeakerEnabled(!call->isSpeakerEnabled());
        if (host->setSpeakerEnabled(call->isSpeakerEnabled()))
            buttonToolBarSpeaker_->setSelected(call->isSpeakerEnabled());
        showBottomView(*viewToolbar_, true);
    }
}

void VideoCallViewController::closeView() {
    stopCloseTimer();
    // The session marks the page as open: a second call finds none and returns, so the steps below
    // run once per call. The close timer is stopped even then.
    if (!avSession()) return;
    // Kept before the id is cleared, because closeConferencePageView at the end needs it to find
    // the page.
    const long id = sessionId();
    setSessionId(0);
    setAvSession(nullptr);
    sendingVideo_ = true;
    forgetBadge();
    if (auto* host = CallHost::shared()) {
        host->leaveConference();
        host->setCameraPreview(nullptr);
    }
    stopDurationTimer();
    stopHideTimer();
    duration_.reset();
    stopObservingAudioRoute();
    releaseSharingScreens();
    // By now the session is gone, so a recording cut off here is still finished and stored, but
    // recordCompleted, finding no session, does not play it.
    stopRecordScreen();
    if (moviePlayer_) {
        moviePlayer_->stop();
        moviePlayer_->removeFromSuperview();
        moviePlayer_.reset();
    }
    if (meetingSharing_) {
        meetingSharing_->hideweb();
        meetingSharing_->hideImage();
        // loadMenuFileLocal slides the panel either way, so on a closed panel it would open it.
        if (meetingSharing_->isPanelOpen()) meetingSharing_->loadMenuFileLocal();
    }
    // Repeated until nothing is presented over this page, and without animation, so that no screen
    // outlives the call it came from.
    while (presentedViewController())
        presentedViewController()->dismissViewController(false);
    if (!ConferencePageViewManager::closeConferencePageView(id))
        if (auto* conference = conferenceView()) conference->hide();
}

bool VideoCallViewController::recordingScreen() const {
    return screenRecorder_ && screenRecorder_->isRecording();
}

int VideoCallViewController::screenRecordingFrames() const {
    return screenRecorder_ ? screenRecorder_->framesWritten() : 0;
}

double VideoCallViewController::screenRecordingSoundSeconds() const {
    // 48000 samples make one second, so 96000 written samples give 2.0; the cast keeps the
    // division from dropping the fraction.
    return screenRecorder_ ? double(screenRecorder_->soundSamplesWritten()) / 48000 : 0;
}

void VideoCallViewController::startRecordScreen() {
    if (!isViewLoaded() || recordingScreen()) return;
    if (!screenRecorder_) {
        screenRecorder_ = std::make_unique<sharing::ZVRecordScreen>();
        screenRecorder_->setParentID(this);
        screenRecorder_->setRecordsCallSound(true);
    }
    if (!screenRecorder_->isVideo()) return; // the last movie is still being finished
    screenRecorder_->readyGo(viewPtr());
    // The empty mark, the path and the RecordingAtEnd entry are set before startRecord, so that
    // recordCompleted or recordFailed finds them however soon it comes.
    screenRecordingEmpty_ = false;
    screenRecordingPath_ = sharing::temporaryRecordingPath();
    screenRecordingAtEnd_ = sharing::RecordingAtEnd::begin(screenRecordingPath_,
                                                           ui::tiedTo(*this, [this] { stopRecordScreen(); }));
    if (screenRecorder_->startRecord(screenRecordingPath_)) {
        buttonToolBarRecord_->setSelected(true);
        showRecording(true);
    }
}

void VideoCallViewController::showRecording(bool on) {
    recordingTimer_.reset();
    labelRecording_->setHidden(!on);
    if (!on) return;
    // The time is measured against a steady clock rather than counted in ticks, so a late tick or
    // a change of the system's time does not falsify it. After 75 seconds the text ends in 1:15,
    // after 3600 in 60:00, as minutes do not roll over into hours.
    recordingStart_ = std::chrono::steady_clock::now();
    auto tick = [this] {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - recordingStart_)
                                 .count();
        char text[32];
        std::snprintf(text, sizeof text, "\u25CF REC %lld:%02lld", (long long)(seconds / 60),
                      (long long)(seconds % 60));
        labelRecording_->setText(text);
    };
    // Called once directly, since the timer's first tick comes only after a second and the label
    // is already visible.
    tick();
    recordingTimer_ = mainLoopTimer(1.0, true, *this, tick);
}

void VideoCallViewController::stopRecordScreen() {
    if (!recordingScreen()) return;
    // Stopped before its first picture (Record clicked twice): its movie would show nothing.
    screenRecordingEmpty_ = !screenRecorder_->hasPicture();
    screenRecorder_->stopRecord();
    buttonToolBarRecord_->setSelected(false);
    showRecording(false);
}

void VideoCallViewController::recordFailed(const std::string& error) {
    TSK_DEBUG_ERROR("screen recording failed: %s", error.c_str());
    buttonToolBarRecord_->setSelected(false);
    showRecording(false);
    if (!screenRecordingPath_.empty()) std::remove(screenRecordingPath_.c_str());
    screenRecordingPath_.clear();
    if (auto atEnd = std::move(screenRecordingAtEnd_)) atEnd->settled();
    ui::ProgressHUD::showErrorFor(*this, ui::localized("The screen could not be recorded"), 2);
}

void VideoCallViewController::recordCompleted() {
    buttonToolBarRecord_->setSelected(false);
    showRecording(false);
    // Path and entry are taken out of the members at the start, so a new recording can set its own
    // while the thread still works on this one. clear() follows the move because a moved-from
    // string has no promised content.
    const std::string recording = std::move(screenRecordingPath_);
    screenRecordingPath_.clear();
    std::shared_ptr<sharing::RecordingAtEnd> atEnd = std::move(screenRecordingAtEnd_);
    if (recording.empty()) return;
    if (std::exchange(screenRecordingEmpty_, false)) {
        TSK_DEBUG_INFO("screen recording stopped before its first picture: nothing kept");
        std::remove(recording.c_str());
        if (atEnd) atEnd->settled();
        return;
    }
    // The move into the videos folder may copy between file systems: off the main thread.
    const auto life = lifetime();
    // The thread works on copies and carries this only as a pointer value, used again on the main
    // thread once life has shown that the page still exists. atEnd is settled here, as soon as the
    // file is stored or deleted, whether or not the page is still there.
    std::thread([recording, life, this, atEnd] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const auto stored = sharing::storeRecordedVideo(recording, local);
        if (!stored) std::remove(recording.c_str());
        if (atEnd) atEnd->settled();
        foundation::dispatchMain([stored, life, this] {
            if (life.expired()) return;
            if (!stored) {
                recordFailed("the recording could not be stored");
                return;
            }
            lastScreenRecording_ = *stored;
            // Without a loaded view or a session the movie stays stored, its name in
            // lastScreenRecording_, but is not played.
            if (!isViewLoaded() || !avSession()) return;
            // The finished movie plays over the call page until it ends or is tapped.
            if (moviePlayer_) moviePlayer_->removeFromSuperview();
            moviePlayer_ = std::make_shared<ui::MoviePlayer>(view()->bounds());
            moviePlayer_->setBackgroundColor(ui::Color::black());
            moviePlayer_->setDelegate(this);
            if (!moviePlayer_->setContentURL(sharing::videoPathForName(*stored))) {
                TSK_DEBUG_ERROR("screen recording not played: %s", moviePlayer_->lastError().c_str());
                moviePlayer_.reset();
                return;
            }
            auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
                // A tap ends the movie as if it had run out, so both ways share one clean-up.
                if (moviePlayer_) moviePlayerDidFinish(*moviePlayer_, ui::MovieFinishReason::PlaybackEnded);
            });
            moviePlayer_->addGestureRecognizer(tap);
            // Over the call's pictures, under the page's bars: End and the clock stay the call's own
            // (the movie shows the page as it was, its bars too, and took the first click on End).
            view()->insertSubviewAbove(moviePlayer_, viewLocalVideo_.get());
            moviePlayer_->play();
        });
    }).detach();
}

void VideoCallViewController::moviePlayerDidFinish(ui::MoviePlayer& player, ui::MovieFinishReason) {
    if (&player != moviePlayer_.get()) return;
    // The local hold keeps the player alive while it stops and leaves the page. The member is
    // emptied first, so a further report for this player, should stop() cause one, fails the test
    // above and does nothing.
    auto keep = moviePlayer_;
    moviePlayer_.reset();
    keep->stop();
    keep->removeFromSuperview();
}

} // namespace zavrel::call
