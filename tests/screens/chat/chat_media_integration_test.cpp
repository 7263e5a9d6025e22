// Chat media over the engine: a photo picked from disk is written into the media folder, stored as an
// own picture message and uploaded by its bubble to the web-API fake (held answers keep it in flight,
// so the progress ring shows); a tap on the ring cancels, the failure button's "Try Again" uploads
// it again, and once the fake answers the message goes to baresip through kamailio with a download
// address that serves the same bytes (baresip refuses all but text/plain, which shows it got it). A received
// picture downloads into its bubble; a download that fails offers its retry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <filesystem>

#include "engine/services/DownloadService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/av/MovieWriter.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/CircularProgressView.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatMediaFiles.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/MediaBubble.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/attachment_taps.h"
#include "tests/screens/chat/sipp_chat_message.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace av = zavrel::av;
namespace chat = zavrel::screens::chat;

namespace {

using chat::test::FileAnswer;

// The SIP side as far as the chat needs it: records each MESSAGE it is given, answers none.
class RecordingSipSender : public engine::NgnSipMessageSender {
public:
    bool sendSipMessage(const std::string& user, const std::string& content, const std::string&,
                        std::function<void(bool)>, const std::string&) override {
        sent.push_back(user + ": " + content);
        return true;
    }
    std::vector<std::string> sent;
};

class ChatMediaOverEngine : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        storage_ = std::make_shared<NgnStorageService>();
        storage_->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history_ = std::make_shared<NgnHistoryService>(storage_);
        ASSERT_TRUE(history_->start());
    }
    void TearDown() override {
        if (screen_) {
            screen_->viewPtr()->removeFromSuperview();
            screen_.reset();
        }
        ui::ImagePickerController::setFileChooser(nullptr);
        UploadService::sharedInstance().cancelAll();
        DownloadService::sharedInstance().cancelAll();
        zavrel::test::processEventsFor(50);
        messaging::iZavrelMessageManager::sharedInstance().setContext({});
        host_.reset();
        manager_.reset();
        if (kamailio_) {
            NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
            EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        }
        web_.reset();
        if (history_) history_->stop();
        if (storage_) storage_->stop();
        uitest::UiTest::TearDown();
    }
    // The engine's message context with this history, shared (the upload service answers the shared
    // manager) and the screen's own.
    void startManager(engine::NgnSipMessageSender* sip = nullptr) {
        context_ = messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr);
        context_.history = history_;
        if (sip) context_.sip = sip;
        messaging::iZavrelMessageManager::sharedInstance().setContext(context_);
        manager_ = std::make_unique<messaging::iZavrelMessageManager>(context_);
        chat::EngineChatHost::Hooks hooks;
        hooks.ownDisplayName = [] { return std::string("Alice"); };
        hooks.ownId = [] { return std::string("alice"); };
        host_ = std::make_unique<chat::EngineChatHost>(history_, *manager_, hooks);
    }
    void open(const std::string& party) {
        host_->setParty(party);
        screen_ = std::make_shared<chat::ChatViewController>(*host_);
        screen_->setRemoteParty(party);
        root->addSubview(screen_->viewPtr());
        screen_->beginAppearanceTransition(true, false);
        screen_->endAppearanceTransition();
        QApplication::processEvents();
    }
    std::shared_ptr<NgnHistorySMSEvent> newest(const std::string& party) {
        std::shared_ptr<NgnHistoryEvent> found;
        for (const auto& [id, e] : history_->partyEvents(party))
            if (!found || e->start() >= found->start()) found = e;
        return std::dynamic_pointer_cast<NgnHistorySMSEvent>(found);
    }
    // The history's notices, as the application relays them.
    void relay(int type, const std::shared_ptr<NgnHistorySMSEvent>& event) {
        const chat::ChatMessage m = chat::chatMessageOf(*event);
        screen_->onHistoryEvent(type, &m);
        QApplication::processEvents();
    }
    chat::BaloonCell* lastBubble() {
        const int rows = screen_->tableView()->numberOfRowsInSection(0);
        if (rows == 0) return nullptr;
        screen_->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1},
                                                     ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<chat::BaloonCell*>(
            screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }
    chat::MediaBubble* lastMedia() {
        chat::BaloonCell* cell = lastBubble();
        return cell ? cell->mediaBubble() : nullptr;
    }
    // The photo the file chooser answers with: a picture of one colour in a file of that name.
    std::shared_ptr<FileAnswer> choosePhoto(int width, int height, const QColor& colour,
                                            const std::string& name) {
        const std::string path = zavrel::test::makeTempDir("photos") + "/" + name;
        QImage photo(width, height, QImage::Format_RGB32);
        photo.fill(colour);
        EXPECT_TRUE(photo.save(QString::fromStdString(path)));
        auto chooser = std::make_shared<FileAnswer>();
        chooser->path = path;
        ui::ImagePickerController::setFileChooser(chooser);
        return chooser;
    }
    // A picture picked for bob in his open chat whose upload the web API refused: failed, with its
    // failure button. Null (with the failure reported) otherwise.
    std::shared_ptr<NgnHistorySMSEvent> failedPicture() {
        choosePhoto(64, 48, QColor(10, 10, 200), "p.png");
        open("bob");
        web_->fake().setHttpFailure(500);
        EXPECT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Photos));
        EXPECT_TRUE(ut::answerActionSheet("Choose Existing"));
        EXPECT_TRUE(test::waitUntil([&] { return newest("bob") != nullptr; }, 10000));
        auto event = newest("bob");
        if (!event) return nullptr;
        relay(0, event);
        const bool failed = test::waitUntil(
            [&] {
                auto* m = lastMedia();
                return event->status() == 8 && m && m->failedButton() != nullptr;
            },
            10000);
        EXPECT_TRUE(failed) << "the refused upload shows no failure";
        return failed ? event : nullptr;
    }
    std::string mediaFolder() const {
        return foundation::documentsDirectory() + "/" + chat::kChatMediaFolder;
    }

    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<web_test::FakeOperatorSetup> web_;
    sip_test::SipEvents events_;
    std::shared_ptr<NgnStorageService> storage_;
    std::shared_ptr<NgnHistoryService> history_;
    messaging::iZavrelMessageManager::Context context_;
    std::unique_ptr<messaging::iZavrelMessageManager> manager_;
    std::unique_ptr<chat::EngineChatHost> host_;
    std::shared_ptr<chat::ChatViewController> screen_;
};

} // namespace

