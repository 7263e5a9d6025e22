// The video call page driven as a person would: taps on the pick-up bar and the toolbar, a tap on
// the picture to show and hide the bars, a drag of the own camera's frame, Ctrl+wheel zoom.
#include <QApplication>
#include <algorithm>
#include <chrono>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/av/MovieInfo.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/VideoFiles.h"
#include "tests/kit/base/log_capture.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

using namespace zavrel::engine;

// A remote picture: blue sky over green ground, the way a camera pattern reads at a glance.
void offerPicture(ui::VideoView& v) {
    std::vector<uint8_t> px(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &px[(y * 640 + x) * 4];
            const bool sky = y < 300;
            p[0] = sky ? 220 : 60;  // B
            p[1] = sky ? 150 : 170; // G
            p[2] = sky ? 60 : 50;   // R
            p[3] = 255;
        }
    v.offerFrame(px.data(), 640, 480, 640 * 4, ui::ImageOrientation::Up);
}

class VideoCallScreenTest : public CallScreenTest {
protected:
    VideoCallViewController& page(ConferencePageView& c) { return c.videoCallController(); }
    void connect(FakeCall& call) {
        call.state = kCallInCall;
        call.connected = true;
        post(call, INVITE_EVENT_CONNECTED);
    }
};

TEST_F(VideoCallScreenTest, IncomingVideoCallOffersDenyAndAccept) {
    auto call = addCall(21, kMediaAudio | kMediaVideo, false, kCallIncoming);
    auto conference = showCall(call);
    auto& p = page(*conference);
    EXPECT_EQ(conference->callPage(), &p);
    EXPECT_EQ(p.labelStatus().text(), "Would like Video Call...");
    EXPECT_EQ(p.buttonHangUp().currentTitle(), "Deny");
    EXPECT_EQ(p.buttonPick().currentTitle(), "Accept");
    EXPECT_EQ(p.buttonHangUp().frame(), ui::Rect(10, 18, 140, 52));
    EXPECT_EQ(p.buttonPick().frame(), ui::Rect(162, 18, 140, 52)) << "2 points right of the middle";
    EXPECT_TRUE(host->ringing);
    EXPECT_TRUE(host->speaker);
    EXPECT_TRUE(p.viewLocalVideo().isHidden());
    EXPECT_FALSE(p.isToolbarShown());
    EXPECT_EQ(host->preview.get(), &p.imageViewRemoteVideo())
        << "the own camera shows full screen until connected";
    // Another event of the ringing call keeps the buttons where they are.
    post(*call, INVITE_EVENT_INCOMING);
    EXPECT_EQ(p.buttonHangUp().frame(), ui::Rect(10, 18, 140, 52));
    expectLooksLike(*conference->view(), "video_incoming");
    ut::tap(p.buttonPick());
    EXPECT_EQ(call->accepts, 1);
}

