// The presentation viewer: the local names of presented documents, the page titles and moves, the
// page cache's worker, and the viewer itself over a document served by the local HTTP fixture, turned
// by taps and drags (each completed turn sends "GP") and by the meeting's "GP" messages.
#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/sip/NgnSMS.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/call/PresentationModel.h"
#include "screens/call/PresentationViewController.h"
#include "tests/fixtures/http_server.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel::call;

// ---- names, titles, pages

struct NameCase {
    const char* url;
    const char* name; // empty: the hash name
};

class PresentationFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PresentationFileNames, AreSafeBaseNames) {
    const auto& c = GetParam();
    // An empty name in the table means the fallback, the URL's hash in decimal with ".pdf" after
    // it.
    const std::string expected =
        *c.name ? std::string(c.name) : std::to_string(presentationUrlHash(c.url)) + ".pdf";
    EXPECT_EQ(presentationFileName(c.url), expected) << c.url;
}

// The last filename parameter wins over earlier ones and over the path, and query and fragment do
// not count as part of a path name. Percent escapes are decoded before the name is cut at the last
// slash: "..%2F..%2Fx.pdf" becomes "../../x.pdf" and then "x.pdf". Leading dots are dropped, and
// where nothing is left, as with "..", the hash name is used.
INSTANTIATE_TEST_SUITE_P(
    Urls, PresentationFileNames,
    ::testing::Values(
        NameCase{"http://h/docs/deck.pdf", "deck.pdf"}, NameCase{"http://h/docs/deck.pdf?v=2#p3", "deck.pdf"},
        NameCase{"http://h/get.php?id=7&filename=a.pdf", "a.pdf"},
        NameCase{"http://h/get.php?filename=first.pdf&filename=last.pdf", "last.pdf"},
        NameCase{"http://h/get.php?id=7", ""},
        NameCase{"http://h/get.php?filename=../../etc/passwd", "passwd"},
        NameCase{"http://h/get.php?filename=..%2F..%2Fx.pdf", "x.pdf"},
        NameCase{"http://h/get.php?filename=..", ""}, NameCase{"http://h/get.php?filename=", ""},
        NameCase{"http://h/get.php?filename=.hidden.pdf", "hidden.pdf"},
        NameCase{"http://h/a%2F..%2F..%2Fb.pdf", "b.pdf"}, NameCase{"http://h/", ""},
        // A long name keeps its end, and no leading dot comes out of the cut.
        NameCase{"http://h/"
                 "x.php?filename=ab.........................................................................."
                 ".................................................................b.pdf",
                 "b.pdf"},
        NameCase{"", ""}));

// Fixed numbers pin the algorithm. The hash becomes part of a file name, so the same URL has to
// give the same value in every run and build, which std::hash does not promise. The empty string
// gives the start value of 32-bit FNV-1a.
TEST(PresentationNames, TheHashIsFnv1aAndStable) {
    EXPECT_EQ(presentationUrlHash(""), 2166136261u);
    EXPECT_EQ(presentationUrlHash("abc"), 0x1a47e90bu);
    EXPECT_EQ(presentationFileName("http://h/x.php"),
              std::to_string(presentationUrlHash("http://h/x.php")) + ".pdf");
}

