// What records or plays, and the menus a screen opens, against the roads that interrupt them, in the
// application as app/main.cpp builds it, signed in against kamailio with Bob (baresip, with video)
// calling: a call that arrives ends the Videos page's recording (what was recorded is kept and
// listed) and pauses its player; a chat left by any road (Back, a tab, a picker over it, a call's
// page over it) stops its voice note and puts its attachment menu away; a voice note held when a call
// comes ends there, and is asked about only once the chat is in front again; media that Bob refuses
// after its upload reads "Send failed"; the keys typed under a
// call's window go to no screen out of sight, and after it to the screen in front. A meeting's
// presentation viewer never hides a call that comes, and goes with its meeting.
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnSMS.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/MovieInfo.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/CircularProgressView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/MediaBubble.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/meetings/MeetingData.h"
#include "screens/sharing/PageController.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/shell/SettingsView.h"
#include "screens/wiring/CallChatPage.h"
#include "tests/screens/wiring/bob_peer.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/audio_signals.h"
#include "tests/support/colour_pdf.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using engine::NgnFileUtils;
using test::waitUntil;
namespace ut = ui::testing;

constexpr int kWait = 20000;

std::string documents(const std::string& relative) {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
}

class InterruptionRoads : public signedinapp::SignedInApplicationTest {
public:
    void SetUp() override {
        SignedInApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}, {"MEDIA_CODEC_USE_VP8", true}});
        std::string error;
        bob_ = wiringtest::startBob(registrar(), true, &error);
        ASSERT_TRUE(bob_) << error;
        history()->deleteEvents(screens::chat::chatMediaMask, std::string("01002"));
        test::removeTree(documents("app"));
        test::removeTree(documents(sharing::kUploadedFolder));
        ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory(sharing::kVideoFolder));
    }
    void TearDown() override {
        call::closePresentationViewer();
        engine::NgnAVSession::hangupAll();
        if (bob_) bob_->stop();
        call::ConferencePageViewManager::shareInstance().reset();
        history()->deleteEvents(screens::chat::chatMediaMask, std::string("01002"));
        SignedInApplicationTest::TearDown();
    }

    std::string registrar() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }
    static std::shared_ptr<engine::NgnHistoryService> history() {
        return engine::NgnEngine::getInstance()->getHistoryService();
    }
    ui::TabBarController& tabs() { return *app_->delegate()->tabBarController(); }

    void signIn() {
        ASSERT_NO_FATAL_FAILURE(launchAndLogIn());
        ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, kWait)) << kamailio_->output();
    }
    // Bob calls with video: his call's page shows over the window.
    void bobCalls() {
        ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar()));
        ASSERT_TRUE(waitUntil(
            [&] {
                page_ = call::ConferencePageViewManager::getActiveConferencePageView();
                return page_ && page_->isOnScreen() && page_->hasVideoCallController() &&
                       page_->videoCallController().labelStatus().text() == "Would like Video Call...";
            },
            kWait))
            << bob_->output();
        QApplication::processEvents();
    }
    void acceptBob() {
        auto& video = page_->videoCallController();
        ut::tap(video.buttonPick());
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, kWait))
            << video.labelStatus().text() << "\n"
            << bob_->output();
    }
    void bobHangsUp() {
        ASSERT_TRUE(test::peers::baresipCommand(bob_->port("ctrl"), "hangup", ""));
        ASSERT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
        ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));
    }

    // More › Settings › Videos, by taps: the page on its middle page (the recorded videos).
    sharing::PageController* openVideos() {
        auto list = tabs().viewControllers();
        for (size_t i = 0; i < list.size(); ++i) {
            auto* nav = dynamic_cast<ui::NavigationController*>(list[i].get());
            if (!nav || nav->viewControllers().empty()) continue;
            auto* settings = dynamic_cast<screens::SettingsView*>(nav->viewControllers().front().get());
            if (!settings) continue;
            if (ui::View* item = tabs().tabBar()->itemView(int(i)))
                ut::tap(*item);
            else
                tabs().setSelectedIndex(int(i));
            nav->popToRootViewController(false);
            QApplication::processEvents();
            auto& table = *settings->tableView();
            table.scrollToRowAtIndexPath(ui::IndexPath::forRow(2, 0), ui::TableViewScrollPosition::Middle,
                                         false);
            if (auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0))) ut::tap(*cell);
            QApplication::processEvents();
            auto* page = dynamic_cast<sharing::PageController*>(nav->topViewController());
            if (page) page->changePage(1);
            QApplication::processEvents();
            return page;
        }
        return nullptr;
    }

    std::unique_ptr<test::PeerProcess> bob_;
    std::shared_ptr<call::ConferencePageView> page_;
};

