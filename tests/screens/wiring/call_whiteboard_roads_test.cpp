// The whiteboard of a video call, from the application built as app/main.cpp builds it: signed in on
// its login screen against kamailio (whose registration reply names the whiteboard server, the relay
// fake's web service), Bob (baresip, with video) calls, the user accepts and taps the call page's
// whiteboard button. The ways back to the call, and drawing with a second member over the relay.
#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/screens/wiring/call_whiteboard_fixture.h"
#include "tests/support/png_picture.h"

using namespace callboard;

namespace {

// The page holds a blue stroke, the picture at its place, a red stroke, in that order, and shows the
// picture there.
void expectStrokePictureStroke(UIFGView& pad, const std::string& picture, const WbRect& where,
                               const QColor& color) {
    ASSERT_TRUE(waitUntil([&] { return pad.getTrackCount() == 3; }, kWait)) << pad.getTrackCount();
    const std::vector<CanvasObject> objects = pad.getTrackPath();
    EXPECT_FALSE(objects[0].cell.isImage());
    EXPECT_EQ(FileUtils::wireColor(objects[0].cell.getPathColor()), -16776961);
    ASSERT_TRUE(objects[1].cell.isImage());
    EXPECT_EQ(objects[1].cell.imageFrame(), where);
    ASSERT_TRUE(objects[1].cell.image());
    EXPECT_EQ(objects[1].cell.image()->bytes, picture);
    EXPECT_FALSE(objects[2].cell.isImage());
    EXPECT_EQ(FileUtils::wireColor(objects[2].cell.getPathColor()), -65536);
    const ui::Rect inside{where.x + 20, where.y + 20, 60, 40};
    EXPECT_TRUE(waitUntil([&] {
        return QColor::fromRgb(ut::averageColor(pad, inside)).name() == color.name();
    })) << QColor::fromRgb(ut::averageColor(pad, inside)).name().toStdString();
}

// The call's board is over the page, joined to its group.
bool callsBoardShowsJoined(const call::CallPageController& page) {
    auto* shown = dynamic_cast<call::CallWhiteboardScreen*>(page.whiteBoadController());
    return shown && shown->presentingViewController() && shown->whiteboard().session() &&
           shown->whiteboard().session()->wbStatus() == 6;
}

// A web service that takes every connection and never answers; it counts the connections it took
// and those the client has closed.
class SilentService {
public:
    SilentService() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 || ::pipe(stop_) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentService() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    int open() const { return open_; }

private:
    void run() {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int c : clients)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    clients.push_back(c);
                    ++accepted_;
                    ++open_;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) continue; // the request, read and never answered
                ::close(fds[i].fd);
                std::erase(clients, fds[i].fd);
                --open_;
            }
        }
        for (int c : clients)
            ::close(c);
    }
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0}, open_{0};
    std::thread thread_;
};

// The registrar names a whiteboard server that never answers.
class CallWhiteboardSilentService : public CallWhiteboardRoads {
protected:
    CallWhiteboardSilentService() { sws_ = "127.0.0.1:" + std::to_string(silent_.port()); }
    SilentService silent_;
};

} // namespace

TEST_F(CallWhiteboardRoads, EscapeAndTheBarsBackReturnToTheCallAndEscapeClosesAPopUpFirst) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board) << relay_->members().size();
    EXPECT_TRUE(ui::isScreenLandscape());

    // Escape: back on the call, which goes on.
    ut::pressEscape(*board->view());
    EXPECT_TRUE(backOnTheCall());

    // The whiteboard button opens the same board again; the bar's Back returns too.
    ASSERT_EQ(openBoard(), board);
    tapTool(*board, ToolBox::BTN_RETURN_TAG);
    EXPECT_TRUE(backOnTheCall());

    // With the text panel open, Escape closes the panel and keeps the board; the next one leaves.
    ASSERT_EQ(openBoard(), board);
    tapTool(*board, ToolBox::BTN_TEXT_TAG);
    ASSERT_FALSE(board->textInputView()->isHidden());
    ut::pressEscape(*board->view());
    EXPECT_TRUE(board->textInputView()->isHidden());
    EXPECT_TRUE(page_->videoCallController().whiteBoadController()->presentingViewController());
    ut::pressEscape(*board->view());
    EXPECT_TRUE(backOnTheCall());

    // Still a member all along: the relay saw one join.
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"01001"}));
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// Bob's Invite from his board's connection panel reaches the user during the call. The call's page lies
// in a window above the tabs; a board opened under it turned the window landscape and showed nothing
// but the call. Without a board of the call yet, the call's board opens over the page and joins.
TEST_F(CallWhiteboardRoads, AnInvitationDuringTheCallOpensTheCallsBoardOverItsPage) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    bobInvites();
    auto& video = page_->videoCallController();
    EXPECT_TRUE(waitUntil([&] { return callsBoardShowsJoined(video); }, kWait));
    EXPECT_TRUE(ui::isScreenLandscape());
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"01001"}));
    EXPECT_TRUE(bobHangsUp());
}

