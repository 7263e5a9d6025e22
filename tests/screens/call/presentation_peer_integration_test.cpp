// The presentation viewer over the running engine: a page turned with the mouse goes to the presenter
// as a SIP MESSAGE through kamailio, and SIPp, standing in for the presenter, checks its body ("GP",
// the page, the meeting) and its content type. End to end, the presenter's "DL" and "GP" come as SIP
// MESSAGEs through kamailio into the application's routing of incoming messages, which opens the
// viewer and turns it.
#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/chat/ChatEventRouter.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/http_server.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::call;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

// kamailio sending messages for "bob" on to SIPp (his calls go where he registered).
zavrel::test::PeerOptions kamailioRoutingBobTo(int port) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"bob\" && is_method(\"MESSAGE\")) { $du = \"sip:127.0.0.1:" +
                                 std::to_string(port) + "\"; t_relay(); exit; }\n");
    return options;
}

std::string pdfOfPages(int pages) {
    const std::string path = zavrel::test::makeTempDir("deck") + "/deck.pdf";
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
    QPainter painter(&writer);
    const Qt::GlobalColor colours[] = {Qt::red, Qt::blue, Qt::green};
    for (int i = 0; i < pages; ++i) {
        if (i) writer.newPage();
        painter.fillRect(QRectF(0, 0, 300, 400), colours[i % 3]);
    }
    painter.end();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The presenter's page turn goes to the peer as a "GP" message; one the peer refuses leaves the
// presenter's page turned and is logged as not followed, one it takes is not.
TEST(PresentationWithPeers, ATurnReachesThePresenterAsGp) {
    ui::setTestMode(true);
    zavrel::test::HttpServer server;
    const std::string deck = pdfOfPages(2);
    server.route("/deck.pdf", [&deck](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = deck;
        return r;
    });
    for (const std::string answer : {"200 OK", "403 Refused"}) {
        SCOPED_TRACE(answer);
        const bool refused = answer != "200 OK";
        std::string error;
        const std::string scenario = peers::sippScenario(
            "  <recv request=\"MESSAGE\"><action>"
            "<ereg regexp=\"<CMD>GP</CMD><VALUE>2</VALUE><MID>m55</MID>\" search_in=\"body\" "
            "check_it=\"true\" "
            "assign_to=\"body\" />"
            "<ereg regexp=\"application/presentation\\+xml\" search_in=\"hdr\" header=\"Content-Type:\" "
            "check_it=\"true\" assign_to=\"type\" /></action></recv>\n" +
            peers::sippReply("SIP/2.0 " + answer));
        auto sipp = PeerProcess::start(peers::sipp("", scenario, "", {"-m", "1"}), &error);
        ASSERT_TRUE(sipp) << error;
        auto kamailio = PeerProcess::start(kamailioRoutingBobTo(sipp->port()), &error);
        ASSERT_TRUE(kamailio) << error;
        sip_test::configureAccount("alice", kamailio->port());
        sip_test::SipEvents events;
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();

        PresentationHost::setShared(std::make_shared<EnginePresentationHost>());
        kitbase_test::LogCapture log;
        const auto notFollowed = [&] {
            for (const auto& line : log.lines(TSK_DEBUG_LEVEL_WARN))
                if (line.find("Presentation: bob did not follow the page turn") != std::string::npos)
                    return true;
            return false;
        };
        {
            PresentationEvent dl;
            dl.remoteParty = "bob";
            dl.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><DF><CMD>DL</CMD><URL>" +
                      server.url("/deck.pdf") + "</URL><MID>m55</MID></DF>";
            auto viewer = PDFExampleViewController::initWithEvent(dl);
            auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
            window->setRootViewController(std::make_shared<ui::NavigationController>(viewer));
            window->makeKeyAndVisible();
            ut::ensureShown(*window);
            ASSERT_TRUE(waitUntil([&] { return !viewer->isLoading(); }, 15000));
            ASSERT_TRUE(viewer->hasDocument()) << viewer->loadError();
            ut::tap(viewer->folvetView(), {300, 284});
            ASSERT_TRUE(waitUntil([&] { return !viewer->folvetView().isInteractionLocked(); }, 5000));
            EXPECT_EQ(viewer->folvetView().currentPageIndex(), 1u);
            EXPECT_EQ(viewer->folvetView().lastTurnMessageStatus(), 1);
            EXPECT_TRUE(waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
            EXPECT_EQ(sipp->exitCode(), 0) << sipp->output();
            if (refused)
                EXPECT_TRUE(waitUntil(notFollowed, 10000)) << "the refusal is not logged";
            else
                EXPECT_FALSE(notFollowed());
            EXPECT_EQ(viewer->folvetView().currentPageIndex(), 1u) << "the presenter's page stays turned";
            window->setRootViewController(nullptr);
        }
        PresentationHost::setShared(nullptr);
        zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
}

// A presenter (SIPp through kamailio, "bob" unless said) sends one presentation MESSAGE to alice.
// The presenter's message, answered with `answer` (a refused one is told so, never as taken).
std::string presenterMessage(const std::string& body, const std::string& from = "bob",
                             const std::string& answer = "200") {
    return peers::sippMessageScenario(from + "@[remote_ip]:[remote_port]", "alice",
                                      "application/presentation+xml", body, answer);
}

std::string presentation(const std::string& cmd, const std::string& valueTag, const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><DF><CMD>" + cmd + "</CMD><" + valueTag + ">" + value +
           "</" + valueTag + "><MID>m56</MID></DF>";
}

// A document comes from the presenter of a call in progress: the presenter's "DL" before the call, or a
// stranger's during it, opens nothing (the log says why); during the call with bob (baresip) bob's "DL"
// opens the application's viewer through its routing of incoming messages, a turn there reaches the
// presenter as "GP", and the presenter's "GP" turns the viewer.
TEST(PresentationWithPeers, ThePresentersDlAndGpOpenAndTurnTheApplicationsViewer) {
    ui::setTestMode(true);
    std::string error;
    const std::string listener = peers::sippScenario(
        "  <recv request=\"MESSAGE\"><action>"
        "<ereg regexp=\"<CMD>GP</CMD><VALUE>2</VALUE><MID>m56</MID>\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"body\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK"));
    auto presenter = PeerProcess::start(peers::sipp("", listener, "", {"-m", "1"}), &error);
    ASSERT_TRUE(presenter) << error;
    auto kamailio = PeerProcess::start(kamailioRoutingBobTo(presenter->port()), &error);
    ASSERT_TRUE(kamailio) << error;
    sip_test::configureAccount("alice", kamailio->port());
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio->port());

    zavrel::test::HttpServer server;
    const std::string deck = pdfOfPages(3);
    server.route("/deck-of-three.pdf", [&deck](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = deck;
        return r;
    });
    PresentationHost::setShared(std::make_shared<EnginePresentationHost>());
    // The application's routing of incoming messages, with the viewer as its presentation hook.
    zavrel::screens::ChatEventRouter::Hooks hooks;
    hooks.history = zavrel::engine::NgnEngine::getInstance()->getHistoryService();
    int routed = 0; // presentation messages routed so far
    hooks.presentation = [&routed](const std::string& party, const std::string& body,
                                   const std::string& type) {
        ++routed;
        return presentPresentationMessage(party, body, type);
    };
    zavrel::screens::ChatEventRouter router(std::move(hooks));
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, zavrel::engine::kNgnMessagingEventArgs_Name,
                       [&router](const zavrel::foundation::Notification& n) {
                           if (auto e = n.objectAs<zavrel::engine::NgnMessagingEventArgs>())
                               router.onMessagingEvent(*e);
                       });
    auto send = [&](const std::string& body, const std::string& from = "bob",
                    const std::string& answer = "200") {
        std::string why;
        auto sipp = PeerProcess::start(
            peers::sipp("", presenterMessage(body, from, answer), registrar, {"-m", "1"}), &why);
        EXPECT_TRUE(sipp) << why;
        if (!sipp) return false;
        EXPECT_TRUE(waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
        EXPECT_EQ(sipp->exitCode(), 0) << sipp->output();
        return sipp->exitCode() == 0;
    };

    const std::string deckUrl = server.url("/deck-of-three.pdf");
    kitbase_test::LogCapture log;
    auto refused = [&](const std::string& why) {
        for (const auto& line : log.lines(TSK_DEBUG_LEVEL_WARN))
            if (line.find("refused: " + why) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(send(presentation("DL", "URL", deckUrl), "bob", "403"));
    ASSERT_TRUE(waitUntil([&] { return routed == 1; }, 15000));
    EXPECT_FALSE(openPresentationViewer()) << "no call: nothing to present to";
    EXPECT_TRUE(refused("no call or meeting is in progress"));

    // The call with bob, who answers by himself.
    auto bob = sip_test::startRegisteredBob(registrar, &error);
    ASSERT_TRUE(bob) << error;
    auto config = zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
    config->computeCodecs();
    ASSERT_TRUE(sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
    auto call = zavrel::engine::NgnAVSession::makeAudioCallWithRemoteParty(
        "bob", zavrel::engine::NgnEngine::getInstance()->getSipService()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitUntil([&] { return !presentationCallsInProgress().empty(); }, 20000)) << bob->output();
    ASSERT_TRUE(send(presentation("DL", "URL", deckUrl), "mallory", "403"));
    ASSERT_TRUE(waitUntil([&] { return routed == 2; }, 15000));
    EXPECT_FALSE(openPresentationViewer()) << "a stranger presents nothing";
    EXPECT_TRUE(refused("it belongs to no call or meeting in progress (mallory is not the peer"));

    ASSERT_TRUE(send(presentation("DL", "URL", deckUrl)));
    std::shared_ptr<PDFExampleViewController> viewer;
    ASSERT_TRUE(
        waitUntil([&] { return (viewer = openPresentationViewer()) && !viewer->isLoading(); }, 15000));
    ASSERT_TRUE(viewer->hasDocument()) << viewer->loadError();
    EXPECT_EQ(viewer->folvetView().numberOfPages(), 3u);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 0u);

    // The user turns: the presenter hears "GP" with page 2 of the meeting.
    ut::tap(viewer->folvetView(), {300, 284});
    ASSERT_TRUE(waitUntil([&] { return !viewer->folvetView().isInteractionLocked(); }, 5000));
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !presenter->running(); }, 20000)) << presenter->output();
    EXPECT_EQ(presenter->exitCode(), 0) << presenter->output();

    // The presenter turns to page 3.
    ASSERT_TRUE(send(presentation("GP", "VALUE", "3")));
    EXPECT_TRUE(waitUntil([&] { return viewer->folvetView().currentPageIndex() == 2u; }, 15000));
    EXPECT_EQ(viewer->title(), "Page 3 of 3");
    // A page past the end leaves the viewer where it is.
    ASSERT_TRUE(send(presentation("GP", "VALUE", "9")));
    ASSERT_TRUE(waitUntil([&] { return routed == 5; }, 15000));
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 2u);
    EXPECT_EQ(viewer->title(), "Page 3 of 3");

    center.removeObserver(&observer);
    closePresentationViewer();
    viewer.reset();
    zavrel::engine::NgnAVSession::hangupAll();
    EXPECT_TRUE(waitUntil([] { return presentationCallsInProgress().empty(); }, 10000));
    zavrel::engine::NgnAVSession::releaseSession(&call);
    PresentationHost::setShared(nullptr);
    zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
}

} // namespace
