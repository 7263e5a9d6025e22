// The whiteboard of a video call, driven as a person would: baresip calls through kamailio with video,
// the user accepts and taps the call page's whiteboard button; the screen the application builds asks
// the signalling's whiteboard server (the relay fake's web service) for the call's group, invites the
// peer over SIP MESSAGE and joins the relay, whose document information holds two base pages (the first
// with a stored line) and a PDF document of a real file. A second member in a process of its own (this
// program again, running only WbCallPeer.DrawsBack) draws a line that shows on the screen and prints
// what the user draws. The test reads back the pages, the media folder and what reached the relay.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Carousel.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Picker.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/EngineWhiteboardScreen.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/call/call_peers_fixture.h"
#include "tests/support/colour_pdf.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbLogTarget.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/DocumentListView.h"
#include "whiteboard/screens/ToolBox.h"
#include "whiteboard/screens/WhiteBoardViewController.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace {

using namespace callpeers;
using namespace zavrel::whiteboard;
using zavrel::test::WhiteboardRelay;
namespace ut = ui::testing;

constexpr const char* kPeerPortEnv = "ZAVREL_CALL_WB_PEER_PORT";
constexpr const char* kPeerWebEnv = "ZAVREL_CALL_WB_PEER_WEB";

// A person choosing a file in the picture dialog.
struct FileAnswer : ui::ImageFileChooser {
    std::string path;
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        done(path);
    }
};

class CallWhiteboardWithPeers : public CallScreensWithPeers {
protected:
    void TearDown() override {
        if (peer_) peer_->stop();
        ui::ImagePickerController::setFileChooser(nullptr);
        CallSharingScreen::setFactory({});
        NgnEngine::getInstance()->getSipService()->setXTag("");
        CallScreensWithPeers::TearDown();
    }
    // What the user sent to the relay: some text of alice's containing `part`.
    bool sent(const std::string& part) {
        return uitest::waitFor(
            [&] {
                for (const auto& r : relay_->received())
                    if (r.rfind("alice|", 0) == 0 && r.find(part) != std::string::npos) return true;
                return false;
            },
            10000);
    }
    void toolButton(WhiteBoardViewController& board, int tag) {
        if (!board.toolBarShown())
            ut::tap(*board.toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        ui::View* b = board.mToolBox()->viewWithTag(tag);
        ASSERT_NE(b, nullptr);
        // The bar scrolls: the person brings the button into sight first.
        board.mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
        QApplication::processEvents();
    }

    std::unique_ptr<WhiteboardRelay> relay_;
    std::unique_ptr<PeerProcess> peer_;
};

TEST_F(CallWhiteboardWithPeers, TheVideoCallsWhiteboardDrawsWithAPeerOverTheRelay) {
    // The relay: two base pages (a stored red line on the first) and a PDF of two pages.
    relay_ = std::make_unique<WhiteboardRelay>();
    ASSERT_TRUE(relay_->ok());
    // Two pages of a real PDF, blue and orange.
    const std::string pdf = zavrel::test::colourPdf(
        {{40 / 255.0, 110 / 255.0, 200 / 255.0}, {200 / 255.0, 80 / 255.0, 40 / 255.0}});
    relay_->http().route("/docs/slides.pdf", [pdf](const zavrel::test::HttpRequest&) {
        return zavrel::test::HttpReply{200, {}, pdf};
    });
    WhiteboardRelay::Options o;
    o.docInfo = std::string(R"({"documents":{"base":{"doc_info":"2>1>base","pages":{"1":{"command_list":)"
                            R"("shape>line>0>0>-65536>5.0>0>0>4>120.0>120.0>520.0>160.0>"}}},)"
                            R"("d9":{"doc_info":"2>0>d9>0>Slides>0>{\"files\":{\"0\":{\"link\":\")") +
                relay_->webBase() + R"(/docs/slides.pdf\"}}}"}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
    // The application's whiteboard, the relay's web service given (it is not on port 80 here).
    CallSharingScreen::setFactory([&](SharingKind kind) -> std::shared_ptr<CallSharingScreen> {
        if (kind == SharingKind::Whiteboard)
            return makeEngineWhiteboardScreen(zavrel::test::makeTempDir("call-wb-exports"),
                                              relay_->webBase());
        return std::make_shared<CallSharingScreenStandIn>(kind);
    });

    ASSERT_NO_FATAL_FAILURE(startVideoWithBaresip());
    // The registration's tag names the whiteboard server: the relay's web service.
    const std::string web = relay_->webBase().substr(std::string("http://").size());
    NgnEngine::getInstance()->getSipService()->setXTag("sws=" + web);
    // Invitations go out through the application's message manager.
    zavrel::messaging::iZavrelMessageManager::sharedInstance().setContext(
        zavrel::messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr));

