// Documents and pages through the relay fake: a member whose page controller and page view take the
// group's document information (base pages with stored drawing, a PDF of real files on the relay's
// web service) from a real session, while a second member draws; the first member then turns to the
// PDF by the relay's "navi".
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "platform/foundation/URLRequest.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/canvas_member.h"
#include "tests/whiteboard/pages_member.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/WbScreenReplayTarget.h"
#include "whiteboard/transport/WhiteBoardSession.h"

using namespace zavrel::whiteboard;
using wbtest::memberConfig;
using wbtest::PagesMember;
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

// A member who only draws.
struct DrawingMember : CanvasReplayTarget {
    CanvasModel model;
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;
    DrawingMember(const WhiteboardRelay& relay, const std::string& user) : CanvasReplayTarget(model, true) {
        session = std::make_unique<WhiteBoardSession>(memberConfig(relay, user), *this, nullptr);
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

// A picture of a page's stored list whose bytes come after the page was turned (the group's page of
// the document information follows the stored list): kept for its page, and shown on every member
// when that page is shown again.
TEST(WbPagesRelay, APictureWhoseBytesComeAfterThePageTurnedShowsWhenItsPageDoes) {
    ui::setTestMode(true);
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    WhiteboardRelay::Options o;
    // Three pages, the members shown page 3; the group's page to go to after a stored list is 1.
    o.docInfo = R"({"documents":{"base":{"doc_info":"3>1>base"}},"current_page":"0>base>3"})";
    relay.setOptions(o);
    relay.http().route("/stored/3", [](const HttpRequest&) {
        return HttpReply{200,
                         {},
                         "2:shape>line>0>0>-65536>4.0>0>0>4>10.0>10.0>300.0>200.0>"
                         ":img>data>fg>40>50>120>90>late.png"};
    });
    const std::string bytes = zavrel::test::pngPicture(QSize(120, 90), Qt::darkGreen);
    // The picture's bytes wait until both members have turned the page.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto served = std::make_shared<std::atomic<int>>(0);
    relay.http().route("/Simple_Whiteboard/service/datasync.php", [=](const HttpRequest& r) {
        if (r.query("dbuff") != "late.png") return HttpReply{404, {}, ""};
        for (int i = 0; i < 2000 && !release->load(); ++i) // the server's own thread: no event loop
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++*served;
        return HttpReply{200, {}, bytes};
    });

    PagesMember alice(relay, "alice");
    PagesMember bob(relay, "bob");
    std::vector<PagesMember*> members{&alice, &bob};
    for (auto* m : members)
        m->session->appear();
    ASSERT_TRUE(
        waitUntil([&] { return alice.session->wbStatus() == 6 && bob.session->wbStatus() == 6; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return alice.pad->currentPage() == 2 && bob.pad->currentPage() == 2; }));

    // Each member's jump to the group's page waits until both have the stored list on page 3 (a jump
    // that reached the other member first would put that list on page 1).
    int jumps = 0;
    for (auto* m : members)
        m->controller->pageNavigation = [&](const std::string&, int page) {
            EXPECT_EQ(page, 1);
            ++jumps;
        };
    relay.sendToAll(
        zavrel::test::relayFrame("server", "pageget>base>3>" + relay.webBase() + "/stored/3", false));
    ASSERT_TRUE(waitUntil([&] { return jumps == 2; }, 10000));
    EXPECT_EQ(alice.pad->getTrackCount(), 1); // the stored line, on page 3
    EXPECT_EQ(bob.pad->getTrackCount(), 1);
    // The jump to page 1 comes before the picture's bytes.
    alice.commands->navigate("base", 1);
    ASSERT_TRUE(
        waitUntil([&] { return alice.pad->currentPage() == 0 && bob.pad->currentPage() == 0; }, 10000));
    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return served->load() == 2; }, 10000));
    for (auto* m : members)
        ASSERT_TRUE(waitUntil(
            [&] { return m->controller->documents().document(0)->page(2)->pendingPictures.size() == 1; }));

    alice.commands->navigate("base", 3);
    for (auto* m : members) {
        SCOPED_TRACE(m == &alice ? "alice" : "bob");
        ASSERT_TRUE(waitUntil([&] { return m->pad->currentPage() == 2; }, 10000));
        ASSERT_EQ(m->pad->getTrackCount(), 2);
        const auto& objects = m->pad->getTrackPath();
        EXPECT_FALSE(objects[0].cell.isImage());
        ASSERT_TRUE(objects[1].cell.isImage()); // at its place in the stored list
        EXPECT_EQ(objects[1].cell.imageFrame(), (WbRect{40, 50, 120, 90}));
        EXPECT_TRUE(m->controller->documents().document(0)->page(2)->pendingPictures.empty());
    }
    // Page 1 got nothing of it.
    alice.commands->navigate("base", 1);
    ASSERT_TRUE(waitUntil([&] { return alice.pad->currentPage() == 0; }, 10000));
    EXPECT_EQ(alice.pad->getTrackCount(), 0);
}

