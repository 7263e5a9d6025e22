// Chat media in the running application (signed in as 01001 at kamailio, the web API a fake): baresip
// (Bob, 01002) calling while a voice note records makes releasing ask "Do you want to send audio message?",
// "Send" uploading the note and sending it to bob, "Cancel" sending nothing; a picture and a clip that
// another client (SIPp) sent are forwarded from the picture viewer and the clip player through the buddy
// list, and the MESSAGE reaches bob's baresip.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "engine/services/DownloadService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "platform/av/MovieWriter.h"
#include "platform/foundation/FileUtil.h"
#include "screens/chat/MediaBubble.h"
#include "screens/chat/media/ChatImageViewController.h"
#include "screens/chat/media/ChatVideoViewController.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/screens/chat/sipp_chat_message.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel;
using engine::NgnEngine;
using test::PeerProcess;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

class ChatAppMedia : public chat::test::SignedInApp {
protected:
    void SetUp() override {
        // The voice note's microphone and the calls' sound: a tone from a file.
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        // The account's password is "secret": uploads are signed with it.
        web_ = std::make_unique<test::FakeOperator>();
        web_->password = "secret";
        SignedInApp::SetUp();
    }
    void TearDown() override {
        for (auto& sheet : ut::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        if (bob_) bob_->stop();
        engine::NgnAVSession::hangupAll();
        engine::UploadService::sharedInstance().cancelAll();
        engine::DownloadService::sharedInstance().cancelAll();
        NgnEngine::getInstance()->getFriendService()->DeleteContact("01002");
        SignedInApp::TearDown();
        NgnEngine::getInstance()->getSipService()->setXWebUrl("");
        if (web_) web_->server().stop();
    }

    // Signed in as 01001, whose registrar names the fake as the web API; bob (baresip) registered and
    // in the buddy list.
    void signInWithBob() {
        ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
        NgnEngine::getInstance()->getSipService()->setXWebUrl(web_->base());
        std::string error;
        bob_ = sip_test::startRegisteredBob(domain(), &error, "", "01002");
        ASSERT_TRUE(bob_) << error;
        NgnEngine::getInstance()->getFriendService()->AddContact(
            {"01002", "01002", "Bob", "", "", "My Contacts"});
    }
    // The chat with that party opened as the chats list opens it, settled on screen.
    chat::ChatViewController* openChat(const std::string& party) {
        auto screen = delegate_->showChatWindow(party, false);
        if (!screen || !waitUntil([&] { return settled(*screen); }, kWait)) return nullptr;
        return screen.get();
    }
    // The MESSAGE that went to bob: baresip takes text/plain only, so a media body comes back refused
    // as an unsupported type, which says it got there.
    bool bobRefusedAMediaBody() {
        const auto answered = events_.waitFor<engine::NgnMessagingEventArgs>(
            engine::kNgnMessagingEventArgs_Name, [](const auto& e) {
                return e.eventType() == engine::MESSAGING_EVENT_SUCCESS ||
                       e.eventType() == engine::MESSAGING_EVENT_FAILURE;
            });
        return answered && answered->eventType() == engine::MESSAGING_EVENT_FAILURE &&
               answered->sipPhrase() == "Unsupported Media Type";
    }
    std::shared_ptr<engine::NgnHistorySMSEvent> newest(const std::string& party) {
        std::shared_ptr<engine::NgnHistoryEvent> found;
        for (const auto& [id, e] : NgnEngine::getInstance()->getHistoryService()->partyEvents(party))
            if (!found || e->id() > found->id()) found = e;
        return std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(found);
    }
    size_t storedFor(const std::string& party) {
        return NgnEngine::getInstance()->getHistoryService()->partyEvents(party).size();
    }

    std::unique_ptr<test::FakeOperator> web_;
    std::unique_ptr<PeerProcess> bob_;
    sip_test::SipEvents events_;
};

// A clip of ten grey pictures, as another client records one.
std::string clipBytes() {
    const std::string path = test::makeTempDir("clips") + "/clip.mp4";
    av::MovieWriter writer;
    if (!writer.open(path, 160, 240)) return "";
    std::vector<uint8_t> bgra(160 * 240 * 4, 200);
    for (int i = 0; i < 10; ++i)
        if (!writer.append(bgra, 160 * 4, i * 100)) return "";
    std::atomic<bool> done{false};
    writer.finish([&](bool, const std::string&) { done = true; });
    if (!waitUntil([&] { return done.load(); }, 30000)) return "";
    std::string bytes;
    foundation::readFile(path, bytes);
    return bytes;
}

std::string pngBytes() {
    QImage picture(160, 240, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toStdString();
}

} // namespace

TEST_F(ChatAppMedia, BaresipCallingDuringAVoiceNoteEndsItAndItIsAskedAboutBackInTheChat) {
    ASSERT_NO_FATAL_FAILURE(signInWithBob());
    chat::ChatViewController* screen = openChat("01002");
    ASSERT_NE(screen, nullptr);
    const ui::Rect b = screen->buttonSend()->bounds();
    const ui::Point centre{b.width() / 2, b.height() / 2};

    struct Case {
        const char* answer;
        bool sent;
    } cases[] = {{"Cancel", false}, {"Send", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const size_t before = storedFor("01002");
        const size_t uploadsBefore = web_->uploads().size();
        // The empty send button held: a note records past its second tick.
        ut::press(*screen->buttonSend(), centre);
        ASSERT_TRUE(screen->media().isAudioRecording());
        ASSERT_TRUE(waitUntil([&] { return screen->media().recordedSeconds() >= 2.3; }, 30000));

        // bob calls 01001 through kamailio: the call comes in while the note records.
        ASSERT_TRUE(peers::baresipCommand(bob_->port("ctrl"), "dial", "sip:01001@" + domain()));
        ASSERT_TRUE(events_.waitFor<engine::NgnInviteEventArgs>(
            engine::kNgnInviteEventArgs_Name,
            [](const auto& e) { return e.eventType() == engine::INVITE_EVENT_INCOMING; }))
            << bob_->output();
        // The call ended the note: its release under the call's page asks nothing there.
        const auto asked = [] {
            for (const auto& alert : ut::shownAlerts())
                if (alert->title() == "Incall") return true;
            return false;
        };
        ut::release(*screen->buttonSend(), centre);
        EXPECT_FALSE(screen->media().isAudioRecording());
        QApplication::processEvents();
        EXPECT_FALSE(asked()) << "asked over the call";
        EXPECT_EQ(storedFor("01002"), before) << "nothing is sent before the answer";

        // bob hangs up: the call's screen goes, the chat is back and asks there.
        ASSERT_TRUE(peers::baresipCommand(bob_->port("ctrl"), "hangup", ""));
        ASSERT_TRUE(waitUntil([] { return !engine::NgnAVSession::hasSessions(); }, kWait));
        ASSERT_TRUE(waitUntil(asked, kWait));
        EXPECT_EQ(ut::shownAlerts().back()->message(), "Do you want to send audio message?");
        const size_t withTheCall = storedFor("01002"); // the call's own record
        ASSERT_TRUE(ut::answerAlert(c.answer));
        if (c.sent) {
            // Stored as an own voice note, uploaded to the web API and sent to bob.
            ASSERT_EQ(storedFor("01002"), withTheCall + 1);
            auto note = newest("01002");
            EXPECT_EQ(note->getSMSParser()->smsKind() & engine::SMS_KIND_AUDIO,
                      uint32_t(engine::SMS_KIND_AUDIO));
            const std::string file = note->getLocalMediaFile().value_or("");
            EXPECT_EQ(std::filesystem::path(file).extension(), ".m4a");
            EXPECT_GT(std::filesystem::file_size(file), 0u);
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto uploads = web_->uploads();
                    return uploads.size() > uploadsBefore && uploads.back().valid;
                },
                kWait));
            EXPECT_EQ(web_->uploads().back().fileName, std::filesystem::path(file).filename().string());
            EXPECT_TRUE(bobRefusedAMediaBody()) << bob_->output();
        } else {
            EXPECT_EQ(storedFor("01002"), withTheCall);
            EXPECT_EQ(web_->uploads().size(), uploadsBefore);
        }
        EXPECT_TRUE(ut::shownAlerts().empty() || ut::shownAlerts().back()->title() != "Incall");
        ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, kWait));
    }
}

