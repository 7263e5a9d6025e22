// The whiteboard screen presented over a page of the upright window and joined to the relay fake: it
// turns itself into landscape, shows "Connecting whiteboard..." until the group's documents arrive,
// replays the stored drawing, slides its tool bar in and out, sends what the user draws with the
// mouse and shows what a peer draws; snapshots at 2x.
#include <QApplication>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "platform/foundation/FileUtil.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/png_picture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/canvas_member.h"
#include "tests/whiteboard/pages_member.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/WBData.h"
#include "whiteboard/screens/WbPictureEncoding.h"
#include "whiteboard/screens/WbToolImages.h"
#include "whiteboard/screens/WbValuePicker.h"
#include "whiteboard/screens/WhiteBoardViewController.h"

using namespace zavrel::whiteboard;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;
namespace ut = ui::testing;

namespace wb_screen_test {

constexpr const char* kReferences = "tests/whiteboard/references";

const char* kStoredDrawing =
    R"({"documents":{"base":{"doc_info":"2>1>base","pages":{"1":{"command_list":)"
    R"("shape>line>0>0>-65536>5.0>0>0>4>120.0>120.0>520.0>160.0>)"
    R"(:shape>rect>0>0>-16776961>3.0>0>0>4>140.0>190.0>330.0>300.0>)"
    R"(:shape>oval>0>0>-16744448>4.0>1>0>4>360.0>190.0>520.0>300.0>"}}}},"current_page":"0>base>1"})";

class WbScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        zavrel::test::removeTree(FileUtils::whiteboardDirectory());
        window = std::make_shared<ui::Window>();
        page = std::make_shared<ui::ViewController>();
        window->setRootViewController(page);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (screen) {
            screen->exit();
            if (screen->presentingViewController()) screen->dismissViewController(false);
        }
        screen.reset();
        window.reset();
        QApplication::processEvents();
    }
    void open(WhiteboardRelay& relay) {
        WbSessionConfig account;
        account.user = account.identity = "alice";
        account.webBase = relay.webBase();
        account.replyWaitSeconds = 5;
        screen = std::make_shared<WhiteBoardViewController>(account);
        screen->setServer("127.0.0.1");
        screen->setPort(relay.port());
        screen->setGroup("g1");
        screen->setGroupPass("gpw");
        screen->isFromCall = true;
        screen->swsServer = relay.webBase().substr(std::string("http://").size());
        page->presentViewController(screen, false);
        QApplication::processEvents();
    }
    std::string snapshot(const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("wb-screen");
        const std::string path = dir + "/" + name + "@2x.png";
        QApplication::processEvents();
        EXPECT_TRUE(ui::snapshot(*screen->view(), path, 2));
        return path;
    }
    // The whole upright window: the turned screen with the sheets and alerts over it.
    std::string windowSnapshot(const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("wb-window");
        const std::string path = dir + "/" + name + "@2x.png";
        QApplication::processEvents();
        // Every visible window, lowest first (alerts and sheets have a window of their own).
        QImage all;
        int n = 0;
        for (ui::Window* w : ui::Window::windows()) {
            const std::string part = dir + "/part" + std::to_string(n++) + ".png";
            if (!ui::snapshot(*w, part, 2)) continue;
            const QImage img(QString::fromStdString(part));
            if (all.isNull()) {
                all = QImage(img.size(), QImage::Format_ARGB32);
                all.fill(Qt::white);
            }
            QPainter p(&all);
            p.drawImage(0, 0, img);
        }
        EXPECT_TRUE(all.save(QString::fromStdString(path)));
        return path;
    }
    // A button of the tool bar, the bar slid in and scrolled to it first.
    void tapTool(int tag) {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = screen->mToolBox()->viewWithTag(tag);
        screen->mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
    }
    // The line from the bar's shapes; the bar then slides out of the page's way.
    void chooseLineTool() {
        tapTool(ToolBox::BTN_CIRCLE_TAG); // also commits a text box that shows
        ut::tap(*screen->shapeSelectionView()->subviews()[1]);
        ut::tap(*screen->view(), ui::Point{568 - 24, 25});
    }
    // A stroke across the page from x 100 to 300 at about y.
    void drawLine(double y) {
        UIFGView& pad = *screen->getCurrenPad();
        ut::press(pad, {100, y});
        ut::moveTo(pad, {200, y + 5});
        ut::release(pad, {300, y + 10});
    }
    // Live, and the mask that takes every touch gone.
    bool live() const {
        return screen->session() && screen->session()->wbStatus() == 6 &&
               !screen->sessionHost()->progressShown();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> page;
    std::shared_ptr<WhiteBoardViewController> screen;
};

class QuietHost : public WbSessionHost {
public:
    void showProgress(const std::string&) override {}
    void hideProgress() override {}
    void setInviteEnabled(bool) override {}
    void setConnectTitle(const std::string&) override {}
    void showAlert(const std::string&, const std::string&) override {}
    void returnToCall() override {}
};

WbSessionConfig configFor(const WhiteboardRelay& relay, const std::string& user, bool webBase) {
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.group = "g1";
    c.groupPass = "gpw";
    c.user = c.identity = user;
    if (webBase) c.webBase = relay.webBase();
    c.replyWaitSeconds = 5;
    return c;
}

// Bob, the second member: a session of his own whose page writes down what it replays, and whose
// builders draw back.
struct Peer {
    wbtest::RecordingTarget target;
    QuietHost host;
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;
    // Without `webBase` the member knows only the relay's host, as the application does.
    explicit Peer(const WhiteboardRelay& relay, const std::string& user = "bob", bool webBase = true)
        : Peer(configFor(relay, user, webBase)) {}
    explicit Peer(const WbSessionConfig& c) {
        session = std::make_unique<WhiteBoardSession>(c, target, &host);
        target.onDocumentInformation = [this](const std::string&) { session->documentsSynchronised(); };
        commands = std::make_unique<WhiteBoardCommands>(*session, [] { return WbPageRef{"base", 1}; });
        session->appear();
    }
    ~Peer() {
        session->detachHost();
        session->exit();
    }
    bool live() const { return session->wbStatus() == 6 && session->isConnected(); }
};

// The kinds of what a member sent, in the order the relay received them: "L" a line, "T" a text.
std::string sentKinds(const WhiteboardRelay& relay, const std::string& member) {
    std::string kinds;
    for (const auto& r : relay.received()) {
        if (r.rfind(member + "|draw>", 0) != 0) continue;
        if (r.find(">shape>line>") != std::string::npos) kinds += 'L';
        if (r.find(">text>") != std::string::npos) kinds += 'T';
    }
    return kinds;
}

TEST_F(WbScreenTest, JoiningShowsTheMaskOverTheLandscapeWindow) {
    WhiteboardRelay::Options o;
    o.handshake = WhiteboardRelay::Handshake::Silent;
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    open(relay);
    // The window takes the landscape shape and the screen fills it, nothing turned.
    EXPECT_EQ(window->bounds().size, (ui::Size{568, 320}));
    EXPECT_EQ(ui::screenBounds().size, (ui::Size{568, 320}));
    EXPECT_EQ(screen->view()->frame(), (ui::Rect{0, 0, 568, 320}));
    EXPECT_TRUE(screen->view()->transform().isIdentity());
    ASSERT_TRUE(waitUntil([&] { return screen->sessionHost()->progressShown(); }));
    EXPECT_EQ(screen->sessionHost()->progressText(), "Connecting whiteboard...");
    EXPECT_TRUE(
        zavrel::test::matchesReference(snapshot("wb_screen_joining"), "wb_screen_joining", kReferences));
    // Closed: the window is upright again, and so is the page under it.
    screen->exit();
    screen->dismissViewController(false);
    EXPECT_EQ(window->bounds().size, (ui::Size{320, 568}));
    EXPECT_EQ(page->view()->bounds().size, (ui::Size{320, 568}));
}

TEST_F(WbScreenTest, TheStoredPageShowsAndTheToolBarSlidesInAndOut) {
    WhiteboardRelay::Options o;
    o.docInfo = kStoredDrawing;
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && screen->getCurrenPad()->getTrackCount() == 3; }, 20000));
    EXPECT_FALSE(screen->sessionHost()->progressShown());
    // Page 1 of 2: no previous page, a next one.
    EXPECT_TRUE(screen->prevPageBtn()->isHidden());
    EXPECT_FALSE(screen->nextPageBtn()->isHidden());
    EXPECT_EQ(screen->pageIndexLabel()->text(), "1");
    // Opens in move mode with the bar slid out; WBData starts afresh.
    EXPECT_EQ(screen->getCurrenPaintMode(), 7);
    EXPECT_EQ(WBData::getInstance().paintMode, 7);
    EXPECT_FALSE(WBData::getInstance().lineColor);
    EXPECT_FALSE(screen->toolBarShown());
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_toolbar_out"), "wb_screen_toolbar_out",
                                               kReferences));

    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    EXPECT_TRUE(screen->toolBarShown());
    EXPECT_TRUE(screen->toolSeletedView()->isHidden());
    EXPECT_EQ(screen->pageIndexLabel()->frame().origin.y, 50);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_toolbar_in"), "wb_screen_toolbar_in",
                                               kReferences));

    // Eraser from the bar: the current-tool button shows it once the bar slides out again.
    ut::tap(*screen->mToolBox()->viewWithTag(ToolBox::BTN_CLEAR_TAG));
    EXPECT_EQ(screen->getCurrenPaintMode(), 2);
    ut::tap(*screen->view(), ui::Point{568 - 24, 25});
    EXPECT_FALSE(screen->toolBarShown());
    EXPECT_FALSE(screen->toolSeletedView()->isHidden());
    EXPECT_EQ(dynamic_cast<ui::Label*>(
                  screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolLabelTag))
                  ->text(),
              "Eraser");
    // Text mode leaves the tool as it was.
    screen->setPaintMode(8);
    EXPECT_EQ(screen->getCurrenPaintMode(), 2);
    EXPECT_EQ(WBData::getInstance().paintMode, 2);
}

TEST_F(WbScreenTest, EscapeClosesThePopUpInFrontAndThenTheScreen) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    WhiteBoardViewController& wb = *screen;
    struct PopUp {
        const char* name;
        std::function<void()> show;
        std::function<bool()> shown;
    };
    const std::vector<PopUp> popUps = {
        {"shapes", [&] { wb.choseShapeMode(); }, [&] { return !wb.shapeSelectionView()->isHidden(); }},
        {"text", [&] { wb.setPaintMode(8); }, [&] { return !wb.textInputView()->isHidden(); }},
        {"settings", [&] { wb.chosePaintStyle(); }, [&] { return !wb.drawSettingView()->isHidden(); }},
        {"members", [&] { wb.gotoManagerConnection(); },
         [&] { return !wb.connectionManagerView()->isHidden(); }},
        {"documents", [&] { wb.gotoPage(); }, [&] { return !wb.pageNavigationView()->isHidden(); }},
        {"carousel", [&] { ut::tap(*wb.btnCover()); }, [&] { return wb.btnCover()->isHidden(); }},
    };
    for (const auto& p : popUps) {
        SCOPED_TRACE(p.name);
        p.show();
        ASSERT_TRUE(p.shown());
        ut::pressEscape(*wb.view());
        QApplication::processEvents();
        EXPECT_FALSE(p.shown());
        EXPECT_EQ(wb.presentingViewController(), page.get()) << "Escape closed the screen, not its pop-up";
    }
    // Two open: the one in front goes first (the text panel opened over the shapes).
    popUps[0].show();
    popUps[1].show();
    ut::pressEscape(*wb.view());
    EXPECT_FALSE(popUps[1].shown());
    EXPECT_TRUE(popUps[0].shown());
    ut::pressEscape(*wb.view());
    EXPECT_FALSE(popUps[0].shown());
    EXPECT_EQ(wb.presentingViewController(), page.get());

    // Nothing open: Escape leaves the board, as the bar's Back does, and the window stands upright.
    ut::pressEscape(*wb.view());
    EXPECT_TRUE(waitUntil([&] { return !wb.presentingViewController(); }));
    EXPECT_TRUE(waitUntil([&] { return window->bounds().size == ui::Size{320, 568}; }));
}