TEST(PresentationTitles, SingleAndFacingPages) {
    // n counts from 1. With facing pages the title covers n-1 and n, leaving out what lies outside
    // the document: n=3 gives "Pages 2-3", n=1 only page 1, and n=5 of 4 only page 4. A single
    // page is not clamped, hence "Page 5 of 4".
    struct Case {
        unsigned n, total;
        bool facing;
        const char* title;
    } cases[] = {
        {1, 4, false, "Page 1 of 4"},   {5, 4, false, "Page 5 of 4"}, {1, 4, true, "Page 1 of 4"},
        {3, 4, true, "Pages 2-3 of 4"}, {5, 4, true, "Page 4 of 4"},  {4, 4, true, "Pages 3-4 of 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presentationPageTitle(c.n, c.total, c.facing, nullptr), c.title) << c.n << " " << c.facing;
}

TEST(PresentationPaging, MovesAndLimits) {
    FolvetPaging p;
    p.numberOfPages = 4;
    // Mode 1 shows facing pages and mode 0 single ones. The field is written directly here, so
    // nothing adjusts the index before setCurrentPageIndex runs.
    p.mode = 1;
    // Index 3 is odd and moves up to 4. That is past the last index of four pages, but it is a
    // valid spread, with page 4 on its left and nothing on its right.
    p.setCurrentPageIndex(3);
    EXPECT_EQ(p.currentPageIndex, 4u) << "facing pages start even";
    // Index 4 exists only as a spread, so going back to single pages brings it down to 3, the last
    // page.
    p.setMode(0);
    EXPECT_EQ(p.currentPageIndex, 3u) << "single pages clamp to the last";
    EXPECT_FALSE(p.hasNextPage());
    EXPECT_TRUE(p.hasPrevPage());
    p.currentPageIndex = 0;
    EXPECT_FALSE(p.hasPrevPage());
    EXPECT_TRUE(p.hasNextPage());
    p.setMode(1);
    EXPECT_EQ(p.numberOfVisiblePages(), 2u);
    EXPECT_TRUE(p.hasNextPage());
    // Index 2 shows pages 2 and 3. Page 4 is still to come on the spread at index 4, so there is a
    // next page.
    p.currentPageIndex = 2;
    EXPECT_TRUE(p.hasNextPage());
    EXPECT_TRUE(p.hasPrevPage());
    EXPECT_EQ(p.cacheRadius(), 3u);
    // Facing pages step by two, from 2 to 0. Before index 0 there is no value, rather than an
    // unsigned number wrapped round to a huge one.
    EXPECT_EQ(p.pageBefore(2), std::optional<unsigned>(0));
    EXPECT_EQ(p.pageBefore(0), std::nullopt);
    // Messages count pages from 1 and the viewer from 0, so "5" gives 4. Zero, signs, trailing
    // letters and numbers too large for 32 bits give no index.
    EXPECT_EQ(presentationPageIndex("5"), std::optional<unsigned>(4));
    for (const char* bad : {"", "0", "-1", "x", "1x", "9999999999"})
        EXPECT_EQ(presentationPageIndex(bad), std::nullopt) << bad;
}

// ---- the cache

// A document opens only from the presenter of a call or meeting in progress: the peer of a one-to-one
// call, or anyone in the meeting call of its meeting; a stranger's, or one naming no document, opens
// nothing and says why.
TEST(PresentationTrust, ADocumentIsTakenOnlyFromTheCallOrMeetingItBelongsTo) {
    const std::vector<PresentationCall> none;
    // Each entry is the remote party and the meeting id; an empty meeting id marks a one-to-one
    // call.
    const std::vector<PresentationCall> withBob = {{"bob", ""}};
    // The remote party of a meeting call is not a participant's name, so carol can only be
    // accepted through the matching m7.
    const std::vector<PresentationCall> inMeeting = {{"9001#m7#alice", "m7"}};
    struct Case {
        const char* name;
        std::string sender, url, meeting;
        std::vector<PresentationCall> calls;
        // No value means the document is accepted; otherwise the reason must match word for word,
        // since it is what the log shows.
        std::optional<std::string> refusal;
    };
    // On a one-to-one call the peer is enough: bob is accepted even when he names meeting m56,
    // which the call does not have.
    const std::vector<Case> cases = {
        {"the peer presents", "bob", "http://h/d.pdf", "", withBob, std::nullopt},
        {"the peer presents with a meeting id", "bob", "http://h/d.pdf", "m56", withBob, std::nullopt},
        {"a participant of the meeting", "carol", "http://h/d.pdf", "m7", inMeeting, std::nullopt},
        {"no call at all", "mallory", "http://h/d.pdf", "", none, "no call or meeting is in progress"},
        {"no call, a meeting named", "bob", "http://h/d.pdf", "m7", none,
         "no call or meeting is in progress"},
        {"a stranger beside a call", "mallory", "http://h/d.pdf", "", withBob,
         "it belongs to no call or meeting in progress (mallory is not the peer)"},
        {"another meeting", "carol", "http://h/d.pdf", "m8", inMeeting,
         "it belongs to no call or meeting in progress (carol is not the peer, meeting m8 is not the one "
         "joined)"},
        {"no document", "bob", "", "", withBob, "it names no document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presentationRefusal(c.sender, c.url, c.meeting, c.calls), c.refusal) << c.name;
}

TEST(FolvetCacheTest, RendersAheadOnOneWorkerWithABoundedQueue) {
    FolvetCache cache({50, 50});
    std::mutex m;
    std::condition_variable cv;
    // The gate holds the worker inside its first render until all ten requests have been made.
    // Otherwise a fast worker could empty the queue between requests and its limit would not be
    // tested.
    bool open = false;
    // Atomic because the count is raised outside the mutex, by the worker and later by the test's
    // own thread.
    std::atomic<int> renders{0};
    std::set<std::thread::id> threads;
    const auto main = std::this_thread::get_id();
    cache.setRenderer([&](unsigned index, ui::Size size) {
        {
            std::unique_lock lock(m);
            threads.insert(std::this_thread::get_id());
            // The test's own thread does not wait here. If requests were rendered on it, waiting
            // would hang the test before the gate could open, whereas now the thread check below
            // fails.
            if (std::this_thread::get_id() != main) cv.wait(lock, [&] { return open; });
        }
        ++renders;
        return ui::Image::filled(size, ui::Color(index / 10.0, 0, 0));
    });
    for (unsigned i = 0; i < 10; ++i)
        cache.precacheImageForPageIndex(i);
    {
        // The flag changes under the mutex, so the worker cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    // The counts and the cache are read only after the worker has finished what was left in its
    // queue.
    cache.waitIdle();
    // The first request was in hand; of the nine others only the newest few waited.
    EXPECT_LE(renders.load(), int(FolvetCache::kQueueLimit) + 1);
    EXPECT_TRUE(cache.isCached(9));
    // Four requests came after page 5, so with a queue of no more than four it is pushed out
    // before it is rendered.
    EXPECT_FALSE(cache.isCached(5));
    {
        std::lock_guard lock(m);
        // Checked before the direct request below, which renders on this thread and would add it
        // to the set.
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads.count(main), 0u) << "never on the calling thread";
    }
    // A page asked for on the spot is rendered there and kept.
    EXPECT_FALSE(cache.cachedImageForPageIndex(2).isNull());
    EXPECT_TRUE(cache.isCached(2));
    // Keeps what lies within two pages of page 8: page 2 is six away and goes, page 9 is one away
    // and stays.
    cache.minimizeToPageIndex(8, 2);
    EXPECT_FALSE(cache.isCached(2));
    EXPECT_TRUE(cache.isCached(9));
    cache.setPageSize({60, 60});
    EXPECT_EQ(cache.cachedCount(), 0u) << "a new size flushes";
}

// ---- the viewer

std::string writeDeck(int pages) {
    // Each call gets a folder of its own, so decks of different tests do not overwrite each other.
    const std::string path = zavrel::test::makeTempDir("deck") + "/deck.pdf";
    QPdfWriter writer(QString::fromStdString(path));
    // At 72 dots per inch one painter unit is one point, so the 300 by 400 rectangles below cover
    // the page exactly.
    writer.setResolution(72);
    // Without margins the painter's origin is the corner of the paper.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
    QPainter painter(&writer);
    const QColor colours[] = {QColor(220, 60, 60), QColor(60, 160, 60), QColor(60, 90, 220),
                              QColor(230, 170, 40)};
    for (int i = 0; i < pages; ++i) {
        // The writer starts on its first page, so a new one is begun only from the second on;
        // otherwise the deck would open with a blank page.
        if (i) writer.newPage();
        painter.fillRect(QRectF(0, 0, 300, 400), Qt::white);
        // The coloured band and the large number make each page distinct, so a reference picture
        // shows which page is up.
        painter.fillRect(QRectF(20, 20, 260, 80), colours[i % 4]);
        QFont font = painter.font();
        font.setPixelSize(120);
        painter.setFont(font);
        painter.drawText(QRectF(0, 120, 300, 200), Qt::AlignCenter, QString::number(i + 1));
    }
    // Ending the painter completes the PDF on disk, which has to happen before the caller reads
    // it.
    painter.end();
    return path;
}

// Binary mode keeps the PDF's bytes unchanged. A file that cannot be opened reads as an empty
// string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FakePresentationHost : PresentationHost {
    struct Sent {
        std::string uri, body, contentType;
    };
    std::vector<Sent> sent;
    // Stands in for the stored history: the viewer is given an id and looks its event up here.
    std::map<long long, PresentationEvent> events;
    // The result reported for a send. The message is recorded in either case.
    bool sending = true;
    bool sendPresentationMessage(const std::string& uri, const std::string& body,
                                 const std::string& contentType) override {
        sent.push_back({uri, body, contentType});
        return sending;
    }
    std::optional<PresentationEvent> presentationEventWithId(long long id) override {
        auto it = events.find(id);
        return it == events.end() ? std::nullopt : std::optional<PresentationEvent>(it->second);
    }
    std::string makeValidSipUri(const std::string& party) override { return "sip:" + party + "@127.0.0.1"; }
};

// Builds an event as if bob had sent it. Status 2 is what the viewer acts on; the same "GP" with
// status 1 is ignored in the test of the meeting's messages.
PresentationEvent presentation(const std::string& cmd, const std::string& value, const std::string& meeting,
                               int status = 2) {
    PresentationEvent e;
    e.remoteParty = "bob";
    // A "DL" names its document in a URL element, as the operator's server writes it.
    e.body = cmd == "DL" || cmd == "dl"
                 ? "<?xml version=\"1.0\" encoding=\"utf-8\"?><DF><CMD>" + cmd + "</CMD><URL>" + value +
                       "</URL><MID>" + meeting + "</MID></DF>"
                 : zavrel::engine::NgnSMS::presentaionSMS(cmd, value, meeting)->fullString();
    e.status = status;
    return e;
}

class PresentationViewerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        // The reference pictures are made at double scale, as their "@2x" names say. The scale is
        // global, so TearDown sets it back to 1.
        ui::setScale(2);
        host = std::make_shared<FakePresentationHost>();
        // The shared host has to be in place before open() creates a viewer, which sends its
        // messages and builds the peer's URI through it.
        PresentationHost::setShared(host);
        deck = readAll(writeDeck(4));
        server.route("/docs/deck.pdf", [this](const zavrel::test::HttpRequest&) {
            zavrel::test::HttpReply r;
            r.headers = {{"Content-Type", "application/pdf"}};
            r.body = deck;
            // The delay keeps the fetch running long enough for open() to see the viewer still
            // loading.
            r.delayMs = 200;
            return r;
        });
        // Answers without a content type and under a script's path, so the local name has to come
        // from the query.
        server.route("/get.php", [this](const zavrel::test::HttpRequest&) {
            zavrel::test::HttpReply r;
            r.body = deck;
            return r;
        });
        server.route("/huge.pdf", [](const zavrel::test::HttpRequest&) {
            zavrel::test::HttpReply r;
            // One byte over the limit, the smallest body that must be refused. The fixture
            // generates it, so no such file is needed.
            r.patternBytes = PDFExampleViewController::kMaxDocumentBytes + 1;
            return r;
        });
    }
    void TearDown() override {
        // The window lets go of its controllers before both are released, and the host goes last.
        // Tests that opened no window leave it null, hence the check.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        viewer.reset();
        PresentationHost::setShared(nullptr);
        ui::setScale(1);
        uitest::UiTest::TearDown();
    }
    // Presents a document as bob's "DL" for meeting m55 and waits until the fetch has ended, well
    // or badly. A failed assertion here leaves only this helper, so the tests check hasDocument()
    // for themselves.
    void open(const std::string& url) {
        viewer = PDFExampleViewController::initWithEvent(presentation("DL", url, "m55"));
        EXPECT_TRUE(viewer->isLoading()) << "the fetch never holds up the screen";
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(viewer));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        ASSERT_TRUE(uitest::waitFor([&] { return !viewer->isLoading(); }, 15000));
        // Lets the layout and painting caused by the loaded document finish before a test taps or
        // compares pictures.
        QApplication::processEvents();
    }
    // Input stays locked while a turn is under way, so page, title and sent message are checked
    // after the lock is gone.
    void waitTurned() {
        ASSERT_TRUE(uitest::waitFor([&] { return !viewer->folvetView().isInteractionLocked(); }, 5000));
    }
    // Gives the newest message as command and value, such as "GP:2", read back through the
    // engine's own parser. With nothing sent it is empty and the meeting is left untouched.
    std::string lastSent(std::string* meeting = nullptr) {
        if (host->sent.empty()) return "";
        const zavrel::engine::NgnSMS body(host->sent.back().body, host->sent.back().contentType);
        if (meeting) *meeting = body.meetingId();
        return body.cmdKey() + ":" + body.cmdValue();
    }
    // The comparison returns an empty string for a match and otherwise a description, which the
    // failed check then prints.
    void expectLooksLike(const std::string& name) {
        QApplication::processEvents();
        EXPECT_EQ(ut::compareWithReference(*window, "tests/screens/call/references/" + name + "@2x.png"), "");
    }

    zavrel::test::HttpServer server;
    std::string deck;
    std::shared_ptr<FakePresentationHost> host;
    std::shared_ptr<PDFExampleViewController> viewer;
    std::shared_ptr<ui::Window> window;
};

