/*
 * Builds and runs the audio page of a call: a top panel with the peer and status, a centre panel
 * that shows either the options or the keypad, and a bottom bar of buttons. loadView() creates the
 * controls, viewDidLoad() styles them and registers the observers, and appear() binds the page to
 * its session. From then on updateViewAndState() turns the session's state into texts, buttons,
 * tones and the duration timer, while the button handlers act on the session. The views are used
 * without null checks, so the view must be loaded before appear(). closeView() undoes the binding
 * and closes or hides the conference view.
 */
#include "screens/call/AudioCallViewController.h"

#include "engine/sip/NgnSipSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "screens/call/CallIcons.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"

namespace zavrel::call {

namespace {

// Marks the sheet made by afterFailureMessage(), so that clickedButtonAtIndex() can ignore any
// other sheet that reports to this controller.
constexpr int kOfflineSheetTag = 1;

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double size, bool bold, ui::TextAlignment align) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
    l->setTextColor(ui::Color::white());
    l->setTextAlignment(align);
    return l;
}

// The title is a localization key, translated here. No frame is set: End gets one in loadView(),
// but Accept and Hide get theirs from applyBottom(), in the Incoming and KeypadOpen modes.
std::shared_ptr<ui::Button> makeBarButton(const std::string& title, const ui::Color& color) {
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

// The panel gradients: grey levels at alpha 0.7, with a rounded grey border for the centre panels.
void applyGradient(ui::View& v, std::vector<double> greys, bool border) {
    std::vector<ui::Color> colors;
    for (double g : greys)
        colors.push_back(ui::Color::white(g, 0.7));
    v.setGradient(colors);
    // The plain background is cleared so that the gradient, at alpha 0.7, is not laid over an
    // opaque colour of the view itself.
    v.setBackgroundColor(ui::Color::clear());
    if (border) {
        v.setCornerRadius(8);
        v.setBorderWidth(2);
        v.setBorderColor(ui::Color::gray());
    }
}

// The index is also the key's tag and the number handed to sendDTMF() and playDtmf(): 0 to 9 are
// the digits, 10 is the star and 11 the hash. Reordering this table would label keys with the
// wrong tone.
const char* const kKeyTitles[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

} // namespace

AudioCallViewController::AudioCallViewController(ConferencePageView* conferenceView)
    : CallPageController(CallPage::Audio, conferenceView) {
    setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
}

AudioCallViewController::~AudioCallViewController() {
    // The timer's callback captures a bare this, so the timer must not outlive the page.
    stopDurationTimer();
}

// Places an option in the grid of viewOptions_, which must already exist. Column 2, row 1 gives x
// = 2 * kOptionWidth and y = 24 + kOptionHeight. The controller keeps the returned button, because
// onButtonClick() tells the senders apart by pointer.
std::shared_ptr<ui::Button> AudioCallViewController::makeOption(const std::string& title,
                                                                const std::string& icon, int column, int row,
                                                                std::shared_ptr<ui::Label>* captionOut) {
    // The glyph is the button; its caption sits below it.
    const double x = column * style::kOptionWidth, y = 24 + row * style::kOptionHeight;
    auto b = std::make_shared<ui::Button>(ui::Rect{x, y, style::kOptionWidth, 64});
    b->setImage(callIcon(icon, ui::Color::white(), style::kOptionIcon));
    b->setImage(callIcon(icon, style::kSelectedTint, style::kOptionIcon), ui::StateSelected);
    b->setImage(callIcon(icon, ui::Color::white(0.5), style::kOptionIcon), ui::StateDisabled);
    // The cast holds because this handler is registered on a ui::Button alone.
    b->addTarget([this](ui::Control& c) { onButtonClick(static_cast<ui::Button&>(c)); }, ui::TouchUpInside);
    auto caption = makeLabel({x, y + 66, style::kOptionWidth, 18}, 13, false, ui::TextAlignment::Center);
    caption->setText(ui::localized(title));
    caption->setUserInteractionEnabled(false);
    viewOptions_->addSubview(b);
    // The caption is handed out even when the title is empty, though it is then never added to the
    // panel. A caller that hides the button needs it to hide the caption too, since the two are
    // siblings.
    if (captionOut) *captionOut = caption;
    if (!title.empty()) viewOptions_->addSubview(caption);
    return b;
}

// Creates the whole view tree but leaves the centre empty: viewDidLoad() adds the options panel,
// and the keypad stays detached until setNumpadIsVisible(true). The member views must be set here,
// as later methods dereference them directly.
void AudioCallViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    root->setBackgroundColor(style::kPageBackground);

    viewTop_ = std::make_shared<ui::View>(style::kAudioTop);
    Imavatar_ = std::make_shared<ui::ImageView>(style::kAudioAvatar);
    Imavatar_->setContentMode(ui::ContentMode::ScaleAspectFill);
    labelRemoteParty_ = makeLabel(style::kAudioRemoteParty, 20, true, ui::TextAlignment::Center);
    labelStatus_ = makeLabel(style::kAudioStatus, 15, false, ui::TextAlignment::Left);
    // A long status, such as the reason a call failed, may shrink from 15 points to 9 (15 * 0.6)
    // to fit its frame.
    labelStatus_->setAdjustsFontSizeToFitWidth(true);
    labelStatus_->setMinimumScaleFactor(0.6);
    labelCallTimer_ = makeLabel(style::kAudioTimer, 15, false, ui::TextAlignment::Right);
    for (auto v :
         std::vector<std::shared_ptr<ui::View>>{Imavatar_, labelRemoteParty_, labelStatus_, labelCallTimer_})
        viewTop_->addSubview(v);

    viewCenter_ = std::make_shared<ui::View>(style::kAudioCenter);
    // Both centre panels get the same rectangle, in the coordinates of viewCenter_, so one can
    // take the other's place in the flip.
    const ui::Rect panel{0, 0, style::kAudioCenter.width(), style::kAudioCenter.height()};
    viewOptions_ = std::make_shared<ui::View>(panel);
    viewNumpad_ = std::make_shared<ui::View>(panel);
    buttonMute_ = makeOption("Mute", "microphone-disabled-symbolic", 0, 0);
    buttonSpeaker_ = makeOption("Speaker", "audio-speakers-symbolic", 1, 0);
    buttonHold_ = makeOption("Hold", "media-playback-pause-symbolic", 2, 0);
    buttonNumpad_ = makeOption("Keypad", "input-dialpad-symbolic", 0, 1);
    buttonMessage_ = makeOption("Message", "chat-message-new-symbolic", 1, 1);
    buttonVideo_ = makeOption("Video", "camera-web-symbolic", 2, 1);
    // The whiteboard and document buttons share the video button's place; they show only on request.
    buttonWB_ = makeOption("Whiteboard", "document-edit-symbolic", 2, 1, &labelWB_);
    buttonDocumentEditor_ = makeOption("", "folder-documents-symbolic", 2, 1);

    for (int i = 0; i < 12; ++i) {
        // 1 2 3 / 4 5 6 / 7 8 9 / * 0 #
        static const int kOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
        // Maps the position on screen to the key's number. Position 9 gives 10, the star, at
        // column 0 of row 3; position 10 gives 0, beside it in the middle; position 11 gives the
        // hash.
        const int digit = kOrder[i];
        auto key = std::make_shared<ui::Button>(ui::Rect{
            (i % 3) * style::kKeyWidth, (i / 3) * style::kKeyHeight, style::kKeyWidth, style::kKeyHeight});
        key->setTitle(kKeyTitles[digit]);
        key->setTitleColor(ui::Color::white());
        key->setTitleFont(ui::Font::systemFont(30));
        // keypadKey() finds the key by this tag, not by its place in keys_, which follows the
        // screen order.
        key->setTag(digit);
        key->addTarget([this, digit] { onButtonNumpadClick(digit); }, ui::TouchUpInside);
        viewNumpad_->addSubview(key);
        keys_.push_back(key);
    }

    viewBottom_ = std::make_shared<ui::View>(style::kAudioBottom);
    const double p = style::kBottomPadding;
    buttonHangup_ = makeBarButton("End", style::kHangUpRed);
    // The full width less the padding on both sides. viewDidLoad() reads the x of this frame back
    // as the padding for later layouts, so it must be set here.
    buttonHangup_->setFrame(
        {p, style::kBottomButtonY, style::kScreenWidth - 2 * p, style::kBottomButtonHeight});
    buttonAccept_ = makeBarButton("Accept", style::kAcceptGreen);
    buttonHideNumpad_ = makeBarButton("Hide", ui::Color::white(0.35));
    for (auto b : {buttonHangup_, buttonAccept_, buttonHideNumpad_}) {
        b->addTarget([this](ui::Control& c) { onButtonClick(static_cast<ui::Button&>(c)); },
                     ui::TouchUpInside);
        viewBottom_->addSubview(b);
    }
    // Both stay hidden until the call state asks for them: Accept for an incoming call, Hide while
    // the keypad is open.
    buttonAccept_->setHidden(true);
    buttonHideNumpad_->setHidden(true);

    root->addSubview(viewTop_);
    root->addSubview(viewCenter_);
    root->addSubview(viewBottom_);
    setView(root);
}

