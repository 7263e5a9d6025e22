// Whiteboard and document invitations sent from a call, received by the application as a person meets
// it. This process is the application signed in as 01001 at kamailio, whose registration names the
// whiteboard fake's web service (X-Tag sws); the second engine is this same test program started as a
// peer process running InvitationPeer.SecondEngine, registered as 01002. It calls 01001, and once the
// call is answered sends, as a call page does, a whiteboard invitation and then a document invitation
// naming its group at the relay fake and the call's Call-ID. The group's documents come from the
// document-server fake, whose office page opens from the list's bar for the signed-in user.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/av/SystemSound.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/sharing/DocumentEditorViewController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/wiring/SharingScreens.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using engine::NgnEngine;
using test::PeerProcess;
using test::waitUntil;
namespace ut = ui::testing;

// Before the application object exists: the office page is a page of the web engine, which shares its
// graphics contexts and, in tests (as root, without a GPU), runs without its sandbox and zygote.
const bool kWebEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

constexpr const char* kPeerEnv = "ZAVREL_INVITATION_PEER_PORT";
constexpr const char* kRelayEnv = "ZAVREL_INVITATION_PEER_RELAY"; // the relay's ROUTER port
constexpr const char* kGoEnv = "ZAVREL_INVITATION_PEER_GO";       // the document invitation waits for it

class CallInvitationsBetweenEngines : public screens::chat::test::SignedInApp {
protected:
    void SetUp() override {
        SignedInApp::SetUp();
        ASSERT_TRUE(relay_.ok());
        // The registrar names the whiteboard's web service, as the operator's does.
        std::string web = relay_.webBase();
        if (web.rfind("http://", 0) == 0) web = web.substr(7);
        auto registrar = test::peers::kamailioWithDigestAuth();
        std::string& cfg = registrar.files["kamailio.cfg"];
        cfg.insert(cfg.find("if (!save(\"location\"))"),
                   "append_to_reply(\"X-Tag: sws=" + web + "\\r\\n\"); ");
        kamailio_.reset();
        std::string error;
        kamailio_ = PeerProcess::start(registrar, &error);
        ASSERT_TRUE(kamailio_) << error;
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        // The operator's document server, with one document in the group the invitation names.
        ASSERT_TRUE(documents_.ok());
        documents_.addDocument(
            "g1", {"minutes.docx", "01002", "2048", "http://127.0.0.1:1/view", "http://127.0.0.1:1/edit"});
        documents_.server().route("/mobileoffice/index.php", [](const test::HttpRequest&) {
            test::HttpReply reply;
            reply.headers = {{"Content-Type", "text/html"}};
            reply.body = "<html><head><title>office</title></head><body>office</body></html>";
            return reply;
        });
        setenv("ZAVREL_DOCUMENT_SERVER", documents_.host().c_str(), 1);
        // The call's whiteboard and documents as the application makes them.
        wiring::installSharingScreens();
    }
    void TearDown() override {
        engine::NgnAVSession::hangupAll();
        if (peer_) peer_->stop();
        call::ConferencePageViewManager::shareInstance().reset();
        call::CallSharingScreen::setFactory({});
        unsetenv("ZAVREL_DOCUMENT_SERVER");
        SignedInApp::TearDown();
    }

    test::FakeDocumentServer documents_;
    test::WhiteboardRelay relay_;
    std::unique_ptr<PeerProcess> peer_;
};

} // namespace