TEST_F(WbScreenTest, TheCarouselAndTheDocumentChooserAskTheGroupForPages) {
    std::string pdf;
    {
        // Two pages of a real PDF, made here.
        const std::string path = zavrel::test::makeTempDir("pdf") + "/slides.pdf";
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
        QPainter p(&writer);
        p.fillRect(QRectF(0, 0, 400, 300), QColor(40, 110, 200));
        writer.newPage();
        p.fillRect(QRectF(0, 0, 400, 300), QColor(200, 80, 40));
        p.end();
        zavrel::foundation::readFile(path, pdf);
    }
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    relay.http().route("/docs/slides.pdf", [pdf](const zavrel::test::HttpRequest&) {
        return zavrel::test::HttpReply{200, {}, pdf};
    });
    WhiteboardRelay::Options o;
    o.docInfo =
        std::string(
            R"({"documents":{"base":{"doc_info":"2>1>base"},"d9":{"doc_info":"2>0>d9>0>Slides>0>{\"files\":{\"0\":{\"link\":\")") +
        relay.webBase() + R"(/docs/slides.pdf\"}}}"}},"current_page":"0>base>1"})";
    relay.setOptions(o);
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    ASSERT_TRUE(waitUntil([] { return std::filesystem::exists(FileUtils::pageImagePath("d9", 1)); }, 20000));
    auto sent = [&](const std::string& text) {
        return waitUntil([&] {
            for (const auto& r : relay.received())
                if (r == "alice|" + text) return true;
            return false;
        });
    };
    ui::View& root = *screen->view();
    auto* ok = dynamic_cast<ui::Button*>(root.viewWithTag(WhiteBoardViewController::kOkSlideTag));
    ASSERT_NE(ok, nullptr);

    // The carousel: one item per page, numbered from 1, centred on the page shown, OK disabled.
    ut::tap(*screen->btnCover());
    EXPECT_TRUE(screen->btnCover()->isHidden());
    EXPECT_EQ(screen->coverFlowDoc()->frame().origin.y, WhiteBoardViewController::kCoverY);
    EXPECT_FALSE(root.viewWithTag(WhiteBoardViewController::kGotoPageTag)->isHidden());
    EXPECT_EQ(screen->itemsCoverFlow(), (std::vector<int>{0, 1}));
    for (size_t i : {0u, 1u}) {
        std::string number;
        for (const auto& v : screen->coverFlowDoc()->itemViewAtIndex(i)->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get())) number = l->text();
        EXPECT_EQ(number, std::to_string(i + 1));
    }
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(
        zavrel::test::matchesReference(snapshot("wb_screen_carousel"), "wb_screen_carousel", kReferences));
    // Turned to the second item: OK asks for page 2, and the page turns when the navi comes back.
    screen->coverFlowDoc()->scrollToItemAtIndex(1, false);
    EXPECT_TRUE(ok->isEnabled());
    ut::tap(*ok);
    EXPECT_TRUE(sent("navi>base>2>"));
    EXPECT_TRUE(waitUntil([&] { return screen->pageIndexLabel()->text() == "2"; }));
    EXPECT_FALSE(ok->isEnabled());

    // The page navigation view: the chooser's rows are the documents.
    ut::tap(*root.viewWithTag(WhiteBoardViewController::kGotoPageTag));
    EXPECT_FALSE(screen->pageNavigationView()->isHidden());
    EXPECT_EQ(screen->docList()->mDocumentName(), (std::vector<std::string>{"base", "Slides"}));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_page_navigation"),
                                               "wb_screen_page_navigation", kReferences));
    screen->changeDocument(7); // no such row: nothing happens
    EXPECT_FALSE(screen->pageNavigationView()->isHidden());
    // The chooser covers the whole board: the carousel's "+" under it takes no tap (one beside the
    // list closes the chooser).
    ut::tap(root, root.viewWithTag(WhiteBoardViewController::kNewPageTag)->frame().center());
    if (screen->pageNavigationView()->isHidden())
        ut::tap(*root.viewWithTag(WhiteBoardViewController::kGotoPageTag));
    ASSERT_FALSE(screen->pageNavigationView()->isHidden());
    auto* row = screen->docList()->mDocumentTable().cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(row, nullptr);
    ut::tap(*row);
    EXPECT_TRUE(screen->pageNavigationView()->isHidden());
    EXPECT_TRUE(sent("navi>d9>1>"));
    for (const auto& r : relay.received())
        EXPECT_NE(r.rfind("alice|page>", 0), 0u) << "a page added from under the chooser: " << r;
    EXPECT_TRUE(waitUntil([&] { return screen->getCurrenPad()->currentDocId() == "d9"; }));
    EXPECT_FALSE(screen->getCurrenPad()->bgImage().isNull());
    EXPECT_EQ(screen->docNameLabel()->text(), "Slides");
    // The carousel hides again.
    ut::tap(*root.viewWithTag(WhiteBoardViewController::kHideCoverTag));
    EXPECT_FALSE(screen->btnCover()->isHidden());
    EXPECT_EQ(screen->coverFlowDoc()->frame().origin.y, WhiteBoardViewController::kHeight);
}

TEST(WbBuddyRow, OnlyTheUsersOwnNameIsMe) {
    struct {
        const char* name;
        const char* user;
        const char* shown;
    } rows[] = {{"user7", "user7", "Me (user7)"}, {"user71", "user7", "user71"}, {"user", "user7", "user"},
                {"User7", "user7", "User7"},      {"user7", "", "user7"},        {"", "", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(buddyRowTitle(r.name, r.user), r.shown) << r.name << " / " << r.user;
}

// The names of a list's participants, in order.
std::vector<std::string> participantNames(const std::vector<BuddyEntry>& list) {
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.at("name"));
    return names;
}

// The panel lists who is on the board, as the relay's web service names them: the other member under
// "Available" while he is on it, among the offline once he has left the group.
TEST_F(WbScreenTest, TheConnectionPanelListsTheMembersAndDisconnectsKeepingTheTransport) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    screen->buddyListView()->setUserName("alice");
    // The relay lists its members in the order they came: Alice first, then Bob.
    ASSERT_TRUE(waitUntil(
        [&] {
            return live() && screen->session()->isConnected() &&
                   relay.members() == std::vector<std::string>{"alice"};
        },
        20000));
    auto bob = std::make_unique<Peer>(relay);
    ASSERT_TRUE(waitUntil([&] { return bob->live(); }, 20000));
    ASSERT_TRUE(screen->connectionManagerView()->isHidden());
    // The bar's Members button (after Clear: the bar scrolls to it).
    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    auto* members = screen->mToolBox()->viewWithTag(ToolBox::BTN_MANAGER_TAG);
    screen->mToolBox()->setContentOffset({members->frame().origin.x - 300, 0});
    QApplication::processEvents();
    ut::tap(*members);
    EXPECT_FALSE(screen->connectionManagerView()->isHidden());
    using Names = std::vector<std::string>;
    ASSERT_TRUE(waitUntil(
        [&] {
            return participantNames(screen->buddyListView()->mBuddyList()) == Names{"alice", "bob"};
        },
        10000));
    EXPECT_TRUE(screen->buddyListView()->mBuddyOfflineList().empty());
    // The field starts with the whiteboard server the signalling named; a fixed one for the picture.
    EXPECT_EQ(screen->serverTxt()->text(), screen->swsServer);
    screen->serverTxt()->setText("127.0.0.1:8090");
    EXPECT_EQ(screen->mBtnConnected()->titleForState(ui::StateNormal), "Disconnect");
    const std::string panelShot = snapshot("wb_screen_connection_panel");
    // The dark top bar runs to the landscape window's right edge.
    const QImage shot(QString::fromStdString(panelShot));
    EXPECT_LT(qGray(shot.pixel(shot.width() - 4, 44)), 100);
    EXPECT_TRUE(zavrel::test::matchesReference(panelShot, "wb_screen_connection_panel", kReferences));

    // Bob leaves the group: the panel opened again lists him offline (kept, not shown).
    bob->session->sendQueueMessage("unregister_group>OK?");
    ASSERT_TRUE(waitUntil([&] { return relay.countReceived("unregister_group>OK?") == 1; }, 10000));
    screen->backToDraw();
    screen->gotoManagerConnection();
    ASSERT_TRUE(waitUntil(
        [&] {
            return participantNames(screen->buddyListView()->mBuddyList()) == Names{"alice"} &&
                   participantNames(screen->buddyListView()->mBuddyOfflineList()) == Names{"bob"};
        },
        10000));
    EXPECT_EQ(screen->buddyListView()->mBuddyTable().numberOfRowsInSection(1), 0);

    // Disconnect: sending stops, "Connect" shows, the list empties; the transport stays.
    ut::tap(*screen->mBtnConnected());
    EXPECT_FALSE(screen->session()->isConnected());
    EXPECT_TRUE(
        waitUntil([&] { return screen->mBtnConnected()->titleForState(ui::StateNormal) == "Connect"; }));
    EXPECT_TRUE(screen->buddyListView()->mBuddyList().empty());
    EXPECT_TRUE(screen->session()->hasTransport());
    // Done closes the panel.
    screen->serverTxt()->becomeFirstResponder();
    ut::pressReturn(*screen->serverTxt());
    EXPECT_EQ(screen->serverTxt()->text(), "127.0.0.1:8090");
    screen->backToDraw();
    EXPECT_TRUE(screen->connectionManagerView()->isHidden());
}

TEST_F(WbScreenTest, TheMoreMenuAddsAPageOpensThePagesAndExportsThePage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    const std::string pictures = zavrel::test::makeTempDir("pictures");
    screen->picturesFolder = pictures;
    auto sent = [&](const std::string& text) {
        return waitUntil([&] {
            for (const auto& r : relay.received())
                if (r == "alice|" + text) return true;
            return false;
        });
    };
    auto lastAlert = [] {
        const auto alerts = ut::shownAlerts();
        return alerts.empty() ? std::string() : alerts.back()->message();
    };
    auto more = [&] {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = screen->mToolBox()->viewWithTag(ToolBox::BTN_MORE_TAG);
        screen->mToolBox()->setContentOffset({b->frame().origin.x - 300, 0});
        QApplication::processEvents();
        ut::tap(*b);
        ASSERT_EQ(screen->chooseAction, 6);
    };
    // Save Page: the page at its frame size, and the alert says so.
    more();
    ASSERT_TRUE(ut::answerActionSheet("Save Page"));
    EXPECT_EQ(screen->chooseAction, 0);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(pictures))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const QImage saved(QString::fromStdString(files[0]));
    EXPECT_EQ(saved.size(), QSize(900, 750));
    // The empty page as the screen shows it: opaque white to its corners.
    for (QPoint corner : {QPoint(0, 0), QPoint(899, 749)})
        EXPECT_EQ(saved.pixel(corner), qRgba(255, 255, 255, 255)) << corner.x();
    EXPECT_EQ(lastAlert(), "Current screen has been saved successfully!");
    ut::answerAlert("OK");
    // A folder that cannot be made: the alert says it failed.
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(pictures + "/plain", "x"));
    screen->picturesFolder = pictures + "/plain/sub";
    EXPECT_EQ(screen->savePhoto(), "");
    EXPECT_EQ(lastAlert(), "Current screen could not be saved!");
    ut::answerAlert("OK");
    // Add New Page asks the group; the page shows when the relay brings it back.
    more();
    ASSERT_TRUE(ut::answerActionSheet("Add New Page"));
    EXPECT_TRUE(sent("page>1>"));
    EXPECT_TRUE(waitUntil([&] { return screen->pageIndexLabel()->text() == "2"; }));
    // Go To Page opens the page navigation view; Chat Group does nothing.
    more();
    ASSERT_TRUE(ut::answerActionSheet("Chat Group"));
    EXPECT_TRUE(screen->pageNavigationView()->isHidden());
    more();
    ASSERT_TRUE(ut::answerActionSheet("Go To Page"));
    EXPECT_FALSE(screen->pageNavigationView()->isHidden());
    // The group actions.
    screen->groupAction();
    ASSERT_TRUE(ut::answerActionSheet("Disconnect"));
    EXPECT_TRUE(sent("unregister_group>OK?"));
}

