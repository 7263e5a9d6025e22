// Media from the chat screen, driven as a person would: holding the empty send button records the
// tone the file audio device plays into the microphone, releasing sends it as an ".m4a" note (AAC,
// 16 kHz, two channels, as long as the hold); a short hold or a slide left sends nothing; with text
// the press sends the text; without a microphone the alert says so. Notes play one at a time with
// their countdown. The card button sends a person of the address book as a card.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/Camera.h"
#include "platform/av/MovieWriter.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/AddressBookViews.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/MovieControls.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MediaBubble.h"
#include "screens/chat/VoiceNoteHold.h"
#include "screens/chat/media/ChatImageViewController.h"
#include "screens/chat/media/ChatMapViewController.h"
#include "screens/chat/media/ChatVideoViewController.h"
#include "screens/chat/media/PhotoCompose.h"
#include "screens/chat/media/TomviViewController.h"
#include "tests/fixtures/geocoder_fake.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/attachment_taps.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/audio_signals.h"
#include "tests/support/command_output.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace chat = zavrel::screens::chat;
namespace av = zavrel::av;

namespace {

struct MediaHost : chat::ChatHost {
    std::string folder = zavrel::test::makeTempDir("media") + "/";
    struct Media {
        std::string party, type, fileName;
    };
    std::vector<Media> media;
    std::vector<std::string> texts;
    std::vector<chat::ChatMessage> events;
    std::map<int64_t, std::string> files; // the notes' files by message id
    std::vector<chat::ChatMessage> chatEvents() override { return events; }
    chat::ChatMediaFileInfo mediaFileOf(const chat::ChatMessage& m) override {
        chat::ChatMediaFileInfo info;
        const auto found = files.find(m.id);
        if (found == files.end()) return info;
        info.hasLocalPath = true;
        info.path = found->second;
        info.present = std::filesystem::exists(info.path);
        return info;
    }
    double now() override { return 1e9; }
    std::optional<chat::ChatContact> contactFor(const std::string&) override { return std::nullopt; }
    std::string ownDisplayName() override { return "Alice"; }
    std::string ownId() override { return "alice"; }
    std::string roomSubject(const std::string&) override { return ""; }
    int roomParticipants(const std::string&) override { return 0; }
    std::string dayText(double) override { return "day"; }
    std::string timeText(double) override { return "10:00"; }
    std::string fullDateText(double) override { return "Day"; }
    bool sendText(const std::string&, const std::string& text, double) override {
        texts.push_back(text);
        return true;
    }
    void sendChatState(const std::string&, const std::string&, bool) override {}
    void markSeen(const chat::ChatMessage&, bool) override {}
    std::string storedText(const std::string&) override { return ""; }
    void storeText(const std::string&, const std::string&) override {}
    std::string mediaFolder() override { return folder; }
    std::string album = zavrel::test::makeTempDir("album") + "/zavrel";
    std::vector<std::pair<int64_t, std::string>> forwards;
    bool forwardGoesOut = true;
    std::string photoAlbumFolder() override { return album; }
    void pickContact(std::function<void(const std::string&, const std::string&)> done) override {
        done("1003", "Carol");
    }
    bool forwardMessage(int64_t id, const std::string& party) override {
        forwards.push_back({id, party});
        return forwardGoesOut;
    }
    std::optional<chat::LocationCoordinate> position;
    chat::MapSettings map;
    struct SentLocation {
        std::string party;
        chat::LocationCoordinate where;
        std::vector<uint8_t> png;
    };
    std::vector<SentLocation> locations;
    std::vector<std::string> opened;
    std::optional<chat::LocationCoordinate> currentPosition() override { return position; }
    chat::MapSettings mapSettings() override { return map; }
    bool sendLocation(const std::string& party, const chat::LocationCoordinate& c,
                      const std::vector<uint8_t>& png) override {
        locations.push_back({party, c, png});
        return true;
    }
    void openUrl(const std::string& url) override { opened.push_back(url); }
    bool sendMedia(const std::string& party, const std::string& type, const std::string& fileName,
                   const std::string&, double) override {
        media.push_back({party, type, fileName});
        // Listed as the history would list it, with its file.
        chat::ChatMessage m;
        m.id = int64_t(1000 + media.size());
        m.remoteParty = party;
        m.start = 1e9 - 10 + double(media.size());
        m.status = 1;
        m.messageStatus = 6;
        m.kind = type == "vcard" ? chat::body_kind::vcard : type == "audio" ? chat::body_kind::audio : 0;
        events.push_back(m);
        files[m.id] = folder + fileName;
        return true;
    }
};

class ChatMediaScreenTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        previous_ = av::AudioDeviceConfiguration::current();
        dir_ = zavrel::test::makeTempDir("microphone");
        av::AudioDeviceConfiguration file;
        file.kind = av::AudioDeviceKind::File;
        file.inputFile = dir_ + "/tone.wav";
        ASSERT_TRUE(tdav_wav_write(file.inputFile, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 10000)}));
        av::AudioDeviceConfiguration::setCurrent(file);
        screen_ = std::make_shared<chat::ChatViewController>(host_);
        screen_->setRemoteParty("bob");
        root->addSubview(screen_->viewPtr());
        screen_->beginAppearanceTransition(true, false);
        screen_->endAppearanceTransition();
        QApplication::processEvents();
    }
    void TearDown() override {
        screen_->viewPtr()->removeFromSuperview();
        screen_.reset();
        av::AudioDeviceConfiguration::setCurrent(previous_);
        uitest::UiTest::TearDown();
    }
    ui::Point sendCentre() const {
        const ui::Rect b = screen_->buttonSend()->bounds();
        return {b.width() / 2, b.height() / 2};
    }
    // Holds the send button until the note has `seconds` recorded.
    void holdFor(double seconds) {
        ut::press(*screen_->buttonSend(), sendCentre());
        ASSERT_TRUE(screen_->media().isAudioRecording());
        ASSERT_TRUE(
            zavrel::test::waitUntil([&] { return screen_->media().recordedSeconds() >= seconds; }, 30000));
    }

    // The card file alone in the address book (the data folder is the process's: other tests' cards
    // stay in it), picked with Name Card: one card sent.
    void sendTheOnlyCard(const std::string& fileName, const std::string& card) {
        const std::string contacts = zavrel::foundation::documentsDirectory() + "/Contacts";
        std::filesystem::remove_all(contacts);
        ASSERT_TRUE(zavrel::foundation::ensureDirectory(contacts));
        std::ofstream(contacts + "/" + fileName) << card;
        ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::NameCard));
        QApplication::processEvents();
        ui::PeoplePickerNavigationController* picker = screen_->media().peoplePicker();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return picker->people().size() == 1; }, 5000));
        ui::TableViewCell* row = picker->peopleTableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
        ASSERT_NE(row, nullptr);
        ut::tap(*row);
        ASSERT_EQ(host_.media.size(), 1u);
    }
    // The bubble of the chat's one message, shown again; null when there is none or it has no name.
    chat::MediaBubble* onlyMediaBubble() {
        screen_->viewWillAppear(false);
        QApplication::processEvents();
        if (screen_->tableView()->numberOfRowsInSection(0) != 1) return nullptr;
        auto* cell =
            dynamic_cast<chat::BaloonCell*>(screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
        return cell && cell->mediaBubble() && cell->mediaBubble()->nameLabel() ? cell->mediaBubble()
                                                                               : nullptr;
    }

    // Taps the media bubble of row, as a person opens a medium.
    void tapMediaBubble(int row) {
        chat::BaloonCell* cell = chat::test::bubbleAt(*screen_, row, ui::TableViewScrollPosition::Middle);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->mediaBubble(), nullptr);
        ut::tap(*cell->mediaBubble()->bubble());
        QApplication::processEvents();
    }

    av::AudioDeviceConfiguration previous_;
    std::string dir_;
    MediaHost host_;
    std::shared_ptr<chat::ChatViewController> screen_;
};

} // namespace

TEST(VoiceNoteHoldRules, SendsByTheWholeLengthAndDropsBySliding) {
    const struct {
        double seconds;
        bool sent;
    } lengths[] = {{0, false},  {1.5, false}, {1.99, false}, {2.0, true},
                   {3.2, true}, {60.2, true}, {61.0, true}};
    for (const auto& c : lengths) {
        chat::VoiceNoteHold hold;
        ASSERT_TRUE(hold.begin(280, true));
        EXPECT_EQ(hold.finish(c.seconds), c.sent) << c.seconds;
    }
    chat::VoiceNoteHold hold;
    EXPECT_FALSE(hold.begin(280, false)) << "with text the press sends the text";
    EXPECT_FALSE(hold.finish(5));
    ASSERT_TRUE(hold.begin(280, true));
    EXPECT_EQ(hold.moved(270, 256).labelShift, 0) << "still over the button";
    EXPECT_EQ(hold.moved(200, 256).labelShift, -80);
    EXPECT_FALSE(hold.moved(146, 256).cancelled);
    EXPECT_TRUE(hold.moved(144, 256).cancelled);
    EXPECT_FALSE(hold.finish(10));
    EXPECT_EQ(chat::recordCounterText(61.7), "01:01");
    EXPECT_EQ(chat::recordCounterText(3600 + 5), "00:05");
    EXPECT_EQ(chat::recordCounterText(-1), "00:00");
}