TEST_F(ChatMediaOverEngine, PickedPhotoUploadsCancelsRetriesAndReachesBaresip) {
    std::string error;
    kamailio_ = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio_) << error;
    const int port = kamailio_->port();
    sip_test::configureAccount("alice", port);
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    auto baresip = sip_test::startRegisteredBob("127.0.0.1:" + std::to_string(port), &error);
    ASSERT_TRUE(baresip) << error;
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    startManager();

    const auto chooser = choosePhoto(300, 200, QColor(200, 40, 40), "holiday.jpg");

    open("bob");
    web_->fake().holdUploadAnswers(true);
    ASSERT_TRUE(chat::test::tapAttachmentItem(*screen_, chat::AttachmentItem::Photos));
    ASSERT_TRUE(ut::answerActionSheet("Choose Existing"));
    ASSERT_TRUE(test::waitUntil([&] { return newest("bob") != nullptr; }, 10000))
        << "asked " << chooser->asked << ", alerts " << ut::shownAlerts().size();
    EXPECT_EQ(chooser->asked, 1);

    // Stored: an own picture message, new, whose address names the file written in the media folder.
    auto event = newest("bob");
    EXPECT_EQ(event->status(), 1);
    EXPECT_EQ(event->messageStatus(), 1);
    EXPECT_EQ(event->sender(), "Me");
    const std::string local = event->getLocalMediaFile().value_or("");
    ASSERT_FALSE(local.empty());
    const std::string name = std::filesystem::path(local).filename();
    EXPECT_EQ(name.size(), 36u + 4u) << name;
    EXPECT_EQ(name.substr(36), ".png");
    EXPECT_EQ(std::filesystem::path(local).parent_path(), std::filesystem::path(mediaFolder()).parent_path());
    EXPECT_EQ(event->getSMSParser()->urlLocal(), web_->fake().base() + "/m/" + name);
    QImage written(QString::fromStdString(local));
    ASSERT_EQ(written.size(), QSize(300, 200));
    EXPECT_EQ(QColor(written.pixel(150, 100)).red(), 200);

    // Its bubble uploads it: the answer is held, so the ring stays with the bytes sent.
    relay(0, event);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* m = lastMedia();
            return m && m->progressView() && !m->progressView()->isHidden() &&
                   m->progressView()->progress() == 1.0f;
        },
        10000));
    chat::MediaBubble* media = lastMedia();
    ASSERT_TRUE(media->joined());
    EXPECT_EQ(*media->joined(), chat::TransferDirection::Upload);
    ASSERT_NE(media->sizeLabel(), nullptr);
    EXPECT_NE(media->sizeLabel()->text().find(" KB/"), std::string::npos) << media->sizeLabel()->text();
    EXPECT_NE(media->picture(), nullptr);

    // A tap on the ring cancels: the message is marked failed and the row offers the retry.
    ut::tap(*media->progressView());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* m = lastMedia();
            return event->status() == 8 && m && m->failedButton() != nullptr;
        },
        10000));
    EXPECT_EQ(UploadService::sharedInstance().uploading(event->id()), -2);
    EXPECT_TRUE(lastBubble()->layout().failedButton.has_value());
    EXPECT_FALSE(lastBubble()->layout().failedResends);

    // "Try Again": new once more, and the redraw uploads it again; the fake now answers.
    web_->fake().holdUploadAnswers(false);
    ut::tap(*lastMedia()->failedButton());
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    const auto sent = events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
        return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
    });
    ASSERT_TRUE(sent) << kamailio_->output();
    // baresip takes text/plain only: its refusal of the picture's body says the MESSAGE reached it.
    EXPECT_EQ(sent->eventType(), MESSAGING_EVENT_FAILURE);
    EXPECT_EQ(sent->sipPhrase(), "Unsupported Media Type");
    // Refused: failed, never "Delivered".
    EXPECT_TRUE(test::waitUntil([&] { return event->messageStatus() == 3; }, 10000))
        << event->messageStatus();
    const auto uploads = web_->fake().uploads();
    ASSERT_GE(uploads.size(), 2u);
    EXPECT_TRUE(uploads.back().valid) << uploads.back().problem;
    EXPECT_EQ(uploads.back().fileName, name);

    // The message baresip got names the download address, which serves the same bytes.
    const std::string body = event->getContentAsString().value_or("");
    const size_t at = body.find("http://");
    ASSERT_NE(at, std::string::npos) << body;
    std::string url = body.substr(at, body.find('"', at) - at);
    for (size_t amp; (amp = url.find("&amp;")) != std::string::npos;)
        url.replace(amp, 5, "&");
    EXPECT_NE(url.find("&filename=" + name), std::string::npos) << url;
    foundation::URLRequest request;
    request.url = url;
    const auto served = foundation::sendSynchronousRequest(request);
    ASSERT_TRUE(served.ok()) << served.errorMessage;
    std::string stored;
    ASSERT_TRUE(foundation::readFile(local, stored));
    EXPECT_EQ(served.body, stored);
    // Uploaded and sent, then refused by baresip: the bubble shows the picture without transfer, and
    // the refusal as a failure with its retry (the text did not reach a person).
    relay(2, event);
    ASSERT_TRUE(test::waitUntil([&] { return event->status() == 8; }, 10000));
    relay(2, event);
    EXPECT_NE(lastMedia()->failedButton(), nullptr);
    EXPECT_EQ(lastMedia()->joined(), std::nullopt);
    EXPECT_EQ(lastMedia()->progressView(), nullptr);
    ASSERT_TRUE(lastBubble()->layout().media);
    EXPECT_TRUE(lastBubble()->layout().media->pictureName.empty());
    EXPECT_EQ(lastBubble()->layout().media->picture->height(), 120);
}