void AudioCallViewController::viewDidLoad() {
    Imavatar_->setCornerRadius(style::kAvatarRadius);
    Imavatar_->setClipsToBounds(true);
    Imavatar_->setBorderWidth(style::kAvatarBorder);
    Imavatar_->setBorderColor(ui::Color::white());
    // The badge is centred on the right edge of the message glyph. With a button centre at 160, a
    // glyph of 40 and a badge of 20, its left edge is 160 + 20 - 10 = 170 and its centre 180,
    // which is where the glyph ends.
    const ui::Rect message = buttonMessage_->frame();
    number_ = std::make_shared<ui::Label>(
        ui::Rect{message.midX() + style::kOptionIcon / 2 - style::kAudioBadgeSide / 2, message.y(),
                 style::kAudioBadgeSide, style::kAudioBadgeSide});
    number_->setBackgroundColor(style::kHangUpRed);
    number_->setTextColor(ui::Color::white());
    number_->setTextAlignment(ui::TextAlignment::Center);
    number_->setFont(ui::Font::boldSystemFont(14));
    // A radius above half the side is drawn round.
    number_->setCornerRadius(style::kAudioBadgeRadius);
    number_->setClipsToBounds(true);
    numpadIsVisible_ = false;
    // Kept now because applyBottom() may move the hang-up button later, after which its x is no
    // longer sure to be the padding.
    bottomButtonsPadding_ = buttonHangup_->frame().x();
    // The options are the panel shown first, in step with numpadIsVisible_ being false.
    // setNumpadIsVisible() looks at which panel hangs in viewCenter_ to decide whether to flip.
    viewCenter_->addSubview(viewOptions_);
    applyGradient(*viewOptions_, {0.2, 0.1, 0.0}, true);
    applyGradient(*viewNumpad_, {0.2, 0.1, 0.0}, true);
    applyGradient(*viewTop_, {0.1, 0.0}, false);
    applyGradient(*viewBottom_, {0.2, 0.1, 0.0}, false);
    // Registered last, when number_ and the panels exist, so that nothing an observer sets off can
    // meet a half-built page.
    registerObservers();
}

