// The call pages over the engine against real peers: baresip (a second account at kamailio) calling
// and called, and SIPp answering with failure codes. The pages are driven as a person would and read
// back; what the peer received is read from its own output.
#include <QApplication>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/SystemSound.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallEventRouter.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/sharing/VideoFiles.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/fixtures/media_proxy.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_peers_fixture.h"
#include "tests/support/command_output.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace {

using namespace callpeers;
using namespace zavrel::engine;
using namespace zavrel::call;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

TEST_F(CallScreensWithPeers, BaresipCallsTheUserWhoAnswersHoldsSendsDtmfAndHangsUp) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& audio = page->audioCallController();
    EXPECT_TRUE(waitText(audio.labelStatus(), "Incoming call..."));
    ut::tap(audio.buttonAccept());
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    EXPECT_FALSE(audio.labelCallTimer().isHidden());
    EXPECT_TRUE(audio.monitor().isRunning());

    ut::tap(audio.buttonNumpad());
    // The key goes out as a telephone event, which baresip reports.
    ut::tap(*audio.keypadKey(5));
    EXPECT_TRUE(baresip_->waitForOutput("received event: '5'", 10000)) << baresip_->output();
    ut::tap(audio.buttonHideNumpad());

    // Held: the page says so and the button is lit; resumed: back to "In Call".
    ut::tap(audio.buttonHold());
    EXPECT_TRUE(
        uitest::waitFor([&] { return audio.avSession() && audio.avSession()->isLocalHeld(); }, 10000));
    EXPECT_TRUE(waitText(audio.labelStatus(), "On Hold"));
    EXPECT_TRUE(audio.buttonHold().isSelected());
    ut::tap(audio.buttonHold());
    EXPECT_TRUE(
        uitest::waitFor([&] { return audio.avSession() && !audio.avSession()->isLocalHeld(); }, 10000));
    EXPECT_TRUE(waitText(audio.labelStatus(), "In Call"));
    EXPECT_FALSE(audio.buttonHold().isSelected());

    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    EXPECT_TRUE(
        events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [](const NgnInviteEventArgs& e) {
            return e.eventType() == INVITE_EVENT_TERMINATED;
        }));
    auto events = NgnEngine::getInstance()->getHistoryService()->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.rbegin()->second->status(), HistoryEventStatus_Incoming);
}

TEST_F(CallScreensWithPeers, TheUserCallsBaresipThatHangsUp) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    ASSERT_TRUE(bob("hangup"));
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    auto events = NgnEngine::getInstance()->getHistoryService()->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.rbegin()->second->status(), HistoryEventStatus_Outgoing);
}

TEST_F(CallScreensWithPeers, AMinimisedWindowKeepsTheCallUntilTheUserComesBack) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    auto& app = ui::Application::sharedApplication();
    const size_t delivered = app.deliveredLocalNotifications().size();
    app.setApplicationState(ui::ApplicationState::Background);
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    ASSERT_TRUE(
        uitest::waitFor([&] { return app.deliveredLocalNotifications().size() == delivered + 1; }, 15000))
        << baresip_->output();
    EXPECT_EQ(app.deliveredLocalNotifications().back().alertBody, "Audio call from \n bob");
    EXPECT_EQ(ConferencePageViewManager::getActiveConferencePageView(), nullptr) << "no page while minimised";
    app.setApplicationState(ui::ApplicationState::Active);
    ASSERT_TRUE(router_->openKeptCall());
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    EXPECT_EQ(audio.labelStatus().text(), "Incoming call...");
    ut::tap(audio.buttonAccept());
    EXPECT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// The window in sight but without the focus (the person works in another window): bob's call shows
// its page at once, without waiting for the window to be focused.
TEST_F(CallScreensWithPeers, AWindowWithoutTheFocusShowsTheIncomingCallAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    auto& app = ui::Application::sharedApplication();
    const size_t delivered = app.deliveredLocalNotifications().size();
    app.setApplicationState(ui::ApplicationState::Inactive);
    struct Refocus {
        ~Refocus() { ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active); }
    } refocus;
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& audio = page->audioCallController();
    EXPECT_TRUE(waitText(audio.labelStatus(), "Incoming call..."));
    EXPECT_EQ(app.deliveredLocalNotifications().size(), delivered);
    ut::tap(audio.buttonAccept());
    EXPECT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

TEST_F(CallScreensWithPeers, ACallCancelledBeforeTheAnswerIsMissed) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitText(page->audioCallController().labelStatus(), "Incoming call..."));
    ASSERT_TRUE(bob("hangup"));
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    auto events = NgnEngine::getInstance()->getHistoryService()->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.rbegin()->second->status(), HistoryEventStatus_Missed);
}