TEST_F(WbScreenTest, ZoomModeLetsCtrlWheelPinchAndADoubleTapResets) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    ui::ScrollView& scroll = *screen->scrollView();
    // Move mode: the zoom is locked.
    EXPECT_EQ(scroll.minimumZoomScale(), 1.0);
    EXPECT_EQ(scroll.maximumZoomScale(), 1.0);
    ut::wheel(scroll, {280, 160}, 3, true);
    EXPECT_EQ(scroll.zoomScale(), 1.0);
    // Zoom from the bar: Ctrl+wheel pinches, within 0.3 to 3.
    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    ut::tap(*screen->mToolBox()->viewWithTag(ToolBox::BTN_ZOOM_TAG));
    EXPECT_EQ(scroll.maximumZoomScale(), 3.0);
    EXPECT_EQ(scroll.minimumZoomScale(), 0.3);
    ut::wheel(scroll, {280, 200}, 3, true);
    EXPECT_TRUE(waitUntil([&] { return scroll.zoomScale() > 1.0; }));
    EXPECT_LE(scroll.zoomScale(), 3.0);
    // A two-finger tap zooms out one step; a double tap resets.
    const double before = scroll.zoomScale();
    screen->scrollViewTwoFingerTapped();
    EXPECT_TRUE(waitUntil([&] { return std::abs(scroll.zoomScale() - std::max(before / 1.5, 0.3)) < 1e-6; }));
    screen->scrollViewDoubleTapped();
    EXPECT_EQ(scroll.zoomScale(), 1.0);
    EXPECT_EQ(screen->getCurrenPad()->frame(), ui::Rect(0, 0, 900, 750));
    // Back to move mode: locked again at 1.
    screen->setPaintMode(7);
    EXPECT_EQ(scroll.maximumZoomScale(), 1.0);
    EXPECT_EQ(scroll.zoomScale(), 1.0);
}

TEST_F(WbScreenTest, LeavingAScreenOpenedFromAChatInvitationDisconnectsUnlessOnlyPausing) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    screen->isFromCall = false;
    screen->isFromMessage = true;
    ASSERT_TRUE(waitUntil([&] { return live() && screen->session()->isConnected(); }, 20000));
    // A picker over the screen is only a pause: everything stays.
    screen->isPauseOnly = true;
    screen->beginAppearanceTransition(false, false);
    screen->endAppearanceTransition();
    EXPECT_TRUE(screen->session()->isConnected());
    EXPECT_TRUE(screen->session()->isRunning());
    EXPECT_FALSE(screen->isPauseOnly);
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    // Leaving it: sending stops and "Connect" shows; the transport stays until the screen goes.
    screen->dismissViewController(false);
    QApplication::processEvents();
    EXPECT_FALSE(screen->session()->isConnected());
    EXPECT_FALSE(screen->session()->isRunning());
    EXPECT_TRUE(
        waitUntil([&] { return screen->mBtnConnected()->titleForState(ui::StateNormal) == "Connect"; }));
    EXPECT_FALSE(screen->isFromMessage);
}

TEST(WbValuePicker, ListsTitlesAndChoices) {
    using K = WbPickerChoice::Kind;
    EXPECT_EQ(pickerList(false, 2), WbPickerList::LineWidths);
    EXPECT_EQ(pickerList(true, 2), WbPickerList::Fonts);
    EXPECT_EQ(pickerList(true, 1), WbPickerList::TextSizes);
    EXPECT_EQ(pickerList(true, 0), WbPickerList::TextSizes);
    struct {
        WbPickerList list;
        int row;
        const char* title;
    } titles[] = {{WbPickerList::LineWidths, 0, "2"}, {WbPickerList::LineWidths, 9, "20"},
                  {WbPickerList::LineWidths, 10, ""}, {WbPickerList::TextSizes, 0, "10"},
                  {WbPickerList::TextSizes, 9, "28"}, {WbPickerList::Fonts, 5, "Helvetica"},
                  {WbPickerList::Fonts, 6, ""},       {WbPickerList::Fonts, -1, ""}};
    for (const auto& t : titles)
        EXPECT_EQ(pickerRowTitle(t.list, t.row), t.title) << t.row;
    EXPECT_EQ(pickerRowCount(WbPickerList::Fonts), 6);
    EXPECT_EQ(pickerRowCount(WbPickerList::TextSizes), 10);
    struct {
        WbPickerList list;
        int row, mode;
        WbPickerChoice choice;
    } choices[] = {{WbPickerList::LineWidths, 3, 7, {K::LineWidth, 8, ""}},
                   {WbPickerList::LineWidths, 3, 12, {K::PendingEditWidth, 8, ""}},
                   {WbPickerList::TextSizes, 0, 7, {K::SizeTitle, 0, "10pt"}},
                   {WbPickerList::Fonts, 5, 7, {K::FontTitle, 0, "Helvetica"}},
                   {WbPickerList::LineWidths, 12, 7, {}}};
    for (const auto& c : choices)
        EXPECT_EQ(pickerChoice(c.list, c.row, c.mode), c.choice) << c.row << " " << c.mode;
}

TEST_F(WbScreenTest, TheEditMenusWidthReachesTheObjectWhenThePickerCloses) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    relay.publish(zavrel::test::relayFrame(
        "bob", "draw>base>1>7>shape>line>0>0>-16776961>3.0>0>0>4>50.0>50.0>400.0>90.0>"));
    ASSERT_TRUE(waitUntil([&] { return pad.getTrackCount() == 1; }, 10000));
    // Edit mode: touching the line opens the "Type" menu.
    screen->setPaintMode(12);
    ut::tap(pad, {225, 70});
    ASSERT_EQ(screen->chooseAction, 5);
    EXPECT_TRUE(zavrel::test::matchesReference(windowSnapshot("wb_screen_edit_menu"), "wb_screen_edit_menu",
                                               kReferences));
    ASSERT_TRUE(ut::answerActionSheet("Line Width"));
    const auto alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Line width");
    auto* picker = dynamic_cast<ui::PickerView*>(alerts.back()->contentView());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 10);
    // One notch of the wheel: row 1, width 4, pending while the object is edited.
    ut::wheel(*picker, {150, 65}, -1);
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_EQ(screen->lineWidthEditChanged, 4);
    EXPECT_TRUE(zavrel::test::matchesReference(windowSnapshot("wb_screen_width_picker"),
                                               "wb_screen_width_picker", kReferences));
    ASSERT_TRUE(ut::answerAlert("Done"));
    EXPECT_EQ(screen->lineWidthEditChanged, 0);
    EXPECT_EQ(pad.mainPad().model().objects()[0].cell.getLineWidth(), 4.0f);
}

TEST_F(WbScreenTest, TheSettingsPanelSetsWidthStyleAndColourAndCancelResetsThem) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    CanvasModel& model = screen->getCurrenPad()->mainPad().model();
    ui::View& panel = *screen->drawSettingView();
    // "Colors" on the bar opens the panel.
    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    ui::Button* colors = nullptr;
    for (const auto& v : screen->mToolBox()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->frame().origin.x == 125) colors = b;
    ASSERT_NE(colors, nullptr);
    ut::tap(*colors);
    ASSERT_FALSE(panel.isHidden());
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_settings_panel"),
                                               "wb_screen_settings_panel", kReferences));
    // The slider moved to 7: the width shows and goes to the page and the settings.
    auto* slider = dynamic_cast<ui::Slider*>(panel.viewWithTag(WhiteBoardViewController::kSliderTag));
    ASSERT_NE(slider, nullptr);
    slider->setValue(7);
    slider->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(dynamic_cast<ui::Label*>(panel.viewWithTag(WhiteBoardViewController::kWidthTextTag))->text(),
              "7.0");
    EXPECT_EQ(model.myLineWidth(), 7.0f);
    EXPECT_EQ(WBData::getInstance().lineWith, 7.0f);
    // Emboss and Fill from their segments.
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kStyleTag), {120, 15});
    EXPECT_EQ(model.mPaintStyle(), 1);
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kFillTag), {120, 15});
    EXPECT_EQ(model.mFillMode(), 1);
    // The swatch opens the colour picker: only a pause, so even a chat invitation's screen stays in the
    // group while it covers it (the pause is used up by that disappearance).
    screen->isFromMessage = true;
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kSwatchTag));
    EXPECT_TRUE(screen->session()->isConnected());
    EXPECT_FALSE(screen->isPauseOnly);
    screen->isFromMessage = false;
    auto* picker = dynamic_cast<ColorPickerController*>(screen->presentedViewController());
    ASSERT_NE(picker, nullptr);
    picker->saveButton()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(dynamic_cast<ui::Label*>(panel.viewWithTag(WhiteBoardViewController::kHexTag))->text(),
              FileUtils::hexStringFromUIColor(model.lineColor()));
    EXPECT_TRUE(WBData::getInstance().lineColor);
    // Cancel resets everything to red, 3.0, Normal, Stroke, and closes.
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kCancelTag));
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(model.myLineWidth(), 3.0f);
    EXPECT_EQ(model.mPaintStyle(), 0);
    EXPECT_EQ(model.mFillMode(), 0);
    EXPECT_EQ(model.lineColor(), WbColor::rgb(1, 0, 0));
    EXPECT_EQ(dynamic_cast<ui::Label*>(panel.viewWithTag(WhiteBoardViewController::kHexTag))->text(),
              "#FFFF0000");
    // A tap beside the box closes it; one inside keeps it.
    screen->chosePaintStyle();
    ut::tap(panel, {200, 80});
    EXPECT_FALSE(panel.isHidden());
    ut::tap(panel, {30, 30});
    EXPECT_TRUE(panel.isHidden());
}