TEST_F(ChatMediaScreenTest, HoldingTheEmptySendButtonSendsTheRecordedTone) {
    holdFor(2.5);
    ASSERT_NE(screen_->media().recordPanel(), nullptr);
    EXPECT_EQ(screen_->media().slideLabel()->text(), "Slide to cancel <");
    EXPECT_EQ(screen_->buttonSend()->alpha(), 0.4);
    // The counter follows each second.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return screen_->media().recordCounter()->text() >= "00:02"; }, 10000));
    const double recorded = screen_->media().recordedSeconds();
    ut::release(*screen_->buttonSend(), sendCentre());
    EXPECT_EQ(screen_->media().recordPanel(), nullptr);
    EXPECT_EQ(screen_->buttonSend()->alpha(), 1.0);
    ASSERT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(host_.media[0].party, "bob");
    EXPECT_EQ(host_.media[0].type, "audio");
    EXPECT_EQ(host_.media[0].fileName.substr(36), ".m4a");
    EXPECT_TRUE(host_.texts.empty());
    const std::string path = host_.folder + host_.media[0].fileName;
    EXPECT_EQ(zavrel::test::commandOutput(
                  "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                  "-of csv=p=0 " +
                  path),
              "aac,16000,2");
    const double seconds = std::stod(
        zavrel::test::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path));
    EXPECT_GE(seconds, recorded - 0.1);
    EXPECT_LE(seconds, recorded + 1.0) << "released soon after";
    // The tone: 880 zero crossings a second.
    const std::string pcm = dir_ + "/note.raw";
    zavrel::test::commandOutput("ffmpeg -v error -y -i " + path + " -ac 1 -f s16le -ar 16000 " + pcm);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    for (int16_t v; in.read(reinterpret_cast<char*>(&v), 2);)
        samples.push_back(v);
    ASSERT_GE(samples.size(), 16000u);
    const std::vector<int16_t> middle(samples.begin() + ptrdiff_t(samples.size() / 4),
                                      samples.begin() + ptrdiff_t(samples.size() * 3 / 4));
    EXPECT_GT(zavrel_test::powerDb(middle, 0, middle.size()), -20);
    int crossings = 0;
    for (size_t i = 1; i < middle.size(); ++i)
        if ((middle[i - 1] < 0) != (middle[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / (middle.size() / 16000.0), 880, 60);
}

// The recorder panel: record, pause (the count stops), record on, stop; the review's Retake starts
// again from nothing, and Upload sends the note recorded last, as long as it was recorded.
TEST_F(ChatMediaScreenTest, TheRecorderPanelPausesRetakesAndUploads) {
    auto& media = screen_->media();
    screen_->RecordAudio();
    const auto& panel = media.recorderPanel();
    ASSERT_NE(panel.view, nullptr);
    ASSERT_NE(panel.view->superview(), nullptr);
    EXPECT_EQ(panel.view->frame(), ui::Rect(60, 0, 200, 230));
    ASSERT_TRUE(panel.record && panel.stop && panel.cancel);
    EXPECT_FALSE(panel.stop->isEnabled());
    ut::tap(*panel.record);
    EXPECT_TRUE(media.isAudioRecording());
    EXPECT_TRUE(panel.stop->isEnabled());
    EXPECT_FALSE(panel.cancel->isEnabled());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return media.recorderCount() >= 1; }, 10000));
    ut::tap(*panel.record); // pause
    EXPECT_FALSE(panel.stop->isEnabled());
    EXPECT_TRUE(panel.cancel->isEnabled());
    const int paused = media.recorderCount();
    ut::wait(1500);
    EXPECT_EQ(media.recorderCount(), paused) << "the count goes on while paused";
    ut::tap(*panel.record); // on again
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return media.recorderCount() >= paused + 1; }, 10000));
    ut::tap(*panel.stop);
    EXPECT_FALSE(media.isAudioRecording());
    const auto& review = media.recorderPanel();
    ASSERT_TRUE(review.retake && review.play && review.upload);
    EXPECT_EQ(review.retake->currentTitle(), "Retake");
    EXPECT_EQ(review.upload->currentTitle(), "Upload");
    EXPECT_TRUE(host_.media.empty()) << "nothing goes before Upload";
    review.seconds->setText("00:03"); // the count varies from run to run: fixed for the picture
    const std::string panelShot = zavrel::test::makeTempDir("note") + "/chat_recorder_review@2x.png";
    EXPECT_TRUE(ui::snapshot(*screen_->viewPtr(), panelShot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(panelShot, "chat_recorder_review"));

    // Retaken: a new recording panel, from nothing.
    ut::tap(*review.retake);
    const auto& again = media.recorderPanel();
    ASSERT_TRUE(again.record && again.stop);
    EXPECT_EQ(media.recorderCount(), 0);
    ut::tap(*again.record);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return media.recorderCount() >= 2; }, 10000));
    ut::tap(*again.stop);
    ASSERT_TRUE(media.recorderPanel().upload);
    ut::tap(*media.recorderPanel().upload);
    EXPECT_EQ(media.recorderPanel().view, nullptr);
    ASSERT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(host_.media[0].type, "audio");
    const std::string path = host_.folder + host_.media[0].fileName;
    EXPECT_EQ(zavrel::test::commandOutput(
                  "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                  "-of csv=p=0 " +
                  path),
              "aac,16000,2");
    const double seconds = std::stod(
        zavrel::test::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path));
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 6) << "the retake, not both takes";

    // Cancel drops what was recorded.
    screen_->RecordAudio();
    ut::tap(*media.recorderPanel().record);
    ut::tap(*media.recorderPanel().record);
    ut::tap(*media.recorderPanel().cancel);
    EXPECT_EQ(media.recorderPanel().view, nullptr);
    EXPECT_FALSE(media.isAudioRecording());
    EXPECT_EQ(host_.media.size(), 1u);
}

TEST_F(ChatMediaScreenTest, AShortHoldOrASlideLeftSendsNothing) {
    holdFor(0.5);
    ut::release(*screen_->buttonSend(), sendCentre());
    EXPECT_TRUE(host_.media.empty());
    EXPECT_EQ(screen_->media().recordPanel(), nullptr);

    holdFor(2.2);
    const ui::Point start = sendCentre();
    ut::moveTo(*screen_->buttonSend(), {start.x - 70, start.y});
    ASSERT_NE(screen_->media().recordPanel(), nullptr);
    ut::moveTo(*screen_->buttonSend(), {start.x - 140, start.y});
    EXPECT_EQ(screen_->media().recordPanel(), nullptr) << "the panel goes at once";
    EXPECT_FALSE(screen_->media().isAudioRecording());
    ut::release(*screen_->buttonSend(), {start.x - 140, start.y});
    EXPECT_TRUE(host_.media.empty());
}

TEST_F(ChatMediaScreenTest, WithTextThePressSendsTheText) {
    ut::tap(*screen_->textView());
    ut::typeText(*screen_->textView(), "on my way");
    ut::press(*screen_->buttonSend(), sendCentre());
    EXPECT_FALSE(screen_->media().isAudioRecording());
    EXPECT_EQ(screen_->media().recordPanel(), nullptr);
    ut::release(*screen_->buttonSend(), sendCentre());
    EXPECT_EQ(host_.texts, std::vector<std::string>{"on my way"});
    EXPECT_TRUE(host_.media.empty());
}

TEST_F(ChatMediaScreenTest, NoMicrophoneSaysSoInTheDesktopsWords) {
    av::AudioDeviceConfiguration none;
    none.kind = av::AudioDeviceKind::Null;
    av::AudioDeviceConfiguration::setCurrent(none);
    ut::press(*screen_->buttonSend(), sendCentre());
    EXPECT_FALSE(screen_->media().isAudioRecording());
    const auto alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "No Microphone");
    EXPECT_EQ(alerts.back()->message().find("Settings / Privacy"), std::string::npos) << "no such place here";
    ASSERT_TRUE(ut::answerAlert("Dismiss"));
    ut::release(*screen_->buttonSend(), sendCentre());
    EXPECT_TRUE(host_.media.empty());
    EXPECT_TRUE(ut::shownAlerts().empty()) << "one hold, one alert";
}

// A call during a held note (its screen coming over the chat) ends the note there: the release that
// follows under the call asks and sends nothing. Once the chat is in front again a note long enough to
// send asks "Do you want to send audio message?"; a shorter one is dropped without a word.
TEST_F(ChatMediaScreenTest, ACallEndsTheHeldNoteAndItIsAskedAboutOnlyBackInFront) {
    const struct {
        const char* name;
        double seconds;
        bool kept;
    } cases[] = {{"long enough", 2.1, true}, {"too short", 0.3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.media.clear();
        holdFor(c.seconds);
        screen_->screenInterrupted();
        EXPECT_FALSE(screen_->media().isAudioRecording()) << "records on under the call";
        EXPECT_EQ(screen_->media().recordPanel(), nullptr);
        EXPECT_TRUE(ut::shownAlerts().empty()) << "asked over the call";
        ut::release(*screen_->buttonSend(), sendCentre());
        EXPECT_TRUE(ut::shownAlerts().empty()) << "asked over the call";
        EXPECT_TRUE(host_.media.empty());

        // The call's screen gone, the chat shows again.
        screen_->beginAppearanceTransition(false, false);
        screen_->endAppearanceTransition();
        screen_->beginAppearanceTransition(true, false);
        screen_->endAppearanceTransition();
        QApplication::processEvents();
        const auto alerts = ut::shownAlerts();
        if (!c.kept) {
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.back()->message(), "Do you want to send audio message?");
        ASSERT_TRUE(ut::answerAlert("Send"));
        ASSERT_EQ(host_.media.size(), 1u);
        EXPECT_EQ(host_.media[0].type, "audio");
        // Asked once.
        screen_->beginAppearanceTransition(false, false);
        screen_->endAppearanceTransition();
        screen_->beginAppearanceTransition(true, false);
        screen_->endAppearanceTransition();
        EXPECT_TRUE(ut::shownAlerts().empty());
    }
}

// A call while the recorder panel records (or paused, its microphone still open) stops it there as
// its Stop does: the microphone is free for the call, and the review keeps the note to upload after.
TEST_F(ChatMediaScreenTest, ACallStopsTheRecorderPanelKeepingItsNote) {
    auto& media = screen_->media();
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "recording");
        host_.media.clear();
        screen_->RecordAudio();
        ut::tap(*media.recorderPanel().record);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return media.recorderCount() >= 2; }, 10000));
        if (paused) ut::tap(*media.recorderPanel().record);
        screen_->screenInterrupted();
        EXPECT_FALSE(media.isAudioRecording()) << "the microphone stays open under the call";
        ASSERT_TRUE(media.recorderPanel().upload) << "the note went with the call";
        ut::tap(*media.recorderPanel().upload);
        ASSERT_EQ(host_.media.size(), 1u);
        const double seconds = std::stod(
            zavrel::test::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                        host_.folder + host_.media[0].fileName));
        EXPECT_GE(seconds, 1.5);
    }
}