TEST_F(ChatMediaOverEngine, ReceivedPictureDownloadsIntoItsBubbleAndAFailedOneOffersTryAgain) {
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    startManager();
    QImage photo(160, 240, QImage::Format_RGB32);
    photo.fill(QColor(30, 90, 200));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
    }
    const std::string id = web_->fake().addMedia(png.toStdString());
    web_->fake().setDownloadPacing(4096, 5);
    const auto receive = [&](const std::string& url) {
        auto sms = NgnSMS::imageSMS(url);
        auto event = std::dynamic_pointer_cast<NgnHistorySMSEvent>(
            NgnHistoryEvent::createSMSEventWithStatus(HistoryEventStatus_Incoming, "bob", sms));
        EXPECT_TRUE(history_->addEvent(event));
        return event;
    };
    open("bob");
    auto good = receive(web_->fake().mediaUrl(id, "seen.png"));
    relay(0, good);
    // The placeholder first, then the picture's thumbnail (120 high) once the file is in.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* cell = lastBubble();
            return cell && cell->layout().media && cell->layout().media->pictureName.empty() &&
                   cell->layout().media->picture->height() == 120;
        },
        10000));
    EXPECT_EQ(lastBubble()->layout().media->picture->width(), 80);
    std::string file;
    ASSERT_TRUE(foundation::readFile(good->getLocalMediaFile().value_or(""), file));
    EXPECT_EQ(file, png.toStdString());

    // A missing medium: the download fails, the row shows the failure button, "Try Again" marks it
    // incoming again and the redraw asks for it once more.
    auto bad = receive(web_->fake().mediaUrl("no-such", "gone.png"));
    relay(0, bad);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* m = lastMedia();
            return bad->status() == 64 && m && m->failedButton() != nullptr;
        },
        10000));
    EXPECT_EQ(lastBubble()->layout().media->pictureName, chat::kDownloadWaitingImage);
    const auto asked = [&] {
        size_t n = 0;
        for (const auto& r : web_->fake().server().requests())
            n += r.target.find("no-such") != std::string::npos;
        return n;
    };
    EXPECT_EQ(asked(), 1u) << [&] {
        std::string all;
        for (const auto& r : web_->fake().server().requests())
            all += r.method + " " + r.target + "\n";
        return all;
    }();
    ut::tap(*lastMedia()->failedButton());
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    ASSERT_TRUE(test::waitUntil([&] { return asked() == 2 && bad->status() == 64; }, 10000)) << asked();
}