    // baresip calls with video; the user accepts and sees its pictures.
    ASSERT_TRUE(bob("dial", "sip:alice@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& video = page->videoCallController();
    ASSERT_TRUE(waitText(video.labelStatus(), "Would like Video Call..."));
    ut::tap(video.buttonPick());
    ASSERT_TRUE(uitest::waitFor([&] { return video.isToolbarShown(); }, 15000)) << baresip_->output();
    EXPECT_TRUE(uitest::waitFor([&] { return video.imageViewRemoteVideo().framesDrawn() >= 5; }, 20000));

    // The whiteboard button: the call's group from the whiteboard server, the peer invited.
    ASSERT_FALSE(video.buttonToolBarWhiteBoard().isHidden());
    ut::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            return video.whiteBoadController() && video.whiteBoadController()->presentingViewController();
        },
        15000));
    auto screen =
        std::static_pointer_cast<CallWhiteboardScreen>(video.whiteBoadController()->shared_from_this());
    WhiteBoardViewController& board = screen->whiteboard();
    EXPECT_EQ(board.config().group, "g1");
    EXPECT_EQ(board.swsServer, web);
    bool askedForTheGroup = false;
    for (const auto& r : relay_->http().requests())
        askedForTheGroup =
            askedForTheGroup || r.path == "/Simple_Whiteboard/service/requestGroupForMCUClient.php";
    EXPECT_TRUE(askedForTheGroup);
    const auto invited =
        events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
            return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
        });
    ASSERT_TRUE(invited) << kamailio_->output();
    EXPECT_EQ(invited->eventType(), MESSAGING_EVENT_SUCCESS);
    // Kept in the history as sent: the relay, its port, the group, its password and the external host.
    const std::string value =
        "value=\"127.0.0.1," + std::to_string(relay_->port()) + ",g1,gpw,relay.example.com\"";
    bool kept = false;
    for (const auto& [id, event] : NgnEngine::getInstance()->getHistoryService()->events())
        if (auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(event))
            kept = kept || sms->getContentAsString().value_or("").find(value) != std::string::npos;
    EXPECT_TRUE(kept) << value;

    // Joined: the stored page shows its line, the PDF's pages are in the media folder.
    UIFGView& pad = *board.getCurrenPad();
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            return board.session() && board.session()->wbStatus() == 6 &&
                   !board.sessionHost()->progressShown() && pad.getTrackCount() == 1;
        },
        20000));
    EXPECT_EQ(board.view()->bounds().size, (ui::Size{568, 320}));
    // The window took the landscape shape: nothing is drawn turned.
    EXPECT_TRUE(ui::isScreenLandscape());
    EXPECT_TRUE(board.view()->transform().isIdentity());
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"alice"}));
    ASSERT_TRUE(uitest::waitFor(
        [] {
            return std::filesystem::exists(FileUtils::pageImagePath("d9", 0)) &&
                   std::filesystem::exists(FileUtils::pageImagePath("d9", 1));
        },
        20000));
    ASSERT_EQ(board.pages()->documents().count(), 2);

    // The second member joins in its own process and draws a thick blue line across the page.
    zavrel::test::PeerOptions member;
    member.program = std::filesystem::read_symlink("/proc/self/exe").string();
    member.args = {"--gtest_filter=WbCallPeer.DrawsBack"};
    member.env[kPeerPortEnv] = std::to_string(relay_->port());
    member.env[kPeerWebEnv] = relay_->webBase();
    member.readyText = "peer joined";
    member.readyTimeoutMs = 30000;
    std::string error;
    peer_ = PeerProcess::start(member, &error);
    ASSERT_TRUE(peer_) << error;
    ASSERT_TRUE(uitest::waitFor([&] { return pad.getTrackCount() == 2; }, 15000)) << peer_->output();
    const unsigned drawn = ut::averageColor(pad, {200, 447, 200, 6});
    EXPECT_GT(qBlue(drawn), qRed(drawn) + 100) << std::hex << drawn;

    // The brush from the shape pop-up; a mouse stroke goes to the relay and reaches the member.
    toolButton(board, ToolBox::BTN_CIRCLE_TAG);
    ASSERT_FALSE(board.shapeSelectionView()->isHidden());
    ut::tap(*board.shapeSelectionView()->subviews()[2]);
    ASSERT_EQ(board.getCurrenPaintMode(), 1);
    ut::tap(*board.view(), ui::Point{568 - 24, 25}); // the bar slides out
    ut::press(pad, {200, 200});
    for (int i = 1; i <= 6; ++i)
        ut::moveTo(pad, {200.0 + 30 * i, 200.0 + (i % 2) * 25});
    ut::release(pad, {380, 200});
    EXPECT_TRUE(sent("draw>base>1>shape>brush>"));
    EXPECT_TRUE(peer_->waitForOutput("brush x [", 15000)) << peer_->output();
    EXPECT_TRUE(uitest::waitFor([&] { return pad.getTrackCount() == 3; }, 10000));

    // A typed text, its size turned on the wheel picker, placed by the next tool.
    toolButton(board, ToolBox::BTN_TEXT_TAG);
    ui::View& panel = *board.textInputView();
    ASSERT_FALSE(panel.isHidden());
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    ut::typeText(*field, "Hello from the call");
    auto* sizeButton = dynamic_cast<ui::Button*>(panel.viewWithTag(WhiteBoardViewController::kSizeButtonTag));
    ASSERT_NE(sizeButton, nullptr);
    ut::tap(*sizeButton);
    ASSERT_FALSE(ut::shownAlerts().empty());
    auto* picker = dynamic_cast<ui::PickerView*>(ut::shownAlerts().back()->contentView());
    ASSERT_NE(picker, nullptr);
    ut::wheel(*picker, {150, 65}, -1);
    EXPECT_EQ(sizeButton->titleForState(ui::StateNormal), "12pt");
    ASSERT_TRUE(ut::answerAlert("Done"));
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
    ASSERT_FALSE(board.currentlyEditingView()->isHidden());
    toolButton(board, ToolBox::BTN_MOVE_TAG);
    EXPECT_TRUE(sent(">Hello from the call>"));
    EXPECT_TRUE(peer_->waitForOutput("text \"Hello from the call\"", 15000)) << peer_->output();

    // A picture file chosen with the Image button, placed by the next tool.
    const std::string pictureFile = zavrel::test::makeTempDir("call-wb-picture") + "/green.png";
    QImage green(120, 80, QImage::Format_RGB32);
    green.fill(QColor(30, 140, 60));
    ASSERT_TRUE(green.save(QString::fromStdString(pictureFile)));
    auto chooser = std::make_shared<FileAnswer>();
    chooser->path = pictureFile;
    ui::ImagePickerController::setFileChooser(chooser);
    toolButton(board, ToolBox::BTN_PICTURE_TAG);
    ASSERT_TRUE(uitest::waitFor([&] { return !board.currentlyEditingView()->isHidden(); }));
    toolButton(board, ToolBox::BTN_MOVE_TAG);
    EXPECT_TRUE(sent(">img>data>fg>"));
    ASSERT_TRUE(uitest::waitFor([&] { return relay_->pictures().size() == 1; }));
    EXPECT_TRUE(peer_->waitForOutput("picture ", 15000)) << peer_->output();

    // Zoom: Ctrl+wheel pinches, a double tap resets.
    toolButton(board, ToolBox::BTN_ZOOM_TAG);
    ui::ScrollView& scroll = *board.scrollView();
    ut::wheel(scroll, {280, 200}, 3, true);
    EXPECT_TRUE(uitest::waitFor([&] { return scroll.zoomScale() > 1.0; }));
    ut::doubleTap(scroll, {280, 200});
    EXPECT_TRUE(uitest::waitFor([&] { return scroll.zoomScale() == 1.0; }));

    // The carousel swiped to the second page; OK asks the group, the page turns when it answers.
    ut::tap(*board.btnCover());
    ui::Carousel& flow = *board.coverFlowDoc();
    ut::drag(flow, {400, 20}, {400 - 45, 20});
    EXPECT_EQ(flow.currentItemIndex(), 1u);
    auto* ok = dynamic_cast<ui::Button*>(board.view()->viewWithTag(WhiteBoardViewController::kOkSlideTag));
    ASSERT_TRUE(ok && ok->isEnabled());
    ut::tap(*ok);
    EXPECT_TRUE(sent("navi>base>2>"));
    EXPECT_TRUE(uitest::waitFor([&] { return board.pageIndexLabel()->text() == "2"; }));
    EXPECT_TRUE(peer_->waitForOutput("show page 2 of base", 15000)) << peer_->output();
    EXPECT_EQ(pad.getTrackCount(), 0);

    // The document chooser: the PDF's first page, its picture from the media folder behind the page.
    ut::tap(*board.view()->viewWithTag(WhiteBoardViewController::kGotoPageTag));
    auto* row = board.docList()->mDocumentTable().cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(row, nullptr);
    ut::tap(*row);
    EXPECT_TRUE(sent("navi>d9>1>"));
    ASSERT_TRUE(uitest::waitFor([&] { return pad.currentDocId() == "d9" && !pad.bgImage().isNull(); }));
    QApplication::processEvents();
    const unsigned slide = ut::averageColor(pad, {300, 300, 100, 100});
    EXPECT_NEAR(qRed(slide), 40, 12) << std::hex << slide;
    EXPECT_NEAR(qGreen(slide), 110, 12) << std::hex << slide;
    EXPECT_NEAR(qBlue(slide), 200, 12) << std::hex << slide;

    // The pages keep what was drawn: the first base page its five objects, in order.
    const NSPageObj* first = board.pages()->documents().document(0)->page(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->mTrackPath.size(), 5u);
    EXPECT_EQ(first->mTrackPath[0].cell.getPathColor(), WbColor::rgb(1, 0, 0));
    EXPECT_EQ(first->mTrackPath[1].cell.getPathColor(), WbColor::rgb(0, 0, 1));
    EXPECT_EQ(first->mTrackPath[3].cell.mText(), "Hello from the call");
    EXPECT_TRUE(first->mTrackPath[4].cell.isImage());
    // The relay heard the join and the commands, in the order they were made.
    std::vector<std::string> order;
    for (const auto& r : relay_->received())
        for (const char* what : {">brush>", ">text>", ">img>", "navi>base>2>", "navi>d9>1>"})
            if (r.rfind("alice|", 0) == 0 && r.find(what) != std::string::npos) order.push_back(what);
    EXPECT_EQ(order, (std::vector<std::string>{">brush>", ">text>", ">img>", "navi>base>2>", "navi>d9>1>"}));

    // The call ends from baresip: the whiteboard leaves the group and closes with the page.
    ASSERT_TRUE(bob("hangup"));
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 15000));
    EXPECT_TRUE(screen->exited());
    EXPECT_FALSE(board.session() && board.session()->isRunning());
    EXPECT_TRUE(uitest::waitFor([] { return !ui::isScreenLandscape(); })); // upright again
}

// The second member of the test above; it runs only when started by it.
TEST(WbCallPeer, DrawsBack) {
    const char* port = std::getenv(kPeerPortEnv);
    if (!port)
        GTEST_SKIP() << "runs only as the whiteboard's second member, started by CallWhiteboardWithPeers";
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = std::atoi(port);
    c.group = "g1";
    c.groupPass = "gpw";
    c.user = c.identity = "bob";
    if (const char* web = std::getenv(kPeerWebEnv)) c.webBase = web;
    WbLogTarget target([](const std::string& line) { std::cout << line << std::endl; });
    WhiteBoardSession session(c, target, nullptr);
    target.onDocumentInformation = [&] { session.documentsSynchronised(); };
    session.appear();
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return session.wbStatus() == 6 && session.isConnected(); }, 20000));
    std::cout << "peer joined" << std::endl;
    WhiteBoardCommands commands(session, [] { return WbPageRef{"base", 1}; });
    commands.synDrawLine({"60.0", "450.0", "700.0", "450.0"}, WbColor::rgb(0, 0, 1), 8.0, 0);
    // Until the test ends us.
    zavrel::test::waitUntil([] { return false; }, 120000);
    session.exit();
}

} // namespace