TEST_F(ChatMediaScreenTest, RecordingPanelLooksLikeItsReference) {
    holdFor(1.2);
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return screen_->media().recordCounter()->text() != "00:00"; }, 10000));
    // The second a tick lands on and the microphone's blink vary from run to run: fixed for the picture.
    screen_->media().recordCounter()->setText("00:01");
    if (auto* mic = screen_->media().recordPanel()->viewWithTag(1)) mic->setHidden(false);
    const std::string path = zavrel::test::makeTempDir("note") + "/chat_voice_note_panel@2x.png";
    EXPECT_TRUE(ui::snapshot(*screen_->viewPtr(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_voice_note_panel"));
    ut::release(*screen_->buttonSend(), sendCentre());
}

namespace {

// A movie of grey frames, 100 ms apart, written and finished.
void writeGreyMovie(const std::string& path, int width, int height, int frames, uint8_t grey) {
    av::MovieWriter writer;
    ASSERT_TRUE(writer.open(path, width, height));
    std::vector<uint8_t> bgra(size_t(width) * height * 4, grey);
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(writer.append(bgra, width * 4, i * 100));
    std::atomic<bool> done{false};
    writer.finish([&](bool, const std::string&) { done = true; });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return done.load(); }, 30000));
}

chat::ChatMessage note(int64_t id, double start) {
    chat::ChatMessage m;
    m.id = id;
    m.remoteParty = "bob";
    m.sender = "bob";
    m.start = start;
    m.status = 2;
    m.kind = chat::body_kind::audio;
    return m;
}

} // namespace

// A tap plays a received note with its countdown; a tap on another stops the first, which shows its
// whole length again; a tap on the playing one stops it; a file that does not decode says so.
TEST_F(ChatMediaScreenTest, NotesPlayOneAtATimeCountingDown) {
    for (const auto& [id, seconds] : {std::pair<int64_t, double>{1, 2.6}, {2, 4.2}}) {
        const std::string path = host_.folder + "note" + std::to_string(id) + ".m4a";
        std::string error;
        ASSERT_TRUE(av::writeVoiceNote(path, zavrel_test::sine(16000, seconds, 440, 8000), 16000, 1, &error))
            << error;
        host_.files[id] = path;
        host_.events.push_back(note(id, 1e9 - 100 + double(id)));
    }
    std::ofstream(host_.folder + "broken.m4a") << "not a sound";
    host_.files[3] = host_.folder + "broken.m4a";
    host_.events.push_back(note(3, 1e9 - 90));
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    const auto cellOf = [&](int row) {
        screen_->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, row},
                                                     ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* cell = dynamic_cast<chat::BaloonCell*>(
            screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
        return cell ? cell->mediaBubble() : nullptr;
    };
    const auto seconds = [&](int row) {
        auto* m = cellOf(row);
        return m && m->audioSeconds() ? m->audioSeconds()->text() : std::string("?");
    };
    EXPECT_EQ(seconds(0), "00:03");
    EXPECT_EQ(seconds(1), "00:04");

    ut::tap(*cellOf(0)->bubble());
    EXPECT_EQ(screen_->media().playingNote(), 1);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return seconds(0) == "00:02"; }, 10000)) << seconds(0);

    // Another note: the first stops and shows its length again.
    ut::tap(*cellOf(1)->bubble());
    EXPECT_EQ(screen_->media().playingNote(), 2);
    EXPECT_EQ(seconds(0), "00:03");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return seconds(1) == "00:03"; }, 10000)) << seconds(1);
    ut::tap(*cellOf(1)->bubble());
    EXPECT_EQ(screen_->media().playingNote(), 0);
    EXPECT_EQ(seconds(1), "00:04");

    // One that plays to its end comes back to its length by itself.
    ut::tap(*cellOf(0)->bubble());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen_->media().playingNote() == 0; }, 15000));
    EXPECT_EQ(seconds(0), "00:03");

    ut::tap(*cellOf(2)->bubble());
    EXPECT_EQ(screen_->media().playingNote(), 0);
    const auto alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Play audio error!");
    ASSERT_TRUE(ut::answerAlert("OK"));
}

// The card button lists the address book; the person tapped is written as a card into the media
// folder and sent, and the card's bubble shows the name and the last number read back from it. A
// card that cannot be written is not sent.
TEST_F(ChatMediaScreenTest, APickedPersonIsSentAsACard) {
    ASSERT_NO_FATAL_FAILURE(sendTheOnlyCard("ada.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\n"
                                                       "FN:Ada Lovelace\r\nTEL;TYPE=HOME:+44 1\r\n"
                                                       "TEL;TYPE=CELL:+44 20 7946 0000\r\n"
                                                       "ORG:Analytical\\, Engines;Notes\r\nEND:VCARD\r\n"));
    EXPECT_EQ(host_.media[0].type, "vcard");
    EXPECT_EQ(host_.media[0].fileName.substr(36), ".vcf");
    std::string card;
    ASSERT_TRUE(zavrel::foundation::readFile(host_.folder + host_.media[0].fileName, card));
    EXPECT_EQ(card.rfind("BEGIN:VCARD\nVERSION:3.0\n", 0), 0u) << card;
    EXPECT_EQ(card.substr(card.size() - 9), "END:VCARD");
    const auto people = zavrel::addressbook::parseVCards(card).people;
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].organization, "Analytical, Engines");
    EXPECT_EQ(people[0].department, "Notes");

    chat::MediaBubble* bubble = onlyMediaBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->nameLabel()->text(), "Ada Lovelace");
    EXPECT_EQ(bubble->numberLabel()->text(), "+44 20 7946 0000");

    // A tap opens the person the card holds.
    ut::tap(*bubble->bubble());
    QApplication::processEvents();
    auto* shown = dynamic_cast<ui::NavigationController*>(screen_->media().personView());
    ASSERT_NE(shown, nullptr);
    auto* person = dynamic_cast<ui::PersonViewController*>(shown->topViewController());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->displayedPerson().firstName, "Ada");
    EXPECT_EQ(person->navigationItem().title(), "Contact Info");
    screen_->dismissViewController(false);

    // Nowhere to write: an alert, and no message.
    host_.folder = "/proc/no-such-folder/";
    zavrel::addressbook::ABPerson bob;
    bob.firstName = "Bob";
    EXPECT_FALSE(screen_->media().sendCard(bob));
    EXPECT_EQ(host_.media.size(), 1u);
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_NE(ut::shownAlerts().back()->message().find("could not be saved"), std::string::npos);
    ASSERT_TRUE(ut::answerAlert("OK"));
}

// A card of a person whose file gives only a formatted name (as the README's sample card) shows that
// name in its bubble.
TEST_F(ChatMediaScreenTest, ACardOfAPersonWithOnlyAFormattedNameShowsThatName) {
    ASSERT_NO_FATAL_FAILURE(
        sendTheOnlyCard("ann.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL:0123\nEND:VCARD\n"));
    chat::MediaBubble* bubble = onlyMediaBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->nameLabel()->text(), "Ann");
    EXPECT_EQ(bubble->numberLabel()->text(), "0123");
}