TEST_F(PresentationViewerTest, DlFetchesIntoTheMediaFolderAndTurnsSendGp) {
    open(server.url("/docs/deck.pdf"));
    ASSERT_TRUE(viewer->hasDocument()) << viewer->loadError();
    // The local name is the last part of the URL's path, placed in the media folder.
    EXPECT_EQ(viewer->localMediaUrl(), PDFExampleViewController::mediaFolder() + "deck.pdf");
    EXPECT_TRUE(std::filesystem::exists(viewer->localMediaUrl()));
    EXPECT_EQ(viewer->getMeetingId(), "m55");
    EXPECT_EQ(viewer->getRemotePartyUri(), "sip:bob@127.0.0.1");
    auto& pages = viewer->folvetView();
    EXPECT_EQ(pages.numberOfPages(), 4u);
    EXPECT_EQ(viewer->title(), "Page 1 of 4");
    expectLooksLike("presentation_single");

    // A tap in the right-hand seventh turns forward.
    ut::tap(pages, {300, 284});
    // In a window 320 wide the right-hand seventh starts at about 274, so the tap at 300 falls
    // inside it.
    waitTurned();
    EXPECT_EQ(pages.currentPageIndex(), 1u);
    std::string meeting;
    // Index 1 is sent as 2, because messages count pages from 1.
    EXPECT_EQ(lastSent(&meeting), "GP:2");
    EXPECT_EQ(meeting, "m55");
    EXPECT_EQ(host->sent.back().uri, "sip:bob@127.0.0.1");
    EXPECT_EQ(host->sent.back().contentType, "application/presentation+xml");
    EXPECT_EQ(viewer->title(), "Page 2 of 4");

    // A drag from the right edge past the middle turns forward too.
    ut::drag(pages, {305, 300}, {40, 300}, 10);
    waitTurned();
    EXPECT_EQ(pages.currentPageIndex(), 2u);
    EXPECT_EQ(lastSent(), "GP:3");
    // 1 is the status after the host accepted the message; the fake's sending flag is true here.
    EXPECT_EQ(pages.lastTurnMessageStatus(), 1);

    // Mid-curl: the leaf half turned over the next page.
    ui::View::performWithoutAnimation([&] { pages.setLeafEdge(0.5); });
    expectLooksLike("presentation_mid_curl");
    // The leaf is laid flat again without animation, so the next drag starts from a page at rest.
    ui::View::performWithoutAnimation([&] { pages.setLeafEdge(1); });

    // A drag back from the left edge lays the previous page down again.
    ut::drag(pages, {10, 300}, {290, 300}, 10);
    waitTurned();
    EXPECT_EQ(pages.currentPageIndex(), 1u);
    EXPECT_EQ(lastSent(), "GP:2");
    // Three turns gave three messages; moving the leaf by hand for the picture sent none.
    EXPECT_EQ(host->sent.size(), 3u);

    // A tap in the middle keeps the page and tells the party again which page shows.
    ut::tap(pages, {160, 300});
    waitTurned();
    EXPECT_EQ(pages.currentPageIndex(), 1u);
    // The tap in the middle sent the fourth message although the index did not change.
    EXPECT_EQ(host->sent.size(), 4u);
    EXPECT_EQ(lastSent(), "GP:2");
    EXPECT_EQ(viewer->title(), "Page 2 of 4");
}