// The Videos page's recording, or a video playing over the page, when Bob's call arrives and is
// accepted: the recording ends there and is kept (listed, as long as it ran until the call), the video
// pauses. Nothing of the page records or plays under the call.
TEST_F(InterruptionRoads, ACallEndsTheVideosPagesRecordingKeepingItAndPausesItsPlayer) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    const std::string played = "12-16-2026-90000.mov";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=160x120:r=10 -t 60 "
                           "-c:v libx264 -pix_fmt yuv420p " +
                           documents(sharing::kVideoFolder + played) + " 2>&1")
                              .c_str()),
              0);
    const struct Case {
        const char* name;
        // Starts what must end under the call; true once it runs.
        std::function<bool(sharing::PageController&)> start;
        // Whether it still runs.
        std::function<bool(sharing::PageController&)> runs;
    } cases[] = {
        {"recording",
         [](sharing::PageController& page) {
             ut::tap(*page.recordButton());
             return waitUntil([&] { return page.videoUtils().recordingFramesWritten() >= 15; }, kWait);
         },
         [](sharing::PageController& page) { return page.videoUtils().recording(); }},
        {"a video playing",
         [&played](sharing::PageController& page) {
             page.reloadVideoData();
             for (size_t row = 0; row < page.videoInfo().size(); ++row)
                 if (page.videoInfo()[row]->name() == played)
                     if (auto* cell =
                             page.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(int(row), 0)))
                         ut::tap(*cell);
             return page.moviePlayer() && page.moviePlayer()->playbackState() == ui::PlaybackState::Playing;
         },
         [](sharing::PageController& page) {
             return page.moviePlayer() && page.moviePlayer()->playbackState() == ui::PlaybackState::Playing;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* videos = openVideos();
        ASSERT_NE(videos, nullptr) << "Settings › Videos did not open";
        const auto before = sharing::listVideoFolder(sharing::kVideoFolder);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.start(*videos));
        ASSERT_NO_FATAL_FAILURE(bobCalls());
        const double untilCall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_NO_FATAL_FAILURE(acceptBob());
        EXPECT_TRUE(waitUntil([&] { return !c.runs(*videos); }, kWait)) << "goes on under the call";
        if (std::string(c.name) == "recording") {
            std::vector<std::string> added;
            ASSERT_TRUE(waitUntil(
                [&] {
                    added.clear();
                    for (const auto& name : sharing::listVideoFolder(sharing::kVideoFolder))
                        if (std::find(before.begin(), before.end(), name) == before.end())
                            added.push_back(name);
                    return added.size() == 1;
                },
                kWait))
                << "the recording was not kept";
            const auto movie = av::readMovieInfo(documents(sharing::kVideoFolder + added[0]));
            EXPECT_TRUE(movie.readable);
            EXPECT_GT(movie.durationSeconds, 0.3) << "not the part recorded before the call";
            EXPECT_LT(movie.durationSeconds, untilCall + 1.5) << "recorded on under the call";
            EXPECT_TRUE(waitUntil(
                [&] {
                    for (const auto& video : videos->videoInfo())
                        if (video->name() == added[0]) return true;
                    return false;
                },
                kWait))
                << "not listed";
        }
        ASSERT_NO_FATAL_FAILURE(bobHangsUp());
        QApplication::processEvents();
        if (videos->moviePlayer()) videos->closeMoviePlayer();
    }
}