// A tap on a picture opens it full screen, fitted; double taps zoom in by 1.5 up to 4, two-finger
// taps back down to the fitted scale; the share menu saves it into the album and forwards the
// message, saying "Forward sucessfully to" only when the forward went out.
TEST_F(ChatMediaScreenTest, PictureViewerZoomsSavesAndForwards) {
    QImage photo(200, 150, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 60));
    const std::string path = host_.folder + "photo.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(path)));
    chat::ChatMessage m = note(50, 1e9 - 50);
    m.kind = chat::body_kind::image;
    host_.events.push_back(m);
    host_.files[50] = path;
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(tapMediaBubble(0));
    auto* viewer = dynamic_cast<chat::ChatImageViewController*>(screen_->media().imageViewer());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return viewer->scrollView()->zoomScale() > 1.5; }, 5000));
    ui::ScrollView& scroll = *viewer->scrollView();
    const double fitted = std::min(320.0 / 200, (568.0 - 44) / 150);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), fitted);
    // Double clicks as a person makes them, in the middle of what shows: the single tap beside them waits
    // for the double tap to fail, so it neither takes the clicks nor closes the open share menu.
    const auto middle = [&] {
        return ui::Point{scroll.contentOffset().x + 160, scroll.contentOffset().y + 200};
    };
    ut::tap(*viewer->shareButton());
    ASSERT_TRUE(viewer->showShareMenuBar());
    ut::doubleTap(scroll, middle());
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return std::abs(scroll.zoomScale() - fitted * 1.5) < 1e-6; }, 5000));
    ut::doubleTap(scroll, middle());
    ut::doubleTap(scroll, middle());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return std::abs(scroll.zoomScale() - 4.0) < 1e-6; }, 5000));
    EXPECT_TRUE(viewer->showShareMenuBar()) << "a double click is no single tap";
    // Two fingers zoom back out; a single click, once the double tap has failed, closes the menu.
    for (int i = 0; i < 5; ++i)
        ut::twoFingerTap(scroll, middle());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return std::abs(scroll.zoomScale() - fitted) < 1e-6; }, 5000));
    ut::tap(scroll, middle());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !viewer->showShareMenuBar(); }, 5000));

    ut::tap(*viewer->shareButton());
    EXPECT_TRUE(viewer->showShareMenuBar());
    const std::string snapshot = zavrel::test::makeTempDir("viewer") + "/chat_image_viewer@2x.png";
    EXPECT_TRUE(ui::snapshot(*viewer->viewPtr(), snapshot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot, "chat_image_viewer"));

    ut::tap(*viewer->saveButton());
    EXPECT_FALSE(viewer->showShareMenuBar());
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->message(), "Successful to save image!");
    ASSERT_TRUE(ut::answerAlert("OK"));
    ASSERT_FALSE(viewer->savedFile().empty());
    EXPECT_EQ(std::filesystem::path(viewer->savedFile()).parent_path(), std::filesystem::path(host_.album));
    EXPECT_EQ(QImage(QString::fromStdString(viewer->savedFile())).size(), QSize(200, 150));

    ut::tap(*viewer->shareButton());
    ut::tap(*viewer->forwardButton());
    EXPECT_EQ(host_.forwards, (std::vector<std::pair<int64_t, std::string>>{{50, "1003"}}));
    EXPECT_EQ(viewer->toastText(), "Forward sucessfully to Carol");
    host_.forwardGoesOut = false;
    ut::tap(*viewer->shareButton());
    ut::tap(*viewer->forwardButton());
    EXPECT_EQ(viewer->toastText(), "Forward failed");

    // Nowhere to save: said so.
    host_.album = "/proc/no-album";
    ut::tap(*viewer->shareButton());
    ut::tap(*viewer->saveButton());
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->message(), "Failed to save image!");
    ASSERT_TRUE(ut::answerAlert("OK"));
    ut::tap(*viewer->backButton());
}

namespace {

struct FileAnswer : ui::ImageFileChooser {
    std::string path;
    std::vector<std::string> titles;
    void chooseImageFile(const std::string& title, std::function<void(const std::string&)> done) override {
        titles.push_back(title);
        done(path);
    }
};

} // namespace

// The video button picks a movie (a ".MOV" here): the size prompt names its kilobytes; "No" sends
// nothing, "Yes" sends it stored under a new ".mp4" name with the same bytes.
TEST_F(ChatMediaScreenTest, APickedMovieIsSentAfterTheSizePrompt) {
    const std::string dir = zavrel::test::makeTempDir("movies");
    const std::string movie = dir + "/Holiday Clip.MOV";
    ASSERT_NO_FATAL_FAILURE(writeGreyMovie(movie, 64, 48, 5, 90));
    std::string bytes;
    ASSERT_TRUE(zavrel::foundation::readFile(movie, bytes));
    auto chooser = std::make_shared<FileAnswer>();
    chooser->path = movie;
    ui::ImagePickerController::setFileChooser(chooser);
    for (const std::string answer : {"No", "Yes"}) {
        ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Video));
        ASSERT_TRUE(ut::answerActionSheet("Choose Existing"));
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !ut::shownAlerts().empty(); }, 5000));
        EXPECT_EQ(ut::shownAlerts().back()->title(), "Note");
        EXPECT_EQ(ut::shownAlerts().back()->message(), "File size is " +
                                                           std::to_string((bytes.size() + 999) / 1000) +
                                                           "K after commpression. Want to send it?");
        ASSERT_TRUE(ut::answerAlert(answer));
    }
    ui::ImagePickerController::setFileChooser(nullptr);
    EXPECT_EQ(chooser->titles, (std::vector<std::string>{"Choose a Video", "Choose a Video"}));
    ASSERT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(host_.media[0].type, "media");
    EXPECT_EQ(host_.media[0].fileName.substr(36), ".mp4");
    std::string sent;
    ASSERT_TRUE(zavrel::foundation::readFile(host_.folder + host_.media[0].fileName, sent));
    EXPECT_EQ(sent, bytes);
}

// A JPEG as a phone's camera writes it: the pixels as the sensor lay (left half red, right half blue, 40
// by 20) and an EXIF orientation saying how to turn them to see the picture.
std::string jpegWithOrientation(int orientation) {
    QImage sideways(40, 20, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            sideways.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(sideways.save(&buffer, "JPG", 95));
    // APP1 "Exif": a big-endian TIFF header and one IFD with the orientation (0x0112, SHORT).
    const unsigned char exif[] = {0xFF, 0xE1, 0, 34,   'E', 'x', 'i', 'f', 0, 0,
                                  'M',  'M',  0, 0x2A, 0,   0,   0,   8,   0, 1,
                                  0x01, 0x12, 0, 3,    0,   0,   0,   1,   0, (unsigned char)orientation,
                                  0,    0,    0, 0,    0,   0};
    jpeg.insert(2, reinterpret_cast<const char*>(exif), int(sizeof exif));
    return std::string(jpeg.constData(), size_t(jpeg.size()));
}

// A portrait photo from a phone (EXIF orientation 6: turn a quarter clockwise) picked from the files
// is sent upright: the stored picture is 20 by 40, red above blue, as its owner saw it.
TEST_F(ChatMediaScreenTest, APickedPhotoIsSentTurnedUprightByItsOrientation) {
    const std::string photo = zavrel::test::makeTempDir("photos") + "/IMG_0001.JPG";
    {
        std::ofstream out(photo, std::ios::binary);
        out << jpegWithOrientation(6);
    }
    auto chooser = std::make_shared<FileAnswer>();
    chooser->path = photo;
    ui::ImagePickerController::setFileChooser(chooser);
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Photos));
    ASSERT_TRUE(ut::answerActionSheet("Choose Existing"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host_.media.empty(); }, 5000));
    ui::ImagePickerController::setFileChooser(nullptr);
    ASSERT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(host_.media[0].type, "image");
    const QImage sent(QString::fromStdString(host_.folder + host_.media[0].fileName));
    ASSERT_FALSE(sent.isNull());
    EXPECT_EQ(sent.size(), QSize(20, 40));
    const QRgb top = sent.pixel(10, 5), bottom = sent.pixel(10, 35);
    EXPECT_GT(qRed(top), 200);
    EXPECT_LT(qBlue(top), 60);
    EXPECT_GT(qBlue(bottom), 200);
    EXPECT_LT(qRed(bottom), 60);
}

// A tap on a clip plays it full screen; its menu saves the clip into the album and forwards the
// message, saying so only when the forward went out; Done stops it. A missing file gives no player.
TEST_F(ChatMediaScreenTest, ClipPlayerPlaysSavesAndForwards) {
    const std::string path = host_.folder + "clip.mp4";
    {
        av::MovieWriter writer;
        ASSERT_TRUE(writer.open(path, 160, 120));
        std::vector<uint8_t> bgra(160 * 120 * 4);
        for (size_t i = 0; i < bgra.size(); i += 4)
            bgra[i] = 200, bgra[i + 1] = 120, bgra[i + 2] = 40, bgra[i + 3] = 255;
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(writer.append(bgra, 160 * 4, i * 100));
        std::atomic<bool> done{false};
        writer.finish([&](bool, const std::string&) { done = true; });
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return done.load(); }, 30000));
    }
    chat::ChatMessage m = note(60, 1e9 - 40);
    m.kind = chat::body_kind::video;
    host_.events.push_back(m);
    host_.files[60] = path;
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(tapMediaBubble(0));
    auto* player = dynamic_cast<chat::ChatVideoViewController*>(screen_->media().videoPlayer());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->moviePlayer(), nullptr);
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return player->moviePlayer()->currentPlaybackTime() > 0.2; }, 10000));
    EXPECT_EQ(player->moviePlayer()->playbackState(), ui::PlaybackState::Playing);
    EXPECT_NEAR(player->moviePlayer()->duration(), 3.0, 0.3);
    // Its own controls at the foot of the picture: a pause, then the movie held where it is.
    ui::MovieControls* controls = player->moviePlayer()->controls();
    ASSERT_NE(controls, nullptr);
    player->moviePlayer()->setControlsShown(true);
    ut::tap(*controls->playPauseButton());
    EXPECT_EQ(player->moviePlayer()->playbackState(), ui::PlaybackState::Paused);
    player->moviePlayer()->setCurrentPlaybackTime(1.5);
    EXPECT_EQ(controls->elapsedText(), "0:01");
    EXPECT_EQ(controls->remainingText(), "-0:02");
    const std::string controlled = zavrel::test::makeTempDir("player") + "/chat_video_player_controls@2x.png";
    EXPECT_TRUE(ui::snapshot(*player->viewPtr(), controlled, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(controlled, "chat_video_player_controls"));
    ut::tap(*controls->playPauseButton());
    EXPECT_EQ(player->moviePlayer()->playbackState(), ui::PlaybackState::Playing);

    ut::tap(*player->shareButton());
    player->moviePlayer()->stop();
    QApplication::processEvents();
    const std::string snapshot = zavrel::test::makeTempDir("player") + "/chat_video_player@2x.png";
    EXPECT_TRUE(ui::snapshot(*player->viewPtr(), snapshot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot, "chat_video_player"));

    ut::tap(*player->saveButton());
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->message(), "Successful to save Video/Audio!");
    ASSERT_TRUE(ut::answerAlert("OK"));
    std::string original, saved;
    ASSERT_TRUE(zavrel::foundation::readFile(path, original));
    ASSERT_TRUE(zavrel::foundation::readFile(player->savedFile(), saved));
    EXPECT_EQ(saved, original);

    ut::tap(*player->shareButton());
    ut::tap(*player->forwardButton());
    EXPECT_EQ(host_.forwards, (std::vector<std::pair<int64_t, std::string>>{{60, "1003"}}));
    EXPECT_EQ(player->toastText(), "Forward sucessfully to 1003");
    host_.forwardGoesOut = false;
    ut::tap(*player->shareButton());
    ut::tap(*player->forwardButton());
    EXPECT_EQ(player->toastText(), "Forward failed");
    ut::tap(*player->doneButton());
    QApplication::processEvents();
    EXPECT_NE(player->moviePlayer()->playbackState(), ui::PlaybackState::Playing);

    auto missing = std::make_shared<chat::ChatVideoViewController>(host_.folder + "gone.mp4");
    ASSERT_NE(missing->view(), nullptr);
    EXPECT_EQ(missing->moviePlayer(), nullptr);
}