// Another client's picture: SIPp's MESSAGE, whose body names the web-API fake's address, goes through
// kamailio to the engine; stored as the window stores incoming messages, it opens as a left bubble that
// downloads the medium and shows it.
TEST_F(ChatMediaOverEngine, PictureMessageFromSippDownloadsAndShows) {
    std::string error;
    kamailio_ = PeerProcess::start(test::peers::kamailio(), &error);
    ASSERT_TRUE(kamailio_) << error;
    const std::string domain = "127.0.0.1:" + std::to_string(kamailio_->port());
    sip_test::configureAccount("alice", kamailio_->port());
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    startManager();
    QImage photo(160, 240, QImage::Format_RGB32);
    photo.fill(QColor(20, 160, 60));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
    }
    const std::string url = web_->fake().mediaUrl(web_->fake().addMedia(png.toStdString()), "garden.png");

    auto sipp = PeerProcess::start(chat::test::sippSendingMessage("sip:carol@example.net", "alice", domain,
                                                                  "text/html",
                                                                  chat::test::mediaMessageBody("img", url)),
                                   &error);
    ASSERT_TRUE(sipp) << error;
    const auto in = events_.waitFor<NgnMessagingEventArgs>(
        kNgnMessagingEventArgs_Name, [](const auto& e) { return e.eventType() == MESSAGING_EVENT_INCOMING; });
    ASSERT_TRUE(in) << sipp->output() << kamailio_->output();
    EXPECT_EQ(in->getExtraStringWithKey("username"), "carol");
    screens::ChatEventRouter::Hooks hooks;
    hooks.history = history_;
    screens::ChatEventRouter router(hooks);
    router.onMessagingEvent(*in);
    ASSERT_TRUE(test::waitUntil([&] { return !sipp->running(); }, 15000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the engine did not answer 200: " << sipp->output();

    // Stored as carol's picture, pointing at the fake's address.
    auto event = newest("carol");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->status(), HistoryEventStatus_Incoming);
    EXPECT_EQ(event->getSMSParser()->smsKind() & SMS_KIND_IMAGE, uint32_t(SMS_KIND_IMAGE));
    EXPECT_EQ(event->getMediaUrl().value_or(""), url);

    // Its bubble shows the placeholder, downloads, and then draws the picture's thumbnail (120 high).
    open("carol");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* cell = lastBubble();
            return cell && cell->layout().media && cell->layout().media->pictureName.empty() &&
                   cell->layout().media->picture->height() == 120;
        },
        15000));
    EXPECT_TRUE(lastBubble()->layout().left);
    EXPECT_EQ(lastBubble()->layout().media->picture->width(), 80);
    EXPECT_EQ(lastMedia()->failedButton(), nullptr);
    std::string file;
    ASSERT_TRUE(foundation::readFile(event->getLocalMediaFile().value_or(""), file));
    EXPECT_EQ(file, png.toStdString());
    const QImage stored = QImage::fromData(QByteArray::fromStdString(file));
    EXPECT_EQ(QColor(stored.pixel(80, 120)).green(), 160);
}