TEST_F(WbScreenTest, WhatTheUserDrawsGoesToTheGroupAndThePeersDrawingShows) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    // Shapes on the bar opens the pop-up; a tap inside its box keeps it, the brush chooses the tool.
    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    ut::tap(*screen->mToolBox()->viewWithTag(ToolBox::BTN_CIRCLE_TAG));
    ASSERT_FALSE(screen->shapeSelectionView()->isHidden());
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_shape_popup"), "wb_screen_shape_popup",
                                               kReferences));
    ut::tap(*screen->shapeSelectionView(), {300, 200});
    EXPECT_FALSE(screen->shapeSelectionView()->isHidden());
    ut::tap(*screen->shapeSelectionView(), {500, 280}); // the dimmed area: closed, the tool kept
    EXPECT_TRUE(screen->shapeSelectionView()->isHidden());
    EXPECT_EQ(screen->getCurrenPaintMode(), 7);
    ut::tap(*screen->mToolBox()->viewWithTag(ToolBox::BTN_CIRCLE_TAG));
    ut::tap(*screen->shapeSelectionView()->subviews()[2]); // the brush
    EXPECT_TRUE(screen->shapeSelectionView()->isHidden());
    ASSERT_EQ(screen->getCurrenPaintMode(), 1);
    ut::tap(*screen->view(), ui::Point{568 - 24, 25}); // the bar slides out again
    UIFGView& pad = *screen->getCurrenPad();
    ut::press(pad, {200, 200});
    for (int i = 1; i <= 6; ++i)
        ut::moveTo(pad, {200.0 + 30 * i, 200.0 + (i % 2) * 25});
    ut::release(pad, {380, 200});
    QApplication::processEvents();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& r : relay.received())
                if (r.rfind("alice|draw>base>1>shape>brush>", 0) == 0) return true;
            return false;
        },
        10000));
    // The relay brings it back; the page keeps one stroke.
    EXPECT_TRUE(waitUntil([&] { return pad.getTrackCount() == 1; }, 10000));

    // A peer's line.
    relay.publish(zavrel::test::relayFrame(
        "bob", "draw>base>1>7>shape>line>0>0>-16776961>3.0>0>0>4>50.0>50.0>400.0>90.0>"));
    EXPECT_TRUE(waitUntil([&] { return pad.getTrackCount() == 2; }, 10000));
    // A one-page document: neither page button shows.
    EXPECT_TRUE(screen->nextPageBtn()->isHidden());
    EXPECT_TRUE(screen->prevPageBtn()->isHidden());
    screen->exit();
    EXPECT_FALSE(screen->session()->isRunning());
}

// A person choosing a file in the picture dialog (an empty path: they cancelled).
struct FileAnswer : ui::ImageFileChooser {
    std::string path;
    int asked = 0;
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        ++asked;
        done(path);
    }
};

// A PNG file of one colour for the picture dialog to answer with; empty when it could not be written.
std::string pictureFile(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    const std::string file = zavrel::test::makeTempDir("wb-pictures") + "/picture.png";
    return picture.save(QString::fromStdString(file)) ? file : std::string();
}

bool receivedContaining(const WhiteboardRelay& relay, const std::string& part) {
    return waitUntil([&] {
        for (const auto& r : relay.received())
            if (r.rfind("alice|", 0) == 0 && r.find(part) != std::string::npos) return true;
        return false;
    });
}

TEST_F(WbScreenTest, TheTextToolPutsATypedTextOnThePageAndSendsIt) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ui::View& panel = *screen->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    auto* slider = dynamic_cast<ui::Slider*>(panel.viewWithTag(WhiteBoardViewController::kTextSliderTag));
    auto* sizeButton = dynamic_cast<ui::Button*>(panel.viewWithTag(WhiteBoardViewController::kSizeButtonTag));
    ASSERT_TRUE(field && slider && sizeButton);
    // The bar's Text opens the panel; the tool stays as it was.
    tapTool(ToolBox::BTN_TEXT_TAG);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_TRUE(field->isFirstResponder()) << "the panel is for typing: its field has the keyboard";
    EXPECT_EQ(screen->getCurrenPaintMode(), 7);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_text_panel"), "wb_screen_text_panel",
                                               kReferences));
    // Saving an empty text only closes the panel.
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(screen->currentlyEditingView()->isHidden());

    tapTool(ToolBox::BTN_TEXT_TAG);
    ASSERT_FALSE(panel.isHidden());
    ut::typeText(*field, "Hello board");
    EXPECT_EQ(field->text(), "Hello board");
    // The size picker only retitles its button; the slider's 17.8 gives size 17.
    slider->setValue(17.8);
    screen->textSliderValueChanged();
    EXPECT_EQ(
        dynamic_cast<ui::Label*>(panel.viewWithTag(WhiteBoardViewController::kTextSizeLabelTag))->text(),
        "18pt");
    ut::tap(*sizeButton);
    EXPECT_EQ(screen->pickerType, 1);
    auto alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    auto* picker = dynamic_cast<ui::PickerView*>(alerts.back()->contentView());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 10);
    EXPECT_EQ(screen->titleForRow(*picker, 0, 0), "10");
    ut::wheel(*picker, {150, 65}, -1);
    EXPECT_EQ(sizeButton->titleForState(ui::StateNormal), "12pt");
    ASSERT_TRUE(ut::answerAlert("Done"));
    // The font picker lists the fonts.
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kFontButtonTag));
    EXPECT_EQ(screen->pickerType, 2);
    alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    picker = dynamic_cast<ui::PickerView*>(alerts.back()->contentView());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 6);
    EXPECT_EQ(screen->titleForRow(*picker, 5, 0), "Helvetica");
    ASSERT_TRUE(ut::answerAlert("Done"));

    // Save: the box holds the text, measured in Arial, shown in the system font of size 17.
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
    EXPECT_TRUE(panel.isHidden());
    MovingEditTextView& box = *screen->currentlyEditingView();
    ASSERT_FALSE(box.isHidden());
    EXPECT_TRUE(box.movingModeOnly());
    const ui::Size measured = ui::measureText("Hello board", ui::Font::named("Arial", 17));
    EXPECT_EQ(box.frame(), ui::Rect(50, 100, measured.width + 50, measured.height + 40));
    ASSERT_EQ(box.contentView()->subviews().size(), 1u);
    auto* label = dynamic_cast<ui::Label*>(box.contentView()->subviews()[0].get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Hello board");
    EXPECT_EQ(label->font().pointSize, 17);
    EXPECT_TRUE(label->font().family.empty());
    EXPECT_TRUE(
        zavrel::test::matchesReference(snapshot("wb_screen_text_box"), "wb_screen_text_box", kReferences));
    EXPECT_EQ(relay.countReceived("alice|"), 0u);

    // Any tool-bar button commits the text first: on the page and to the group, at the box plus (25, 20).
    const int before = pad.getTrackCount();
    tapTool(ToolBox::BTN_MOVE_TAG);
    EXPECT_TRUE(box.isHidden());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(box.frame(), ui::Rect(50, 50, 200, 200));
    ASSERT_EQ(pad.getTrackCount(), before + 1);
    EXPECT_EQ(pad.getTrackPath().back().cell.mText(), "Hello board");
    EXPECT_TRUE(
        receivedContaining(relay, ">text>75.00000>120.00000>-16777216>17.000000>true>10>Hello board>"));
}

// Undo, move and paint name objects by their place on the page: a text made between two strokes must
// stand between them on every member's page, as on the relay. Repeated, so a race between the
// channels would show.
TEST_F(WbScreenTest, ATextBetweenTwoStrokesKeepsItsPlaceOnTheRelayAndOnEveryPage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ui::View& panel = *screen->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    chooseLineTool();
    ASSERT_EQ(screen->getCurrenPaintMode(), 0);
    constexpr int kRounds = 10;
    std::string expected;
    for (int round = 0; round < kRounds; ++round) {
        drawLine(60 + round * 22);
        tapTool(ToolBox::BTN_TEXT_TAG);
        ut::typeText(*field, "t" + std::to_string(round));
        ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
        chooseLineTool();
        drawLine(70 + round * 22);
        expected += "LTL";
    }
    // The relay's order.
    EXPECT_TRUE(waitUntil([&] { return sentKinds(relay, "alice").size() == expected.size(); }, 10000));
    EXPECT_EQ(sentKinds(relay, "alice"), expected);
    // Alice's page.
    std::string onPage;
    for (const auto& o : pad.getTrackPath())
        onPage += o.cell.isText() ? 'T' : 'L';
    EXPECT_EQ(onPage, expected);
    // Bob's page.
    auto bobsKinds = [&] {
        std::string kinds;
        for (const auto& c : bob.target.calls()) {
            if (c.rfind("line ", 0) == 0) kinds += 'L';
            if (c.rfind("text ", 0) == 0) kinds += 'T';
        }
        return kinds;
    };
    EXPECT_TRUE(waitUntil([&] { return bobsKinds().size() == expected.size(); }, 10000));
    EXPECT_EQ(bobsKinds(), expected);
}

// A text box finished by a tap on the page, the line tool chosen: the text goes to the group and the
// tap draws nothing; the line drawn before the box is not sent again.
TEST_F(WbScreenTest, ATapOnThePageFinishesATextBoxAndSendsNothingElse) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    chooseLineTool();
    ASSERT_EQ(screen->getCurrenPaintMode(), 0);
    drawLine(60);
    tapTool(ToolBox::BTN_TEXT_TAG);
    ut::typeText(*screen->textInputView()->viewWithTag(WhiteBoardViewController::kTextFieldTag), "boxed");
    ut::tap(*screen->textInputView()->viewWithTag(WhiteBoardViewController::kTextSaveTag));
    ASSERT_FALSE(screen->currentlyEditingView()->isHidden());
    ut::tap(pad, {420, 300}); // beside the box: finishes it
    EXPECT_TRUE(screen->currentlyEditingView()->isHidden());
    drawLine(120); // what the tool draws next comes after the text, and nothing between
    // Everything sent before the last line is at the relay once the last line is.
    EXPECT_TRUE(receivedContaining(relay, ">100.0>120.0>300.0>130.0>"));
    EXPECT_EQ(sentKinds(relay, "alice"), "LTL");
    std::string onPage;
    for (const auto& o : pad.getTrackPath())
        onPage += o.cell.isText() ? 'T' : 'L';
    EXPECT_EQ(onPage, "LTL");
}

// A member's pan moves everyone's page, within the page; the user's own pan goes to the group and its
// echo does not pull the page back.
TEST_F(WbScreenTest, APanInMoveModeIsFollowedByThePeerAndAPeersPanByThePage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    ASSERT_EQ(screen->getCurrenPaintMode(), 7);
    ui::ScrollView& scroll = *screen->scrollView();
    ut::drag(*screen->view(), {400, 250}, {300, 200}); // through the view that does not scroll
    const ui::Point mine = scroll.contentOffset();
    ASSERT_FALSE(mine == (ui::Point{0, 0}));
    EXPECT_TRUE(receivedContaining(relay, ">control>direct>"));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : bob.target.calls())
            if (c.rfind("offset ", 0) == 0) return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] { return !screen->session()->replay().localScroll(); })); // the echo came
    EXPECT_EQ(scroll.contentOffset(), mine);
    // Bob pans: the page follows.
    bob.commands->scrollViewDidEndDragging(150, 80, 1.0);
    EXPECT_TRUE(waitUntil([&] { return scroll.contentOffset() == ui::Point{150, 80}; }, 10000));
    // The group's echo of Bob's pan reaches him too: in before what comes next is looked for.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : bob.target.calls())
            if (c == "offset 150.0,80.0") return true;
        return false;
    }));
    // A pull past the page's top left springs back to it: Bob gets the place the page rests at.
    const size_t bobsCalls = bob.target.calls().size();
    ut::drag(*screen->view(), {300, 200}, {600, 400});
    auto bobsLastOffset = [&] {
        const auto calls = bob.target.calls();
        for (size_t i = calls.size(); i > bobsCalls; --i)
            if (calls[i - 1].rfind("offset ", 0) == 0) return calls[i - 1];
        return std::string();
    };
    EXPECT_TRUE(waitUntil([&] { return !bobsLastOffset().empty(); }, 10000));
    double x = -1, y = -1;
    ASSERT_EQ(std::sscanf(bobsLastOffset().c_str(), "offset %lf,%lf", &x, &y), 2) << bobsLastOffset();
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_TRUE(waitUntil([&] { return scroll.contentOffset() == ui::Point{0, 0}; }, 10000));

    // A peer's pan goes no further than this window's page reaches (the peer's page or zoom may be
    // larger), and a pan beyond any page is refused: the page never leaves the window.
    const ui::Point high = scroll.maximumContentOffset();
    ASSERT_GT(high.x, 0);
    bool beyond = false;
    scroll.addScrollWatcher(*screen, [&](ui::ScrollView::ScrollEvent) {
        const ui::Point at = scroll.contentOffset();
        beyond = beyond || at.x < 0 || at.y < 0 || at.x > high.x || at.y > high.y;
    });
    bob.commands->scrollViewDidEndDragging(30000, 20000, 3.0);
    EXPECT_TRUE(waitUntil([&] { return scroll.contentOffset() == high; }, 10000));
    bob.commands->scrollViewDidEndDragging(-500, 60, 1.0);
    EXPECT_TRUE(waitUntil([&] { return scroll.contentOffset() == ui::Point{0, 60}; }, 10000));
    bob.commands->scrollViewDidEndDragging(999999999, 999999999, 1.0);
    bob.commands->scrollViewDidEndDragging(100, 40, 1.0); // comes after the refused one
    EXPECT_TRUE(waitUntil([&] { return scroll.contentOffset() == ui::Point{100, 40}; }, 10000));
    EXPECT_FALSE(beyond);
}