TEST_F(PresentationViewerTest, TheMeetingsGpTurnsThePageOthersAreIgnored) {
    open(server.url("/docs/deck.pdf"));
    // The viewer is already bound to m55 and bob by its "DL"; a matching "GP" takes effect at
    // once, with no animation to wait for.
    viewer->setEvent(presentation("GP", "4", "m55"));
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 3u);
    EXPECT_EQ(viewer->title(), "Page 4 of 4");
    EXPECT_TRUE(host->sent.empty()) << "a remote turn is not echoed";
    // Three messages that must not turn the page: one of another meeting, one with status 1, and
    // one whose value is not a number.
    viewer->setEvent(presentation("GP", "2", "other"));
    viewer->setEvent(presentation("GP", "2", "m55", 1));
    viewer->setEvent(presentation("GP", "zero", "m55"));
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 3u);
    // Through the history: the stored event is read by id.
    host->events[9] = presentation("GP", "2", "m55");
    host->events[10] = presentation("GP", "3", "m56");
    // The event with id 10 belongs to m56 while the viewer is still bound to m55, so it has no
    // effect yet.
    viewer->onHistoryEvent(10, 32);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 3u);
    // The second argument is the kind of event: 32 is a presentation, and with 4 the same stored
    // event is ignored.
    viewer->onHistoryEvent(9, 4);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 3u) << "not a presentation";
    viewer->onHistoryEvent(9, 32);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 1u);
    auto stranger = presentation("GP", "4", "m55");
    stranger.remoteParty = "mallory";
    host->events[11] = stranger;
    viewer->onHistoryEvent(11, 32);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 1u) << "only the presenter turns the pages";
    // "dl" rebinds the meeting; the document stays.
    viewer->setEvent(presentation("dl", server.url("/docs/other.pdf"), "m56"));
    EXPECT_EQ(viewer->getMeetingId(), "m56");
    // The event ignored earlier now matches the new meeting and turns to page 3, which is index 2.
    viewer->onHistoryEvent(10, 32);
    EXPECT_EQ(viewer->folvetView().currentPageIndex(), 2u);
    // No route serves other.pdf, so the document still open is the first one.
    EXPECT_TRUE(viewer->hasDocument());
}