// An own clip whose upload failed ("Upload failed") opens its player from a tap on its row, as any clip
// does; Escape closes the player as its Done does, back to the chat (its share menu first, when open).
TEST_F(ChatMediaScreenTest, AFailedClipsPlayerIsLeftByDoneAndByEscape) {
    const std::string path = host_.folder + "failed.mp4";
    ASSERT_NO_FATAL_FAILURE(writeGreyMovie(path, 160, 120, 10, 200));
    chat::ChatMessage m = note(61, 1e9 - 40);
    m.kind = chat::body_kind::video;
    m.sender = "";
    m.status = static_cast<int>(chat::HistoryStatus::Failed);
    m.messageStatus = static_cast<int>(chat::MessageStatus::SendFailed);
    host_.events.push_back(m);
    host_.files[61] = path;
    // In a window of its own, in its tab's navigation, as the application shows a chat: Escape acts on
    // the window's screens.
    screen_->viewPtr()->removeFromSuperview();
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen_));
    window->makeKeyAndVisible();
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    const std::vector<std::pair<std::string, std::function<void(chat::ChatVideoViewController&)>>> ways = {
        {"Done", [](chat::ChatVideoViewController& player) { ut::tap(*player.doneButton()); }},
        {"Escape", [&](chat::ChatVideoViewController&) { ut::pressEscape(*window); }},
    };
    for (const auto& [name, leave] : ways) {
        chat::BaloonCell* cell = chat::test::bubbleAt(*screen_, 0, ui::TableViewScrollPosition::Middle);
        ASSERT_NE(cell, nullptr);
        ut::tap(*cell);
        QApplication::processEvents();
        auto* player = dynamic_cast<chat::ChatVideoViewController*>(screen_->media().videoPlayer());
        ASSERT_TRUE(player && player->presentingViewController()) << "a tap on the row opens no player";
        leave(*player);
        QApplication::processEvents();
        EXPECT_EQ(player->presentingViewController(), nullptr) << name << " left the player up";
        EXPECT_TRUE(screen_->isVisible()) << name;
    }
    // With its share menu open, Escape closes the menu first, then the player.
    ut::tap(*chat::test::bubbleAt(*screen_, 0, ui::TableViewScrollPosition::Middle));
    QApplication::processEvents();
    auto* player = dynamic_cast<chat::ChatVideoViewController*>(screen_->media().videoPlayer());
    ASSERT_TRUE(player && player->presentingViewController());
    ut::tap(*player->shareButton());
    ASSERT_TRUE(player->showShareMenuBar());
    ut::pressEscape(*window);
    EXPECT_FALSE(player->showShareMenuBar());
    EXPECT_NE(player->presentingViewController(), nullptr);
    ut::pressEscape(*window);
    EXPECT_EQ(player->presentingViewController(), nullptr);
    window->setRootViewController(nullptr);
    window->setHidden(true);
}

namespace {

// Map tiles around a place at zoom 16, each a pale square with a darker border, named as the
// template "file://<dir>/{z}/{x}/{y}.png" asks.
std::string drawTiles(double latitude, double longitude, const QColor& colour) {
    const std::string dir = zavrel::test::makeTempDir("tiles");
    const int z = chat::ChatMapViewController::kZoom;
    const double n = std::pow(2.0, z);
    const int cx = int((longitude + 180) / 360 * n);
    const double lat = latitude * M_PI / 180;
    const int cy = int((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 * n);
    for (int x = cx - 3; x <= cx + 3; ++x)
        for (int y = cy - 4; y <= cy + 4; ++y) {
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(colour.darker(130));
            for (int i = 4; i < 252; ++i)
                for (int j = 4; j < 252; ++j)
                    tile.setPixel(i, j, ((x + y) % 2 ? colour : colour.lighter(110)).rgb());
            const std::string folder = dir + "/" + std::to_string(z) + "/" + std::to_string(x);
            std::filesystem::create_directories(folder);
            tile.save(QString::fromStdString(folder + "/" + std::to_string(y) + ".png"));
        }
    return "file://" + dir + "/{z}/{x}/{y}.png";
}

} // namespace

// The location button opens the map at this machine's position; a search moves it, blanks ask
// nothing; Done draws the map, closes, and sends the place under the pin with that picture. Without
// a position the location services are off. A received location opens the map in check mode, with
// directions; a malformed one opens nothing.
TEST_F(ChatMediaScreenTest, ALocationIsPickedOnTheMapAndSent) {
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Location));
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->title(), "Location Service Disabled");
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(screen_->media().mapScreen(), nullptr);

    zavrel::test::GeocoderFake geocoder;
    geocoder.addPlace("Karlův most", R"([{"lat":"50.0865","lon":"14.4114","display_name":"Charles Bridge",)"
                                     R"("boundingbox":["50.0855","50.0875","14.4080","14.4150"]}])");
    host_.position = chat::LocationCoordinate{50.0875, 14.4213};
    host_.map.standardTiles = drawTiles(50.0875, 14.4213, QColor(230, 226, 214));
    host_.map.satelliteTiles = "file:///nowhere/{z}/{x}/{y}.png";
    host_.map.geocoderEndpoint = geocoder.endpoint();
    host_.map.directionsUrl = "http://maps.example.com/maps";
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Location));
    QApplication::processEvents();
    auto* map = dynamic_cast<chat::ChatMapViewController*>(screen_->media().mapScreen());
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->checkView());
    EXPECT_TRUE(map->doneButton()->isEnabled());
    const ui::Rect mapBounds = map->mapView()->bounds();
    EXPECT_EQ(map->pin()->frame(), ui::Rect(mapBounds.width() / 2 - 15, mapBounds.height() / 2 - 30, 30, 30));
    EXPECT_NEAR(map->mapView()->centerCoordinate().latitude, 50.0875, 1e-6);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return map->mapView()->loadedTileCount() > 0; }, 5000));
    const std::string snapshot = zavrel::test::makeTempDir("map") + "/chat_map_pick@2x.png";
    EXPECT_TRUE(ui::snapshot(*map->viewPtr(), snapshot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot, "chat_map_pick"));

    map->search("   ");
    map->search("Karlův most");
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return std::abs(map->mapView()->centerCoordinate().longitude - 14.4114) < 1e-4; }, 10000));
    EXPECT_EQ(geocoder.queries(), std::vector<std::string>{"Karlův most"});
    map->dataSetChange(1);
    EXPECT_EQ(map->currentTiles(), "file:///nowhere/{z}/{x}/{y}.png");

    ut::tap(*map->doneButton());
    ASSERT_EQ(host_.locations.size(), 1u);
    EXPECT_EQ(host_.locations[0].party, "bob");
    EXPECT_NEAR(host_.locations[0].where.latitude, 50.0865, 1e-4);
    EXPECT_NEAR(host_.locations[0].where.longitude, 14.4114, 1e-4);
    const QImage picture =
        QImage::fromData(host_.locations[0].png.data(), int(host_.locations[0].png.size()));
    EXPECT_FALSE(picture.isNull()) << "the map was drawn before the screen closed";
    EXPECT_GE(picture.width(), int(mapBounds.width()));

    // Received: check mode, directions from here to there; a malformed text opens nothing.
    chat::ChatMessage received = note(70, 1e9 - 30);
    received.kind = chat::body_kind::location;
    received.location = "50.087451,14.420671";
    chat::ChatMessage broken = note(71, 1e9 - 20);
    broken.kind = chat::body_kind::location;
    broken.location = "north,east";
    host_.events = {received, broken};
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(tapMediaBubble(1));
    EXPECT_EQ(screen_->media().mapScreen(), nullptr);
    ASSERT_NO_FATAL_FAILURE(tapMediaBubble(0));
    auto* check = dynamic_cast<chat::ChatMapViewController*>(screen_->media().mapScreen());
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->checkView());
    EXPECT_FALSE(check->doneButton()->isEnabled());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return check->mapView()->loadedTileCount() > 0; }, 5000));
    const std::string checked = zavrel::test::makeTempDir("map") + "/chat_map_check@2x.png";
    EXPECT_TRUE(ui::snapshot(*check->viewPtr(), checked, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(checked, "chat_map_check"));
    ut::tap(*check->routeButton());
    EXPECT_EQ(host_.opened, std::vector<std::string>{"http://maps.example.com/maps?saddr=50.087500,14.421300&"
                                                     "daddr=50.087451,14.420671"});
    // Dragged, the marker stays on the received place.
    const ui::Rect before = check->pin()->frame();
    const ui::Rect shown = check->mapView()->bounds();
    ut::drag(*check->mapView(), {shown.width() / 2, shown.height() / 2},
             {shown.width() / 2 - 60, shown.height() / 2 - 40});
    QApplication::processEvents();
    const ui::Point at = check->mapView()->convertCoordinate({50.087451, 14.420671});
    EXPECT_NEAR(check->pin()->frame().x(), at.x - 15, 1);
    EXPECT_NEAR(check->pin()->frame().y(), at.y - 30, 1);
    EXPECT_GT(std::abs(check->pin()->frame().x() - before.x()), 30) << "the marker did not move with the map";
    ut::tap(*check->cancelButton());
}