// Bob's chat with a voice note playing and its attachment menu open, left by each road a person takes:
// the note stops and the menu is put away, and neither is back when the chat shows again.
TEST_F(InterruptionRoads, AChatLeftByAnyRoadStopsItsVoiceNoteAndPutsItsMenuAway) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto chat = app_->delegate()->showChatWindow("01002", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chat->isVisible(); }));
    // A note long enough to play through every road, sent as the chat sends a recorded one.
    const std::string note = test::makeTempDir("note") + "/note.m4a";
    std::string error;
    ASSERT_TRUE(av::writeVoiceNote(note, zavrel_test::sine(16000, 40, 440, 8000), 16000, 1, &error)) << error;
    std::string bytes;
    ASSERT_TRUE(foundation::readFile(note, bytes));
    ASSERT_TRUE(chat->media().sendMediaBytes(bytes, "audio", screens::chat::ChatMediaSource::VoiceNote));
    QApplication::processEvents();

    auto reopen = [&] {
        chat = app_->delegate()->showChatWindow("01002", true);
        // Shown and at rest: a tap while it slides in lands elsewhere.
        return chat && waitUntil([&] {
                   return chat->isVisible() && chat->view()->convertPoint(ui::Point(0, 0), nullptr).x == 0;
               });
    };
    const struct Road {
        const char* name;
        std::function<void(InterruptionRoads&, screens::chat::ChatViewController&)> take;
        std::function<void(InterruptionRoads&)> end;
    } roads[] = {
        {"Back",
         [](InterruptionRoads&, screens::chat::ChatViewController& c) {
             // The chat's Back is its "Messages" item.
             c.barBtnMessagesOrClear()->trigger();
         },
         {}},
        {"another tab",
         [](InterruptionRoads& t, screens::chat::ChatViewController&) {
             ut::tap(*t.tabs().tabBar()->itemView(1));
         },
         {}},
        {"the photo picker over it",
         [](InterruptionRoads&, screens::chat::ChatViewController& c) {
             // The menu's buttons are tagged with their item's place.
             for (size_t i = 0; i < c.attachmentItems().size(); ++i)
                 if (c.attachmentItems()[i] == screens::chat::AttachmentItem::Photos)
                     for (const auto& sub : c.attachmentBar()->subviews())
                         if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && b->tag() == int(i))
                             ut::tap(*b);
             QApplication::processEvents();
             ASSERT_TRUE(ut::answerActionSheet(ui::localized("Choose Existing")));
             ASSERT_TRUE(waitUntil([&] {
                 return dynamic_cast<ui::ImagePickerController*>(
                     c.tabBarController()->presentedViewController());
             }));
         },
         [](InterruptionRoads& t) {
             // Cancelled as a person does, in the desktop's dialog (window-modal while open).
             if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
             ASSERT_TRUE(waitUntil([&] { return !t.tabs().presentedViewController(); }))
                 << "the picker stayed";
         }},
        {"a call's page over it",
         [](InterruptionRoads& t, screens::chat::ChatViewController&) { t.bobCalls(); },
         [](InterruptionRoads& t) { t.bobHangsUp(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(reopen());
        chat->tableView()->layoutIfNeeded();
        QApplication::processEvents();
        const int last = int(chat->list().visible().size()) - 1;
        ASSERT_GE(last, 0);
        // The note's upload first ends: a tap on its progress ring would cancel it rather than play.
        screens::chat::BaloonCell* cell = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, last},
                                                          ui::TableViewScrollPosition::Bottom, false);
                QApplication::processEvents();
                cell = dynamic_cast<screens::chat::BaloonCell*>(
                    chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, last}));
                if (!cell || !cell->mediaBubble()) return false;
                auto* ring = cell->mediaBubble()->progressView();
                return !ring || ring->isHidden();
            },
            kWait))
            << "the note's upload never ended";
        ut::tap(*cell->mediaBubble()->bubble());
        ASSERT_NE(chat->media().playingNote(), 0) << "the note did not play";
        ut::tap(*chat->menuButton());
        ASSERT_FALSE(chat->attachmentBar()->isHidden()) << "the menu did not open";

        road.take(*this, *chat);
        QApplication::processEvents();
        EXPECT_EQ(chat->media().playingNote(), 0) << "the note plays on";
        EXPECT_TRUE(chat->attachmentBar()->isHidden()) << "the menu stays open";
        if (road.end) {
            ASSERT_NO_FATAL_FAILURE(road.end(*this));
        }
        ASSERT_TRUE(reopen());
        EXPECT_TRUE(chat->attachmentBar()->isHidden()) << "the menu is back";
        EXPECT_EQ(chat->media().playingNote(), 0);
    }
}