// A flung page coasts on after the finger has lifted (the drag's own place went to the group then):
// where it comes to rest goes to the group too, so the peer's page shows what the user's does.
TEST_F(WbScreenTest, AFlungPageRestsWhereThePeersPageRests) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    ui::ScrollView& scroll = *screen->scrollView();
    ut::drag(*screen->view(), {400, 250}, {300, 200});
    EXPECT_TRUE(waitUntil([&] { return !screen->session()->replay().localScroll(); })); // the echo came
    // The coast ends further on, as the scroll view tells its delegate.
    scroll.setContentOffset({210, 140});
    screen->scrollViewDidEndDecelerating(scroll);
    EXPECT_TRUE(waitUntil([&] {
        const auto calls = bob.target.calls();
        return !calls.empty() &&
               std::find(calls.rbegin(), calls.rend(), "offset 210.0,140.0") != calls.rend();
    }));
}

// A mark points at something on one page: it does not blink on the pages after it, and comes back
// with its page.
TEST_F(WbScreenTest, APeersMarkStaysOnItsPage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"4>1>base"}},"current_page":"0>base>1"})";
    relay.setOptions(o);
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    const CanvasModel& page = screen->getCurrenPad()->mainPad().model();
    auto showsPage = [&](int n) {
        return waitUntil([&] { return screen->pages()->documents().currPage() == n - 1; }, 10000);
    };
    bob.commands->navigate("base", 3);
    ASSERT_TRUE(showsPage(3));
    const std::vector<std::string> region{"100.0", "120.0", "300.0", "200.0"};
    bob.commands->synMarker(&region);
    const WbRect mark{100, 120, 200, 80};
    ASSERT_TRUE(waitUntil([&] { return page.markRect() == mark; }, 10000));
    bob.commands->navigate("base", 4);
    ASSERT_TRUE(showsPage(4));
    EXPECT_EQ(page.markRect(), WbRect{});
    bob.commands->navigate("base", 3);
    ASSERT_TRUE(showsPage(3));
    EXPECT_EQ(page.markRect(), mark);
    // A new page is another page: no mark there.
    bob.commands->newPage();
    ASSERT_TRUE(showsPage(5));
    EXPECT_EQ(page.markRect(), WbRect{});
    // Withdrawn on its page: gone there too.
    bob.commands->navigate("base", 3);
    ASSERT_TRUE(showsPage(3));
    bob.commands->synMarker(nullptr);
    EXPECT_TRUE(waitUntil([&] { return page.markRect() == WbRect{}; }, 10000));
}

// The kinds of the page's objects in order: "L" a line (any stroke), "P" a picture, "T" a text.
std::string pageKinds(const UIFGView& pad) {
    std::string kinds;
    for (const auto& o : pad.getTrackPath())
        kinds += o.cell.isImage() ? 'P' : o.cell.isText() ? 'T' : 'L';
    return kinds;
}

// Pictures a member drew before the user joined come with the page's stored list, in their place
// among the other objects; so does a picture a member draws now, whenever its bytes arrive.
TEST_F(WbScreenTest, PicturesOfAStoredListAndOfAPeerTakeTheirPlaceOnThePage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"2>1>base"}},"current_page":"0>base>1"})";
    relay.setOptions(o);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, 20000));
    const std::vector<std::string> v{"10.0", "10.0", "200.0", "20.0"};
    auto lineLPL = [&](int at) {
        bob.commands->synDrawLine(v, WbColor::rgb(1, 0, 0), 2, 0);
        bob.commands->synDrawImage(false, {double(at), 60, 120, 80},
                                   zavrel::test::pngPicture(QSize(24, 16), Qt::blue));
        bob.commands->synDrawLine(v, WbColor::rgb(0, 0, 1), 2, 0);
    };
    lineLPL(300);
    ASSERT_TRUE(waitUntil([&] { return relay.pictures().size() == 1 && sentKinds(relay, "bob") == "LL"; }));

    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ASSERT_EQ(pad.getTrackCount(), 0);
    // The relay hands the page's stored list.
    relay.sendToAll(zavrel::test::relayFrame("server",
                                             "pageget>base>1>" + relay.webBase() +
                                                 "/Simple_Whiteboard/service/pagelist.php?doc=base&page=1",
                                             false));
    EXPECT_TRUE(waitUntil([&] { return pageKinds(pad) == "LPL"; }, 10000)) << pageKinds(pad);
    EXPECT_EQ(pad.getTrackPath()[1].cell.imageFrame(), (WbRect{300, 60, 120, 80}));

    // Now, live: the picture stands between the strokes on the user's page too.
    lineLPL(500);
    EXPECT_TRUE(waitUntil([&] { return pageKinds(pad) == "LPLLPL"; }, 10000)) << pageKinds(pad);
}

// A peer's number beyond what a page can use is refused with its reason, and nothing of it reaches the
// page: no object drawn at 0 for a number too long for a double, no picture that blows the page up, no
// page a wrapped page number lands on, no scroll out of the page. Each is followed by a line of the
// peer's (told apart by its width), which comes alone; the tool bar still opens over the page.
TEST_F(WbScreenTest, APeersNumbersBeyondAPageAreRefusedWithTheirReasonAndReachNoPage) {
    // The group's page in the relay's document information wraps to 2 as well: refused, page 1 shows.
    WhiteboardRelay::Options o;
    o.docInfo =
        R"({"documents":{"base":{"doc_info":"2>4294967298>base"}},"current_page":"0>base>4294967298"})";
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    kitbase_test::LogCapture log;
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, 20000));
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ui::ScrollView& scroll = *screen->scrollView();
    EXPECT_EQ(screen->pageIndexLabel()->text(), "1");
    const std::string digits400(400, '9');
    const struct Row {
        const char* name;
        std::string text;
        bool picture;
        std::string why;
    } rows[] = {
        {"a point of 400 digits",
         "draw>base>1>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>" + digits400 + ">3.0>4.0>", false,
         "coordinate \"" + digits400.substr(0, 40) + "...\" out of range -4000 .. 4000"},
        {"an origin of a billion",
         "draw>base>1>shape>rect>-1000000000.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>", false,
         "coordinate \"-1000000000.0\" out of range -4000 .. 4000"},
        {"a text size of a billion", "draw>base>1>text>5.0>6.0>-16777216>999999999>true>10>hi>", false,
         "text size \"999999999\" out of range 0 .. 200"},
        {"a picture frame of a billion",
         "draw>base>1>img>data>fg>0.000000>0.000000>999999999.000000>999999999.000000>", true,
         "picture side \"999999999.000000\" out of range 0 .. 4000"},
        {"a page number wrapping to 2", "navi>base>4294967298>", false,
         "page number \"4294967298\" out of range 1 .. 1000"},
        {"a page number of 20 digits", "navi>base>18446744073709551617>", false,
         "page number \"18446744073709551617\" out of range 1 .. 1000"},
        {"a scroll near a billion", "draw>base>1>control>direct>-999999999.000000>-10.000000>1.000000>",
         false, "scroll offset \"-999999999.000000\" out of range -40000 .. 40000"},
        {"the group's page wrapping to 2", "", false,
         "current_page: page number \"4294967298\" out of range 1 .. 1000"},
    };
    const std::vector<std::string> v{"10.0", "10.0", "200.0", "20.0"};
    int lines = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.picture)
            bob.session->sendQueueImage(row.text, zavrel::test::pngPicture(QSize(24, 16), Qt::blue));
        else if (!row.text.empty())
            bob.session->sendQueueMessage(row.text);
        const int width = ++lines;
        bob.commands->synDrawLine(v, WbColor::rgb(1, 0, 0), float(width), 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto& path = pad.getTrackPath();
                return !path.empty() && path.back().cell.getLineWidth() == width;
            },
            10000));
        EXPECT_EQ(pageKinds(pad), std::string(size_t(lines), 'L'));
        EXPECT_EQ(screen->pageIndexLabel()->text(), "1");
        const ui::Point at = scroll.contentOffset(), high = scroll.maximumContentOffset();
        EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x <= high.x && at.y <= high.y) << at.x << " " << at.y;
        bool logged = false;
        for (const auto& line : log.lines(TSK_DEBUG_LEVEL_WARN))
            logged = logged || line.find(row.why) != std::string::npos;
        EXPECT_TRUE(logged) << row.why;
    }
    // A picture at the page's reach is placed after the ones before it would have been.
    bob.commands->synDrawImage(false, {0, 0, 4000, 4000}, zavrel::test::pngPicture(QSize(24, 16), Qt::red));
    EXPECT_TRUE(waitUntil([&] { return pageKinds(pad) == std::string(size_t(lines), 'L') + "P"; }, 10000))
        << pageKinds(pad);
    ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
    EXPECT_TRUE(screen->toolBarShown());
}