// A received place opened from a chat on a navigation (the Messages tab's): the map fills what the
// navigation leaves, its bar (Cancel, map type, directions) at the bottom of the window.
TEST_F(ChatMediaScreenTest, AReceivedPlaceOpenedOnANavigationKeepsItsBarOnScreen) {
    screen_->viewPtr()->removeFromSuperview();
    auto window = std::make_shared<ui::Window>(ui::screenBounds());
    auto nav = std::make_shared<ui::NavigationController>(screen_);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    chat::ChatMessage received = note(70, 1e9 - 30);
    received.kind = chat::body_kind::location;
    received.location = "50.087451,14.420671";
    host_.events = {received};
    host_.map.standardTiles = drawTiles(50.0875, 14.4213, QColor(230, 226, 214));
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(tapMediaBubble(0));
    auto* check = dynamic_cast<chat::ChatMapViewController*>(screen_->media().mapScreen());
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav->topViewController() == check; }, 5000));
    ut::wait(500); // the push slides in
    QApplication::processEvents();
    const ui::Rect windowBounds = window->bounds();
    for (ui::View* control : std::initializer_list<ui::View*>{check->cancelButton(), check->mapType(),
                                                              check->routeButton(), check->searchBar()}) {
        const ui::Rect inWindow = control->convertRect(control->bounds(), nullptr);
        EXPECT_GE(inWindow.y(), 0);
        EXPECT_LE(inWindow.y() + inWindow.height(), windowBounds.height()) << "below the window";
        EXPECT_TRUE(windowBounds.contains(inWindow.center()));
    }
    const ui::Rect bar = check->cancelButton()->convertRect(check->cancelButton()->bounds(), nullptr);
    EXPECT_GT(bar.y(), windowBounds.height() - 60) << "the bar belongs at the bottom";
    const ui::Rect search = check->searchBar()->convertRect(check->searchBar()->bounds(), nullptr);
    EXPECT_GE(search.y(), 44) << "under the navigation bar";
    // The marker on the place, inside the map.
    const ui::Point at = check->mapView()->convertCoordinate({50.087451, 14.420671});
    EXPECT_NEAR(check->pin()->frame().x(), at.x - 15, 1);
    EXPECT_TRUE(check->mapView()->bounds().contains(check->pin()->frame().center()));
    nav->popViewController(false);
    QApplication::processEvents();
    window.reset();
}

// "Take Photo" opens the camera (the synthetic one here); the photo taken goes to the compose screen,
// made on the main thread, and Accept sends it as a picture.
TEST_F(ChatMediaScreenTest, ATakenPhotoIsComposedThenSent) {
    const auto previousCamera = av::CameraConfiguration::current();
    av::CameraConfiguration synthetic;
    synthetic.kind = av::CameraKind::Synthetic;
    av::CameraConfiguration::setCurrent(synthetic);
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Photos));
    ASSERT_TRUE(ut::answerActionSheet("Take Photo"));
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] {
            return dynamic_cast<ui::ImagePickerController*>(screen_->presentedViewController()) != nullptr;
        },
        5000));
    auto* picker = dynamic_cast<ui::ImagePickerController*>(screen_->presentedViewController());
    // The back camera first; the switch turns to the front one and the picture comes from it.
    EXPECT_EQ(picker->cameraDevice(), ui::ImagePickerControllerCameraDevice::Rear);
    ASSERT_NE(picker->switchButton(), nullptr);
    ASSERT_FALSE(picker->switchButton()->isHidden()) << "two cameras here";
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !picker->isWaitingForCamera(); }, 10000));
    ut::tap(*picker->switchButton());
    EXPECT_EQ(picker->cameraDevice(), ui::ImagePickerControllerCameraDevice::Front);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return picker->takePicture(); }, 10000));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen_->media().composeScreen() != nullptr; }, 5000));
    auto* compose = dynamic_cast<chat::PhotoComposeController*>(screen_->media().composeScreen());
    ASSERT_NE(compose, nullptr);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen_->presentedViewController() == compose; }, 5000))
        << "shown once the camera has gone";
    EXPECT_TRUE(compose->frameButton()->isEnabled());
    EXPECT_TRUE(host_.media.empty()) << "nothing goes before Accept";
    ut::tap(*compose->acceptButton());
    ASSERT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(host_.media[0].type, "image");
    EXPECT_EQ(host_.media[0].fileName.substr(36), ".png");
    av::CameraConfiguration::setCurrent(previousCamera);
}

TEST(VideoRecorderScreen, ButtonsByDevicesAndFocusNames) {
    const struct {
        int cameras, microphones;
        bool toggle, still, record;
    } cases[] = {{2, 1, true, true, true},
                 {1, 1, false, true, true},
                 {1, 0, false, true, true},
                 {0, 1, false, false, true},
                 {0, 0, false, false, false}};
    for (const auto& c : cases) {
        const auto b = chat::updateButtonStates(c.cameras, c.microphones);
        EXPECT_EQ(b.cameraToggle, c.toggle) << c.cameras << c.microphones;
        EXPECT_EQ(b.still, c.still) << c.cameras << c.microphones;
        EXPECT_EQ(b.record, c.record) << c.cameras << c.microphones;
    }
    EXPECT_EQ(chat::stringForFocusMode(0), "locked");
    EXPECT_EQ(chat::stringForFocusMode(1), "auto");
    EXPECT_EQ(chat::stringForFocusMode(2), "continuous");
    EXPECT_EQ(chat::stringForFocusMode(7), "");
}

TEST(VideoRecorderScreen, TapsBecomePointsOfInterestByGravity) {
    using G = chat::VideoGravity;
    const ui::Size tall{320, 480}, landscape{640, 480}, none{};
    const struct {
        ui::Point tapped;
        ui::Size frame, aperture;
        G gravity;
        bool mirrored;
        ui::Point wanted;
    } cases[] = {
        // Stretched: the picture's landscape turned upright.
        {{80, 120}, tall, landscape, G::Resize, false, {0.25, 0.75}},
        {{80, 120}, tall, landscape, G::Resize, true, {0.25, 0.25}},
        // Fitted into a tall view (bars above and below): in the picture, and on a bar.
        {{160, 240}, tall, landscape, G::ResizeAspect, false, {0.5, 0.5}},
        {{0, 120}, tall, landscape, G::ResizeAspect, false, {0.21875, 1}},
        {{160, 10}, tall, landscape, G::ResizeAspect, false, {0.5, 0.5}},
        // Fitted into a wide view (bars left and right).
        {{100, 100}, {480, 200}, landscape, G::ResizeAspect, false, {0.5, 0.5}},
        {{240, 50}, {480, 200}, landscape, G::ResizeAspect, false, {0.25, 0.5}},
        // Filled: the picture overflows the view and is cut.
        {{160, 240}, tall, landscape, G::ResizeAspectFill, false, {0.5, 0.5}},
        // The picture is 360 points wide in a view of 320, 20 cut on each side.
        {{0, 0}, tall, landscape, G::ResizeAspectFill, false, {0, 1 - 20.0 / 360}},
        // 640 points high in a view of 200, 220 cut above.
        {{0, 0}, {480, 200}, landscape, G::ResizeAspectFill, false, {220.0 / 640, 1}},
        // No picture yet: the centre.
        {{10, 10}, tall, none, G::ResizeAspectFill, false, {0.5, 0.5}},
    };
    for (const auto& c : cases) {
        const ui::Point p =
            chat::convertToPointOfInterest(c.tapped, c.frame, c.aperture, c.gravity, c.mirrored);
        EXPECT_NEAR(p.x, c.wanted.x, 1e-9)
            << c.tapped.x << "," << c.tapped.y << " gravity " << int(c.gravity);
        EXPECT_NEAR(p.y, c.wanted.y, 1e-9)
            << c.tapped.x << "," << c.tapped.y << " gravity " << int(c.gravity);
    }
}