// A picture and a voice note sent to Bob: each upload to the operator goes through and the message
// names the uploaded file, then Bob's baresip refuses the message (it takes plain text only). The
// bubble says what failed: "Send failed", not "Upload failed".
TEST_F(InterruptionRoads, MediaThatBobRefusesAfterItsUploadReadsSendFailed) {
    // The operator knows the account's password: the uploads it signs are taken.
    operator_->password = "secret";
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto chat = app_->delegate()->showChatWindow("01002", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chat->isVisible(); }));
    std::string picture;
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        picture = png.toStdString();
    }
    const std::string notePath = test::makeTempDir("note") + "/note.m4a";
    std::string error, note;
    ASSERT_TRUE(av::writeVoiceNote(notePath, zavrel_test::sine(16000, 3, 440, 8000), 16000, 1, &error))
        << error;
    ASSERT_TRUE(foundation::readFile(notePath, note));
    const struct {
        const char* name;
        const std::string& bytes;
        const char* type;
        screens::chat::ChatMediaSource source;
    } media[] = {
        {"a picture", picture, "image", screens::chat::ChatMediaSource::Picture},
        {"a voice note", note, "audio", screens::chat::ChatMediaSource::VoiceNote},
    };
    for (const auto& m : media) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(chat->media().sendMediaBytes(m.bytes, m.type, m.source));
        QApplication::processEvents();
        std::string words;
        ASSERT_TRUE(waitUntil(
            [&] {
                const int last = int(chat->list().visible().size()) - 1;
                if (last < 0) return false;
                chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, last},
                                                          ui::TableViewScrollPosition::Bottom, false);
                QApplication::processEvents();
                auto* cell = dynamic_cast<screens::chat::BaloonCell*>(
                    chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, last}));
                words = cell ? cell->layout().partyText : "";
                return words == "Send failed" || words == "Upload failed";
            },
            kWait))
            << "still \"" << words << "\"";
        const screens::chat::ChatMessage& sent = chat->list().visible().back();
        EXPECT_NE(sent.content.find("/m2/x.php?f="), std::string::npos)
            << "the upload did not go through: " << sent.content;
        EXPECT_EQ(words, "Send failed");
    }
}