TEST_F(VideoCallScreenTest, InCallShowsTheToolbarTheOwnCameraAndTheRemotePicture) {
    auto call = addCall(22, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    EXPECT_EQ(p.labelStatus().text(), "Video call...");
    EXPECT_TRUE(p.buttonPick().isHidden());
    EXPECT_EQ(p.buttonHangUp().frame(), ui::Rect(20, 18, 280, 52));
    call->state = kCallRemoteRinging;
    post(*call, INVITE_EVENT_RINGING);
    EXPECT_EQ(p.labelStatus().text(), "Remote is ringing...");
    EXPECT_TRUE(host->ringBack);
    double now = 0;
    p.setDurationClock([&] { return now; });
    connect(*call);
    EXPECT_FALSE(host->ringBack);
    EXPECT_EQ(call->remoteDisplay.get(), &p.imageViewRemoteVideo());
    EXPECT_EQ(call->localDisplay.get(), &p.viewLocalVideo());
    EXPECT_EQ(host->preview, nullptr);
    EXPECT_TRUE(p.isToolbarShown());
    EXPECT_TRUE(p.isHideToolbarTimerRunning());
    EXPECT_FALSE(p.viewLocalVideo().isHidden());
    EXPECT_TRUE(p.viewTop().isHidden());
    EXPECT_FALSE(p.buttonToolChat().isHidden());
    EXPECT_TRUE(p.buttonToolBarInvite().isHidden());
    EXPECT_TRUE(p.buttonToolBarUDP().isEnabled()) << "outgoing calls may switch the transport";
    EXPECT_TRUE(p.monitor().isRunning());
    now = 75;
    offerPicture(p.imageViewRemoteVideo());
    EXPECT_TRUE(uitest::waitFor([&] { return p.imageViewRemoteVideo().hasImage(); }));
    p.labelDuration().setText(p.duration().text());
    EXPECT_EQ(p.labelDuration().text(), "01:15");
    expectLooksLike(*conference->view(), "video_in_call");

    // A tap on the picture hides the bars, another shows them again.
    ut::tap(p.scroll(), {160, 300});
    EXPECT_FALSE(p.isToolbarShown());
    expectLooksLike(*conference->view(), "video_toolbar_hidden");
    ut::tap(p.scroll(), {160, 300});
    EXPECT_TRUE(p.isToolbarShown());
    EXPECT_TRUE(p.isHideToolbarTimerRunning());
    p.timerHideToolbar();
    EXPECT_FALSE(p.isToolbarShown()) << "10 s after the tap";

    // No video for more than 4 s hides the remote view; the first tick with video brings it back.
    call->stats[{kStatVideo, "last_receive_time_duration"}] = 4001;
    p.monitor().tick();
    EXPECT_TRUE(p.imageViewRemoteVideo().isHidden());
    expectLooksLike(*conference->view(), "video_remote_hidden");
    call->stats[{kStatVideo, "last_receive_time_duration"}] = 20;
    p.monitor().tick();
    EXPECT_FALSE(p.imageViewRemoteVideo().isHidden());
}

TEST_F(VideoCallScreenTest, ToolbarButtonsActOnTheCall) {
    auto call = addCall(23, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ut::tap(p.buttonToolBarMute());
    EXPECT_TRUE(call->muted);
    EXPECT_TRUE(p.buttonToolBarMute().isSelected());
    ut::tap(p.buttonToolBarVideo());
    EXPECT_FALSE(p.sendingVideo());
    EXPECT_EQ(call->localDisplay, nullptr) << "the camera stops";
    EXPECT_TRUE(p.buttonToolBarVideo().isSelected());
    // Appearing again during the call keeps the camera off.
    p.handleViewAppearEvent();
    EXPECT_EQ(call->localDisplay, nullptr);
    ut::tap(p.buttonToolBarVideo());
    EXPECT_EQ(call->localDisplay.get(), &p.viewLocalVideo());
    ut::tap(p.buttonToolBarToggle());
    EXPECT_EQ(call->cameraToggles, 1);
    ut::tap(p.buttonToolBarSpeaker());
    EXPECT_TRUE(call->speaker);
    EXPECT_TRUE(host->speaker);
    EXPECT_TRUE(p.buttonToolBarSpeaker().isSelected());
    ut::tap(p.buttonToolBarUDP());
    ASSERT_EQ(call->protocols.size(), 1u);
    EXPECT_EQ(call->protocols[0], std::make_pair(true, false)) << "only the video moves, to TCP";
    EXPECT_EQ(p.buttonToolBarUDP().currentTitle(), "TCP");
    EXPECT_TRUE(p.monitor().reconnecting());
    post(*call, INVITE_EVENT_ANSWER_PROCESSED);
    EXPECT_FALSE(p.monitor().reconnecting());
    ut::tap(p.buttonToolBarAudioVideo());
    EXPECT_EQ(call->updates, std::vector<int>{kMediaAudio});
    ut::tap(p.buttonToolBarEnd());
    EXPECT_EQ(call->hangUps, 1);
    EXPECT_FALSE(p.monitor().isRunning());
}

// On a desktop the pointer goes to a control before the click. After the bars hid themselves, the
// pointer over their place brings them back, so the control answers the first click; over the picture
// the pointer leaves them hidden, and a click there still only shows them.
TEST_F(VideoCallScreenTest, ThePointerOverTheHiddenBarsBringsThemBackForTheFirstClick) {
    auto call = addCall(24, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    struct Case {
        const char* name;
        ui::Button& button;
        ui::Point at; // in the button
        std::function<bool()> done;
    } cases[] = {
        {"Mute", p.buttonToolBarMute(), {26, 24}, [&] { return call->muted; }},
        {"lower half of Speaker", p.buttonToolBarSpeaker(), {26, 42}, [&] { return call->speaker; }},
        {"End", p.buttonToolBarEnd(), {22, 20}, [&] { return call->hangUps == 1; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.timerHideToolbar();
        ASSERT_FALSE(p.isToolbarShown());
        ut::moveTo(p.scroll(), {160, 300});
        EXPECT_FALSE(p.isToolbarShown()) << "over the picture the bars stay hidden";
        ut::moveTo(c.button, c.at);
        ASSERT_TRUE(p.isToolbarShown());
        EXPECT_TRUE(p.isHideToolbarTimerRunning());
        ut::tap(c.button, c.at);
        EXPECT_TRUE(c.done());
    }
    // Without the pointer, a click where the bars sit shows them, as a tap does.
    call->hangUps = 0;
    p.timerHideToolbar();
    ut::tap(p.scroll(), p.buttonToolBarMute().convertPoint({26, 24}, &p.scroll()));
    EXPECT_TRUE(p.isToolbarShown());
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Record clicked twice at once: the recording stops before its first picture, and its movie, which
// would show nothing, is neither kept nor played; nothing went wrong, so no error is logged.
TEST_F(VideoCallScreenTest, ARecordingStoppedBeforeItsFirstPictureKeepsNothing) {
    const auto earlier = zavrel::sharing::listVideoFolder(zavrel::sharing::kVideoFolder);
    auto call = addCall(31, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    kitbase_test::LogCapture log;
    ut::doubleTap(p.buttonToolBarRecord(), p.buttonToolBarRecord().bounds().center());
    EXPECT_FALSE(p.recordingScreen());
    EXPECT_FALSE(p.buttonToolBarRecord().isSelected());
    auto told = [&log](int level, const std::string& text) {
        for (const auto& line : log.lines(level))
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    // Its end is heard of as nothing kept, or (as it was) as a movie not played.
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            return told(TSK_DEBUG_LEVEL_INFO, "nothing kept") ||
                   told(TSK_DEBUG_LEVEL_ERROR, "screen recording");
        },
        30000));
    EXPECT_FALSE(told(TSK_DEBUG_LEVEL_ERROR, "screen recording"));
    EXPECT_EQ(p.screenMoviePlayer(), nullptr);
    EXPECT_EQ(zavrel::sharing::listVideoFolder(zavrel::sharing::kVideoFolder), earlier);
}

TEST_F(VideoCallScreenTest, RecordEntryRecordsTheCallPageIntoTheRecordedVideos) {
    // What an earlier run in this data folder recorded stays there.
    const auto earlier = zavrel::sharing::listVideoFolder(zavrel::sharing::kVideoFolder);
    const auto added = [&earlier] {
        std::vector<std::string> out;
        for (const auto& name : zavrel::sharing::listVideoFolder(zavrel::sharing::kVideoFolder))
            if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) out.push_back(name);
        return out;
    };
    auto call = addCall(29, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    offerPicture(p.imageViewRemoteVideo());
    ASSERT_TRUE(uitest::waitFor([&] { return p.imageViewRemoteVideo().hasImage(); }));
    EXPECT_FALSE(p.buttonToolBarRecord().isHidden());
    EXPECT_FALSE(p.buttonToolBarRecord().isSelected());
    // The taps are timed from both sides: the recording ran at least from the end of the first to the
    // start of the second, at most from the start of the first to the end of the second.
    using Clock = std::chrono::steady_clock;
    const auto beforeStart = Clock::now();
    ut::tap(p.buttonToolBarRecord());
    const auto afterStart = Clock::now();
    EXPECT_TRUE(p.recordingScreen());
    EXPECT_TRUE(p.buttonToolBarRecord().isSelected());
    // The recording shows, with its time, over the page, also once the bars have gone.
    EXPECT_FALSE(p.labelRecording().isHidden());
    EXPECT_EQ(p.labelRecording().text(), "\u25CF REC 0:00");
    expectLooksLike(*conference->view(), "video_recording");
    p.timerHideToolbar();
    EXPECT_FALSE(p.isToolbarShown());
    EXPECT_FALSE(p.labelRecording().isHidden());
    EXPECT_EQ(p.labelRecording().superview(), p.view()) << "not on a bar";
    // The time goes on (a main thread stalled past a second may never show 0:01 itself).
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            const std::string text = p.labelRecording().text();
            return text.rfind("\u25CF REC ", 0) == 0 && text != "\u25CF REC 0:00";
        },
        30000))
        << p.labelRecording().text();
    ut::tap(p.scroll(), {160, 300});
    ASSERT_TRUE(p.isToolbarShown());
    ASSERT_TRUE(uitest::waitFor([&] { return p.screenRecordingFrames() >= 5; }, 30000));
    const auto beforeStop = Clock::now();
    ut::tap(p.buttonToolBarRecord());
    const auto afterStop = Clock::now();
    EXPECT_FALSE(p.recordingScreen());
    EXPECT_FALSE(p.buttonToolBarRecord().isSelected());
    EXPECT_TRUE(p.labelRecording().isHidden());
    ASSERT_TRUE(uitest::waitFor([&] { return !p.lastScreenRecording().empty(); }, 30000));

    // The movie joined the recorded videos under its clock name, at the page's size.
    bool uploaded = true;
    const std::string path = zavrel::sharing::videoPathForName(p.lastScreenRecording(), &uploaded);
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(added(), std::vector<std::string>{p.lastScreenRecording()});
    const std::string probed =
        commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                      path + "'");
    ASSERT_EQ(probed.rfind("h264,320,568,", 0), 0u) << probed;
    const int frames = std::stoi(probed.substr(13));
    EXPECT_GE(frames, 5);
    // The movie lasts as long as the recording ran, within a frame or two (a frame being the movie's
    // mean picture length).
    const double seconds = std::stod(commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries format=duration -of csv=p=0 '" + path + "'"));
    const auto ranAtLeast = std::chrono::duration<double>(beforeStop - afterStart).count();
    const auto ranAtMost = std::chrono::duration<double>(afterStop - beforeStart).count();
    const double frame = seconds / frames;
    EXPECT_GE(seconds, ranAtLeast - 2 * frame) << "ran " << ranAtLeast << "-" << ranAtMost << " s";
    EXPECT_LE(seconds, ranAtMost + 2 * frame) << "ran " << ranAtLeast << "-" << ranAtMost << " s";
    // Its first picture shows the remote picture's sky in the middle of the page.
    const auto movie = zavrel::av::readMovieInfo(path);
    ASSERT_EQ(movie.firstFrame.width, 320);
    const uint8_t* px = &movie.firstFrame.pixels[size_t(260 * 320 + 160) * 4];
    EXPECT_NEAR(px[0], 60, 40);
    EXPECT_NEAR(px[1], 150, 40);
    EXPECT_NEAR(px[2], 220, 40);

    // It plays over the call page; a tap puts it away.
    ASSERT_NE(p.screenMoviePlayer(), nullptr);
    EXPECT_EQ(p.screenMoviePlayer()->superview(), p.view());
    ut::tap(*p.screenMoviePlayer());
    EXPECT_EQ(p.screenMoviePlayer(), nullptr);

    // The end of the call ends a recording still running; it is kept too.
    ut::tap(p.buttonToolBarRecord());
    ASSERT_TRUE(uitest::waitFor([&] { return p.screenRecordingFrames() >= 2; }, 30000));
    call->state = kCallTerminated;
    call->connected = false;
    call->code = 200;
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_TRUE(waitClosed(*conference));
    ASSERT_TRUE(uitest::waitFor([&] { return added().size() == 2; }, 30000));
    EXPECT_FALSE(p.recordingScreen());
    EXPECT_TRUE(p.labelRecording().isHidden());
}

TEST_F(VideoCallScreenTest, OnlyANewDeviceOrTheOverrideMoveTheSpeakerFlag) {
    auto call = addCall(28, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    host->speaker = true;
    host->routeChanged(2); // a device went away: not followed here
    ut::wait(50);
    EXPECT_FALSE(call->speaker);
    host->routeChanged(1);
    EXPECT_TRUE(uitest::waitFor([&] { return call->speaker; }));
    EXPECT_TRUE(p.buttonToolBarSpeaker().isSelected());
}

TEST_F(VideoCallScreenTest, TheOwnCameraFrameFollowsADrag) {
    auto call = addCall(24, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    const auto before = p.viewLocalVideo().frame();
    ut::drag(p.viewLocalVideo(), {40, 50}, {-110, 250});
    const auto after = p.viewLocalVideo().frame();
    EXPECT_NEAR(after.x() - before.x(), -150, 2);
    EXPECT_NEAR(after.y() - before.y(), 200, 2);
    EXPECT_EQ(after.size, before.size);
}

TEST_F(VideoCallScreenTest, CtrlWheelZoomsThePictureWithinItsLimits) {
    auto call = addCall(25, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ut::wheel(p.scroll(), {160, 300}, 3, true);
    EXPECT_GT(p.scroll().zoomScale(), 1.0);
    ut::wheel(p.scroll(), {160, 300}, 60, true);
    EXPECT_LE(p.scroll().zoomScale(), 5.0);
    ut::wheel(p.scroll(), {160, 300}, -80, true);
    EXPECT_GE(p.scroll().zoomScale(), 1.0);
}

TEST_F(VideoCallScreenTest, MeetingToolbarShowsInviteInsteadOfChat) {
    auto call = addCall(26, kMediaAudio | kMediaVideo, true, kCallInProgress);
    call->meetingId = std::string("55");
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    EXPECT_FALSE(p.buttonToolBarInvite().isHidden());
    EXPECT_EQ(p.buttonToolBarInvite().frame().x(), 0);
    EXPECT_TRUE(p.buttonToolChat().isHidden());
    EXPECT_EQ(p.labelRemoteParty().text(), "Meeting Room");
    expectLooksLike(*conference->view(), "video_meeting_toolbar");
}

TEST_F(VideoCallScreenTest, AnEndedCallShowsTheResultAndClosesWithTheCameraOnAgain) {
    auto call = addCall(27, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ut::tap(p.buttonToolBarVideo());
    call->state = kCallTerminated;
    call->connected = false;
    call->code = 408;
    call->phrase = "Request Timeout";
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_EQ(ui::ProgressHUD::status(), "Call Failed![408]");
    EXPECT_FALSE(p.viewTop().isHidden());
    // The result and the peer's phrase, whole on the status line: a smaller font, no ellipsis.
    EXPECT_EQ(p.labelStatus().displayedText(), "Terminating...!  Request Timeout");
    EXPECT_LT(p.labelStatus().displayedPointSize(), 15);
    EXPECT_FALSE(p.isToolbarShown());
    EXPECT_EQ(call->remoteDisplay, nullptr);
    EXPECT_FALSE(p.monitor().isRunning());
    EXPECT_TRUE(waitClosed(*conference));
    EXPECT_TRUE(p.sendingVideo());
    EXPECT_EQ(p.sessionId(), 0);
}

} // namespace
} // namespace calltest