namespace {

// The cameras of a test, put back afterwards.
struct CameraKindScope {
    explicit CameraKindScope(av::CameraConfiguration c) { av::CameraConfiguration::setCurrent(c); }
    ~CameraKindScope() {
        av::CameraConfiguration::setCurrent(previous);
        av::setSyntheticStillPicture({});
    }
    const av::CameraConfiguration previous = av::CameraConfiguration::current();
};

const av::CameraConfiguration kSyntheticCameras{av::CameraKind::Synthetic, {}};

// A still grey picture that both synthetic cameras show, so that a snapshot holds still.
void holdUpStillPicture() {
    av::SyntheticStillPicture still;
    still.width = 200;
    still.height = 200;
    still.grey.resize(200 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            still.grey[size_t(y) * 200 + size_t(x)] = uint8_t(((x / 25 + y / 25) % 2) ? 220 : 40);
    av::setSyntheticStillPicture(still);
}

void shake(const ui::View& anyView) {
    QTest::keyClick(ut::hostWidget(anyView), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
}

} // namespace

// "Take Video" opens the recorder on the back camera (the synthetic cameras, the tone as the
// microphone). The camera switch goes to the front camera in the same preview; Photo takes a JPEG
// into the album; a shake starts the recording, the cameras switch while it records, a shake stops
// it: the movie, H.264 with AAC, as long as it was recorded, goes to the chat as a clip (".mp4")
// and the screen closes. A shake after that records nothing.
TEST_F(ChatMediaScreenTest, ARecordedClipIsSent) {
    CameraKindScope cameras(kSyntheticCameras);
    holdUpStillPicture();
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Video));
    ASSERT_TRUE(ut::answerActionSheet("Take Video"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen_->media().recorderScreen() != nullptr; }, 5000));
    auto* recorder = dynamic_cast<chat::TomviViewController*>(screen_->media().recorderScreen());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return screen_->presentedViewController() == recorder; }, 5000));
    EXPECT_EQ(recorder->recordButton()->currentTitle(), "Record");
    EXPECT_TRUE(recorder->cameraToggleButton()->isEnabled()) << "two cameras";
    EXPECT_TRUE(recorder->stillButton()->isEnabled());
    EXPECT_TRUE(recorder->recordButton()->isEnabled());
    EXPECT_EQ(recorder->focusModeLabel()->text(), "focus: locked")
        << "the synthetic camera has a fixed focus";
    EXPECT_FALSE(recorder->captureManager()->isFrontCamera()) << "the back camera first";
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder->preview()->framesShown() >= 3; }, 10000));
    EXPECT_FALSE(recorder->preview()->isMirrored());
    const std::string snapshot = zavrel::test::makeTempDir("recorder") + "/chat_video_recorder@2x.png";
    EXPECT_TRUE(ui::snapshot(*recorder->viewPtr(), snapshot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot, "chat_video_recorder"));
    av::setSyntheticStillPicture({});

    // Taps on a camera without focus controls focus nothing.
    ut::tap(*recorder->videoPreviewView(), {100, 100});
    ut::doubleTap(*recorder->videoPreviewView(), {100, 100});
    EXPECT_EQ(recorder->focusModeLabel()->text(), "focus: locked");

    ut::tap(*recorder->cameraToggleButton());
    EXPECT_TRUE(recorder->captureManager()->isFrontCamera());
    EXPECT_TRUE(recorder->preview()->isMirrored()) << "the front camera as in a mirror";
    const uint64_t shown = recorder->preview()->framesShown();
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return recorder->preview()->framesShown() >= shown + 3; }, 10000))
        << "the same preview shows the other camera";

    ut::tap(*recorder->stillButton());
    EXPECT_FALSE(recorder->stillButton()->isEnabled()) << "off until the photo is taken";
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder->stillButton()->isEnabled(); }, 10000));
    ASSERT_EQ(recorder->captureManager()->savedStills().size(), 1u);
    const std::string still = recorder->captureManager()->savedStills()[0];
    EXPECT_EQ(still.substr(0, host_.album.size()), host_.album);
    QImage photo;
    ASSERT_TRUE(photo.load(QString::fromStdString(still), "JPEG")) << still;
    EXPECT_EQ(photo.size(), QSize(640, 480));
    EXPECT_TRUE(ut::shownAlerts().empty());

    shake(*recorder->view());
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return recorder->recordButton()->currentTitle() == "Stop"; }, 5000));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return recorder->captureManager()->framesWritten() >= 15; }, 30000));
    ut::tap(*recorder->cameraToggleButton());
    EXPECT_FALSE(recorder->captureManager()->isFrontCamera());
    const int atSwitch = recorder->captureManager()->framesWritten();
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return recorder->captureManager()->framesWritten() >= atSwitch + 15; }, 30000))
        << "the recording goes on with the other camera";
    shake(*recorder->view());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host_.media.empty(); }, 30000));
    EXPECT_EQ(host_.media[0].type, "media");
    EXPECT_EQ(host_.media[0].fileName.substr(36), ".mp4");
    const std::string path = host_.folder + host_.media[0].fileName;
    EXPECT_EQ(zavrel::test::probeMovie(path, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(zavrel::test::probeMovie(path, "stream=codec_name", "a:0"), "aac");
    const double length = std::atof(zavrel::test::probeMovie(path, "format=duration").c_str());
    EXPECT_GT(length, 0.8);
    EXPECT_LE(length, seconds + 0.5);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen_->presentedViewController() == nullptr; }, 5000))
        << "the recorder closes itself";
    EXPECT_TRUE(ut::shownAlerts().empty());
    // Also in the album, beside the photo.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host_.album), {}), 2);

    shake(*screen_->view());
    QApplication::processEvents();
    EXPECT_EQ(host_.media.size(), 1u);
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
}

// Escape closes the recorder while it records, and so does its presenter closing it (a call coming,
// the screen beneath going): no movie goes to its delegate and the camera stops.
TEST_F(ChatMediaScreenTest, ClosingTheRecorderStopsItsCameraWithoutAMovie) {
    CameraKindScope cameras(kSyntheticCameras);
    const struct {
        const char* road;
        std::function<void(ui::ViewController& presenter, chat::TomviViewController& recorder)> close;
    } roads[] = {
        {"Escape", [](ui::ViewController&, chat::TomviViewController& r) { ut::pressEscape(*r.view()); }},
        {"its presenter",
         [](ui::ViewController& p, chat::TomviViewController&) { p.dismissViewController(false); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        auto window = std::make_shared<ui::Window>();
        auto presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        std::vector<std::string> delivered;
        auto recorder = std::make_shared<chat::TomviViewController>(
            [&](const std::string& path) { delivered.push_back(path); }, host_.album);
        presenter->presentViewController(recorder, false);
        ASSERT_TRUE(zavrel::test::waitUntil(
            [&] { return presenter->presentedViewController() == recorder.get(); }, 5000));
        ut::tap(*recorder->recordButton());
        ASSERT_TRUE(
            zavrel::test::waitUntil([&] { return recorder->captureManager()->framesWritten() >= 5; }, 30000));
        road.close(*presenter, *recorder);
        ASSERT_TRUE(
            zavrel::test::waitUntil([&] { return presenter->presentedViewController() == nullptr; }, 5000));
        EXPECT_FALSE(recorder->captureManager()->session()->isRunning());
        EXPECT_FALSE(recorder->isRecording());
        shake(*presenter->view());
        QApplication::processEvents();
        EXPECT_TRUE(delivered.empty());
        EXPECT_TRUE(ut::shownAlerts().empty());
    }
}

namespace {

// Holds the photo's worker in its word of the photo until the test lets it go, or for two seconds at
// most: only a stop that waits for the worker sees it end.
struct HeldPhotoWord : chat::TomviCaptureManagerDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, letGo = false, ended = false;
    void captureManagerStillImageCaptured(chat::TomviCaptureManager&) override {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return letGo; });
        ended = true;
    }
    bool hasEntered() {
        std::lock_guard lock(mutex);
        return entered;
    }
    bool hasEnded() {
        std::lock_guard lock(mutex);
        return ended;
    }
    void release() {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

} // namespace

// The recorder's stop (its Escape, its screen going) leaves no photo's worker behind: a photo being
// saved is in the album, and its worker has ended, when the stop returns.
TEST_F(ChatMediaScreenTest, StoppingTheCameraWaitsForThePhotoBeingSaved) {
    CameraKindScope cameras(kSyntheticCameras);
    HeldPhotoWord word;
    chat::TomviCaptureManager manager(&word, host_.album, host_.folder + "tmp");
    ASSERT_TRUE(manager.setupSession());
    manager.startRunning();
    manager.captureStillImage();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return word.hasEntered(); }, 10000));
    manager.stopRunning();
    const bool ended = word.hasEnded();
    word.release();
    EXPECT_TRUE(ended) << "the stop returned while the photo's worker still ran";
    EXPECT_FALSE(manager.session()->isRunning());
    ASSERT_EQ(manager.savedStills().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(manager.savedStills()[0]));
}

namespace {

// A camera whose device focuses: the focus the screen asks for, and the mode it reports.
struct FocusingManager : chat::TomviCaptureManager {
    using chat::TomviCaptureManager::TomviCaptureManager;
    std::vector<std::pair<std::string, ui::Point>> asked;
    av::FocusMode mode = av::FocusMode::Continuous;
    bool supportsFocusPointOfInterest() const override { return true; }
    av::FocusMode focusMode() const override { return mode; }
    void autoFocusAtPoint(ui::Point p) override {
        asked.push_back({"once", p});
        mode = av::FocusMode::Auto;
    }
    void continuousFocusAtPoint(ui::Point p) override {
        asked.push_back({"continuous", p});
        mode = av::FocusMode::Continuous;
    }
};

} // namespace