TEST_F(PresentationViewerTest, FacingPagesAndTheirTitles) {
    open(server.url("/docs/deck.pdf"));
    // Turning to landscape switches to facing pages; the call with false further down goes back to
    // single ones.
    viewer->willRotateToOrientation(true);
    auto& pages = viewer->folvetView();
    EXPECT_EQ(pages.numberOfVisiblePages(), 2u);
    viewer->setEvent(presentation("GP", "3", "m55"));
    EXPECT_EQ(pages.currentPageIndex(), 2u);
    EXPECT_EQ(viewer->title(), "Pages 2-3 of 4");
    expectLooksLike("presentation_facing");
    // Page 4 is index 3, which is odd and moves up to 4, the spread with page 4 on its left.
    viewer->setEvent(presentation("GP", "4", "m55"));
    EXPECT_EQ(pages.currentPageIndex(), 4u) << "an odd index shows the next spread";
    // Index 4 does not exist among four single pages and is clamped to 3, so page 4 stays in view.
    viewer->willRotateToOrientation(false);
    EXPECT_EQ(pages.currentPageIndex(), 3u);
}

TEST_F(PresentationViewerTest, NamesFromTheUrlStayInsideTheMediaFolder) {
    // The name climbs two folders up; only its last part, "escaped.pdf", may be used.
    open(server.url("/get.php?id=1&filename=../../escaped.pdf"));
    ASSERT_TRUE(viewer->hasDocument()) << viewer->loadError();
    EXPECT_EQ(viewer->localMediaUrl(), PDFExampleViewController::mediaFolder() + "escaped.pdf");
    EXPECT_TRUE(std::filesystem::exists(viewer->localMediaUrl()));
    // The place the unshortened name would lead to must stay empty.
    EXPECT_FALSE(std::filesystem::exists(PDFExampleViewController::mediaFolder() + "../../escaped.pdf"));
}