void AudioCallViewController::viewWillAppear(bool) {
    appear();
}

void AudioCallViewController::viewDidAppear(bool) {
    buttonDocumentEditor_->setHidden(true);
    // Microphone access is always granted on the desktop; proximity monitoring does nothing.
    TSK_DEBUG_INFO("Microphone access granted");
}

void AudioCallViewController::viewWillDisappear(bool) {}

// Runs the same steps as viewWillAppear() and viewDidAppear() without a presentation. view() is
// called just to get the views loaded, as appear() uses them at once.
void AudioCallViewController::handleViewAppearEvent() {
    if (!isViewLoaded()) view();
    appear();
    viewDidAppear(false);
}

// Binds the page to its session and redraws it; it can run again for the same call. Without a call
// or a host the names and state are left as they were, but the timer label is hidden and the badge
// and avatar are still refreshed.
void AudioCallViewController::appear() {
    buttonWB_->setHidden(true);
    labelWB_->setHidden(true);
    buttonDocumentEditor_->setHidden(true);
    auto* host = CallHost::shared();
    if (sessionId() > 0 && host) {
        // The session the host holds under this id replaces a different one kept here. When the
        // lookup finds nothing, the current session stays.
        auto registered = host->callWithId(sessionId());
        if (registered && registered != avSession()) setAvSession(registered);
    }
    auto call = avSession();
    if (call && host) {
        // The first non-empty value wins: the session's local URI, then IDENTITY_IMPU_2, then
        // IDENTITY_IMPI. Its user part later goes into the offline notice.
        localPartyName_ = call->localPartyUri();
        if (localPartyName_.empty()) localPartyName_ = host->configString("IDENTITY_IMPU_2");
        if (localPartyName_.empty()) localPartyName_ = host->configString("IDENTITY_IMPI");
        remotePartyName_ = call->remotePartyUri();
        // Without a history record the peer's user part, rather than "(null)".
        const auto name = call->historyDisplayName();
        labelRemoteParty_->setText(name && !name->empty() ? *name : userPartOf(remotePartyName_));
        // The call's own speaker choice is set before updateViewAndState(), because for an
        // incoming call that method then turns the speaker on whatever the choice was.
        host->setSpeakerToDefault(false);
        host->setSpeakerEnabled(call->isSpeakerEnabled());
        updateViewAndState();
        // Matched by leaveConference() in closeView().
        host->enterConference();
    }
    // The duration counts from the connect moment: it stays on screen while the call is connected.
    if (!call || call->getState() != kCallInCall) labelCallTimer_->setHidden(true);
    refreshBadge();
    Imavatar_->setImage(peerAvatar(host, avSession() ? avSession()->remotePartyUri() : std::string()));
}