TEST_F(CallScreensWithPeers, AVideoCallShowsBaresipsPictures) {
    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    ASSERT_TRUE(CallViewController::makeAudioVideoCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& video = page->videoCallController();
    ASSERT_TRUE(uitest::waitFor([&] { return video.isToolbarShown(); }, 15000))
        << baresip_->output() << "\nstatus " << video.labelStatus().text() << " page "
        << (page->callPage() == &video);
    EXPECT_TRUE(uitest::waitFor([&] { return video.imageViewRemoteVideo().framesDrawn() >= 5; }, 20000))
        << baresip_->output();
    EXPECT_TRUE(video.viewTop().isHidden()) << "the status area goes once in call";
    EXPECT_FALSE(video.viewLocalVideo().isHidden());
    ut::tap(video.buttonToolBarEnd());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// Recording a video call with baresip from the toolbar: both the pictures and the call's sound cover
// the whole recording, however fast the page can be drawn while the call's video plays.
TEST_F(CallScreensWithPeers, AVideoCallsRecordingHasPicturesAsLongAsItsSound) {
    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    ASSERT_TRUE(CallViewController::makeAudioVideoCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& video = page->videoCallController();
    ASSERT_TRUE(uitest::waitFor([&] { return video.imageViewRemoteVideo().framesDrawn() >= 5; }, 20000))
        << baresip_->output();
    ut::tap(video.buttonToolBarRecord());
    ASSERT_TRUE(video.recordingScreen());
    ASSERT_TRUE(uitest::waitFor([&] { return video.screenRecordingSoundSeconds() >= 8; }, 60000))
        << "sound " << video.screenRecordingSoundSeconds() << " s, pictures "
        << video.screenRecordingFrames();
    ut::tap(video.buttonToolBarRecord());
    ASSERT_TRUE(uitest::waitFor([&] { return !video.lastScreenRecording().empty(); }, 30000));
    const std::string path = zavrel::sharing::videoPathForName(video.lastScreenRecording());
    auto seconds = [&](const std::string& stream) {
        return std::atof(zavrel::test::commandOutput("ffprobe -v error -select_streams " + stream +
                                                     " -show_entries stream=duration -of csv=p=0 '" + path +
                                                     "'")
                             .c_str());
    };
    const double pictures = seconds("v:0"), sound = seconds("a:0");
    EXPECT_GE(sound, 7.9);
    EXPECT_NEAR(pictures, sound, 0.3) << "pictures " << pictures << " s, sound " << sound << " s";
    // Pictures at most 25 a second: drawn back to back they took the whole main thread, and the page
    // stopped answering taps.
    const int frames =
        std::atoi(zavrel::test::commandOutput("ffprobe -v error -count_packets -select_streams v:0 "
                                              "-show_entries stream=nb_read_packets -of csv=p=0 '" +
                                              path + "'")
                      .c_str());
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 25 * pictures + 2) << frames << " pictures in " << pictures << " s";
    // The movie plays over the page; a tap puts it away, another brings the bars back to end the call.
    if (video.screenMoviePlayer()) ut::tap(*video.screenMoviePlayer());
    if (!video.isToolbarShown()) ut::tap(video.scroll(), {160, 300});
    ut::tap(video.buttonToolBarEnd());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// baresip calling with video: the video page asks, the user accepts and sees baresip's pictures.
TEST_F(CallScreensWithPeers, BaresipsVideoCallIsAcceptedAndShowsItsPictures) {
    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& video = page->videoCallController();
    ASSERT_EQ(page->callPage(), &video) << "an offer with video opens the video page";
    EXPECT_TRUE(waitText(video.labelStatus(), "Would like Video Call..."));
    EXPECT_FALSE(video.buttonPick().isHidden());
    ut::tap(video.buttonPick());
    ASSERT_TRUE(uitest::waitFor([&] { return video.isToolbarShown(); }, 15000)) << baresip_->output();
    EXPECT_TRUE(uitest::waitFor([&] { return video.imageViewRemoteVideo().framesDrawn() >= 5; }, 20000))
        << baresip_->output();
    ut::tap(video.buttonToolBarEnd());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// baresip offers VP8 alone, which the default settings leave off: answered, the page says the call
// goes on with sound only instead of showing a black picture without a word.
TEST_F(CallScreensWithPeers, AVideoCallWithoutACommonVideoCodecSaysSo) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip(
        "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
        "video_display fakevideo,nil\nvideo_size 640x480\nvideo_fps 15\nvideo_bitrate 500000\n"));
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_CODEC_USE_VP8", false);
    config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
    config->computeCodecs();
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& video = page->videoCallController();
    ASSERT_EQ(page->callPage(), &video);
    ut::tap(video.buttonPick());
    ASSERT_TRUE(uitest::waitFor([&] { return video.isToolbarShown(); }, 15000)) << baresip_->output();
    EXPECT_TRUE(waitText(video.labelStatus(), "Sound only: no video codec in common"));
    EXPECT_FALSE(video.labelStatus().isHidden());
    // The sound goes on.
    auto session = NgnAVSession::getSessionWithId(video.sessionId());
    ASSERT_TRUE(session);
    EXPECT_TRUE(sip_test::waitForHeardPackets(*session, 50)) << baresip_->output();
    ut::tap(video.buttonToolBarEnd());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// Our video call to baresip (VP8 alone) with VP8 off: no video is offered, baresip answers with sound,
// and the video page gives way to the audio page, as for an audio call, instead of staying black.
TEST_F(CallScreensWithPeers, OurVideoCallWithoutACommonVideoCodecShowsTheAudioPage) {
    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_CODEC_USE_VP8", false);
    config->computeCodecs();
    ASSERT_TRUE(CallViewController::makeAudioVideoCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(uitest::waitFor([&] { return page->callPage() == &page->audioCallController(); }, 15000))
        << baresip_->output();
    auto& audio = page->audioCallController();
    EXPECT_TRUE(waitText(audio.labelStatus(), "In Call"));
    EXPECT_FALSE(audio.view()->isHidden());
    auto session = NgnAVSession::getSessionWithId(audio.sessionId());
    ASSERT_TRUE(session);
    EXPECT_TRUE(sip_test::waitForHeardPackets(*session, 50)) << baresip_->output();
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// The user turns a video call with baresip into an audio call: the re-INVITE without video is
// answered, the media-updated event swaps the video page for the audio page, the call goes on.
TEST_F(CallScreensWithPeers, AVideoCallTurnedToAudioOnlySwapsToTheAudioPage) {
    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    ASSERT_TRUE(CallViewController::makeAudioVideoCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& video = page->videoCallController();
    ASSERT_TRUE(uitest::waitFor([&] { return video.isToolbarShown(); }, 15000)) << baresip_->output();
    ut::tap(video.buttonToolBarAudioVideo());
    ASSERT_TRUE(uitest::waitFor([&] { return page->callPage() == &page->audioCallController(); }, 15000))
        << baresip_->output();
    auto& audio = page->audioCallController();
    EXPECT_TRUE(waitText(audio.labelStatus(), "In Call"));
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// The end both SIPp peers below share: the re-INVITE back to RTP over UDP ("RTP/AVP") answered with
// `udpSdp`, then `tone` streamed until the BYE, any further re-INVITE answered the same way.
std::string backToUdpThenToneUntilBye(const std::string& udpSdp, const std::string& tone) {
    const std::string answerUdp = peers::sippReply(
        "SIP/2.0 200 OK", "Contact: <sip:conf@127.0.0.1:[local_port]>\nContent-Type: application/sdp\n",
        udpSdp);
    return "  <recv request=\"INVITE\"><action><ereg regexp=\"m=audio [0-9]+ RTP/AVP\" search_in=\"body\" "
           "check_it=\"true\" assign_to=\"udp\" /></action></recv>\n" +
           answerUdp +
           "  <recv request=\"ACK\" />\n"
           "  <nop><action><exec rtp_stream=\"" +
           tone +
           ",-1,0\" /></action></nop>\n"
           "  <label id=\"1\" />\n"
           "  <recv request=\"INVITE\" optional=\"true\" next=\"2\" />\n"
           "  <recv request=\"BYE\" next=\"9\" />\n"
           "  <label id=\"2\" />\n" +
           answerUdp +
           "  <recv request=\"ACK\" next=\"1\" />\n"
           "  <label id=\"9\" />\n" +
           peers::sippReply("SIP/2.0 200 OK", "");
}

// SIPp answering a call and sending no media at all; it expects the re-INVITE that moves the media
// to TCP ("tcp/proxy" in its offer) and answers it through the media proxy; since nothing arrives
// there either, it then expects the re-INVITE that moves the media back to RTP over UDP ("RTP/AVP",
// no "tcp/proxy") and answers that. From then on it streams `tone` (a mu-law WAV) so the call's
// audio flows and the call stays up until the BYE, however long the test takes to look; a further
// re-INVITE sent before the first packets arrived is answered too.
std::string silentPeerScenario(int proxyPort, const std::string& tone) {
    const std::string sdp = "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                            "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    const std::string contact = "[last_Record-Route:]\nContact: <sip:conf@127.0.0.1:[local_port]>\n";
    // The answer takes the offer's transport, through the media proxy.
    const std::string tcpSdp = "v=0\no=sipp 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                               "m=audio " +
                               std::to_string(proxyPort) + " tcp/proxy 0\na=rtpmap:0 PCMU/8000\n";
    const std::string udpSdp = "v=0\no=sipp 1 3 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                               "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\" />\n" + peers::sippReply("SIP/2.0 180 Ringing", contact) +
        peers::sippReply("SIP/2.0 200 OK",
                         contact + "Content-Type: application/sdp\nUser-Agent: SIPp-Silent/3.6\n", sdp) +
        "  <recv request=\"ACK\" />\n"
        "  <recv request=\"INVITE\"><action><ereg regexp=\"tcp/proxy\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"tcp\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK",
                         "Contact: <sip:conf@127.0.0.1:[local_port]>\nContent-Type: application/sdp\n",
                         tcpSdp) +
        "  <recv request=\"ACK\" />\n" + backToUdpThenToneUntilBye(udpSdp, tone));
}

// A tone as mu-law WAV at 8 kHz, which SIPp streams as PCMU.
std::string writeMuLawTone(const std::string& path) {
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 "
        "-ar 8000 -ac 1 -c:a pcm_mulaw '" +
        path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// kamailio that sends calls to "conf" on to the SIPp peer.
zavrel::test::PeerOptions kamailioRoutingConfTo(int port) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"conf\") { $du = \"sip:127.0.0.1:" + std::to_string(port) +
                                 "\"; t_relay(); exit; }\n");
    return options;
}

TEST_F(CallScreensWithPeers, SilentMediaMovesTheCallToTcpAndBackToUdp) {
    std::string error;
    zavrel::test::FakeMediaProxy proxy;
    const std::string tone = writeMuLawTone(sip_test::homeFile("tone.wav"));
    ASSERT_FALSE(tone.empty()) << "ffmpeg wrote the peer's tone";
    auto sipp =
        PeerProcess::start(peers::sipp("", silentPeerScenario(proxy.port(), tone), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    kamailio_ = PeerProcess::start(kamailioRoutingConfTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("conf"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << sipp->output();
    EXPECT_EQ(audio.statistic(kStatAudio, "tcp"), 0);
    // No audio for 5 s in the first seconds of a call with a peer outside the service: the monitor
    // asks for TCP.
    EXPECT_TRUE(uitest::waitFor([&] { return audio.monitor().reconnecting(); }, 15000))
        << "manager " << audio.hasMediaManager() << " agent " << audio.remoteUserAgent().value_or("-")
        << " silence " << audio.statistic(kStatAudio, "last_receive_time_duration") << " seq "
        << audio.statistic(kStatAudio, "last_receive_seq") << " running " << audio.monitor().isRunning()
        << " connected " << audio.isConnected() << " outgoing " << audio.isOutgoing();
    EXPECT_EQ(ui::ProgressHUD::status(), "The network is not stable now, we are connecting again...");
    // The peer's answer confirms the switch: the media runs over the proxy, the episode ends and the
    // indicator goes.
    EXPECT_TRUE(uitest::waitFor([&] { return audio.statistic(kStatAudio, "tcp") == 1; }, 15000))
        << sipp->output();
    EXPECT_TRUE(uitest::waitFor([&] { return !audio.monitor().reconnecting(); }, 15000));
    EXPECT_TRUE(uitest::waitFor([&] { return !proxy.setups().empty(); }, 10000))
        << "the call's audio went to the media proxy";
    EXPECT_TRUE(events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name,
                                                    [](const NgnInviteEventArgs& e) {
                                                        return e.eventType() == INVITE_EVENT_MEDIA_UPDATED ||
                                                               e.eventType() == INVITE_EVENT_ANSWER_PROCESSED;
                                                    }))
        << "the confirmation (event 6 or 17)";
    // Still nothing arrives: the next episode moves the media back to RTP over UDP, which the peer
    // answers and then sends audio on; the call stays up.
    EXPECT_TRUE(uitest::waitFor([&] { return audio.statistic(kStatAudio, "tcp") == 0; }, 30000))
        << "the call's audio is back on UDP\n"
        << sipp->output();
    EXPECT_TRUE(uitest::waitFor([&] { return audio.monitor().receiveDataCount() >= 3; }, 15000))
        << "the peer's audio arrives over UDP, tick after tick";
    EXPECT_EQ(audio.labelStatus().text(), "In Call");
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !sipp->running(); }, 20000));
    EXPECT_EQ(sipp->exitCode(), 0) << "the re-INVITEs carried tcp/proxy, then RTP/AVP\n" << sipp->output();
}

// SIPp answering a call that starts on TCP with the media proxy at `proxyPort`, where nothing answers;
// it then expects the re-INVITE that brings the media back to RTP over UDP, answers it and streams
// `tone` until the BYE (a further re-INVITE is answered too).
std::string refusedTcpPeerScenario(int proxyPort, const std::string& tone) {
    const std::string contact = "Contact: <sip:conf@127.0.0.1:[local_port]>\n";
    const std::string tcpSdp = "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                               "m=audio " +
                               std::to_string(proxyPort) + " tcp/proxy 0\na=rtpmap:0 PCMU/8000\n";
    const std::string udpSdp = "v=0\no=sipp 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                               "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\"><action><ereg regexp=\"tcp/proxy\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"tcp\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 180 Ringing", "[last_Record-Route:]\n" + contact) +
        peers::sippReply("SIP/2.0 200 OK",
                         "[last_Record-Route:]\n" + contact +
                             "Content-Type: application/sdp\nUser-Agent: SIPp-Proxyless/3.6\n",
                         tcpSdp) +
        "  <recv request=\"ACK\" />\n" + backToUdpThenToneUntilBye(udpSdp, tone));
}

// A loopback port taken but not listening: connections to it are refused, as where no media proxy runs.
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    RefusingPort() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
            port = ntohs(at.sin_port);
    }
    ~RefusingPort() {
        if (fd >= 0) ::close(fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
};

// A call set to carry its audio over TCP, whose media proxy does not answer: the page says that TCP
// is not available, the call goes on over UDP with the peer's sound arriving, instead of a call
// without sound that only the log explains.
TEST_F(CallScreensWithPeers, ACallOnTcpWithoutAMediaProxySaysSoAndGoesOnOverUdp) {
    std::string error;
    const RefusingPort proxyPort;
    ASSERT_GT(proxyPort.port, 0);
    const std::string tone = writeMuLawTone(sip_test::homeFile("tone.wav"));
    ASSERT_FALSE(tone.empty()) << "ffmpeg wrote the peer's tone";
    auto sipp = PeerProcess::start(
        peers::sipp("", refusedTcpPeerScenario(proxyPort.port, tone), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    kamailio_ = PeerProcess::start(kamailioRoutingConfTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_AUDIO_TRANSPORT_TCP_2", true);
    // The engine's settings outlive the test: the calls of the tests after it go over UDP again.
    const std::shared_ptr<void> udpAfterwards(
        nullptr, [config](void*) { config->setBoolWithKey("MEDIA_AUDIO_TRANSPORT_TCP_2", false); });
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("conf"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << sipp->output();
    const std::string told = InCallMonitor::kTcpUnavailable;
    EXPECT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::status() == told; }, 15000))
        << ui::ProgressHUD::status() << "\n"
        << sipp->output();
    EXPECT_TRUE(uitest::waitFor([&] { return audio.statistic(kStatAudio, "tcp") == 0; }, 15000))
        << "the call's audio is back on UDP\n"
        << sipp->output();
    // Once the way back is answered the indicator says it once more, for a few seconds.
    EXPECT_TRUE(uitest::waitFor(
        [&] {
            return ui::ProgressHUD::kind() == ui::ProgressHUD::Kind::Error &&
                   ui::ProgressHUD::status() == told;
        },
        15000))
        << ui::ProgressHUD::status();
    EXPECT_TRUE(uitest::waitFor([&] { return audio.monitor().receiveDataCount() >= 3; }, 15000))
        << "the peer's audio arrives over UDP";
    EXPECT_EQ(audio.labelStatus().text(), "In Call");
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !sipp->running(); }, 20000));
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE carried tcp/proxy, its re-INVITE RTP/AVP\n"
                                   << sipp->output();
}

// The engine's player of a tone plays and the device takes its samples: its position moves on.
bool tonePlaying(const zavrel::av::AudioPlayer* player) {
    if (!player || !player->isPlaying()) return false;
    const double from = player->currentTime();
    return uitest::waitFor([&] { return player->isPlaying() && player->currentTime() > from + 0.2; }, 10000);
}

// The tones come from the engine's sound service, not from the page: the ring tone while baresip's
// call rings, stopped on the answer; the key tone of a keypad digit as the audio device plays it.
TEST_F(CallScreensWithPeers, TheRingAndKeyTonesPlayThroughTheEngine) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    auto sound = NgnEngine::getInstance()->getSoundService();
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "Incoming call..."));
    EXPECT_TRUE(tonePlaying(sound->playerRingTone())) << "the ring tone rings";
    ut::tap(audio.buttonAccept());
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    EXPECT_TRUE(uitest::waitFor([&] { return !sound->playerRingTone()->isPlaying(); }, 5000));

    // Key tones: the next one opens a device of its own, recorded into a file.
    const std::string keys = sip_test::homeFile("keys.wav");
    const auto callDevice = zavrel::av::AudioDeviceConfiguration::current();
    zavrel::av::AudioDeviceConfiguration tones;
    ASSERT_TRUE(zavrel::av::AudioDeviceConfiguration::parse("file::" + keys, tones));
    zavrel::av::disposeSystemSounds();
    zavrel::av::AudioDeviceConfiguration::setCurrent(tones);
    ut::tap(audio.buttonNumpad());
    ut::tap(*audio.keypadKey(5));
    EXPECT_TRUE(baresip_->waitForOutput("received event: '5'", 10000)) << baresip_->output();
    EXPECT_TRUE(uitest::waitFor([] { return !zavrel::av::isSystemSoundPlaying(); }, 5000));
    zavrel::av::disposeSystemSounds(); // the device stops and writes what it played
    zavrel::av::AudioDeviceConfiguration::setCurrent(callDevice);
    EXPECT_EQ(sip_test::dominantTone(keys, {697, 770, 852, 941}), 770) << "the row of 5";
    EXPECT_EQ(sip_test::dominantTone(keys, {1209, 1336, 1477}), 1336) << "the column of 5";
    ut::tap(audio.buttonHideNumpad());
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// SIPp ringing for a while, then busy.
std::string ringsThenBusyScenario() {
    const std::string contact = "[last_Record-Route:]\nContact: <sip:conf@127.0.0.1:[local_port]>\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\" />\n" + peers::sippReply("SIP/2.0 180 Ringing", contact) +
        "  <pause milliseconds=\"4000\" />\n" + peers::sippReply("SIP/2.0 486 Busy Here", contact) +
        "  <recv request=\"ACK\" />\n");
}