// On a camera that focuses, one tap focuses once at the tapped point of the filled preview, two taps
// focus continuously at the centre without the single tap's focus; the label follows.
TEST_F(ChatMediaScreenTest, TapsFocusWhereTheCameraCanFocus) {
    CameraKindScope cameras(kSyntheticCameras);
    auto recorder = std::make_shared<chat::TomviViewController>([](const std::string&) {}, host_.album);
    auto manager = std::make_unique<FocusingManager>(nullptr, host_.album, host_.folder + "tmp");
    FocusingManager* focusing = manager.get();
    recorder->setCaptureManager(std::move(manager));
    ASSERT_TRUE(focusing->setupSession());
    root->addSubview(recorder->viewPtr());
    QApplication::processEvents();
    EXPECT_EQ(recorder->focusModeLabel()->text(), "focus: continuous");
    const ui::Size area = recorder->videoPreviewView()->frame().size;
    ut::tap(*recorder->videoPreviewView(), {5, 5});
    // Once the double tap has failed.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !focusing->asked.empty(); }, 5000));
    ASSERT_EQ(focusing->asked.size(), 1u);
    EXPECT_EQ(focusing->asked[0].first, "once");
    const ui::Point corner =
        chat::convertToPointOfInterest({5, 5}, area, {640, 480}, chat::VideoGravity::ResizeAspectFill, false);
    EXPECT_NEAR(focusing->asked[0].second.x, corner.x, 1e-9);
    EXPECT_NEAR(focusing->asked[0].second.y, corner.y, 1e-9);
    EXPECT_EQ(recorder->focusModeLabel()->text(), "focus: auto");
    ut::doubleTap(*recorder->videoPreviewView(), {200, 300});
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return focusing->asked.size() >= 2; }, 5000));
    EXPECT_EQ(recorder->focusModeLabel()->text(), "focus: continuous");
    // A single tap after it: its focus comes next, with nothing of the double tap's between.
    ut::tap(*recorder->videoPreviewView(), {5, 5});
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return focusing->asked.size() >= 3; }, 5000));
    ASSERT_EQ(focusing->asked.size(), 3u);
    EXPECT_EQ(focusing->asked[2].first, "once") << "the double tap did not also focus once";
    EXPECT_EQ(focusing->asked[1].first, "continuous");
    EXPECT_EQ(focusing->asked[1].second.x, 0.5);
    EXPECT_EQ(focusing->asked[1].second.y, 0.5);
    recorder->viewPtr()->removeFromSuperview();
}

// The buttons follow the cameras as they come and go: two, one (a still picture), none (the record
// button alone, for the microphone, and recording without a camera is said to fail). A photo that
// cannot be saved is said too, and the button comes back.
TEST_F(ChatMediaScreenTest, RecorderButtonsFollowTheCamerasAndFailuresAreSaid) {
    CameraKindScope cameras(kSyntheticCameras);
    // The album is a file: nothing can be saved into it.
    const std::string album = host_.folder + "album-file";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(album, "not a folder"));
    auto recorder = std::make_shared<chat::TomviViewController>([](const std::string&) {}, album);
    root->addSubview(recorder->viewPtr());
    QApplication::processEvents();
    EXPECT_TRUE(recorder->cameraToggleButton()->isEnabled());

    // A tap that fails: the alert says so, OK closes it, and the button works again.
    const auto failureIsSaid = [](ui::Button& button, const std::string& title) {
        ut::tap(button);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !ut::shownAlerts().empty(); }, 10000));
        EXPECT_EQ(ut::shownAlerts().back()->title(), title);
        ASSERT_TRUE(ut::answerAlert("OK"));
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return button.isEnabled(); }, 10000));
    };
    ASSERT_NO_FATAL_FAILURE(failureIsSaid(*recorder->stillButton(), "The photo could not be saved"));

    const std::string picture = host_.folder + "held.png";
    QImage held(64, 64, QImage::Format_RGB32);
    held.fill(Qt::darkGreen);
    ASSERT_TRUE(held.save(QString::fromStdString(picture)));
    av::CameraConfiguration::setCurrent({av::CameraKind::Picture, picture});
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !recorder->cameraToggleButton()->isEnabled(); }, 10000))
        << "one camera: no switch";
    EXPECT_TRUE(recorder->stillButton()->isEnabled());
    EXPECT_TRUE(recorder->recordButton()->isEnabled());

    av::CameraConfiguration::setCurrent({av::CameraKind::None, {}});
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !recorder->stillButton()->isEnabled(); }, 10000));
    EXPECT_FALSE(recorder->cameraToggleButton()->isEnabled());
    EXPECT_TRUE(recorder->recordButton()->isEnabled()) << "the microphone is there";
    recorder->viewPtr()->removeFromSuperview();

    // Opened without a camera: no preview, no focus label; the record button alone, and recording
    // says why it cannot.
    auto bare = std::make_shared<chat::TomviViewController>([](const std::string&) {}, album);
    root->addSubview(bare->viewPtr());
    QApplication::processEvents();
    EXPECT_EQ(bare->preview(), nullptr);
    EXPECT_EQ(bare->focusModeLabel(), nullptr);
    EXPECT_FALSE(bare->cameraToggleButton()->isEnabled());
    EXPECT_FALSE(bare->stillButton()->isEnabled());
    EXPECT_TRUE(bare->recordButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(failureIsSaid(*bare->recordButton(), "The recording could not be started"));
    EXPECT_EQ(bare->recordButton()->currentTitle(), "Record");
    bare->viewPtr()->removeFromSuperview();
}

namespace {

// The long-press menu's actions, kept: a menu comes only with somewhere for its items to go.
struct KeptActions : chat::MessageActionsHost {
    void copyText(const std::string&) override {}
    void pickForwardTargets(ui::ViewController&,
                            std::function<void(const std::vector<chat::ForwardTarget>&)>) override {}
    bool forwardMessage(const chat::ChatMessage&, const std::string&) override { return true; }
    void forwardIntoNewRoom(const chat::ChatMessage&, const std::vector<chat::ForwardTarget>&) override {}
    void deleteMessage(const chat::ChatMessage&) override {}
    bool saveMedia(const chat::ChatMessage&) override { return true; }
    bool chatGroupMessage() override { return false; }
};

} // namespace

// A press held on a picture, a card or a voice note is the row's long press, as on a text: its menu
// comes, and letting go opens nothing and plays nothing. A plain tap still does.
TEST_F(ChatMediaScreenTest, AHeldPressOnAMediaBubbleShowsItsMenuAndOpensNothing) {
    KeptActions actions;
    screen_->setMessageActions(&actions);
    QImage photo(200, 150, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 60));
    ASSERT_TRUE(photo.save(QString::fromStdString(host_.folder + "photo.png")));
    std::ofstream(host_.folder + "ada.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada "
                                               "Lovelace\r\nTEL;TYPE=CELL:+44 20 7946 0000\r\nEND:VCARD\r\n";
    std::string error;
    ASSERT_TRUE(av::writeVoiceNote(host_.folder + "note.m4a", zavrel_test::sine(16000, 3.2, 440, 8000), 16000,
                                   1, &error))
        << error;
    const struct {
        const char* kind;
        int bodyKind;
        const char* file;
    } kinds[] = {{"picture", chat::body_kind::image, "photo.png"},
                 {"card", chat::body_kind::vcard, "ada.vcf"},
                 {"voice note", chat::body_kind::audio, "note.m4a"}};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        chat::ChatMessage m = note(int64_t(60 + i), 1e9 - 60 + double(i));
        m.kind = kinds[i].bodyKind;
        host_.events.push_back(m);
        host_.files[m.id] = host_.folder + kinds[i].file;
    }
    screen_->viewWillAppear(false);
    QApplication::processEvents();
    auto& menu = ui::MenuController::sharedMenuController();
    const auto opened = [&] {
        return screen_->presentedViewController() != nullptr || screen_->media().playingNote() != 0;
    };
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].kind);
        chat::BaloonCell* cell = chat::test::bubbleAt(*screen_, int(i), ui::TableViewScrollPosition::Middle);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->mediaBubble(), nullptr);
        ui::Button& bubble = *cell->mediaBubble()->bubble();
        menu.setMenuVisible(false);
        ut::longPress(bubble, ui::Point{bubble.bounds().width() / 2, bubble.bounds().height() / 2});
        QApplication::processEvents();
        EXPECT_TRUE(menu.isMenuVisible()) << "no menu";
        ASSERT_FALSE(menu.visibleTitles().empty());
        EXPECT_EQ(menu.visibleTitles().front(), "Save");
        EXPECT_FALSE(opened()) << "the release opened the medium";
        menu.setMenuVisible(false);
        screen_->media().stopPlayback();
        if (screen_->presentedViewController()) screen_->dismissViewController(false);
        QApplication::processEvents();

        ut::tap(bubble);
        QApplication::processEvents();
        EXPECT_TRUE(opened()) << "a tap opens it";
        EXPECT_FALSE(menu.isMenuVisible());
        screen_->media().stopPlayback();
        if (screen_->presentedViewController()) screen_->dismissViewController(false);
        QApplication::processEvents();
    }
    screen_->setMessageActions(nullptr);
}