// Bob calls while a voice note is held in his chat: the call ends the note, and nothing lies over the
// call's screen, whose Deny answers at once. The person lets go under the call. Denied, the chat is in
// front again and asks whether the note goes out; Send sends it to Bob.
TEST_F(InterruptionRoads, ACallEndsAHeldVoiceNoteWhoseQuestionWaitsForTheChat) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto chat = app_->delegate()->showChatWindow("01002", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return chat->isVisible() && chat->view()->convertPoint(ui::Point(0, 0), nullptr).x == 0; }));
    // A microphone that hears a tone.
    av::AudioDeviceConfiguration microphone;
    microphone.kind = av::AudioDeviceKind::File;
    microphone.inputFile = test::makeTempDir("microphone") + "/tone.wav";
    ASSERT_TRUE(tdav_wav_write(microphone.inputFile, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 10000)}));
    const av::AudioDeviceConfiguration before = av::AudioDeviceConfiguration::current();
    av::AudioDeviceConfiguration::setCurrent(microphone);
    struct Restore {
        av::AudioDeviceConfiguration configuration;
        ~Restore() { av::AudioDeviceConfiguration::setCurrent(configuration); }
    } restore{before};
    ui::Button& send = *chat->buttonSend();
    const ui::Point centre(send.bounds().width() / 2, send.bounds().height() / 2);
    ut::press(send, centre);
    ASSERT_TRUE(chat->media().isAudioRecording()) << "the hold records nothing";
    ASSERT_TRUE(waitUntil([&] { return chat->media().recordedSeconds() >= 2.2; }, kWait));

    ASSERT_NO_FATAL_FAILURE(bobCalls());
    EXPECT_FALSE(chat->media().isAudioRecording()) << "records on under the call";
    ut::release(send, centre);
    QApplication::processEvents();
    EXPECT_TRUE(ut::shownAlerts().empty()) << "a question lies over the call's screen";
    auto& video = page_->videoCallController();
    ut::tap(video.buttonHangUp());
    ASSERT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait)) << "Deny did not answer";
    ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));

    ASSERT_TRUE(waitUntil([] { return ut::shownAlerts().size() == 1; }, kWait))
        << "the note is never asked about";
    EXPECT_EQ(ut::shownAlerts().back()->message(), "Do you want to send audio message?");
    ASSERT_TRUE(ut::answerAlert("Send"));
    EXPECT_TRUE(waitUntil(
        [] {
            for (const auto& [id, e] : history()->events())
                if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
                    sms && sms->remoteParty().find("01002") != std::string::npos &&
                    (sms->getSMSParser()->smsKind() & engine::SMS_KIND_AUDIO))
                    return true;
            return false;
        },
        kWait))
        << "the note did not go out";
}

// The Keypad's number field has the keyboard when Bob calls. While the call's window lies over it the
// Keypad takes no keys; denied, the window goes and the digits typed then are the Keypad's again: none
// reaches the chat page of the call's window (Bob's composer, out of sight).
TEST_F(InterruptionRoads, KeysTypedAfterADeniedCallGoToTheKeypad) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    dialer::NumpadViewController* keypad = nullptr;
    for (size_t i = 0; i < tabs().viewControllers().size() && !keypad; ++i) {
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs().viewControllers()[i].get());
        keypad = nav && !nav->viewControllers().empty()
                     ? dynamic_cast<dialer::NumpadViewController*>(nav->viewControllers().front().get())
                     : nullptr;
        if (keypad) ut::tap(*tabs().tabBar()->itemView(int(i)));
    }
    ASSERT_NE(keypad, nullptr);
    QApplication::processEvents();
    ui::TextField& field = *keypad->labelNumber();
    ASSERT_TRUE(waitUntil([&] { return field.isFirstResponder(); })) << "the Keypad's field has no keyboard";

    const auto type = [&](const std::string& keys) {
        QWidget* host = ut::hostWidget(window());
        for (const char c : keys)
            QTest::keyClick(host, c);
        QApplication::processEvents();
    };
    ASSERT_NO_FATAL_FAILURE(bobCalls());
    // Under the call's window the Keypad is out of sight: its field takes nothing.
    type("99");
    EXPECT_EQ(field.text(), "") << "typed into the Keypad under the call's window";
    ut::tap(page_->videoCallController().buttonHangUp());
    ASSERT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
    QApplication::processEvents();
    type("0100");
    EXPECT_EQ(field.text(), "0100") << "the keys went elsewhere";
    auto* callChat = dynamic_cast<screens::CallChatPage*>(&page_->chatViewController());
    ASSERT_NE(callChat, nullptr);
    EXPECT_EQ(callChat->chatScreen()->textView()->text(), "") << "typed into the call's chat, out of sight";
}