namespace {

// The objects in force on a member's page, oldest first: "img X" for a picture at x X, "line W" for a
// line of width W.
std::vector<std::string> pageInForce(const PagesMember& m) {
    std::vector<std::string> out;
    const auto& objects = m.pad->getTrackPath();
    const int n = m.pad->mainPad().model().inForce();
    for (int i = 0; i < n && i < int(objects.size()); ++i) {
        const PathCell& c = objects[size_t(i)].cell;
        out.push_back(c.isImage() ? "img " + std::to_string(int(c.imageFrame().x))
                                  : "line " + std::to_string(c.getLineWidth()));
    }
    return out;
}

// Carol was on the board from the start, Alice draws; Bob joins late. Both late joiners' tests.
struct LateJoin {
    WhiteboardRelay relay{[] {
        WhiteboardRelay::Options o;
        o.docInfoFromPages = true; // the group's pages as drawn so far
        return o;
    }()};
    std::unique_ptr<PagesMember> carol;
    std::unique_ptr<DrawingMember> alice;

    LateJoin() {
        ui::setTestMode(true);
        zavrel::test::removeTree(FileUtils::whiteboardDirectory());
        carol = std::make_unique<PagesMember>(relay, "carol");
        alice = std::make_unique<DrawingMember>(relay, "alice");
        carol->session->appear();
        alice->session->appear();
    }
    bool live() const { return carol->session->wbStatus() == 6 && alice->session->wbStatus() == 6; }
    // A line of Alice's, told apart by its width; Carol's page has it before the next step.
    void line(int width) {
        alice->commands->synDrawLine({"10.0", "20.0", "300.0", "20.0"}, WbColor::rgb(1, 0, 0), width, 0);
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto& objects = carol->pad->getTrackPath();
                return !objects.empty() && !objects.back().cell.isImage() &&
                       objects.back().cell.getLineWidth() == width;
            },
            10000))
            << width;
    }
    // Undo or redo of Alice's; Carol's cursor has moved before the next step.
    void control(bool undo) {
        const std::string text = undo ? "draw>base>1>control>undo>" : "draw>base>1>control>redo>";
        const int cursor = carol->pad->getDrawIndex();
        const int inForce = carol->pad->mainPad().model().inForce();
        undo ? alice->commands->synUndoControl() : alice->commands->synRedoControl();
        EXPECT_TRUE(waitUntil(
            [&] {
                return carol->pad->getDrawIndex() != cursor ||
                       carol->pad->mainPad().model().inForce() != inForce;
            },
            10000))
            << text;
    }
    void clear() {
        const int clears = carol->pad->mainPad().model().clearCount();
        alice->commands->clear();
        EXPECT_TRUE(waitUntil([&] { return carol->pad->mainPad().model().clearCount() > clears; }, 10000));
    }
    // A picture of Alice's at x; Carol's page shows it before the next step.
    void picture(int x, Qt::GlobalColor colour) {
        alice->commands->synDrawImage(false, WbRect{double(x), 50, 120, 90},
                                      zavrel::test::pngPicture(QSize(120, 90), colour));
        EXPECT_TRUE(waitUntil(
            [&] {
                auto shown = pageInForce(*carol);
                return std::find(shown.begin(), shown.end(), "img " + std::to_string(x)) != shown.end();
            },
            10000))
            << x;
    }
    std::unique_ptr<PagesMember> bobJoins(const std::string& name = "bob") {
        auto bob = std::make_unique<PagesMember>(relay, name);
        bob->session->appear();
        EXPECT_TRUE(waitUntil([&] { return bob->session->wbStatus() == 6; }, 20000));
        return bob;
    }
};

} // namespace