// Back on the call's page from the call's board, the invitation to the board's group shows that board
// again over the page.
TEST_F(CallWhiteboardRoads, AnInvitationDuringTheCallShowsTheCallsBoardOverItsPage) {
    WhiteBoardViewController* board = nullptr;
    ASSERT_NO_FATAL_FAILURE(leaveTheCallsBoardForThePage(board));
    bobInvites();
    auto& video = page_->videoCallController();
    EXPECT_TRUE(waitUntil([&] { return video.whiteBoadController()->presentingViewController(); }, kWait));
    EXPECT_EQ(&dynamic_cast<call::CallWhiteboardScreen*>(video.whiteBoadController())->whiteboard(), board);
    EXPECT_TRUE(ui::isScreenLandscape());
    // The same member all along: nothing joined a second time.
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"01001"}));
    EXPECT_TRUE(bobHangsUp());
}

// Back on the call's page from the call's board, an invitation to another group's board: the call's
// board leaves its group and shows the one the peer is on.
TEST_F(CallWhiteboardRoads, AnInvitationToAnotherGroupMovesTheCallsBoardThere) {
    test::WhiteboardRelayOptions other;
    other.group = "g2";
    test::WhiteboardRelay otherRelay(other);
    ASSERT_TRUE(otherRelay.ok());
    WhiteBoardViewController* board = nullptr;
    ASSERT_NO_FATAL_FAILURE(leaveTheCallsBoardForThePage(board));

    calltest::postIncomingText(
        "01002", wbInvitationText("127.0.0.1", otherRelay.port(), other.group, other.groupPassword, ""));
    auto& video = page_->videoCallController();
    EXPECT_TRUE(waitUntil(
        [&] {
            auto* shown = dynamic_cast<call::CallWhiteboardScreen*>(video.whiteBoadController());
            return shown && shown->presentingViewController() && shown->group() &&
                   shown->group()->group == "g2" && otherRelay.members() == std::vector<std::string>{"01001"};
        },
        kWait));
    EXPECT_TRUE(bobHangsUp());
}