// Forward from the picture viewer and the clip player: the medium another client sent is opened full
// screen, Share → Forward shows the buddy list, a tap on Bob sends the message to bob's baresip and the
// viewer says so.
TEST_F(ChatAppMedia, ForwardFromThePictureViewerAndTheClipPlayerReachesTheChosenContact) {
    ASSERT_NO_FATAL_FAILURE(signInWithBob());
    struct Case {
        const char* element;
        chat::MediaBlockKind kind;
        std::string bytes;
        const char* name;
        const char* toast; // the picture viewer names the contact, the clip player the party
    } cases[] = {
        {"img", chat::MediaBlockKind::Image, pngBytes(), "garden.png", "Forward sucessfully to Bob"},
        {"video", chat::MediaBlockKind::Video, clipBytes(), "walk.mp4", "Forward sucessfully to 01002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ASSERT_FALSE(c.bytes.empty());
        const std::string url = web_->mediaUrl(web_->addMedia(c.bytes), c.name);
        std::string error;
        auto sipp = PeerProcess::start(
            chat::test::sippSendingMessage("sip:carol@example.net", "01001", domain(), "text/html",
                                           chat::test::mediaMessageBody(c.element, url)),
            &error);
        ASSERT_TRUE(sipp) << error;
        ASSERT_TRUE(waitUntil([&] { return !sipp->running(); }, kWait)) << sipp->output();
        ASSERT_EQ(sipp->exitCode(), 0) << sipp->output();

        // The window stored it; carol's chat downloads the medium into its bubble.
        chat::ChatViewController* screen = openChat("carol");
        ASSERT_NE(screen, nullptr);
        chat::BaloonCell* cell = nullptr;
        // The row is drawn again once more after the download (from the stored message); a tap while
        // that happens presses a button that is gone before the release. The same bubble for a while
        // is the row as it stays.
        const ui::Button* shown = nullptr;
        auto shownSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil(
            [&] {
                // The last row is this case's message: until the new one is listed, it is the one before.
                cell = lastBubble(*screen);
                const bool ready = cell && cell->layout().media && cell->layout().media->kind == c.kind &&
                                   cell->layout().media->pictureName.empty() && cell->mediaBubble() &&
                                   !cell->mediaBubble()->progressView() &&
                                   reachable(*cell->mediaBubble()->bubble());
                const ui::Button* bubble = ready ? cell->mediaBubble()->bubble() : nullptr;
                const auto now = std::chrono::steady_clock::now();
                if (bubble != shown) {
                    shown = bubble;
                    shownSince = now;
                }
                return bubble && now - shownSince >= std::chrono::milliseconds(300);
            },
            kWait));
        ut::tap(*cell->mediaBubble()->bubble());
        // What the chat's own root presents (the chat may not lie under the tab bar).
        ui::ViewController* chatRoot = screen;
        while (chatRoot->parentViewController())
            chatRoot = chatRoot->parentViewController();
        const auto presentedOverChat = [&] {
            ui::ViewController* top = chatRoot;
            while (top->presentedViewController())
                top = top->presentedViewController();
            return top;
        };
        ASSERT_TRUE(waitUntil([&] { return presentedOverChat() != chatRoot; }, kWait));
        ui::ViewController* viewer = presentedOverChat();
        auto* picture = dynamic_cast<chat::ChatImageViewController*>(viewer);
        auto* clip = dynamic_cast<chat::ChatVideoViewController*>(viewer);
        ASSERT_TRUE(std::string(c.element) == "img" ? picture != nullptr : clip != nullptr)
            << (viewer ? typeid(*viewer).name() : "none") << " viewer " << screen->media().imageViewer()
            << " player " << screen->media().videoPlayer();

        // Share, Forward: the buddy list over the viewer; Bob is tapped.
        ui::Button& share = picture ? *picture->shareButton() : *clip->shareButton();
        ASSERT_TRUE(waitUntil([&] { return reachable(share); }, kWait)) << "the message's banner goes";
        if (picture) {
            // A double click on the picture zooms it in.
            ui::ScrollView& scroll = *picture->scrollView();
            const double fitted = scroll.zoomScale();
            ut::doubleTap(scroll, {scroll.contentOffset().x + 160, scroll.contentOffset().y + 200});
            EXPECT_TRUE(waitUntil([&] { return scroll.zoomScale() > fitted * 1.4; }, kWait))
                << "a double click left the picture at " << scroll.zoomScale();
        }
        ut::tap(share);
        ASSERT_TRUE(picture ? picture->showShareMenuBar() : clip->showShareMenuBar());
        ut::tap(picture ? *picture->forwardButton() : *clip->forwardButton());
        QApplication::processEvents();
        auto* picker = presented<contacts::BuddyListContact>();
        ASSERT_NE(picker, nullptr) << typeid(*topPresented()).name();
        ASSERT_TRUE(pickInBuddyList(*picker, "Bob"));
        ASSERT_TRUE(waitUntil([&] { return topPresented() == viewer; }, kWait)) << "the picker goes";
        EXPECT_EQ(picture ? picture->toastText() : clip->toastText(), c.toast);

        // The same body went to bob as a MESSAGE of its own, stored as an own message.
        EXPECT_TRUE(bobRefusedAMediaBody()) << bob_->output();
        auto copy = newest("01002");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getContentAsString().value_or(""),
                  newest("carol")->getContentAsString().value_or("<none>"));
        EXPECT_EQ(copy->getMediaUrl().value_or(""), url);

        if (picture)
            picture->back();
        else
            clip->done();
        // Gone when its closing has ended: until then the chat presents nothing new.
        ASSERT_TRUE(waitUntil([&] { return presentedOverChat() == chatRoot && settled(*screen); }, kWait));
    }
}