// What the others undid before a member joined stays off that member's page, and what they redid is
// on it: the relay keeps each page as its members' pages show it.
TEST(WbPagesRelay, ALateJoinerSeesThePageAsTheOthersAfterTheirUndoAndRedo) {
    LateJoin board;
    ASSERT_TRUE(board.relay.ok());
    ASSERT_TRUE(waitUntil([&] { return board.live(); }, 20000));
    board.line(1);
    board.control(true); // the cursor stays below the clear's empty page
    board.clear();
    board.line(2);
    board.line(3);
    board.control(true);
    board.line(4); // drops the undone 3
    board.line(5);
    board.control(true);
    board.control(false); // 5 again
    board.line(6);
    board.control(true);
    const std::vector<std::string> expected{"line 2", "line 4", "line 5"};
    ASSERT_EQ(pageInForce(*board.carol), expected);

    auto bob = board.bobJoins();
    ASSERT_TRUE(waitUntil([&] { return bob->pad->getTrackCount() >= 3; }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(pageInForce(*bob), expected);
}

// An undo after a member joined takes off what it takes off on every other page (a clear left no
// cursor above the page's objects on the members there before), and the next member to join is told
// that page.
TEST(WbPagesRelay, AfterAJoinTheUndoFollowsThePageTheLatestMemberShows) {
    LateJoin board;
    ASSERT_TRUE(board.relay.ok());
    ASSERT_TRUE(waitUntil([&] { return board.live(); }, 20000));
    board.line(1);
    board.line(2);
    board.control(true);
    board.line(3); // Carol's cursor 2 over "line 1", "line 3"
    board.clear(); // all in force again
    auto bob = board.bobJoins();
    board.line(4);
    ASSERT_TRUE(waitUntil([&] { return pageInForce(*bob) == std::vector<std::string>{"line 4"}; }, 10000));
    board.control(true);
    ASSERT_TRUE(waitUntil([&] { return pageInForce(*bob).empty(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return pageInForce(*board.carol).empty(); }, 10000));

    // What is drawn after Dave joined comes after what he was told.
    auto dave = board.bobJoins("dave");
    board.line(5);
    for (auto* m : {bob.get(), dave.get()})
        ASSERT_TRUE(
            waitUntil([&] { return !pageInForce(*m).empty() && pageInForce(*m).back() == "line 5"; }, 10000));
    EXPECT_EQ(pageInForce(*dave), pageInForce(*bob));
    EXPECT_EQ(pageInForce(*bob), std::vector<std::string>{"line 5"});
}

namespace {

// What a member's page draws of each object in force: its outline's box (a text's place), colour and
// width.
std::vector<std::string> drawnObjects(const PagesMember& m) {
    std::vector<std::string> out;
    const CanvasModel& model = m.pad->mainPad().model();
    for (int i = 0; i < model.inForce() && i < int(model.objects().size()); ++i) {
        const auto& o = model.objects()[size_t(i)];
        const std::string where = o.cell.isText() ? wbtest::pt({o.cell.textX(), o.cell.textY()})
                                                  : wbtest::rectText(o.path.boundingBox());
        out.push_back(where + " " + wbtest::colorText(o.cell.getPathColor()) + " w" +
                      std::to_string(o.cell.getLineWidth()));
    }
    return out;
}

} // namespace

// Objects the others moved or restyled before a member joined are on that member's page where and as
// the others' pages draw them: the relay keeps the moves and the width and colour edits with the page,
// and a move made after the join lands alike on every page.
TEST(WbPagesRelay, ALateJoinerSeesObjectsMovedAndRestyledAsTheOthersDo) {
    LateJoin board;
    ASSERT_TRUE(board.relay.ok());
    ASSERT_TRUE(waitUntil([&] { return board.live(); }, 20000));
    board.line(2);
    board.line(3);
    auto& alice = *board.alice->commands;
    alice.synDrawText("hi", WbColor::rgb(0, 0, 0), 40, 60, 20);
    ASSERT_TRUE(waitUntil([&] { return drawnObjects(*board.carol).size() == 3; }, 10000));
    // Each edit shows on Carol's page before the next.
    const std::function<void()> edits[] = {
        [&] { alice.synMoving(0, 15, -20); }, [&] { alice.synEditProperties(WbColor::rgb(0, 0, 1), 7.9, 1); },
        [&] { alice.synMoving(2, 120, 80); },
        [&] { alice.synMoving(0, -30, 5); }, // from where the line was made, not from the last move
    };
    for (const auto& edit : edits) {
        const auto before = drawnObjects(*board.carol);
        edit();
        ASSERT_TRUE(waitUntil([&] { return drawnObjects(*board.carol) != before; }, 10000));
    }

    auto bob = board.bobJoins();
    EXPECT_TRUE(waitUntil([&] { return drawnObjects(*bob) == drawnObjects(*board.carol); }, 10000))
        << wbtest::join(drawnObjects(*bob)) << " | " << wbtest::join(drawnObjects(*board.carol));
    // A move after Bob joined counts from where the line was made on his page too.
    const auto before = drawnObjects(*bob);
    alice.synMoving(0, 50, 50);
    ASSERT_TRUE(waitUntil([&] { return drawnObjects(*bob) != before; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return drawnObjects(*bob) == drawnObjects(*board.carol); }, 10000))
        << wbtest::join(drawnObjects(*bob)) << " | " << wbtest::join(drawnObjects(*board.carol));
    EXPECT_EQ(bob->pad->mainPad().model().checkConsistency(), "");
}

// A picture put before a clear stays off the page of a member who joins after the clear, though its
// bytes come after the clear replayed there; a picture put after the clear takes its place among the
// page's objects (counted from the clear) as on the others' pages.
TEST(WbPagesRelay, ALateJoinerDoesNotShowAPictureClearedBeforeItsBytesCame) {
    LateJoin board;
    ASSERT_TRUE(board.relay.ok());
    ASSERT_TRUE(waitUntil([&] { return board.live(); }, 20000));
    board.picture(40, Qt::darkGreen);
    board.line(2);
    board.clear();
    board.line(3);
    board.picture(400, Qt::darkBlue);
    board.line(4);
    const std::vector<std::string> expected{"line 3", "img 400", "line 4"};
    ASSERT_EQ(pageInForce(*board.carol), expected);

    // Bob's stored list replays at once; the pictures' bytes wait.
    board.relay.holdPictures(true);
    auto bob = board.bobJoins();
    ASSERT_TRUE(waitUntil([&] { return board.relay.heldPictureRequests() == 1; }, 10000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return pageInForce(*bob) == std::vector<std::string>{"line 3", "line 4"};
        },
        10000));
    board.relay.holdPictures(false);
    // The second picture is fetched after the first: once it shows, the first has come too.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto shown = pageInForce(*bob);
            return std::find(shown.begin(), shown.end(), "img 400") != shown.end();
        },
        10000));
    QApplication::processEvents();
    EXPECT_EQ(pageInForce(*bob), expected);
}