// Drawing with a second member on the board of the call: texts keep their place between strokes on
// the relay and on both pages, Undo looks usable after a stroke, a Select drag moves the member's
// object on his page too, the member's pan moves the page, and the server's message shows.
TEST_F(CallWhiteboardRoads, TheCallsBoardDrawsInOrderWithASecondMember) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    const std::string me = relay_->members().front() + "|draw>";
    UIFGView& pad = *board->getCurrenPad();

    // Undo is grey until something is drawn.
    ToolBox& bar = *board->mToolBox();
    auto undoLooks = [&](const char* image) {
        return bar.mUndoBtn()->backgroundImageForState(ui::StateNormal).pngData() ==
               wbToolImage(image).pngData();
    };
    EXPECT_TRUE(undoLooks("undo_g.png"));

    // Lines from the shape pop-up with a typed text between each two, made quickly one after another.
    ui::View& panel = *board->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    auto chooseLine = [&] {
        tapTool(*board, ToolBox::BTN_CIRCLE_TAG); // also places a text box that shows
        ut::tap(*board->shapeSelectionView()->subviews()[1]);
        ut::tap(*board->view(), ui::Point{568 - 24, 25}); // the bar slides out of the page's way
    };
    auto line = [&](double y) {
        ut::press(pad, {100, y});
        ut::moveTo(pad, {200, y + 5});
        ut::release(pad, {300, y + 10});
    };
    chooseLine();
    ASSERT_EQ(board->getCurrenPaintMode(), 0);
    std::string expected;
    for (int round = 0; round < 5; ++round) {
        line(60 + round * 22);
        tapTool(*board, ToolBox::BTN_TEXT_TAG);
        ut::typeText(*field, "t" + std::to_string(round));
        ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
        chooseLine();
        line(70 + round * 22);
        expected += "LTL";
    }
    auto relayKinds = [&] {
        std::string kinds;
        for (const auto& r : relay_->received()) {
            if (r.rfind(me, 0) != 0) continue;
            if (r.find(">shape>line>") != std::string::npos) kinds += 'L';
            if (r.find(">text>") != std::string::npos) kinds += 'T';
        }
        return kinds;
    };
    auto bobsKinds = [&] {
        std::string kinds;
        for (const auto& c : bob.target.calls()) {
            if (c.rfind("line ", 0) == 0) kinds += 'L';
            if (c.rfind("text ", 0) == 0) kinds += 'T';
        }
        return kinds;
    };
    EXPECT_TRUE(waitUntil([&] { return relayKinds().size() >= expected.size(); }, kWait));
    EXPECT_EQ(relayKinds(), expected);
    std::string onPage;
    for (const auto& o : pad.getTrackPath())
        onPage += o.cell.isText() ? 'T' : 'L';
    EXPECT_EQ(onPage, expected);
    EXPECT_TRUE(waitUntil([&] { return bobsKinds().size() >= expected.size(); }, kWait));
    EXPECT_EQ(bobsKinds(), expected);
    EXPECT_TRUE(waitUntil([&] { return undoLooks("undo_p.png"); }));

    // Bob's rectangle, dragged with Select: Bob's page moves it too.
    const int before = pad.getTrackCount();
    bob.commands->synDrawRect({"400.0", "200.0", "550.0", "290.0"}, WbColor::rgb(0, 0, 1), 3.0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return pad.getTrackCount() == before + 1; }, kWait));
    tapTool(*board, ToolBox::BTN_SELECT_TAG);
    ASSERT_EQ(board->getCurrenPaintMode(), 11);
    ut::tap(*board->view(), ui::Point{568 - 24, 25});
    ut::press(pad, {450, 230});
    ut::moveTo(pad, {470, 240});
    ut::release(pad, {490, 250});
    const std::string moved = ">control>move>" + std::to_string(before) + ">";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& r : relay_->received())
            if (r.rfind(me, 0) == 0 && r.find(moved) != std::string::npos) return true;
        return false;
    })) << moved;
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : bob.target.calls())
            if (c.rfind("move " + std::to_string(before) + " ", 0) == 0) return true;
        return false;
    }));

    // In Move, Bob's pan moves the page.
    tapTool(*board, ToolBox::BTN_MOVE_TAG);
    ASSERT_EQ(board->getCurrenPaintMode(), 7);
    bob.commands->scrollViewDidEndDragging(150, 80, 1.0);
    EXPECT_TRUE(waitUntil([&] { return board->scrollView()->contentOffset() == ui::Point{150, 80}; }, kWait));

    // The server's message.
    relay_->sendToAll(test::relayFrame("server", "sim>Group closes soon", false));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : ut::shownAlerts())
            if (a->title() == "Message from server" && a->message() == "Group closes soon") return true;
        return false;
    }));
    EXPECT_TRUE(ut::answerAlert("OK"));

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A mark belongs to its page: Bob marks page 3 of the call's board; the user's Next page takes it
// away with its page, Previous page brings it back.
TEST_F(CallWhiteboardRoads, AMarkStaysOnItsPageAsTheUserTurnsThePages) {
    test::WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"4>1>base"}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    auto showsPage = [&](int n) {
        return waitUntil(
            [&] {
                return board->pages()->documents().currPage() == n - 1 &&
                       board->pageIndexLabel()->text() == std::to_string(n);
            },
            kWait);
    };
    const CanvasModel& page = board->getCurrenPad()->mainPad().model();
    bob.commands->navigate("base", 3);
    ASSERT_TRUE(showsPage(3));
    const std::vector<std::string> region{"100.0", "120.0", "300.0", "200.0"};
    bob.commands->synMarker(&region);
    const WbRect mark{100, 120, 200, 80};
    ASSERT_TRUE(waitUntil([&] { return page.markRect() == mark; }, kWait));

    ut::tap(*board->nextPageBtn());
    ASSERT_TRUE(showsPage(4));
    EXPECT_EQ(page.markRect(), WbRect{});
    ut::tap(*board->prevPageBtn());
    ASSERT_TRUE(showsPage(3));
    EXPECT_EQ(page.markRect(), mark);
    // Bob followed both turns.
    EXPECT_TRUE(waitUntil([&] {
        std::string turns;
        for (const auto& c : bob.target.calls())
            if (c.rfind("navi base/", 0) == 0) turns += c.substr(10, 1);
        return turns.size() >= 3 && turns.substr(turns.size() - 2) == "43";
    }));

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A page's stored history comes before what a member draws right after turning to it: Bob turns the
// call's board page by page, drawing at once on each.
TEST_F(CallWhiteboardRoads, APagesStoredHistoryComesBeforeAStrokeRightAfterThePageTurn) {
    test::WhiteboardRelay::Options o;
    std::string pages;
    for (int p = 2; p <= 5; ++p)
        pages += std::string(p > 2 ? "," : "") + "\"" + std::to_string(p) +
                 R"(":{"command_list":"shape>line>0>0>-65536>5.0>0>0>4>120.0>120.0>520.0>160.0>"})";
    o.docInfo = R"({"documents":{"base":{"doc_info":"5>1>base","pages":{)" + pages +
                R"(}}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    const std::vector<std::string> v{"10.0", "300.0", "400.0", "320.0"};
    for (int p = 2; p <= 5; ++p) {
        bob.commands->navigate("base", p);
        bob.commands->synDrawLine(v, WbColor::rgb(0, 0, 1), 2, 0);
    }
    UIFGView& pad = *board->getCurrenPad();
    ASSERT_TRUE(waitUntil(
        [&] { return board->pages()->documents().currPage() == 4 && pad.getTrackCount() == 2; }, kWait));
    // Every page: the stored red line, then Bob's blue one.
    const int red = -65536, blue = -16776961;
    for (int p = 2; p <= 5; ++p) {
        SCOPED_TRACE(p);
        const std::vector<CanvasObject> objects =
            p == 5 ? pad.getTrackPath() : board->pages()->documents().document(0)->page(p - 1)->mTrackPath;
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(FileUtils::wireColor(objects[0].cell.getPathColor()), red);
        EXPECT_EQ(FileUtils::wireColor(objects[1].cell.getPathColor()), blue);
    }

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A page's stored list, as the relay keeps what Bob drew before the user joined: the user's page
// replays it in its order, the picture fetched from the relay's web service and placed between the
// two strokes, where Bob put it.
TEST_F(CallWhiteboardRoads, AStoredListsPictureIsPlacedWhereItWasDrawn) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    const QColor green(30, 160, 60);
    const std::string picture = zavrel::test::pngPicture(QSize(60, 40), green);
    const WbRect where{200, 100, 120, 80};
    bob.commands->synDrawLine({"10.0", "300.0", "400.0", "320.0"}, WbColor::rgb(0, 0, 1), 2, 0);
    bob.commands->synDrawImage(false, where, picture);
    bob.commands->synDrawLine({"10.0", "400.0", "400.0", "420.0"}, WbColor::rgb(1, 0, 0), 2, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            size_t drawn = 0;
            for (const auto& r : relay_->received())
                drawn += r.rfind("bob|draw>base>1>", 0) == 0;
            return drawn == 3;
        },
        kWait));

    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    UIFGView& pad = *board->getCurrenPad();
    EXPECT_EQ(pad.getTrackCount(), 0);
    relay_->sendToAll(test::relayFrame("server",
                                       "pageget>base>1>" + relay_->webBase() +
                                           "/Simple_Whiteboard/service/pagelist.php?doc=base&page=1",
                                       false));
    expectStrokePictureStroke(pad, picture, where, green);

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// The page's stored history in the document information the relay's web service gives on joining:
// its picture, fetched from the relay's web service, lands between the two strokes, where it was put.
TEST_F(CallWhiteboardRoads, AStoredHistorysPictureIsPlacedOnJoiningWhereItWasDrawn) {
    const QColor green(30, 160, 60);
    const std::string picture = zavrel::test::pngPicture(QSize(60, 40), green);
    const WbRect where{200, 100, 120, 80};
    relay_->http().route("/Simple_Whiteboard/temp/stored.png", [picture](const test::HttpRequest&) {
        return test::HttpReply{200, {}, picture};
    });
    test::WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"1>1>base","pages":{"1":{"command_list":")"
                "shape>line>0>0>-16776961>2.0>0>0>4>10.0>300.0>400.0>320.0>:"
                "img>data>fg>200.000000>100.000000>120.000000>80.000000>stored.png>:"
                "shape>line>0>0>-65536>2.0>0>0>4>10.0>400.0>400.0>420.0>"
                R"("}}}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    expectStrokePictureStroke(*board->getCurrenPad(), picture, where, green);

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// The whiteboard's server takes the request and never answers. The whiteboard button asks for the
// call's group; a second tap while it waits gives up at once; asked again, the call is ended while it
// waits: the page goes at once, no board comes, no request is left waiting on the server.
TEST_F(CallWhiteboardSilentService, TappingTheWhiteboardTwiceAndEndingTheCallLeaveNothingWaiting) {
    ASSERT_GT(silent_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    auto& video = page_->videoCallController();
    auto boardShown = [&] {
        return video.whiteBoadController() && video.whiteBoadController()->presentingViewController();
    };
    // The bar hides after a while; a tap on the video brings it back.
    auto tapWhiteboard = [&] {
        if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }));
        ut::tap(video.buttonToolBarWhiteBoard());
    };

    ASSERT_NO_FATAL_FAILURE(tapWhiteboard());
    ASSERT_TRUE(waitUntil([&] { return silent_.accepted() == 1; }, kWait));
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::status(), "Connecting...");
    // The call's controls answer meanwhile; the second tap gives up waiting.
    ASSERT_NO_FATAL_FAILURE(tapWhiteboard());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_TRUE(waitUntil([&] { return silent_.open() == 0; }, kWait)) << silent_.open();

    // Asked again; the call ends while it waits.
    ASSERT_NO_FATAL_FAILURE(tapWhiteboard());
    ASSERT_TRUE(waitUntil([&] { return silent_.accepted() == 2; }, kWait));
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
    ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }));
    ut::tap(video.buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_TRUE(waitUntil([&] { return silent_.open() == 0; }, kWait)) << silent_.open();
    EXPECT_FALSE(boardShown());
    EXPECT_TRUE(relay_->members().empty());
    EXPECT_EQ(silent_.accepted(), 2);
}