// Changes the view alone and leaves badgeValue_ as it is. A repeated count just updates the text,
// since the label is added only when it is not already in the options panel.
void AudioCallViewController::showBadge(unsigned count) {
    if (count == 0) {
        number_->removeFromSuperview();
        return;
    }
    number_->setText(std::to_string(count));
    if (number_->superview() != viewOptions_.get()) viewOptions_->addSubview(number_);
}

ui::View* AudioCallViewController::numberBadge() const {
    return number_.get();
}

// Clears the stored count as well as the view, unlike showBadge(0). With a count of zero it does
// nothing.
void AudioCallViewController::removeNumberBadge() {
    if (badgeValue_ == 0) return;
    badgeValue_ = 0;
    number_->setText("0");
    number_->removeFromSuperview();
}

// Sets frames but not visibility, which the caller handles. The hang-up button's current frame is
// an input, so the result can depend on the layout before it.
void AudioCallViewController::applyBottom(AudioBottomMode mode) {
    const auto f =
        audioBottomFrames(mode, viewBottom_->frame().width(), bottomButtonsPadding_, buttonHangup_->frame());
    buttonHangup_->setFrame(f.hangUp);
    if (mode == AudioBottomMode::Incoming) buttonAccept_->setFrame(f.accept);
    if (mode == AudioBottomMode::KeypadOpen) buttonHideNumpad_->setFrame(f.hideNumpad);
}

// Takes a visible Hide button to mean an open keypad, so ongoingButtons() has to set that button's
// visibility first.
void AudioCallViewController::hangUpLayout() {
    applyBottom(buttonHideNumpad_->isHidden() ? AudioBottomMode::HangUpKeepX : AudioBottomMode::KeypadOpen);
}

void AudioCallViewController::stopTones() {
    if (auto* host = CallHost::shared()) {
        host->stopRingBackTone();
        host->stopRingTone();
    }
}