namespace {

// The widths of the lines in force on a page, oldest first ("2 4"), and after a "|" how many the
// page holds with the undone ones, which a redo brings back.
std::string widthsInForce(const CanvasModel& m) {
    std::string out;
    for (int i = 0; i < m.inForce() && i < m.getTrackCount(); ++i)
        out += (out.empty() ? "" : " ") + std::to_string(m.objects()[size_t(i)].cell.getLineWidth());
    return out + " |" + std::to_string(m.getTrackCount());
}

// Alice draws on her canvas, Carol is on the board with the screen's pages; Bob may join late and Carol
// may leave and come back. Every step is on every page before the next one goes.
struct Sequence {
    WhiteboardRelay relay{[] {
        WhiteboardRelay::Options o;
        o.docInfoFromPages = true;
        return o;
    }()};
    std::unique_ptr<wbtest::CanvasMember> alice;
    std::unique_ptr<PagesMember> carol, bob;
    int marks = 0;

    Sequence() {
        ui::setTestMode(true);
        zavrel::test::removeTree(FileUtils::whiteboardDirectory());
        alice = std::make_unique<wbtest::CanvasMember>(relay, "alice");
        alice->session->appear();
        carolJoins();
    }
    std::unique_ptr<PagesMember> joins(const std::string& name) {
        auto m = std::make_unique<PagesMember>(relay, name);
        m->session->appear();
        EXPECT_TRUE(waitUntil([&] { return m->session->wbStatus() == 6; }, 20000)) << name;
        return m;
    }
    void carolJoins() { carol = joins("carol"); }
    std::vector<const CanvasModel*> pages() const {
        std::vector<const CanvasModel*> out{&alice->model, &carol->pad->mainPad().model()};
        if (bob) out.push_back(&bob->pad->mainPad().model());
        return out;
    }
    // A mark of Alice's after the step: once every page shows it, every page has taken the step (the
    // relay passes the group's texts on in order). A mark is no object of the page.
    void settle(const std::string& step) {
        const double at = ++marks;
        const std::vector<std::string> values{formatFixed(at, 1), "0.0"};
        alice->commands->synMarker(&values);
        EXPECT_TRUE(waitUntil(
            [&] {
                for (auto* m : pages())
                    if (m->markRect().x != at) return false;
                return true;
            },
            10000))
            << "after " << step;
    }
    void step(const std::string& s) {
        const size_t before = relay.received().size();
        CanvasModel& a = alice->model;
        if (s[0] == 'a') { // a line of Alice's, told apart by its width
            a.setPaintMode(kModeLine);
            a.setLineWidth(std::stoi(s.substr(1)));
            a.lineFromPoint({"10.0", "20.0", "300.0", "20.0"});
        } else if (s == "ua" || s == "ra") {
            s == "ua" ? a.undo() : a.redo();
        } else if (s == "uc" || s == "rc") {
            s == "uc" ? carol->commands->synUndoControl() : carol->commands->synRedoControl();
        } else if (s == "x") {
            alice->commands->clear();
        } else if (s == "m") { // a move no member takes
            alice->commands->synMoving(0, std::numeric_limits<double>::infinity(), 5);
        } else if (s == "p") { // a restyle no member takes
            alice->commands->synEditProperties(WbColor::rgb(0, 0, 1),
                                               std::numeric_limits<double>::quiet_NaN(), 1);
        } else if (s == "j") {
            bob = joins("bob");
        } else if (s == "l") {
            carol.reset();
            carolJoins();
        } else if (s == "d") { // the document information and the page's list read, and no one joins
            for (const char* at : {"docinfo.php?g=g1", "pagelist.php?doc=base&page=1"}) {
                zavrel::foundation::URLRequest request;
                request.url = relay.webBase() + "/Simple_Whiteboard/service/" + at;
                request.timeoutSeconds = 10;
                EXPECT_TRUE(zavrel::foundation::sendSynchronousRequest(request).ok()) << at;
            }
        }
        if (s != "j" && s != "l" && s != "d") {
            EXPECT_TRUE(waitUntil([&] { return relay.received().size() > before; }, 10000)) << s;
        }
        settle(s);
    }
};

} // namespace