// The call's own group was asked for and given up (a second tap); an invitation that comes later
// still opens the call's board over the page, on the invitation's group.
TEST_F(CallWhiteboardSilentService, AnInvitationAfterTheCallsGroupWasGivenUpOpensTheBoard) {
    ASSERT_GT(silent_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    auto& video = page_->videoCallController();
    for (int tap = 1; tap <= 2; ++tap) {
        if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }));
        ut::tap(video.buttonToolBarWhiteBoard());
        ASSERT_TRUE(waitUntil([&] { return silent_.accepted() == 1; }, kWait));
    }
    ASSERT_FALSE(ui::ProgressHUD::isVisible());

    bobInvites();
    EXPECT_TRUE(waitUntil([&] { return callsBoardShowsJoined(video); }, kWait));
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"01001"}));
    EXPECT_TRUE(bobHangsUp());
}

// On the call's board, the connection panel's server is one that never answers: Connect (after the
// Disconnect) asks it, a second Connect while it waits answers at once and asks nothing more, and the
// board closes without waiting for it; hanging up gives the request up.
TEST_F(CallWhiteboardRoads, ConnectTwiceToASilentServerThenTheBoardClosesAtOnce) {
    SilentService silent;
    ASSERT_GT(silent.port(), 0);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    tapTool(*board, ToolBox::BTN_MANAGER_TAG);
    ASSERT_FALSE(board->connectionManagerView()->isHidden());
    ui::TextField& server = *board->serverTxt();
    server.setText("");
    ut::tap(server);
    ut::typeText(server, "127.0.0.1:" + std::to_string(silent.port()));
    ut::tap(*board->mBtnConnected()); // Disconnect
    EXPECT_FALSE(board->btnInvite()->isEnabled());
    ut::tap(*board->mBtnConnected()); // Connect: the silent server is asked
    ASSERT_TRUE(waitUntil([&] { return silent.accepted() == 1; }, kWait));
    ut::tap(*board->mBtnConnected()); // again, while it waits
    // The panel, then the board, close while the request still waits: nothing waited for it.
    ut::pressEscape(*board->view());
    EXPECT_TRUE(board->connectionManagerView()->isHidden());
    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    EXPECT_EQ(silent.open(), 1);

    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return silent.open() == 0; }, kWait)) << silent.open();
    EXPECT_EQ(silent.accepted(), 1); // one request, however many taps
    // No second session: the relay saw the one join of the call's board.
    size_t joins = 0;
    for (const auto& r : relay_->received())
        joins += r.find("|register_group>") != std::string::npos;
    EXPECT_EQ(joins, 1u);
    for (const auto& a : ut::shownAlerts())
        EXPECT_NE(a->message(), "Can't connect to server");
}