// Redraws the page from the session's current state and may be called repeatedly. It does nothing
// without a call, a host or a loaded view. Message, whiteboard and document start out disabled on
// each pass and are enabled again just in the in-call state.
void AudioCallViewController::updateViewAndState() {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host || !isViewLoaded()) return;
    auto* conference = conferenceView();
    buttonMessage_->setHidden(call->hasMeetingId());
    buttonMessage_->setEnabled(false);
    buttonWB_->setEnabled(false);
    buttonDocumentEditor_->setEnabled(false);
    auto ongoingButtons = [&] {
        buttonAccept_->setHidden(true);
        buttonHideNumpad_->setHidden(!numpadIsVisible_);
        buttonHangup_->setTitle(ui::localized("End"));
        buttonHangup_->setHidden(false);
    };
    switch (call->getState()) {
    case kCallIncoming:
        host->setIdleTimerDisabled(true);
        // An incoming call rings through the speaker whatever the call's own setting; the in-call
        // state puts that setting back. The route is chosen before the tone starts.
        host->setSpeakerEnabled(true);
        host->playRingTone();
        labelStatus_->setText(ui::localized("Incoming call") + "...");
        setNumpadIsVisible(false);
        if (conference) conference->disableScroll();
        buttonHangup_->setTitle(ui::localized("End"));
        buttonHangup_->setHidden(false);
        buttonAccept_->setTitle(ui::localized("Accept"));
        buttonAccept_->setHidden(false);
        // Must follow setNumpadIsVisible(false), which applies the KeypadClosed layout and would
        // otherwise replace the one with End and Accept.
        applyBottom(AudioBottomMode::Incoming);
        break;
    case kCallInProgress:
        host->setIdleTimerDisabled(true);
        labelStatus_->setText(ui::localized("Calling") + "...");
        ongoingButtons();
        if (conference) conference->disableScroll();
        // Set before hangUpLayout(), which works out the button frames from the width of this bar.
        viewBottom_->setFrame(style::kAudioBottomTall);
        hangUpLayout();
        break;
    case kCallRemoteRinging:
        host->setIdleTimerDisabled(true);
        labelStatus_->setText(ui::localized("Remote is ringing") + "...");
        ongoingButtons();
        if (conference) conference->disableScroll();
        hangUpLayout();
        host->setSpeakerEnabled(call->isSpeakerEnabled());
        host->playRingBackTone();
        break;
    case kCallEarlyMedia:
        break;
    case kCallInCall:
        buttonMessage_->setEnabled(true);
        buttonWB_->setEnabled(true);
        buttonDocumentEditor_->setEnabled(true);
        host->setIdleTimerDisabled(true);
        // Hold is the user's to see: the call's own, else the peer's.
        labelStatus_->setText(ui::localized(call->isLocalHeld()    ? "On Hold"
                                            : call->isRemoteHeld() ? "Held by the peer"
                                                                   : "In Call"));
        duration_.connected();
        labelCallTimer_->setText(duration_.text());
        labelCallTimer_->setHidden(false);
        ongoingButtons();
        if (conference) conference->enableScroll();
        hangUpLayout();
        // Safe to repeat on each in-call update, for instance after hold and resume, because the
        // previous timer is dropped first.
        startDurationTimer();
        stopTones();
        host->setSpeakerEnabled(call->isSpeakerEnabled());
        // Every route change on the audio page; a new device or the override on the video page.
        observeAudioRoute({});
        startMonitor();
        break;
    case kCallTerminating:
    case kCallTerminated:
        // Both ending states run these steps, so they may run twice for one call. The test of
        // numpadIsVisible_ keeps the second pass from laying out the keypad again.
        stopMonitor();
        buttonWB_->setEnabled(false);
        host->setIdleTimerDisabled(false);
        // The status becomes the result text for the last SIP response code and phrase, which
        // tells the user why the call ended.
        labelStatus_->setText(
            engine::NgnSipSession::getInviteResult(call->lastResponseCode(), call->lastSipPhrase()));
        buttonAccept_->setHidden(true);
        buttonHangup_->setHidden(true);
        buttonHideNumpad_->setHidden(true);
        if (numpadIsVisible_) setNumpadIsVisible(false);
        stopDurationTimer();
        duration_.reset();
        stopTones();
        break;
    default:
        break;
    }
    // The toggles are read back from the session after the switch, whatever the state. Hold is lit
    // just for a hold made on this side during a call; a hold by the peer appears in the status
    // text alone.
    buttonSpeaker_->setSelected(call->isSpeakerEnabled());
    buttonMute_->setSelected(call->isMuted());
    buttonHold_->setSelected(call->getState() == kCallInCall && call->isLocalHeld());
}