TEST_F(PresentationViewerTest, AFailedOrOversizedFetchLeavesNoDocumentAndNoFile) {
    // One path has no route on the server and the other goes over the size limit; both must end in
    // the same state.
    for (const char* path : {"/missing.pdf", "/huge.pdf"}) {
        SCOPED_TRACE(path);
        open(server.url(path));
        EXPECT_FALSE(viewer->hasDocument());
        EXPECT_FALSE(viewer->loadError().empty());
        // A download given up part of the way must not leave a partial file behind.
        EXPECT_FALSE(std::filesystem::exists(viewer->localMediaUrl()));
        EXPECT_EQ(viewer->folvetView().numberOfPages(), 0u);
        EXPECT_EQ(ui::ProgressHUD::statusFor(*viewer), "The document could not be opened")
            << "an empty viewer that says nothing";
        // The next round's open() replaces viewer and window, so this window lets go of its
        // controller first.
        window->setRootViewController(nullptr);
    }
}

} // namespace

namespace {

// Where the application's routing hands presentation messages: a "DL" opens a viewer in its own window,
// the meeting's "GP" turns it, "Close" ends it.
TEST_F(PresentationViewerTest, MessagesOpenAndTurnTheApplicationsViewer) {
    // The calls are passed in directly, so the rules can be tested without a running engine.
    const std::vector<zavrel::call::PresentationCall> callWithBob = {{"bob", ""}};
    // Without a call, or from someone else than the peer, a document opens nothing.
    const auto dl = presentation("DL", server.url("/docs/deck.pdf"), "m7");
    const auto gp = presentation("GP", "3", "m7");
    // Bob is the peer of the call, so the only reason left for refusing this turn is that no
    // viewer is open.
    EXPECT_FALSE(zavrel::call::presentPresentationMessage("bob", gp.body, gp.contentType, callWithBob))
        << "a page turned with no document open";
    EXPECT_FALSE(zavrel::call::presentPresentationMessage("bob", dl.body, dl.contentType, {}));
    EXPECT_FALSE(zavrel::call::presentPresentationMessage("mallory", dl.body, dl.contentType, callWithBob));
    // Checked after all the refusals, so none of them may have left a viewer behind.
    EXPECT_FALSE(zavrel::call::openPresentationViewer());
    EXPECT_TRUE(zavrel::call::presentPresentationMessage("bob", dl.body, dl.contentType, callWithBob));
    auto opened = zavrel::call::openPresentationViewer();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(uitest::waitFor([&] { return !opened->isLoading(); }, 15000));
    ASSERT_TRUE(opened->hasDocument()) << opened->loadError();
    EXPECT_TRUE(zavrel::call::presentPresentationMessage("bob", gp.body, gp.contentType, callWithBob));
    // The routed "GP" has turned the page by the time the call returns: page 3 is index 2.
    EXPECT_EQ(opened->folvetView().currentPageIndex(), 2u);
    EXPECT_EQ(opened->title(), "Page 3 of 4");
    // Only the presenter turns the pages.
    auto turn = presentation("GP", "1", "m7");
    // The event goes straight to the viewer, past the routing, to show that the viewer itself
    // compares the sender with its presenter.
    turn.remoteParty = "mallory";
    opened->setEvent(turn);
    EXPECT_EQ(opened->folvetView().currentPageIndex(), 2u);
    zavrel::call::closePresentationViewer();
    EXPECT_FALSE(zavrel::call::openPresentationViewer());
}

} // namespace
