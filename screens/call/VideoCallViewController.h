// The call page of a call with video, and the screen of every meeting: the remote video full screen
// with pinch zoom, the own camera in a small movable frame, the call's state and party, a pick-up bar
// while the call is set up and an in-call toolbar with a top bar that hide themselves 10 s after they
// were shown.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ui/MoviePlayer.h"
#include "platform/ui/ScrollView.h"
#include "screens/call/CallLayout.h"
#include "screens/call/CallPageController.h"
#include "screens/call/MeetingControls.h"
#include "screens/call/MeetingSharing.h"
#include "screens/sharing/ScreenRecorderBase.h"

namespace zavrel::sharing {
class RecordingAtEnd;
}

namespace ui {
class Button;
class GestureRecognizer;
class ImageView;
class Label;
class VideoView;
class View;
} // namespace ui

namespace zavrel::sharing {
class ZVRecordScreen;
}

namespace zavrel::call {

class VideoCallViewController : public CallPageController,
                                public ui::ScrollViewDelegate,
                                public sharing::ScreenRecorderDelegate,
                                public ui::MoviePlayerDelegate {
public:
    static constexpr const char* kInterfaceName = "VideoCallView";

    explicit VideoCallViewController(ConferencePageView* conferenceView);
    ~VideoCallViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void updateViewAndState() override;
    void handleViewAppearEvent() override;
    void closeView() override;
    void updateVideoOrientation(int orientation);

    void showToolbar(bool show);
    void showBottomView(ui::View& v, bool shouldRefresh);
    void hideBottomView(ui::View& v);
    void timerHideToolbar();
    void handleSingleTap();
    void onButtonClick(ui::Button& sender);
    void changeSpeaker();
    void notifySeakerEnabled(bool);
    void audioRouteChanged() override { notifySeakerEnabled(true); }

    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override;

    // The record entry of the toolbar: records what the call page shows (the remote picture, the own
    // camera and the bars) and the call's sound until a second tap, the end of the call or the
    // program's end (which waits for the movie to be stored). The
    // finished movie joins the recorded videos (the video page's "app/video/") and plays over the
    // call page.
    void startRecordScreen();
    void stopRecordScreen();
    bool recordingScreen() const;
    int screenRecordingFrames() const;
    // Seconds of the call's sound in the recording running (0 without one).
    double screenRecordingSoundSeconds() const;
    using sharing::ScreenRecorderDelegate::recordCompleted;
    void recordCompleted() override;
    void recordFailed(const std::string& error) override;
    // The name under "app/video/" of the last screen recording stored (empty before one).
    const std::string& lastScreenRecording() const { return lastScreenRecording_; }
    // The player of the finished screen recording while it is shown.
    ui::MoviePlayer* screenMoviePlayer() const { return moviePlayer_.get(); }
    void moviePlayerDidFinish(ui::MoviePlayer&, ui::MovieFinishReason) override;

    bool sendingVideo() const { return sendingVideo_; }
    bool isToolbarShown() const;
    bool isHideToolbarTimerRunning() const { return hideToolbarTimer_ != nullptr; }
    // Runs from the moment the page shows the call connected until it ends.
    bool isDurationTimerRunning() const { return durationTimer_ != nullptr; }
    int unseen() const { return unseen_; }

    // Views, for the conference page and for tests that read what the page shows.
    ui::ScrollView& scroll() const { return *scroll_; }
    ui::VideoView& imageViewRemoteVideo() const { return *imageViewRemoteVideo_; }
    ui::View& viewLocalVideo() const { return *viewLocalVideo_; }
    ui::View& viewTop() const { return *viewTop_; }
    ui::View& viewToolbar() const { return *viewToolbar_; }
    ui::View& viewTopbar() const { return *viewTopbar_; }
    ui::View& viewPickHangUp() const { return *viewPickHangUp_; }
    ui::Label& labelRemoteParty() const { return *labelRemoteParty_; }
    ui::Label& labelStatus() const { return *labelStatus_; }
    ui::Label& labelDuration() const { return *labelDuration_; }
    ui::Button& buttonPick() const { return *buttonPick_; }
    ui::Button& buttonHangUp() const { return *buttonHangUp_; }
    ui::Button& buttonToolBarEnd() const { return *buttonToolBarEnd_; }
    ui::Button& buttonToolBarMute() const { return *buttonToolBarMute_; }
    ui::Button& buttonToolBarToggle() const { return *buttonToolBarToggle_; }
    ui::Button& buttonToolBarVideo() const { return *buttonToolBarVideo_; }
    ui::Button& buttonToolBarSpeaker() const { return *buttonToolBarSpeaker_; }
    ui::Button& buttonToolBarAudioVideo() const { return *buttonToolBarAudioVideo_; }
    ui::Button& buttonToolBarWhiteBoard() const { return *buttonToolBarWhiteBoard_; }
    ui::Button& buttonDocumentEditor() const { return *buttonDocumentEditor_; }
    ui::Button& buttonToolBarUDP() const { return *buttonToolBarUDP_; }
    ui::Button& buttonToolChat() const { return *buttonToolChat_; }
    ui::Button& buttonToolBarInvite() const { return *buttonToolBarInvite_; }
    ui::Button& buttonToolBarRecord() const { return *buttonToolBarRecord_; }
    // "● REC m:ss" over the page while the page is being recorded, whether the bars show or not.
    ui::Label& labelRecording() const { return *labelRecording_; }
    ui::View* numberBadge() const;
    // The invite menu, the invitations and the participant list of a meeting.
    MeetingControls& meetingControls();
    // The documents panel and the overlays over the video of a meeting.
    MeetingSharing& meetingSharing();
    ui::Button& buttonToolBarOptionMenu() const { return *buttonToolBarOptionMenu_; }

protected:
    void onMediaConnected() override;
    void onEnding() override;
    void showBadge(unsigned count) override;
    bool updatesOnHoldEvents() const override { return false; }
    void setRemoteVideoHidden(bool hidden) override;
    void setTransportTitle(const std::string& title) override;

private:
    void appear();
    void bindVideo();
    void startHideTimer();
    void stopHideTimer();
    void startDurationTimer();
    void stopDurationTimer();
    void handlePanGesture(ui::GestureRecognizer& g);
    // The desktop's pointer over the page, with no button held.
    void pointerMoved(ui::Point inView);
    std::shared_ptr<ui::Button> makeTool(const std::string& icon, const ui::Rect& frame);

    bool sendingVideo_ = true;
    int unseen_ = 0;
    int currentOrientation_ = 1;
    double pickPadding_ = 0;
    std::string localPartyName_, remotePartyName_;
    std::shared_ptr<void> hideToolbarTimer_, durationTimer_;

    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::VideoView> imageViewRemoteVideo_;
    std::shared_ptr<ui::View> viewLocalVideo_, viewTop_, viewToolbar_, viewTopbar_, viewPickHangUp_;
    std::shared_ptr<ui::Label> labelRemoteParty_, labelStatus_, labelDuration_, labelTopParty_;
    std::shared_ptr<ui::ImageView> ImAvatar_;
    std::shared_ptr<ui::Button> buttonPick_, buttonHangUp_, buttonToolBarEnd_, buttonToolBarMute_,
        buttonToolBarToggle_, buttonToolBarVideo_, buttonToolBarSpeaker_, buttonToolBarAudioVideo_,
        buttonToolBarUDP_, buttonToolChat_, buttonToolBarInvite_, buttonToolBarWhiteBoard_,
        buttonDocumentEditor_, buttonToolBarOptionMenu_;
    std::shared_ptr<ui::Label> number_;
    std::shared_ptr<ui::Button> buttonToolBarRecord_;
    std::shared_ptr<ui::Label> labelRecording_;
    std::shared_ptr<void> recordingTimer_;
    std::chrono::steady_clock::time_point recordingStart_;
    void showRecording(bool on);
    std::unique_ptr<sharing::ZVRecordScreen> screenRecorder_;
    std::string screenRecordingPath_, lastScreenRecording_;
    std::shared_ptr<sharing::RecordingAtEnd> screenRecordingAtEnd_; // until the movie is stored
    bool screenRecordingEmpty_ = false;                             // stopped before its first picture
    std::shared_ptr<ui::MoviePlayer> moviePlayer_;
    std::shared_ptr<MeetingControls> meetingControls_;
    std::shared_ptr<MeetingSharing> meetingSharing_;
};

} // namespace zavrel::call