// A page's stored list from a relay that kept what every member refuses: each such entry is skipped
// with its reason in the log, as the live command is refused, and the page gets the rest in its order.
TEST_F(WbScreenTest, AStoredPagesNumbersBeyondAPageAreSkippedWithTheirReason) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    const std::string digits400(400, '9');
    const struct Row {
        std::string entry, why;
    } rows[] = {
        {"shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>" + digits400 + ">3.0>4.0>",
         "coordinate \"" + digits400.substr(0, 40) + "...\" out of range -4000 .. 4000"},
        {"shape>rect>0.0>0.0>-65536>2.0>0>0>4>1.0>inf>3.0>nan>",
         "coordinate \"inf\" out of range -4000 .. 4000"},
        {"shape>oval>-1000000000.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "coordinate \"-1000000000.0\" out of range -4000 .. 4000"},
        {"shape>brush>0.0>0.0>-65536>nan>0>0>4>1.0>2.0>3.0>4.0>", "line width \"nan\" out of range 0 .. 200"},
        {"text>5.0>6.0>-16777216>999999999>true>10>hi", "text size \"999999999\" out of range 0 .. 200"},
        {"img>data>fg>0>0>999999999>999999999>pic_1.png",
         "picture side \"999999999\" out of range 0 .. 4000"},
    };
    // Each refused entry is followed by a line, and the list ends with a wider one.
    std::string body = std::to_string(2 * std::size(rows) + 1);
    for (const auto& row : rows)
        body += ":" + row.entry + ":shape>line>0.0>0.0>-65536>2.0>0>0>4>10.0>10.0>200.0>20.0>";
    body += ":shape>line>0.0>0.0>-65536>9.0>0>0>4>10.0>30.0>200.0>40.0>";
    relay.http().route("/Simple_Whiteboard/service/pagelist.php", [body](const zavrel::test::HttpRequest&) {
        return zavrel::test::HttpReply{200, {}, body};
    });
    kitbase_test::LogCapture log;
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    relay.sendToAll(zavrel::test::relayFrame("server",
                                             "pageget>base>1>" + relay.webBase() +
                                                 "/Simple_Whiteboard/service/pagelist.php?doc=base&page=1",
                                             false));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& path = pad.getTrackPath();
            return !path.empty() && path.back().cell.getLineWidth() == 9;
        },
        10000));
    EXPECT_EQ(pageKinds(pad), std::string(std::size(rows) + 1, 'L'));
    const auto warnings = log.lines(TSK_DEBUG_LEVEL_WARN);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string why = "entry " + std::to_string(2 * i + 1) + ": ";
        bool logged = false;
        for (const auto& line : warnings)
            logged = logged ||
                     (line.find(why) != std::string::npos && line.find(rows[i].why) != std::string::npos);
        EXPECT_TRUE(logged) << why << rows[i].why;
    }
}

// Undo and Redo look usable exactly when there is something to undo or redo.
TEST_F(WbScreenTest, UndoAndRedoLookAsWhatThePageCanUndo) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    ToolBox& bar = *screen->mToolBox();
    auto looks = [&](const char* undo, const char* redo) {
        return bar.mUndoBtn()->backgroundImageForState(ui::StateNormal).pngData() ==
                   wbToolImage(undo).pngData() &&
               bar.mRedoBtn()->backgroundImageForState(ui::StateNormal).pngData() ==
                   wbToolImage(redo).pngData();
    };
    ASSERT_NE(wbToolImage("undo_p.png").pngData(), wbToolImage("undo_g.png").pngData());
    EXPECT_TRUE(looks("undo_g.png", "redo_g.png"));
    screen->setPaintMode(1);
    UIFGView& pad = *screen->getCurrenPad();
    ut::press(pad, {200, 200});
    ut::moveTo(pad, {260, 230});
    ut::release(pad, {320, 200});
    EXPECT_TRUE(waitUntil([&] { return looks("undo_p.png", "redo_g.png"); }));
    auto tapBar = [&](int tag) {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = bar.viewWithTag(tag);
        bar.setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
    };
    // The undo comes back from the relay: nothing left to undo, one thing to redo.
    tapBar(ToolBox::BTN_UNDO_TAG);
    EXPECT_TRUE(waitUntil([&] { return looks("undo_g.png", "redo_p.png"); }, 10000));
    tapBar(ToolBox::BTN_REDO_TAG);
    EXPECT_TRUE(
        waitUntil([&] { return looks("undo_p.png", "redo_g.png") && pad.getDrawIndex() == 1; }, 10000));
}

// Select and Edit are on the bar after Clear: a drag in Select moves a peer's object on both pages, a
// touch in Edit opens the object's menu.
TEST_F(WbScreenTest, SelectAndEditAreReachedFromTheBar) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    bob.commands->synDrawRect({"100.0", "100.0", "300.0", "200.0"}, WbColor::rgb(0, 0, 1), 3.0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return pad.getTrackCount() == 1; }, 10000));
    auto tapBar = [&](int tag) {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = screen->mToolBox()->viewWithTag(tag);
        ASSERT_NE(b, nullptr);
        screen->mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
    };
    auto toolCaption = [&] {
        return dynamic_cast<ui::Label*>(
                   screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolLabelTag))
            ->text();
    };
    tapBar(ToolBox::BTN_SELECT_TAG);
    EXPECT_EQ(screen->getCurrenPaintMode(), 11);
    EXPECT_EQ(toolCaption(), "Select");
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_bar_select_edit"),
                                               "wb_screen_bar_select_edit", kReferences));
    ut::tap(*screen->view(), ui::Point{568 - 24, 25}); // the bar slides out of the page's way
    ut::press(pad, {150, 150});
    ut::moveTo(pad, {180, 170});
    ut::release(pad, {210, 190});
    EXPECT_TRUE(receivedContaining(relay, ">control>move>0>"));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : bob.target.calls())
            if (c.rfind("move 0 ", 0) == 0) return true;
        return false;
    }));

    tapBar(ToolBox::BTN_EDIT_TAG);
    EXPECT_EQ(screen->getCurrenPaintMode(), 12);
    EXPECT_EQ(toolCaption(), "Edit");
    ut::tap(*screen->view(), ui::Point{568 - 24, 25});
    // Where the rectangle is now (the echo of the move has moved it).
    const CanvasModel& model = pad.mainPad().model();
    const WbRect box = model.boundsOf(model.objects()[0]);
    ut::tap(pad, {box.x + box.width / 2, box.y + box.height / 2});
    EXPECT_EQ(screen->chooseAction, 5);
    EXPECT_TRUE(ut::answerActionSheet("Cancel"));
}

// The style and fill menus come from More; a tap above a menu without a cancel button closes it.
TEST_F(WbScreenTest, TheStyleAndFillMenusSetThePagesToolsAndATapAboveClosesThem) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    CanvasModel& model = screen->getCurrenPad()->mainPad().model();
    auto more = [&] {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = screen->mToolBox()->viewWithTag(ToolBox::BTN_MORE_TAG);
        screen->mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
    };
    more();
    ASSERT_TRUE(ut::answerActionSheet("Style"));
    ASSERT_TRUE(waitUntil([&] { return screen->heldSheet() && screen->heldSheet()->isVisible(); }));
    EXPECT_EQ(screen->heldSheet()->title(), "Choice Style");
    EXPECT_EQ(screen->heldSheet()->tag(), WhiteBoardViewController::kStyleSheetTag);
    EXPECT_TRUE(zavrel::test::matchesReference(windowSnapshot("wb_screen_style_menu"), "wb_screen_style_menu",
                                               kReferences));
    ASSERT_TRUE(ut::answerActionSheet("Emboss"));
    EXPECT_EQ(model.mPaintStyle(), 1);

    more();
    ASSERT_TRUE(ut::answerActionSheet("Fill"));
    ASSERT_TRUE(waitUntil([&] { return screen->heldSheet() && screen->heldSheet()->isVisible(); }));
    EXPECT_EQ(screen->heldSheet()->title(), "Choice mode");
    ASSERT_TRUE(ut::answerActionSheet("Fill & Stroke"));
    EXPECT_EQ(model.mFillMode(), 2);

    // Opened again and left by a tap on the dimmed area above it: nothing chosen.
    more();
    ASSERT_TRUE(ut::answerActionSheet("Fill"));
    ASSERT_TRUE(waitUntil([&] { return screen->heldSheet() && screen->heldSheet()->isVisible(); }));
    ut::tap(*screen->heldSheet()->dimmingView(), {20, 20});
    EXPECT_TRUE(waitUntil([&] { return !screen->heldSheet()->isVisible(); }));
    EXPECT_EQ(model.mFillMode(), 2);

    // Escape leaves either menu as that tap does, and keeps the board.
    for (const char* item : {"Style", "Fill"}) {
        SCOPED_TRACE(item);
        more();
        ASSERT_TRUE(ut::answerActionSheet(item));
        ASSERT_TRUE(waitUntil([&] { return screen->heldSheet() && screen->heldSheet()->isVisible(); }));
        ut::pressEscape(*screen->view());
        EXPECT_TRUE(waitUntil([&] { return !screen->heldSheet()->isVisible(); }));
        EXPECT_EQ(model.mPaintStyle(), 1);
        EXPECT_EQ(model.mFillMode(), 2);
        EXPECT_NE(screen->presentingViewController(), nullptr);
    }
}

// A page's stored history is what was drawn before: a stroke drawn right after the page turn comes
// after it on the page, as on every other member's.
TEST_F(WbScreenTest, APagesStoredHistoryComesBeforeWhatIsDrawnRightAfterThePageTurn) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    WhiteboardRelay::Options o;
    std::string pages;
    for (int p = 2; p <= 5; ++p)
        pages += std::string(p > 2 ? "," : "") + "\"" + std::to_string(p) +
                 R"(":{"command_list":"shape>line>0>0>-65536>5.0>0>0>4>120.0>120.0>520.0>160.0>"})";
    o.docInfo = R"({"documents":{"base":{"doc_info":"5>1>base","pages":{)" + pages +
                R"(}}},"current_page":"0>base>1"})";
    relay.setOptions(o);
    open(relay);
    Peer bob(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    const std::vector<std::string> v{"10.0", "300.0", "400.0", "320.0"};
    for (int p = 2; p <= 5; ++p) {
        bob.commands->navigate("base", p);
        bob.commands->synDrawLine(v, WbColor::rgb(0, 0, 1), 2, 0);
    }
    UIFGView& pad = *screen->getCurrenPad();
    ASSERT_TRUE(waitUntil(
        [&] { return screen->pages()->documents().currPage() == 4 && pad.getTrackCount() == 2; }, 10000));
    // Every page: the stored red line, then Bob's blue one.
    const int red = -65536, blue = -16776961;
    for (int p = 2; p <= 5; ++p) {
        SCOPED_TRACE(p);
        const std::vector<CanvasObject> objects =
            p == 5 ? pad.getTrackPath() : screen->pages()->documents().document(0)->page(p - 1)->mTrackPath;
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(FileUtils::wireColor(objects[0].cell.getPathColor()), red);
        EXPECT_EQ(FileUtils::wireColor(objects[1].cell.getPathColor()), blue);
    }
}

// A group service that takes requests and never answers. For each connection it notes the test's
// step at which the client closed it.
class SilentService {
public:
    std::atomic<int> step{0};
    SilentService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentService() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // Steps at which the connections so far were closed by the client (-1: still open).
    std::vector<int> closedAt() {
        std::lock_guard lock(mutex_);
        return closedAt_;
    }

private:
    void run() {
        std::vector<pollfd> fds{{fd_, POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                if (::recv(fds[i].fd, buf, sizeof buf, 0) > 0) continue;
                std::lock_guard lock(mutex_);
                closedAt_[i - 1] = step;
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                fds.push_back({c, POLLIN, 0});
                std::lock_guard lock(mutex_);
                closedAt_.push_back(-1);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0) ::close(fds[i].fd);
    }
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_; // guards closedAt_
    std::vector<int> closedAt_;
    std::thread thread_;
};

// A silent group service: a second Connect answers at once (the first request goes on alone); the
// close gives the request up instead of waiting for it.
TEST_F(WbScreenTest, ConnectTwiceAndCloseAnswerAtOnceWhileTheGroupServiceIsSilent) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    SilentService silent;
    ASSERT_GT(silent.port(), 0);
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    EXPECT_TRUE(screen->btnInvite()->isEnabled());
    screen->gotoManagerConnection();
    screen->serverTxt()->setText("127.0.0.1:" + std::to_string(silent.port()));
    ut::tap(*screen->mBtnConnected()); // Disconnect
    EXPECT_FALSE(screen->btnInvite()->isEnabled());
    ut::tap(*screen->mBtnConnected()); // Connect: the silent service is asked
    ASSERT_TRUE(waitUntil([&] { return silent.closedAt().size() == 1; }));
    ut::tap(*screen->mBtnConnected()); // again, while it is silent
    silent.step = 1;
    EXPECT_EQ(silent.closedAt(), std::vector<int>{-1}); // the first request still waits, no second
    // Closing gives the request up: its connection ends once the close began, well before a time-out.
    silent.step = 2;
    screen->exit();
    screen->dismissViewController(false);
    screen.reset();
    silent.step = 3;
    EXPECT_TRUE(waitUntil([&] { return silent.closedAt() != std::vector<int>{-1}; }, 10000));
    ASSERT_EQ(silent.closedAt().size(), 1u);
    EXPECT_GE(silent.closedAt()[0], 2);
    // Nothing is said about the request given up.
    for (const auto& a : ut::shownAlerts())
        EXPECT_NE(a->message(), "Can't connect to server");
}