void AudioCallViewController::startDurationTimer() {
    stopDurationTimer();
    durationTimer_ = mainLoopTimer(1.0, true, *this, [this] { updateTimer(); });
}

void AudioCallViewController::stopDurationTimer() {
    durationTimer_.reset();
}

bool AudioCallViewController::isDurationTimerRunning() const {
    return durationTimer_ != nullptr;
}

void AudioCallViewController::updateTimer() {
    labelCallTimer_->setText(duration_.text());
}

// Flips when the panel to be replaced is in the centre. If the wanted panel is already there, only
// the layout changes: an incoming call asks for false while the options are showing, so nothing
// flips. If neither is there, the centre is emptied and the wanted panel added without animation.
void AudioCallViewController::setNumpadIsVisible(bool visible) {
    numpadIsVisible_ = visible;
    buttonHideNumpad_->setHidden(!visible);
    auto from = visible ? viewOptions_ : viewNumpad_;
    auto to = visible ? viewNumpad_ : viewOptions_;
    if (from->superview() == viewCenter_.get()) {
        ui::View::transition(from, to, ui::View::Transition::Flip, 1.0);
    } else if (to->superview() != viewCenter_.get()) {
        // Each removal changes the list, so it is read afresh on every turn instead of being
        // iterated.
        while (!viewCenter_->subviews().empty())
            viewCenter_->subviews().back()->removeFromSuperview();
        viewCenter_->addSubview(to);
    }
    // Runs in all three cases, so a caller that needs another bottom layout must apply it after
    // this method.
    applyBottom(visible ? AudioBottomMode::KeypadOpen : AudioBottomMode::KeypadClosed);
}

ui::Button* AudioCallViewController::keypadKey(int digit) const {
    for (auto& k : keys_)
        if (k->tag() == digit) return k.get();
    return nullptr;
}

// Sends the tone to the peer through the session and then plays it locally. Without a host the
// peer still gets it; without a session neither happens.
void AudioCallViewController::onButtonNumpadClick(int digit) {
    auto call = avSession();
    if (!call) return;
    call->sendDTMF(digit);
    if (auto* host = CallHost::shared()) host->playDtmf(digit);
}

// One handler for the option buttons and the bottom bar, told apart by address. Clicks are ignored
// when the session or the host is gone.
void AudioCallViewController::onButtonClick(ui::Button& sender) {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    if (&sender == buttonHangup_.get()) {
        stopMonitor();
        call->hangUpCall();
        setExitFlag(true);
    } else if (&sender == buttonAccept_.get()) {
        call->acceptCall();
    } else if (&sender == buttonMute_.get()) {
        if (call->isConnected()) {
            const bool mute = !call->isMuted();
            // The button follows the session: it changes only when setMute() reports success, and
            // before the call is connected a tap does nothing.
            if (call->setMute(mute)) buttonMute_->setSelected(mute);
        }
    } else if (&sender == buttonSpeaker_.get()) {
        call->setSpeakerEnabled(!call->isSpeakerEnabled());
        if (host->setSpeakerEnabled(call->isSpeakerEnabled())) {
            buttonSpeaker_->setSelected(call->isSpeakerEnabled());
            buttonSpeaker_->setHighlighted(call->isSpeakerEnabled());
        }
    } else if (&sender == buttonHold_.get()) {
        // The button is not lit here; updateViewAndState() does that from isLocalHeld().
        call->toggleHoldResume();
    } else if (&sender == buttonNumpad_.get()) {
        buttonNumpad_->setSelected(true);
        setNumpadIsVisible(true);
    } else if (&sender == buttonHideNumpad_.get()) {
        buttonNumpad_->setSelected(false);
        setNumpadIsVisible(false);
    } else if (&sender == buttonMessage_.get()) {
        // Turns the conference view to the page at index 1. The badge is cleared even when there
        // is no conference view to turn.
        if (auto* conference = conferenceView()) conference->changeIndexPage(1);
        removeNumberBadge();
    }
}