TEST_F(CallInvitationsBetweenEngines, TheAnsweredCallsPageOpensTheInvitedWhiteboardAndDocuments) {
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    const std::string go = test::makeTempDir("invitation-peer") + "/go";
    setenv(kGoEnv, go.c_str(), 1);
    setenv(kRelayEnv, std::to_string(relay_.port()).c_str(), 1);
    peer_ = sip_test::startSecondEngine("InvitationPeer.SecondEngine", kPeerEnv, kamailio_->port());
    ASSERT_TRUE(peer_);

    // 01002 calls: the page comes up ringing and is answered by a tap.
    std::shared_ptr<call::ConferencePageView> page;
    ASSERT_TRUE(waitUntil(
        [&] { return (page = call::ConferencePageViewManager::getActiveConferencePageView()) != nullptr; },
        kWait))
        << peer_->output();
    auto& audio = page->audioCallController();
    ASSERT_TRUE(waitUntil([&] { return audio.labelStatus().text() == "Incoming call..."; }, kWait));
    ut::tap(audio.buttonAccept());
    ASSERT_TRUE(waitUntil([&] { return audio.labelStatus().text() == "In Call"; }, kWait)) << peer_->output();

    // The whiteboard invitation opens the whiteboard over the call's page, joined to the group.
    ASSERT_TRUE(peer_->waitForOutput("peer sent whiteboard", kWait)) << peer_->output();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* board = audio.whiteBoadController();
            return board && board->presentingViewController() != nullptr;
        },
        kWait))
        << "no whiteboard over the call: " << peer_->output();
    auto* board = audio.whiteBoadController();
    EXPECT_EQ(board->kind(), call::SharingKind::Whiteboard);
    EXPECT_TRUE(board->isPartner && board->isFromCall);
    EXPECT_TRUE(waitUntil([&] { return relay_.members().size() == 1; }, kWait))
        << "the whiteboard joined the group at the relay";
    // Nothing went back to the inviter.
    EXPECT_EQ(peer_->output().find("peer got"), std::string::npos) << peer_->output();

    // The document invitation: the group's documents come up over the page.
    audio.showWhiteboardView(false, false);
    std::ofstream(go).put('\n');
    ASSERT_TRUE(peer_->waitForOutput("peer sent documents", kWait)) << peer_->output();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* documents = audio.documentFileManagerView();
            return documents && documents->presentingViewController() != nullptr;
        },
        kWait));
    auto* documents =
        dynamic_cast<sharing::DocumentFileManagerViewController*>(audio.documentFileManagerView());
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(documents->groupname, "g1");
    ASSERT_TRUE(waitUntil([&] { return documents->filelist().size() == 1; }, kWait))
        << "the group's list from the document server";
    EXPECT_EQ(documents->filelist()[0].name, "minutes.docx");

    // "Office" on the list's bar: the office page of the signed-in user.
    const auto left = documents->navigationItem().leftBarButtonItems();
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(left[1]->title(), "Office");
    left[1]->trigger();
    auto* office = documents->officeViewer();
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(documents->presentedViewController(), office);
    ASSERT_TRUE(waitUntil([&] { return office->pagesFinished() + office->pagesFailed() >= 1; }, 60000));
    EXPECT_EQ(office->pagesFailed(), 0);
    std::string asked;
    for (const auto& request : documents_.server().requests())
        if (request.path == "/mobileoffice/index.php") asked = request.target;
    EXPECT_EQ(asked, "/mobileoffice/index.php?r=documents/API&UserName=01001&GroupKey=IOS&Action=Access");
    // Back returns to the list.
    office->navigationItem().leftBarButtonItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return documents->presentedViewController() == nullptr; }, kWait));

    // A message during the call: the call page's tip, no message tone, the loudspeaker left as it was.
    audio.showDocumentFileManagerView(false, false);
    auto sound = NgnEngine::getInstance()->getSoundService();
    const bool speaker = sound->isSpeakerEnabled();
    av::disposeSystemSounds();
    ui::Banner::dismiss();
    std::ofstream(go + "2").put('\n');
    ASSERT_TRUE(peer_->waitForOutput("peer sent text", kWait)) << peer_->output();
    ASSERT_TRUE(waitUntil([] { return ui::Banner::isVisible(); }, kWait)) << "the call page's tip";
    EXPECT_EQ(ui::Banner::title(), "01002 :");
    EXPECT_EQ(ui::Banner::message(), "are you there?");
    EXPECT_FALSE(av::isSystemSoundPlaying()) << "no message tone into the call";
    EXPECT_EQ(sound->isSpeakerEnabled(), speaker);
    EXPECT_FALSE(audio.buttonSpeaker().isSelected());
}

// The inviter of the test above; it runs only when started by it.
TEST(InvitationPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    const char* relay = std::getenv(kRelayEnv);
    const char* go = std::getenv(kGoEnv);
    if (!port || !relay || !go)
        GTEST_SKIP() << "runs only as 01002, started by CallInvitationsBetweenEngines";
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    NgnEngine::initialize();
    ASSERT_TRUE(NgnEngine::getInstance()->start());
    sip_test::configureAccount("01002", std::atoi(port));
    ASSERT_TRUE(
        sip_test::useFileAudio(440, sip_test::homeFile("peer_in.wav"), sip_test::homeFile("peer_out.wav")));
    messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    std::cout << "peer registered" << std::endl;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(&events, engine::kNgnMessagingEventArgs_Name, [](const foundation::Notification& n) {
        if (auto e = n.objectAs<engine::NgnMessagingEventArgs>();
            e && e->eventType() == engine::MESSAGING_EVENT_INCOMING)
            std::cout << "peer got a message" << std::endl;
    });

    auto session = engine::NgnAVSession::makeAudioCallWithRemoteParty(
        "01001", NgnEngine::getInstance()->getSipService()->getSipStack());
    ASSERT_TRUE(session);
    const long id = session->getId();
    ASSERT_TRUE(events.waitFor<engine::NgnInviteEventArgs>(
        engine::kNgnInviteEventArgs_Name,
        [id](const engine::NgnInviteEventArgs& e) {
            return e.sessionId() == id && e.eventType() == engine::INVITE_EVENT_CONNECTED;
        },
        60000));
    std::cout << "peer connected" << std::endl;

    // As the call page writes them: the group it was given, and the call's meeting key.
    const call::WhiteboardGroup group{"127.0.0.1", std::atoi(relay), "g1", "gpw", ""};
    auto& messages = messaging::iZavrelMessageManager::sharedInstance();
    ASSERT_TRUE(messages.sendWhiteboardCommandMessage(
        call::whiteboardInvitationBody(group, session->conf_id()), session->getRemotePartyUri()));
    std::cout << "peer sent whiteboard" << std::endl;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(go); }, 60000));
    ASSERT_TRUE(messages.sendWhiteboardCommandMessage(call::documentInvitationBody(group, session->conf_id()),
                                                      session->getRemotePartyUri()));
    std::cout << "peer sent documents" << std::endl;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(std::string(go) + "2"); }, 60000));
    ASSERT_TRUE(messages.sendSipMessage("are you there?", session->getRemotePartyUri()));
    std::cout << "peer sent text" << std::endl;
    // Until the test ends us.
    waitUntil([] { return false; }, 60000);
    center.removeObserver(&events);
}