// The window of the screens in front (what a click reaches).
ui::Window* frontWindow() {
    ui::Window* front = nullptr;
    for (ui::Window* w : ui::Window::windows())
        if (w->windowLevel() < ui::WindowLevelStatusBar && w->rootViewController()) front = w;
    return front;
}

// Meeting 902 joined on the MCU (Bob), whose document opens the presentation viewer over the meeting's
// page: the MCU hanging up closes the viewer, and Bob's next call is what shows, answered by a click on
// its page.
TEST_F(InterruptionRoads, ThePresentationNeverHidesACallAndGoesWithItsMeeting) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("Quillstream/root/media"));
    {
        std::ofstream pdf(call::PDFExampleViewController::mediaFolder() + "test.pdf", std::ios::binary);
        pdf << test::colourPdf({{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
    }
    const auto meeting = [] {
        for (const auto& c : call::presentationCallsInProgress())
            if (c.meeting == "902") return true;
        return false;
    };
    ASSERT_TRUE(call::CallViewController::makeAudioVideoCallWithRemoteParty(
        meetings::meetingParty("01002", "902", "01001")));
    ASSERT_TRUE(waitUntil(
        [&] { return meeting() || (test::peers::baresipCommand(bob_->port("ctrl"), "accept", ""), false); },
        kWait))
        << bob_->output();

    // The MCU's document, sent by SIPp through kamailio from the MCU's own domain (which kamailio asks
    // no password of).
    std::string error;
    auto mcu = test::PeerProcess::start(
        test::peers::sipp("",
                          test::peers::sippMessageScenario(
                              "01002@mcu.invalid", "01001", "application/presentation+xml",
                              "<?xml version=\"1.0\" "
                              "encoding=\"utf-8\"?><DF><CMD>DL</CMD><URL>http://127.0.0.1:9/test.pdf</URL>"
                              "<MID>902</MID></DF>"),
                          registrar(), {"-m", "1"}),
        &error);
    ASSERT_TRUE(mcu) << error;
    std::shared_ptr<call::PDFExampleViewController> viewer;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (viewer = call::openPresentationViewer()) && !viewer->isLoading() &&
                   viewer->isViewLoaded();
        },
        kWait))
        << mcu->output();
    ASSERT_TRUE(viewer->hasDocument()) << viewer->loadError();
    EXPECT_EQ(viewer->title(), "Page 1 of 3");
    ui::Window* viewerWindow = viewer->view()->window();
    EXPECT_EQ(frontWindow(), viewerWindow) << "the viewer lies over its meeting's page";

    // A call during the meeting is refused busy by the engine: nothing can come under the viewer while
    // its meeting runs.
    ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar()));
    EXPECT_TRUE(bob_->waitForOutput("486 Busy Here", kWait)) << bob_->output();
    EXPECT_EQ(call::openPresentationViewer(), viewer);

    // The MCU hangs up: the meeting is over, and so is its presentation.
    ASSERT_TRUE(test::peers::baresipCommand(bob_->port("ctrl"), "hangup", ""));
    EXPECT_TRUE(waitUntil([] { return !call::openPresentationViewer(); }, kWait))
        << "the viewer stays after its meeting";
    viewer.reset();
    ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));

    // Bob's next call: its page is what shows, answered by a click.
    ASSERT_NO_FATAL_FAILURE(bobCalls());
    EXPECT_EQ(frontWindow(), page_->view()->window());
    ASSERT_NO_FATAL_FAILURE(acceptBob());
    ASSERT_NO_FATAL_FAILURE(bobHangsUp());
}

} // namespace