// Carries the speaker state from the host to the session, the reverse of a tap on the speaker
// button. The argument is ignored and the host is asked for the present state.
void AudioCallViewController::notifySeakerEnabled(bool) {
    auto call = avSession();
    auto* host = CallHost::shared();
    if (!call || !host) return;
    call->setSpeakerEnabled(host->isSpeakerEnabled());
    buttonSpeaker_->setSelected(call->isSpeakerEnabled());
}

// Offers other ways to reach the peer, just for an outgoing call that ended with 404, the SIP code
// for a user not found.
void AudioCallViewController::afterFailureMessage() {
    auto call = avSession();
    if (!call || !call->isOutgoing() || call->lastResponseCode() != 404) return;
    // The order of the last two titles matters: clickedButtonAtIndex() takes index 0 as the notice
    // and index 1 as the phone call.
    auto sheet =
        ui::ActionSheet::create(ui::localized("The peer is offline"), this, ui::localized("Cancel"), {},
                                {ui::localized("Notify the peer"), ui::localized("Normal phone call")});
    sheet->setTag(kOfflineSheetTag);
    sheet->showInView(view());
}

void AudioCallViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() != kOfflineSheetTag) return;
    auto* host = CallHost::shared();
    if (!host) return;
    // The page may have closed meanwhile: the names were kept when it appeared.
    const std::string peer = remotePartyName_;
    if (index == 0) {
        host->sendChatText(peer, ui::localized("Video chat together?"));
        // The request carries the user parts of the two addresses, while the chat text above and
        // the phone call below use the peer's full address.
        const std::string body = offlineNoticeRequestBody(userPartOf(localPartyName_), userPartOf(peer));
        TSK_DEBUG_INFO("-------post = %s------", body.c_str());
        // The reply may come after the page is gone and the callback uses this, so it is wrapped
        // with the controller through tiedTo() rather than passed bare.
        host->postOfflineNotice(body, ui::tiedTo(*this, [this](std::optional<std::string> reply) {
                                    onOfflineNoticeReply(reply);
                                }));
    } else if (index == 1) {
        host->normalPhoneCall(peer);
    }
}

// No value means the server was not reached and gets its own alert. Any reply, readable or not,
// ends in the alert text for its parsed result; the details go to the log.
void AudioCallViewController::onOfflineNoticeReply(const std::optional<std::string>& reply) {
    auto* host = CallHost::shared();
    if (!host) return;
    if (!reply) {
        host->alert(ui::localized("Fail to connect server!"));
        return;
    }
    TSK_DEBUG_INFO("----------response = %s-------", reply->c_str());
    const auto parsed = parseOfflineNoticeReply(*reply);
    if (parsed.result == OfflineNoticeResult::Unreadable)
        TSK_DEBUG_WARN("Offline notice: %s", parsed.reason.c_str());
    if (parsed.result == OfflineNoticeResult::Refused) TSK_DEBUG_INFO("Send SMS faile:%lld", parsed.err);
    host->alert(ui::localized(offlineNoticeAlertText(parsed.result)));
}

void AudioCallViewController::closeView() {
    stopCloseTimer();
    // The session doubles as the mark of an open page: it is cleared below, so a second call stops
    // here.
    if (!avSession()) return;
    // Read before the id is reset to 0, since the manager needs the old one at the end to find the
    // conference view.
    const long id = sessionId();
    setSessionId(0);
    setAvSession(nullptr);
    forgetBadge();
    if (auto* host = CallHost::shared()) host->leaveConference();
    stopDurationTimer();
    duration_.reset();
    stopObservingAudioRoute();
    releaseSharingScreens();
    // Dismisses what is presented, one controller at a time and without animation. The loop relies
    // on each dismissal changing presentedViewController(), or it would not end.
    while (presentedViewController())
        presentedViewController()->dismissViewController(false);
    // Hiding the conference view is the fallback for when the manager did not close one for this
    // id.
    if (!ConferencePageViewManager::closeConferencePageView(id))
        if (auto* conference = conferenceView()) conference->hide();
}

} // namespace zavrel::call
