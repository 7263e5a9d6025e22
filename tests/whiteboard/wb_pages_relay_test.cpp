// Documents and pages through the relay fake: a member whose page controller and page view take the
// group's document information (base pages with stored drawing, a PDF of real files on the relay's
// web service) from a real session, while a second member draws; the first member then turns to the
// PDF by the relay's "navi".
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/WbScreenReplayTarget.h"
#include "whiteboard/transport/WhiteBoardSession.h"

using namespace zavrel::whiteboard;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;

namespace {

std::string twoPagePdf() {
    const std::string path = zavrel::test::makeTempDir("pdf") + "/slides.pdf";
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
        QPainter p(&writer);
        p.fillRect(QRectF(0, 0, 400, 300), Qt::darkCyan);
        writer.newPage();
        p.fillRect(QRectF(0, 0, 400, 300), Qt::darkMagenta);
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WbSessionConfig configFor(const WhiteboardRelay& relay, const std::string& user) {
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.group = "g1";
    c.groupPass = "gpw";
    c.user = user;
    c.identity = user;
    c.webBase = relay.webBase();
    c.replyWaitSeconds = 5;
    return c;
}

// A member with the screen's pages: the page view, its controller and the screen's replay target.
struct PagesMember {
    std::shared_ptr<UIFGView> pad = std::make_shared<UIFGView>();
    std::unique_ptr<WbPageController> controller = std::make_unique<WbPageController>(*pad);
    WbScreenReplayTarget target{*controller};
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;

    PagesMember(const WhiteboardRelay& relay, const std::string& user) {
        session = std::make_unique<WhiteBoardSession>(configFor(relay, user), target, nullptr);
        commands = std::make_unique<WhiteBoardCommands>(*session, [this] {
            const DocumentObj* d = controller->documents().currentDocument();
            return WbPageRef{d ? d->documentId : "base", controller->documents().currPage() + 1};
        });
        controller->doFrameProcess = [this](const std::string& text) { session->replayText(text); };
        controller->documentsSynchronised = [this] { session->documentsSynchronised(); };
    }
    ~PagesMember() {
        session.reset();
        QApplication::processEvents();
    }
};

// A member who only draws.
struct DrawingMember : CanvasReplayTarget {
    CanvasModel model;
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;
    DrawingMember(const WhiteboardRelay& relay, const std::string& user) : CanvasReplayTarget(model, true) {
        session = std::make_unique<WhiteBoardSession>(configFor(relay, user), *this, nullptr);
        commands = std::make_unique<WhiteBoardCommands>(*session, [] { return WbPageRef{"base", 1}; });
    }
    ~DrawingMember() override { session.reset(); }
    void documentInformation(const std::string&) override { session->documentsSynchronised(); }
};

} // namespace

TEST(WbPagesRelay, TheGroupsDocumentsArriveAndAPeerDrawsOnTheStoredPage) {
    ui::setTestMode(true);
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    const std::string pdf = twoPagePdf();
    relay.http().route("/docs/slides.pdf", [pdf](const HttpRequest&) { return HttpReply{200, {}, pdf}; });
    nlohmann::json files{{"files", {{"0", {{"link", relay.webBase() + "/docs/slides.pdf"}}}}}};
    WhiteboardRelay::Options o;
    o.docInfo =
        nlohmann::json{
            {"documents",
             {{"base",
               {{"doc_info", "2>1>base"},
                {"pages",
                 {{"1",
                   {{"command_list", "shape>line>0>0>-65536>4.0>0>0>4>10.0>10.0>300.0>200.0>"
                                     ":shape>rect>0>0>-16776961>2.0>0>0>4>50.0>50.0>250.0>150.0>"}}}}}}},
              {"d9", {{"doc_info", "2>0>d9>0>Slides>0>" + files.dump()}}}}},
            {"current_page", "0>base>1"}}
            .dump();
    relay.setOptions(o);

    PagesMember alice(relay, "alice");
    DrawingMember bob(relay, "bob");
    alice.session->appear();
    bob.session->appear();
    ASSERT_TRUE(
        waitUntil([&] { return alice.session->wbStatus() == 6 && bob.session->wbStatus() == 6; }, 20000));
    // The stored drawing of page 1 replays once the page shows.
    ASSERT_TRUE(waitUntil([&] { return alice.pad->getTrackCount() == 2; }, 10000));
    EXPECT_EQ(alice.controller->documents().documentNames(), (std::vector<std::string>{"base", "Slides"}));
    EXPECT_EQ(alice.controller->pageSync().stored(), 0u);

    // Bob's line lands on the same page.
    bob.commands->synDrawLine({"400.0", "300.0", "600.0", "500.0"}, WbColor::rgb(0, 0.5, 0), 3, 0);
    EXPECT_TRUE(waitUntil([&] { return alice.pad->getTrackCount() == 3; }, 10000));

    // The PDF's pages were rendered from the relay's file.
    EXPECT_TRUE(waitUntil(
        [] {
            return std::filesystem::exists(FileUtils::pageImagePath("d9", 0)) &&
                   std::filesystem::exists(FileUtils::pageImagePath("d9", 1));
        },
        20000));

    // Alice asks for the PDF's second page; the page turns when the relay brings her "navi" back.
    alice.commands->navigate("d9", 2);
    EXPECT_TRUE(waitUntil([&] { return alice.pad->currentDocId() == "d9"; }, 10000));
    EXPECT_EQ(alice.pad->currentPage(), 1);
    EXPECT_EQ(alice.pad->getTrackCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return !alice.pad->bgImage().isNull(); }, 10000));
    // Base page 1 kept its three objects in its record.
    EXPECT_EQ(alice.controller->documents().document(0)->page(0)->mTrackPath.size(), 3u);
}

// The group a call page asks for (the engine's request, the relay's web service named by the
// registration's "sws" tag) is the relay's group: the call's whiteboard joins it.
TEST(WbPagesRelay, ACallsGroupRequestIsAnsweredWithTheRelaysGroup) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    auto sip = zavrel::engine::NgnEngine::getInstance()->getSipService();
    const std::string web = relay.webBase().substr(std::string("http://").size());
    sip->setXTag("sws=" + web);
    const auto group = zavrel::engine::NgnWebServiceUtils::requestWhiteboardConfenceGroup("conf-7@127.0.0.1");
    sip->setXTag("");
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, (std::vector<std::string>{"127.0.0.1", std::to_string(relay.port()), "g1", "gpw",
                                                "relay.example.com"}));
}
