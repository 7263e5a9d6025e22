// The call page of a call without video: the peer's name and picture, the call's status and duration,
// answer and hang-up, mute, loudspeaker, hold, the keypad for DTMF, and the way to the chat page.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Alert.h"
#include "screens/call/CallLayout.h"
#include "screens/call/CallPageController.h"

namespace ui {
// Forward declarations are enough because this header holds the view types only through pointers
// and references. A source file that calls a method of one needs the full header.
class Button;
class ImageView;
class Label;
class View;
} // namespace ui

namespace zavrel::call {

// The page is its own action-sheet delegate, so a choice in the sheet arrives at
// clickedButtonAtIndex on this same object. It shares ownership of its views, whose pointers start
// null.
class AudioCallViewController : public CallPageController, public ui::ActionSheetDelegate {
public:
    static constexpr const char* kInterfaceName = "AudioCallView";

    explicit AudioCallViewController(ConferencePageView* conferenceView);
    ~AudioCallViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void updateViewAndState() override;
    void handleViewAppearEvent() override;
    void closeView() override;

    void setNumpadIsVisible(bool visible);
    // Reads the flag kept here, not the visibility of viewNumpad_. Code that shows or hides that
    // view by another way than setNumpadIsVisible leaves the two out of step.
    bool numpadIsVisible() const { return numpadIsVisible_; }
    void onButtonClick(ui::Button& sender);
    void onButtonNumpadClick(int digit);
    void updateTimer();
    void notifySeakerEnabled(bool);
    // Passes true for every route change, so a headset arriving and one leaving look the same to
    // notifySeakerEnabled. The argument therefore says nothing about where the sound now goes.
    void audioRouteChanged() override { notifySeakerEnabled(true); }
    void removeNumberBadge();

    // The offline-peer sheet's choices (tag 1).
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    // The reply of the notice's web request (nothing: a connection error).
    void onOfflineNoticeReply(const std::optional<std::string>& reply);

    // Views, for the conference page and for tests that read what the page shows.
    ui::Label& labelRemoteParty() const { return *labelRemoteParty_; }
    // Like the other accessors here that return a reference, this dereferences its pointer without
    // a check. Calling it before the view has been created is undefined behaviour.
    ui::Label& labelStatus() const { return *labelStatus_; }
    ui::Label& labelCallTimer() const { return *labelCallTimer_; }
    ui::Button& buttonHangup() const { return *buttonHangup_; }
    ui::Button& buttonAccept() const { return *buttonAccept_; }
    ui::Button& buttonMute() const { return *buttonMute_; }
    ui::Button& buttonSpeaker() const { return *buttonSpeaker_; }
    ui::Button& buttonHold() const { return *buttonHold_; }
    ui::ImageView& imavatar() const { return *Imavatar_; }
    ui::Button& buttonNumpad() const { return *buttonNumpad_; }
    ui::Button& buttonHideNumpad() const { return *buttonHideNumpad_; }
    ui::Button& buttonMessage() const { return *buttonMessage_; }
    ui::View& viewCenter() const { return *viewCenter_; }
    ui::View& viewOptions() const { return *viewOptions_; }
    ui::View& viewNumpad() const { return *viewNumpad_; }
    ui::View& viewBottom() const { return *viewBottom_; }
    // A plain pointer, unlike the references above: test it for null before use. Neither this nor
    // keypadKey passes ownership, so don't keep the result beyond the page's own views.
    ui::View* numberBadge() const;
    // The keypad key of a digit code (0-9, 10 "*", 11 "#").
    ui::Button* keypadKey(int digit) const;
    bool isDurationTimerRunning() const;
    // Refers to the member itself, so it follows later changes of the name and dies with the page.
    // Copy it to keep it longer.
    const std::string& remotePartyName() const { return remotePartyName_; }

protected:
    void showBadge(unsigned count) override;
    // A fixed answer that doesn't depend on the call's state or on whether the keypad is showing.
    bool updatesOnHoldEvents() const override { return true; }
    void afterFailureMessage() override;

private:
    void appear();
    void applyBottom(AudioBottomMode mode);
    void hangUpLayout();
    void startDurationTimer();
    void stopDurationTimer();
    void stopTones();
    // captionOut may be left out by a caller that has no later use for the caption label.
    std::shared_ptr<ui::Button> makeOption(const std::string& title, const std::string& icon, int column,
                                           int row, std::shared_ptr<ui::Label>* captionOut = nullptr);

    bool numpadIsVisible_ = false;
    double bottomButtonsPadding_ = 0;
    std::string localPartyName_, remotePartyName_;
    // The handle is type-erased, so this header needs no timer type. A shared_ptr<void> still runs
    // the deleter that was bound when it was given its object.
    std::shared_ptr<void> durationTimer_;

    std::shared_ptr<ui::View> viewTop_, viewCenter_, viewBottom_, viewOptions_, viewNumpad_;
    std::shared_ptr<ui::Label> labelRemoteParty_, labelStatus_, labelCallTimer_, labelWB_;
    std::shared_ptr<ui::ImageView> Imavatar_;
    std::shared_ptr<ui::Button> buttonHangup_, buttonAccept_, buttonMute_, buttonSpeaker_, buttonHold_,
        buttonVideo_, buttonNumpad_, buttonHideNumpad_, buttonMessage_, buttonWB_, buttonDocumentEditor_;
    std::shared_ptr<ui::Label> number_;
    std::vector<std::shared_ptr<ui::Button>> keys_;
};

} // namespace zavrel::call