// Whatever the members undo, redo and clear, and whoever leaves, comes back or joins late between
// those steps, every member's page shows the same: the relay tells a member who joins the page as the
// others hold it, undone objects and all, and keeps nothing that the members refuse. The undos and
// redos after the join then take the same objects off and bring the same ones back on every page.
TEST(WbPagesRelay, AfterAnyUndoRedoClearLeaveAndJoinEveryPageShowsTheSame) {
    struct Row {
        const char* steps;
        const char* shown; // every member's page at the end
    } rows[] = {
        // The cursor a clear left behind made the stayers' undos do nothing, the joiner's take lines off.
        {"a1 a2 a3 ua x a4 a5 j ua ua", " |2"},
        {"a1 a2 a3 ua x a4 a5 j ua", "4 |2"},
        // What was undone before a member came back is redone on its page too.
        {"a1 a2 a3 ua ua l ra", "1 2 |3"},
        {"a1 a2 ua j uc rc rc", "1 2 |2"},
        // An undo on the emptied page, then a line: the page a joiner is told holds the same cursor.
        {"a1 a2 x ua a3 j ua ra", "3 |1"},
        {"a1 a2 a3 uc x a4 l a5 ua ua j ra", "4 |2"},
        // A new line drops the undone ones on every page, the joiner's included.
        {"a1 a2 a3 ua ua j a4 rc ua", "1 |2"},
        // A move to infinity and a restyle with no width are refused by every member and by the relay.
        {"a1 a2 m p l j ua", "1 |2"},
        // Reading what a joiner would be told changes nothing of what the page can undo and redo.
        {"a1 a2 ua d ra j", "1 2 |2"},
        {"a1 a2 a3 ua ua d j ra ra", "1 2 3 |3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.steps);
        Sequence board;
        ASSERT_TRUE(board.relay.ok());
        ASSERT_TRUE(
            waitUntil([&] { return board.alice->live() && board.carol->session->wbStatus() == 6; }, 20000));
        std::istringstream steps(row.steps);
        for (std::string s; steps >> s;)
            board.step(s);
        for (auto* m : board.pages()) {
            EXPECT_EQ(widthsInForce(*m), row.shown);
            EXPECT_EQ(m->checkConsistency(), "");
        }
    }
}