TEST_F(CallScreensWithPeers, TheRingBackTonePlaysThroughTheEngineWhileThePeerRings) {
    std::string error;
    auto sipp = PeerProcess::start(peers::sipp("", ringsThenBusyScenario(), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    kamailio_ = PeerProcess::start(kamailioRoutingConfTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("conf"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "Remote is ringing...")) << sipp->output();
    auto sound = NgnEngine::getInstance()->getSoundService();
    EXPECT_TRUE(tonePlaying(sound->playerRingBackTone())) << "the ring-back tone rings";
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 15000));
    EXPECT_FALSE(sound->playerRingBackTone()->isPlaying()) << "the busy peer ends the ring-back";
    EXPECT_TRUE(uitest::waitFor([&] { return !sipp->running(); }, 15000));
}

// SIPp ringing and never answering.
std::string ringsOnScenario() {
    const std::string contact = "Contact: <sip:conf@127.0.0.1:[local_port]>\n";
    return peers::sippScenario("  <recv request=\"INVITE\" />\n" +
                               peers::sippReply("SIP/2.0 180 Ringing", contact) +
                               "  <pause milliseconds=\"60000\" />\n");
}

// Our registrar and proxy goes away while the peer rings, over TCP: the call hears the closed connection
// as a transport error at once (no 32 s wait for an answer that cannot come), the page shows it and
// closes.
TEST_F(CallScreensWithPeers, TheProxyStoppingWhileThePeerRingsOverTcpEndsTheCallWithATransportError) {
    std::string error;
    auto sipp = PeerProcess::start(peers::sipp("", ringsOnScenario(), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    kamailio_ = PeerProcess::start(kamailioRoutingConfTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    NgnEngine::getInstance()->getConfigurationService()->setStringWithKey("NETWORK_TRANSPORT", "tcp");
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("conf"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "Remote is ringing...")) << sipp->output();

    kamailio_->stop();
    // Well within the 32 s the INVITE would otherwise wait.
    const auto ended = events_.waitFor<NgnInviteEventArgs>(
        kNgnInviteEventArgs_Name,
        [](const NgnInviteEventArgs& e) { return e.eventType() == INVITE_EVENT_TERMINATED; }, 15000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->sipCode(), 702);
    EXPECT_TRUE(uitest::waitFor(
        [&] { return ui::ProgressHUD::status() == "Now the network is poor, please try later!"; }, 5000))
        << ui::ProgressHUD::status();
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// A call that rings without an answer is the caller's to give up: the ringing page, audio or video,
// shows End, and End cancels the call and closes the page.
class RingingCallPage : public CallScreensWithPeers, public ::testing::WithParamInterface<bool> {};

TEST_P(RingingCallPage, EndCancelsTheRingingCallAndClosesThePage) {
    const bool video = GetParam();
    std::string error;
    kamailio_ = PeerProcess::start(peers::kamailio(), &error);
    ASSERT_TRUE(kamailio_) << error;
    domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    if (video) sip_test::useSyntheticVideo();
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    // bob (baresip) lets it ring: nobody answers.
    auto bob = peers::baresip("bob");
    bob.files["accounts"] = "<sip:bob@" + domain_ + ">;auth_pass=secret;regint=300;answermode=manual\n";
    baresip_ = PeerProcess::start(bob, &error);
    ASSERT_TRUE(baresip_) << error;
    ASSERT_TRUE(baresip_->waitForOutput("200 OK", 15000)) << baresip_->output();
    ASSERT_TRUE(video ? CallViewController::makeAudioVideoCallWithRemoteParty("bob")
                      : CallViewController::makeAudioCallWithRemoteParty("bob"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    ui::Label& status =
        video ? page->videoCallController().labelStatus() : page->audioCallController().labelStatus();
    ASSERT_TRUE(waitText(status, "Remote is ringing...")) << baresip_->output();
    ui::Button& end =
        video ? page->videoCallController().buttonHangUp() : page->audioCallController().buttonHangup();
    EXPECT_FALSE(end.isHidden());
    EXPECT_EQ(end.currentTitle(), "End");
    ut::tap(end);
    const auto ended = events_.waitFor<NgnInviteEventArgs>(
        kNgnInviteEventArgs_Name,
        [](const NgnInviteEventArgs& e) { return e.eventType() == INVITE_EVENT_TERMINATED; }, 15000);
    ASSERT_TRUE(ended) << baresip_->output();
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    EXPECT_FALSE(NgnAVSession::getSessionWithPredicate([](NgnAVSession& s) {
        return s.getState() != INVITE_STATE_TERMINATED;
    })) << "no call is left going";
}

INSTANTIATE_TEST_SUITE_P(AudioAndVideo, RingingCallPage, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Video" : "Audio"; });

// SIPp calling alice through kamailio and expecting her to be busy.
std::string callsAliceExpectingBusyScenario(const std::string& domain) {
    return peers::sippScenario(
        "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@" + domain +
        " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:carol@" +
        domain + ">;tag=[pid]c[call_number]\nTo: <sip:alice@" + domain +
        ">\nCall-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:carol@127.0.0.1:[local_port]>\n"
        "Max-Forwards: 70\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
        "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n]]></send>\n"
        "  <recv response=\"100\" optional=\"true\" />\n"
        "  <recv response=\"180\" optional=\"true\" />\n"
        "  <recv response=\"486\" />\n"
        "  <send><![CDATA[\nACK sip:alice@" +
        domain +
        " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:carol@" +
        domain +
        ">;tag=[pid]c[call_number]\n[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\n"
        "Max-Forwards: 70\nContent-Length: 0\n\n]]></send>\n");
}

// A second call while the user is in one is refused as busy; the call on screen stays alone.
TEST_F(CallScreensWithPeers, ASecondIncomingCallDuringACallIsBusy) {
    ASSERT_NO_FATAL_FAILURE(startWithBaresip());
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitText(audio.labelStatus(), "Incoming call..."));
    ut::tap(audio.buttonAccept());
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();

    std::string error;
    auto sipp = PeerProcess::start(
        peers::sipp("", callsAliceExpectingBusyScenario(domain_), domain_, {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    EXPECT_TRUE(uitest::waitFor([&] { return !sipp->running(); }, 20000));
    EXPECT_EQ(sipp->exitCode(), 0) << "the second call got 486\n" << sipp->output();
    EXPECT_EQ(ConferencePageViewManager::getActiveConferencePageView(), page);
    EXPECT_EQ(audio.labelStatus().text(), "In Call");
    int announced = 0;
    for (const auto& entry : events_.entries()) {
        auto e = std::dynamic_pointer_cast<const NgnInviteEventArgs>(entry.args);
        announced += e && e->eventType() == INVITE_EVENT_INCOMING;
    }
    EXPECT_EQ(announced, 1) << "the refused call was never announced";
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
}

// SIPp answering an audio call, then adding video with a re-INVITE of its own (through kamailio's
// route), acknowledging our answer and waiting for the BYE.
std::string addsVideoScenario() {
    const std::string contact = "[last_Record-Route:]\nContact: <sip:conf@127.0.0.1:[local_port]>\n";
    const std::string audio = "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                              "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    const std::string audioVideo = "v=0\no=sipp 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                   "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"
                                   "m=video [media_port+2] RTP/AVP 96\na=rtpmap:96 VP8/90000\n";
    const std::string dialog = "From: <sip:conf@127.0.0.1>;tag=[pid]z[call_number]\n"
                               "To: <[$furi]>;tag=[$ftag]\n[last_Call-ID:]\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\"><action>\n"
        "    <ereg regexp=\"&lt;(sip:[^&gt;]*)&gt;\" search_in=\"hdr\" header=\"Contact:\" check_it=\"true\" "
        "assign_to=\"ct,uri\" />\n"
        "    <ereg regexp=\"&lt;(sip:[^&gt;]*)&gt;\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
        "assign_to=\"fu,furi\" />\n"
        "    <ereg regexp=\"tag=([^;]*)\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
        "assign_to=\"ft,ftag\" />\n"
        "    <ereg regexp=\".*\" search_in=\"hdr\" header=\"Record-Route:\" check_it=\"true\" "
        "assign_to=\"rr\" />\n"
        "  </action></recv>\n" +
        peers::sippReply("SIP/2.0 180 Ringing", contact) +
        peers::sippReply("SIP/2.0 200 OK", contact + "Content-Type: application/sdp\n", audio) +
        "  <recv request=\"ACK\" />\n"
        "  <send><![CDATA[\nINVITE [$uri] SIP/2.0\nVia: SIP/2.0/[transport] "
        "[local_ip]:[local_port];branch=[branch]\n"
        "Route: [$rr]\n" +
        dialog +
        "CSeq: 1 INVITE\nContact: <sip:conf@127.0.0.1:[local_port]>\nMax-Forwards: 70\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
        audioVideo +
        "]]></send>\n"
        "  <recv response=\"100\" optional=\"true\" />\n"
        "  <recv response=\"200\"><action><ereg regexp=\"m=video [1-9]\" search_in=\"body\" "
        "check_it=\"true\" "
        "assign_to=\"video\" /></action></recv>\n"
        "  <send><![CDATA[\nACK [$uri] SIP/2.0\nVia: SIP/2.0/[transport] "
        "[local_ip]:[local_port];branch=[branch]\n"
        "Route: [$rr]\n" +
        dialog + "CSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n" +
        "  <recv request=\"BYE\" />\n" + peers::sippReply("SIP/2.0 200 OK"));
}

TEST_F(CallScreensWithPeers, ThePeerAddingVideoSwapsTheAudioPageForTheVideoPage) {
    std::string error;
    auto sipp = PeerProcess::start(peers::sipp("", addsVideoScenario(), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    kamailio_ = PeerProcess::start(kamailioRoutingConfTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    sip_test::useSyntheticVideo();
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
    config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
    config->computeCodecs();
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_TRUE(CallViewController::makeAudioCallWithRemoteParty("conf"));
    auto page = waitPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->callPage(), &page->audioCallController());
    // The peer's re-INVITE adds video: the media-updated event carries it and the page swaps.
    EXPECT_TRUE(events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name,
                                                    [](const NgnInviteEventArgs& e) {
                                                        return e.eventType() == INVITE_EVENT_MEDIA_UPDATED &&
                                                               e.mediaType() == MediaType_AudioVideo;
                                                    }))
        << sipp->output();
    ASSERT_TRUE(uitest::waitFor([&] { return page->callPage() == &page->videoCallController(); }, 15000))
        << sipp->output();
    ut::tap(page->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(uitest::waitFor([&] { return !sipp->running(); }, 15000));
    EXPECT_EQ(sipp->exitCode(), 0) << "our answer accepted the video\n" << sipp->output();
}

// SIPp answering the INVITE with a failure code.
std::string failingScenario(int code) {
    return peers::sippScenario("  <recv request=\"INVITE\" />\n" +
                               peers::sippReply("SIP/2.0 " + std::to_string(code) + " Failure") +
                               "  <recv request=\"ACK\" />\n");
}

struct CodeCase {
    int code;
    bool video;
    bool meeting;
    const char* message; // "" for none
};

class FailureCodes : public CallScreensWithPeers, public testing::WithParamInterface<CodeCase> {};

TEST_P(FailureCodes, ThePageShowsTheMessageAndCloses) {
    const auto& c = GetParam();
    std::string error;
    auto sipp = PeerProcess::start(peers::sipp("", failingScenario(c.code), "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"conf\") { $du = \"sip:127.0.0.1:" +
                                 std::to_string(sipp->port()) + "\"; t_relay(); exit; }\n");
    kamailio_ = PeerProcess::start(options, &error);
    ASSERT_TRUE(kamailio_) << error;
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    const std::string party = c.meeting ? "conf#55" : "conf";
    ASSERT_TRUE(c.video ? CallViewController::makeAudioVideoCallWithRemoteParty(party)
                        : CallViewController::makeAudioCallWithRemoteParty(party));
    auto page = waitPage();
    ASSERT_TRUE(page);
    if (*c.message) {
        EXPECT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::status() == c.message; }, 15000))
            << ui::ProgressHUD::status() << "\n"
            << sipp->output();
    }
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 15000));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailureCodes,
    testing::Values(CodeCase{402, false, false, "You have no access!"},
                    CodeCase{404, true, false, "The peer is offline!"},
                    CodeCase{408, false, false, "The peer does not answer call!"},
                    CodeCase{408, true, false, "Call Failed![408]"},
                    CodeCase{486, false, false, "The peer is busy now! [486]"},
                    CodeCase{488, false, false,
                             "The peer can not accept call, please check the codec setting!"},
                    CodeCase{488, true, true, "The meeting does not exist or has been finished!"},
                    CodeCase{500, false, false,
                             "The number of the peer is invalid or your codec does not support! [500]"},
                    CodeCase{603, true, false, "The peer does not answer call!"}));

} // namespace