// A received clip downloads and shows its first picture, shrunk to the thumbnail height, with the play
// button; a clip with no picture keeps a placeholder of the thumbnail's height, made once.
TEST_F(ChatMediaOverEngine, ReceivedClipShowsItsFirstPicture) {
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    startManager();
    const std::string dir = zavrel::test::makeTempDir("clips");
    {
        av::MovieWriter writer;
        ASSERT_TRUE(writer.open(dir + "/tall.mp4", 160, 240));
        std::vector<uint8_t> bgra(160 * 240 * 4, 200);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(writer.append(bgra, 160 * 4, i * 100));
        std::atomic<bool> done{false};
        writer.finish([&](bool, const std::string&) { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 30000));
    }
    std::string clip;
    ASSERT_TRUE(foundation::readFile(dir + "/tall.mp4", clip));
    const auto receive = [&](const std::string& bytes, const std::string& name) {
        auto event = std::dynamic_pointer_cast<NgnHistorySMSEvent>(NgnHistoryEvent::createSMSEventWithStatus(
            HistoryEventStatus_Incoming, "bob",
            NgnSMS::videoSMS(web_->fake().mediaUrl(web_->fake().addMedia(bytes), name))));
        EXPECT_TRUE(history_->addEvent(event));
        return event;
    };
    // The last row drawn for that message, once downloaded (with its first picture, when asked). The
    // time allowed only guards against a hang: a download and a decode under a sanitizer on a loaded
    // machine take what they take.
    const auto downloaded = [&](const std::shared_ptr<NgnHistorySMSEvent>& event, bool picture) {
        const int64_t id = chat::chatMessageOf(*event).id;
        return test::waitUntil(
            [&] {
                auto* cell = lastBubble();
                if (!cell || !cell->layout().media || !cell->mediaBubble()) return false;
                const auto& media = *cell->layout().media;
                return cell->mediaBubble()->messageId() == id && media.playButton.has_value() &&
                       (!picture || media.pictureName.empty());
            },
            60000);
    };
    open("bob");
    auto good = receive(clip, "tall.mp4");
    relay(0, good);
    ASSERT_TRUE(downloaded(good, true));
    EXPECT_EQ(lastBubble()->layout().media->picture->size, (ui::Size{80, 120}));
    ASSERT_NE(lastMedia()->playButton(), nullptr);

    auto junk = receive("no pictures in here", "junk.mp4");
    relay(0, junk);
    ASSERT_TRUE(downloaded(junk, false));
    EXPECT_EQ(lastBubble()->layout().media->picture->size, (ui::Size{120, 120}));
    EXPECT_TRUE(std::filesystem::exists(junk->getLocalThumbnailsMediaFile().value_or("")));
}

// The web API answering an upload with an error: the message is marked failed and its row offers the
// retry; "Cancel" leaves it so, "Try Again" once the server is back sends it.
TEST_F(ChatMediaOverEngine, AFailingUploadAnswerOffersTheRetry) {
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    startManager();
    const auto event = failedPicture();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->messageStatus(), 3);
    ut::tap(*lastMedia()->failedButton());
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    QApplication::processEvents();
    EXPECT_EQ(event->status(), 8);
    EXPECT_EQ(UploadService::sharedInstance().uploading(event->id()), -2);

    web_->fake().setHttpFailure(0);
    ut::tap(*lastMedia()->failedButton());
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto uploads = web_->fake().uploads();
            return !uploads.empty() && uploads.back().valid;
        },
        10000));
}

// "Try Again" on a failed picture sends it once, however often it is answered: here the failure's
// sheet is shown twice and both are answered, the second after the first retry's upload has finished
// and its message gone out.
TEST_F(ChatMediaOverEngine, TryAgainSendsAFailedPictureOnceHoweverOftenItIsAnswered) {
    web_ = std::make_unique<web_test::FakeOperatorSetup>();
    RecordingSipSender sip;
    startManager(&sip);
    const auto event = failedPicture();
    ASSERT_NE(event, nullptr);
    const size_t failedUploads = web_->fake().uploads().size();

    web_->fake().setHttpFailure(0);
    ut::tap(*lastMedia()->failedButton());
    ut::tap(*lastMedia()->failedButton());
    ASSERT_EQ(ut::shownActionSheets().size(), 2u);
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return sip.sent.size() == 1 && UploadService::sharedInstance().uploading(event->id()) == -2; },
        10000));
    // The answer redraws the bubble at once: an upload it started would be in the service now.
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    EXPECT_EQ(UploadService::sharedInstance().uploading(event->id()), -2) << "uploaded a second time";
    EXPECT_EQ(web_->fake().uploads().size(), failedUploads + 1);
    EXPECT_EQ(sip.sent.size(), 1u);
    EXPECT_EQ(event->messageStatus(), 4) << "sent, waiting for the peer's answer";
}
