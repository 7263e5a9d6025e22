// The presentation viewer over the running engine: a page turned with the mouse goes to the presenter
// as a SIP MESSAGE through kamailio, and SIPp, standing in for the presenter, checks its body ("GP",
// the page, the meeting) and its content type.
#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/EnginePresentationHost.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/http_server.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::call;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

// kamailio sending requests for "bob" on to SIPp.
zavrel::test::PeerOptions kamailioRoutingBobTo(int port) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"bob\") { $du = \"sip:127.0.0.1:" + std::to_string(port) +
                                 "\"; t_relay(); exit; }\n");
    return options;
}

std::string twoPagePdf() {
    const std::string path = zavrel::test::makeTempDir("deck") + "/deck.pdf";
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
    QPainter painter(&writer);
    painter.fillRect(QRectF(0, 0, 300, 400), Qt::red);
    writer.newPage();
    painter.fillRect(QRectF(0, 0, 300, 400), Qt::blue);
    painter.end();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PresentationWithPeers, ATurnReachesThePresenterAsGp) {
    ui::setTestMode(true);
    std::string error;
    const std::string scenario = peers::sippScenario(
        "  <recv request=\"MESSAGE\"><action>"
        "<ereg regexp=\"<CMD>GP</CMD><VALUE>2</VALUE><MID>m55</MID>\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"body\" />"
        "<ereg regexp=\"application/presentation\\+xml\" search_in=\"hdr\" header=\"Content-Type:\" "
        "check_it=\"true\" assign_to=\"type\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK"));
    auto sipp = PeerProcess::start(peers::sipp("", scenario, "", {"-m", "1"}), &error);
    ASSERT_TRUE(sipp) << error;
    auto kamailio = PeerProcess::start(kamailioRoutingBobTo(sipp->port()), &error);
    ASSERT_TRUE(kamailio) << error;
    sip_test::configureAccount("alice", kamailio->port());
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();

    zavrel::test::HttpServer server;
    const std::string deck = twoPagePdf();
    server.route("/deck.pdf", [&deck](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = deck;
        return r;
    });
    PresentationHost::setShared(std::make_shared<EnginePresentationHost>());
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
        window->setRootViewController(nullptr);
    }
    PresentationHost::setShared(nullptr);
    zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
}

} // namespace