// The connection panel's road as a user takes it: Connect asks the group service as the application
// does (with its own access token) and joins the group the service names; Invite sends a peer what
// brings him to that board, as a chat invitation's Join opens it (the relay's host and port, the
// group and its password, nothing else).
TEST_F(WbScreenTest, ConnectJoinsTheServicesGroupAndTheInvitationBringsAPeerToThatBoard) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && screen->session()->isConnected(); }, 20000));
    std::vector<std::pair<std::string, std::string>> sent;
    screen->messenger = [&](const std::string& text, const std::string& to) {
        sent.emplace_back(to, text);
        return true;
    };
    screen->gotoManagerConnection();
    ut::tap(*screen->mBtnConnected()); // Disconnect
    ASSERT_TRUE(
        waitUntil([&] { return screen->mBtnConnected()->titleForState(ui::StateNormal) == "Connect"; }));
    // The service hands out a new group.
    WhiteboardRelay::Options o;
    o.group = "g2";
    o.groupPassword = "p2";
    relay.setOptions(o);
    ut::tap(*screen->mBtnConnected()); // Connect, to the service in the server field
    ASSERT_TRUE(waitUntil(
        [&] {
            return screen->session()->config().group == "g2" && live() && screen->session()->isConnected();
        },
        20000));
    for (const auto& a : ut::shownAlerts())
        EXPECT_NE(a->message(), "Can't connect to server");
    ASSERT_TRUE(waitUntil([&] { return screen->btnInvite()->isEnabled(); }));

    ut::tap(*screen->btnInvite());
    auto alert = screen->sessionHost()->shownAlert();
    ASSERT_TRUE(alert);
    ut::typeText(*alert->textFieldAtIndex(0), "bob");
    ASSERT_TRUE(ut::answerAlert("Submit"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "bob");
    // Bob's Join reads the five values of the invitation's "conference" element.
    const std::string& text = sent[0].second;
    const size_t from = text.find("value=\"") + 7;
    std::vector<std::string> values;
    std::stringstream in(text.substr(from, text.find('"', from) - from));
    for (std::string v; std::getline(in, v, ',');)
        values.push_back(v);
    ASSERT_EQ(values.size(), 5u) << text;
    WbSessionConfig bobs;
    bobs.server = values[0];
    bobs.port = std::atoi(values[1].c_str());
    bobs.group = values[2];
    bobs.groupPass = values[3];
    bobs.exHost = values[4];
    bobs.user = bobs.identity = "bob";
    bobs.replyWaitSeconds = 5;
    Peer bob(bobs);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, 20000)) << text;
    // Same board: Bob's line shows on Alice's page.
    UIFGView& pad = *screen->getCurrenPad();
    const int before = pad.getTrackCount();
    bob.commands->synDrawLine({"50.0", "50.0", "400.0", "90.0"}, WbColor::rgb(0, 0, 1), 3, 0);
    EXPECT_TRUE(waitUntil([&] { return pad.getTrackCount() == before + 1; }, 10000));
}

// A join that gives up closes the board and says so: the alert shows over the upright window the
// board leaves behind, laid out for it.
TEST_F(WbScreenTest, AJoinThatGivesUpSaysSoOverTheWindowTheBoardLeaves) {
    WhiteboardRelay::Options o;
    o.handshake = WhiteboardRelay::Handshake::Silent;
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return screen->sessionHost()->progressShown(); }));
    screen->session()->trackTimeOut(); // as 16 s without an answer do
    std::shared_ptr<ui::AlertView> alert;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : ui::AlertView::visibleAlerts())
            if (a->message() == "Can't connect to server") alert = a;
        return alert != nullptr;
    }));
    EXPECT_EQ(screen->presentingViewController(), nullptr);
    EXPECT_EQ(window->bounds().size, (ui::Size{320, 568}));
    const ui::Rect box = alert->boxView()->frame();
    EXPECT_NEAR(box.x() + box.width() / 2, 160, 1);
    EXPECT_NEAR(box.y() + box.height() / 2, 284, 1);
    EXPECT_TRUE(ut::answerAlert("OK"));
}

// The server speaks to the members: its message shows over the page.
TEST_F(WbScreenTest, AServerMessageShowsInAnAlert) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    relay.sendToAll(zavrel::test::relayFrame("server", "sim>Group closes soon", false));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : ut::shownAlerts())
            if (a->title() == "Message from server") return true;
        return false;
    }));
    const auto alert = ut::shownAlerts().back();
    EXPECT_EQ(alert->message(), "Group closes soon");
    EXPECT_EQ(alert->tag(), 203);
    EXPECT_TRUE(ut::answerAlert("OK"));
}

// What the window shows: an empty page is the page's white, not a hole onto the dark behind it.
TEST_F(WbScreenTest, AnEmptyPageShowsWhiteInTheWindow) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    QApplication::processEvents();
    const QImage shown = ut::grabHost(*screen->view());
    ASSERT_FALSE(shown.isNull());
    // The middle of the window and a point a quarter in: both on the empty page.
    for (QPoint at :
         {QPoint(shown.width() / 2, shown.height() / 2), QPoint(shown.width() / 4, shown.height() / 3)})
        EXPECT_EQ(shown.pixelColor(at).rgb() & 0xFFFFFF, 0xFFFFFFu) << at.x() << "," << at.y();
}

// A member that knows only the relay's host fetches the pictures others send from the web service
// the relay named for the document information (here not on port 80).
TEST(WbPeerPictures, AreFetchedFromTheWebServiceTheRelayNames) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Peer bob(relay), carol(relay, "carol", false);
    ASSERT_TRUE(waitUntil([&] { return bob.live() && carol.live(); }, 20000));
    bob.commands->synDrawImage(false, {10, 20, 120, 80}, zavrel::test::pngPicture(QSize(24, 16), Qt::red));
    const std::string link = relay.webBase() + "/Simple_Whiteboard/temp/pic_1.png base/1 fg 10,20 120x80";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : carol.target.calls())
            if (c.rfind("picture " + link, 0) == 0) return true;
        return false;
    }));
}

TEST_F(WbScreenTest, TheImageButtonPlacesAChosenPictureAndSendsIt) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    const std::string file = pictureFile({120, 80}, QColor(30, 140, 60));
    ASSERT_FALSE(file.empty());
    auto chooser = std::make_shared<FileAnswer>();
    ui::ImagePickerController::setFileChooser(chooser);
    auto imageButton = [&] {
        if (!screen->toolBarShown())
            ut::tap(*screen->toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        auto* b = screen->mToolBox()->viewWithTag(ToolBox::BTN_PICTURE_TAG);
        screen->mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
        QApplication::processEvents();
    };
    MovingEditTextView& box = *screen->currentlyEditingView();
    // Cancelled: the box stays hidden.
    imageButton();
    EXPECT_TRUE(waitUntil([&] { return chooser->asked == 1 && !screen->presentedViewController(); }));
    EXPECT_TRUE(box.isHidden());

    chooser->path = file;
    imageButton();
    ASSERT_TRUE(waitUntil([&] { return chooser->asked == 2 && !box.isHidden(); }));
    ui::ImagePickerController::setFileChooser(nullptr);
    EXPECT_EQ(screen->imageType, 4);
    EXPECT_FALSE(box.movingModeOnly());
    // The picture inset by 5 at the top and left, 20 narrower and 25 lower than the box.
    ASSERT_EQ(box.contentView()->subviews().size(), 1u);
    auto* shown = dynamic_cast<ui::ImageView*>(box.contentView()->subviews()[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->frame(), ui::Rect(5, 5, 180, 175));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_picture_box"), "wb_screen_picture_box",
                                               kReferences));
    // The person drags the box 40 right and 20 down; choosing a tool places it.
    const ui::Point start{100, 100};
    ut::drag(box, start, {start.x + 40, start.y + 20});
    EXPECT_EQ(box.frame().origin, (ui::Point{90, 70}));
    const int before = pad.getTrackCount();
    screen->setPaintMode(1);
    EXPECT_TRUE(box.isHidden());
    // In page coordinates, inset by 10 on every side.
    EXPECT_EQ(screen->imageFrame(), (WbRect{100, 80, 180, 180}));
    ASSERT_EQ(pad.getTrackCount(), before + 1);
    EXPECT_TRUE(receivedContaining(relay, ">img>data>fg>100.000000>80.000000>180.000000>180.000000>"));
    ASSERT_TRUE(waitUntil([&] { return relay.pictures().size() == 1; }));
    const std::string bytes = relay.pictures().begin()->second;
    const QImage sent = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    EXPECT_EQ(sent.size(), QSize(120, 80));
    EXPECT_EQ(QColor(sent.pixel(60, 40)), QColor(30, 140, 60));
}

// A picture of any type but 4 becomes the page's background: kept under the page's own name, shown
// behind the page (no object of its own), sent as "bg"; when it cannot be kept nothing is sent.
TEST_F(WbScreenTest, APictureOfAnotherTypeBecomesThePagesBackground) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    const std::string file = pictureFile({160, 100}, QColor(200, 60, 160));
    ASSERT_FALSE(file.empty());
    auto chooser = std::make_shared<FileAnswer>();
    chooser->path = file;
    ui::ImagePickerController::setFileChooser(chooser);
    MovingEditTextView& box = *screen->currentlyEditingView();
    const std::string kept = FileUtils::mediaFilePath("local_base_0");
    auto choose = [&] {
        screen->loadPhoto(0);
        QApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !box.isHidden(); }));
        screen->setPaintMode(1);
        EXPECT_TRUE(box.isHidden());
    };

    // The folder cannot take the file (a folder stands in its place): nothing is shown or sent.
    std::filesystem::create_directories(kept);
    ASSERT_NO_FATAL_FAILURE(choose());
    EXPECT_TRUE(pad.bgImage().isNull());
    EXPECT_FALSE(screen->pages()->documents().document(0)->page(0)->downloadItem);
    std::filesystem::remove(kept);

    ASSERT_NO_FATAL_FAILURE(choose());
    ui::ImagePickerController::setFileChooser(nullptr);
    EXPECT_EQ(screen->imageType, 0);
    const WbRect frame = screen->imageFrame();
    // The page's own picture, written where the page view looks for it.
    EXPECT_EQ(kept, FileUtils::pageImagePath("base", 0));
    std::string bytes;
    ASSERT_TRUE(zavrel::foundation::readFile(kept, bytes));
    const auto& item = screen->pages()->documents().document(0)->page(0)->downloadItem;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageName, "local_base_0");
    EXPECT_EQ(item->pageIndex, 1);
    EXPECT_TRUE(item->isBackGround);
    EXPECT_EQ((std::vector<int>{item->imageX, item->imageY, item->imageWidth, item->imageHeight}),
              (std::vector<int>{int(frame.x), int(frame.y), int(frame.width), int(frame.height)}));
    // Shown behind the page, stretched over it; the canvas keeps no object for it.
    ASSERT_TRUE(waitUntil([&] { return !pad.bgImage().isNull(); }));
    EXPECT_EQ(pad.getTrackCount(), 0);
    const unsigned shown = ut::averageColor(pad, {400, 350, 100, 50});
    EXPECT_EQ(QColor::fromRgb(shown).name(), QColor(200, 60, 160).name());
    // The group gets it as "bg", with the bytes kept.
    EXPECT_TRUE(receivedContaining(relay, ">img>data>bg>"));
    ASSERT_TRUE(waitUntil([&] { return relay.pictures().size() == 1; }));
    EXPECT_EQ(relay.pictures().begin()->second, bytes);
    for (const auto& r : relay.received())
        EXPECT_EQ(r.find(">img>data>fg>"), std::string::npos) << r;
}

// The page view's report that a text is wanted opens the text panel in front; what is typed there
// goes to the group as the text command once a tool places it.
TEST_F(WbScreenTest, ThePagesTextInputReportOpensThePanelAndTheTypedTextIsSent) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ui::View& panel = *screen->textInputView();
    ASSERT_TRUE(panel.isHidden());
    pad.textInput();
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(screen->view()->subviews().back().get(), &panel);
    EXPECT_EQ(screen->getCurrenPaintMode(), 7) << "the tool stays";
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    ut::typeText(*field, "typed here");
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
    ASSERT_FALSE(screen->currentlyEditingView()->isHidden());
    screen->setPaintMode(1);
    EXPECT_EQ(pad.getTrackCount(), 1);
    EXPECT_TRUE(receivedContaining(relay, ">text>75.00000>120.00000>-16777216>"));
    EXPECT_TRUE(receivedContaining(relay, ">typed here>"));
}

TEST(WbPictureEncoding, SmallPicturesGoAsPngLargeOnesAsSmallerJpegs) {
    auto noise = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        uint32_t seed = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                img.setPixel(x, y, seed >> 8);
            }
        return ut::imageFromPixels(img);
    };
    QImage plain(200, 100, QImage::Format_RGB32);
    plain.fill(Qt::blue);
    struct {
        const char* what;
        ui::Image picture;
        bool png;
        QSize size;
    } rows[] = {{"a plain picture", ut::imageFromPixels(plain), true, {200, 100}},
                {"a noisy picture", noise(300, 300), false, {300, 300}},
                {"a large noisy picture", noise(2000, 2000), false, {480, 800}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string bytes = encodePictureForRelay(r.picture);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.rfind("\x89PNG", 0) == 0, r.png);
        if (r.png)
            EXPECT_LE(bytes.size(), 50000u);
        else
            EXPECT_EQ(bytes.rfind("\xff\xd8", 0), 0u);
        EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())).size(),
                  r.size);
    }
    EXPECT_EQ(encodePictureForRelay(ui::Image()), "");
}

TEST_F(WbScreenTest, TheCoverFlowReusesItsItemViewsAndEachShowsItsOwnPage) {
    WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"12>1>base"}},"current_page":"0>base>1"})";
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live() && screen->itemsCoverFlow().size() == 12; }, 20000));
    ut::tap(*screen->btnCover());
    ui::Carousel& flow = *screen->coverFlowDoc();
    EXPECT_EQ(flow.type(), ui::CarouselType::CoverFlow);
    ASSERT_EQ(flow.numberOfItems(), 12u);
    auto number = [&](size_t i) {
        std::string text;
        for (const auto& v : flow.itemViewAtIndex(i)->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get())) text = l->text();
        return text;
    };
    // Only the items in sight have views; the rest are asked for as the flow turns.
    const size_t shown = flow.numberOfVisibleItems();
    EXPECT_GT(shown, 2u);
    EXPECT_LT(shown, 12u);
    EXPECT_EQ(flow.itemViewAtIndex(11), nullptr);
    const ui::View* first = flow.itemViewAtIndex(0);
    // The screen's spacing: a tenth more than the flow's own between neighbours in a stack.
    EXPECT_NEAR(flow.itemCentreX(9) - flow.itemCentreX(8), 80 * 0.25 * 1.1, 1e-9);
    flow.scrollToItemAtIndex(11, false);
    EXPECT_EQ(flow.currentItemIndex(), 11u);
    EXPECT_EQ(flow.itemViewAtIndex(0), nullptr);
    bool reused = false;
    for (size_t i = 0; i < 12; ++i) {
        if (!flow.itemViewAtIndex(i)) continue;
        SCOPED_TRACE(i);
        // A reused view shows its new page's number.
        EXPECT_EQ(number(i), std::to_string(i + 1));
        reused = reused || flow.itemViewAtIndex(i) == first;
    }
    EXPECT_TRUE(reused);
    // Past the end: stays on the last page.
    flow.scrollToItemAtIndex(40, false);
    EXPECT_EQ(flow.currentItemIndex(), 11u);
    // Swiped back to the start, then dragged left by a page and a bit: it settles on page 2.
    flow.scrollToItemAtIndex(0, false);
    ut::drag(flow, {400, 20}, {400 - 45, 20});
    EXPECT_EQ(flow.currentItemIndex(), 1u);
    EXPECT_NEAR(flow.scrollOffset(), 1, 1e-9);
    auto* ok = dynamic_cast<ui::Button*>(screen->view()->viewWithTag(WhiteBoardViewController::kOkSlideTag));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isEnabled());
    flow.scrollToItemAtIndex(5, false);
    EXPECT_EQ(number(5), "6");
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_screen_cover_flow"), "wb_screen_cover_flow",
                                               kReferences));
}

TEST_F(WbScreenTest, ATapBesideTheTextPanelSavesItReopeningPlacesItAndCancelDropsANewText) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 20000));
    ui::View& panel = *screen->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    MovingEditTextView& box = *screen->currentlyEditingView();
    screen->setPaintMode(8);
    ASSERT_FALSE(panel.isHidden());
    ut::typeText(*field, "Beside");
    // The swatch's colour picker colours the text, not the lines.
    const WbColor lines = screen->getCurrenPad()->mainPad().model().lineColor();
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kSwatchTag));
    auto* picker = dynamic_cast<ColorPickerController*>(screen->presentedViewController());
    ASSERT_NE(picker, nullptr);
    picker->saveButton()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(panel.viewWithTag(WhiteBoardViewController::kSwatchTag)->backgroundColor(),
              picker->selectedColor());
    EXPECT_EQ(screen->getCurrenPad()->mainPad().model().lineColor(), lines);
    // Inside the panel's frame nothing happens; beside it the text is saved into the box.
    ut::tap(panel, {100, 60});
    EXPECT_FALSE(panel.isHidden());
    ut::tap(panel, {30, 300});
    EXPECT_TRUE(panel.isHidden());
    ASSERT_FALSE(box.isHidden());
    // Opening the panel again first completes the box that shows.
    screen->setPaintMode(8);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_TRUE(box.isHidden());
    EXPECT_TRUE(receivedContaining(relay, ">-65536>18.000000>true>10>Beside>"));
    // Cancel: the field empties, nothing more is placed or sent.
    ut::typeText(*field, "Dropped");
    const int objects = screen->getCurrenPad()->getTrackCount();
    ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextCancelTag));
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(box.isHidden());
    screen->setPaintMode(1);
    EXPECT_EQ(screen->getCurrenPad()->getTrackCount(), objects);
    for (const auto& r : relay.received())
        EXPECT_EQ(r.find("Dropped"), std::string::npos);
}

// The objects in force on a page, oldest first: their kind and points.
std::vector<std::string> shownObjects(const UIFGView& pad) {
    const CanvasModel& m = const_cast<UIFGView&>(pad).mainPad().model();
    std::vector<std::string> out;
    for (int i = 0; i < m.inForce() && i < int(m.objects().size()); ++i)
        out.push_back(std::to_string(m.objects()[size_t(i)].cell.mPathType()) + " " +
                      wbtest::join(m.objects()[size_t(i)].cell.mPointArray()));
    return out;
}

// A stroke drawn between Disconnect and Connect goes to the group once the board has joined again: on
// Bob's page and on Alice's own exactly once, so that her Undo takes the same object off both pages and
// Carol, who joins afterwards, is told the page both show.
TEST_F(WbScreenTest, AStrokeDrawnWhileDisconnectedIsOnEveryPageOnceAfterConnect) {
    WhiteboardRelay::Options o;
    o.docInfoFromPages = true; // a member who joins is told the pages as drawn so far
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    open(relay);
    wbtest::PagesMember bob(relay, "bob");
    bob.session->appear();
    ASSERT_TRUE(waitUntil([&] { return live() && bob.session->wbStatus() == 6; }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    chooseLineTool();
    drawLine(100);
    ASSERT_TRUE(waitUntil([&] { return bob.pad->getTrackCount() == 1; }, 10000));

    screen->gotoManagerConnection();
    ut::tap(*screen->mBtnConnected()); // Disconnect
    ASSERT_TRUE(
        waitUntil([&] { return screen->mBtnConnected()->titleForState(ui::StateNormal) == "Connect"; }));
    ut::pressEscape(*screen->view()); // back to the page
    drawLine(300);
    ASSERT_EQ(shownObjects(pad).size(), 2u);
    const auto drawn = shownObjects(pad);
    screen->gotoManagerConnection();
    ut::tap(*screen->mBtnConnected()); // Connect: the group service's group, joined again
    ASSERT_TRUE(waitUntil([&] { return live() && screen->session()->isConnected(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return bob.pad->getTrackCount() == 2; }, 10000)) << "Bob never got it";
    EXPECT_TRUE(waitUntil([&] { return shownObjects(pad) == drawn; }, 10000))
        << "Alice's page shows " << shownObjects(pad).size() << " objects";
    EXPECT_EQ(shownObjects(*bob.pad), drawn);

    ut::pressEscape(*screen->view());
    tapTool(ToolBox::BTN_UNDO_TAG);
    ASSERT_TRUE(waitUntil([&] { return shownObjects(*bob.pad).size() == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shownObjects(pad) == shownObjects(*bob.pad); }, 10000));
    EXPECT_EQ(shownObjects(pad), std::vector<std::string>{drawn[0]});

    wbtest::PagesMember carol(relay, "carol");
    carol.session->appear();
    ASSERT_TRUE(waitUntil([&] { return carol.session->wbStatus() == 6; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return shownObjects(*carol.pad) == shownObjects(pad); }, 10000))
        << "Carol is told " << shownObjects(*carol.pad).size() << " objects";
}

TEST_F(WbScreenTest, ATypedTextIsOnTheSendersPageAsOnAPeersPage) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    open(relay);
    wbtest::CanvasMember bob(relay, "bob");
    bob.session->appear();
    ASSERT_TRUE(waitUntil([&] { return live() && bob.live(); }, 20000));
    UIFGView& pad = *screen->getCurrenPad();
    ui::View& panel = *screen->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    const char* typed[] = {"typed first a>b:c", "two>>marks>", "framing \x03\x04 bytes pasted"};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        const int before = bob.model.getTrackCount();
        tapTool(ToolBox::BTN_TEXT_TAG);
        field->setText(text);
        ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
        tapTool(ToolBox::BTN_MOVE_TAG); // commits the text
        ASSERT_TRUE(waitUntil([&] { return bob.model.getTrackCount() == before + 1; }, 10000));
        const std::string mine = pad.getTrackPath().back().cell.mText();
        EXPECT_EQ(mine, bob.model.objects().back().cell.mText());
        EXPECT_EQ(mine.find_first_of("\x03\x04"), std::string::npos);
    }
}

} // namespace wb_screen_test
