// The meeting start screen with a contact list handed in: the grid with its presence lines, choosing
// tiles, the action menu starting a meeting, the carousel's groups ranked from the meeting counts (and
// kept while the history is unchanged), selecting all from the carousel, and dragging in the grid.
#include <QApplication>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/meetings/MeetingCreation.h"
#include "screens/meetings/StartScreenModel.h"
#include "screens/shell/StackMenuItem.h"
#include "screens/wiring/ImageConTactViewController.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace start_screen_test {

using namespace zavrel::screens;
namespace ut = ui::testing;
namespace meetings = zavrel::meetings;

// The id serves as the main number too, so a chat and a call to one person are recorded under the
// same text. With directory false the tile gets no presence line whatever the presence is, which
// is the case Fay covers.
StartContact contact(const std::string& name, const std::string& id, int presence, bool directory = true) {
    StartContact c;
    c.displayName = name;
    c.xtarnId = id;
    c.mainNumber = id;
    c.presence = presence;
    c.isXTARNContact = directory;
    return c;
}

// Answers the screen from people and history and records what the screen asks for instead of doing
// it. contacts() returns a copy, so a test that changes people sees the change only once the
// screen reads the list again, after refreshList() or an event.
class FakeStartHost : public StartScreenHost {
public:
    std::vector<StartContact> people{contact("Ann", "0200", 1),  contact("Bob", "0300", 2),
                                     contact("Cleo", "0400", 3), contact("Dan", "0500", 0),
                                     contact("Eve", "0600", 8),  contact("Fay", "0700", 1, false)};
    std::vector<meetings::MeetingInfo> history;
    std::vector<std::vector<std::pair<std::string, std::string>>> meetingsSubmitted;
    std::vector<std::string> chats, calls;
    int historyReads = 0;

    std::vector<StartContact> contacts() override { return people; }
    StartContact ownContact() override { return contact("Me", "01001", 1); }
    // This name ends the stored keys that SetUp clears and selects the count files, so all of them
    // have to agree on it.
    std::string profile() override { return "ann"; }
    std::vector<meetings::MeetingInfo> meetingHistory() override {
        ++historyReads;
        return history;
    }
    void submitMeeting(const std::vector<std::pair<std::string, std::string>>& p) override {
        meetingsSubmitted.push_back(p);
    }
    void openChat(const std::string& id) override { chats.push_back(id); }
    void call(const std::string& number, bool video) override {
        // The suffix lets one list tell a video call from a plain one.
        calls.push_back(number + (video ? " video" : ""));
    }
};

class StartScreenTest : public ::testing::Test {
protected:
    // Meeting counts, rankings and the drag order are stored outside the fixture and would outlive
    // a test, so they are removed before each one. Otherwise an old ranking could fill the
    // carousel and an old drag order rearrange the grid. The results of unlink are ignored,
    // because a file that was never written is no error.
    void SetUp() override {
        ui::setTestMode(true);
        host = std::make_shared<FakeStartHost>();
        const auto files = meetings::CountFiles::of(zavrel::foundation::documentsDirectory(), "ann");
        ::unlink(files.nodePath.c_str());
        ::unlink(files.pairPath.c_str());
        auto& defaults = zavrel::foundation::UserDefaults::standardUserDefaults();
        for (const char* key :
             {"dataHistoryMCU_ann", "listTopFriends_ann", "listFriendsFromTop_ann", "storeIndexDrag_ann"})
            defaults.removeObjectForKey(key);
    }
    void TearDown() override {
        // A ranking may still be going on when a test ends, so the screen is kept until it has
        // finished. The window then lets go of its controllers before it is dropped, and what is
        // left in the event queue runs before the next test begins.
        if (screen) zavrel::test::waitUntil([&] { return !screen->isRanking(); }, 15000);
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        QApplication::processEvents();
    }
    // showsTip has to be set before the window shows the screen. It is off unless a test asks for
    // it, so the tip cannot turn up in the snapshots. The call returns once the first ranking is
    // over, so tests start from a screen at rest.
    void show(bool tip = false) {
        screen = std::make_shared<ImageConTactViewController>(host);
        screen->showsTip = tip;
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        settle();
    }
    void settle() {
        // On a timeout ASSERT leaves only this function: the failure is recorded, but show() and
        // the test go on.
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !screen->isRanking(); }, 15000));
        QApplication::processEvents();
    }
    // Null when the grid has no cell at place p or the cell is of another class, which is why
    // tapTile checks before it touches.
    CellCollectionCell* tile(int p) {
        return dynamic_cast<CellCollectionCell*>(
            screen->collectionView()->cellForItemAtIndexPath(ui::IndexPath::forItem(p, 0)));
    }
    void tapTile(int p) {
        ASSERT_NE(tile(p), nullptr);
        ut::tap(*tile(p));
    }
    std::vector<std::string> gridNames() {
        std::vector<std::string> names;
        // Taken from the screen's list and not from the cells, so a name counts even if its tile
        // is not on screen.
        for (const auto& c : screen->listfriends())
            names.push_back(c.displayName);
        return names;
    }
    void expectSnapshot(ui::View& view, const std::string& name) {
        // One directory, made on first use, serves all tests of the run, so each snapshot needs a
        // name of its own. The scale of 2 below goes with the @2x in the file name.
        static const std::string dir = zavrel::test::makeTempDir("start-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(view, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }
    // Three meetings counted: Ann with Bob, Ann with Cleo; one kept in the history.
    void countMeetings() {
        // Ann is in both meetings, Bob and Cleo in one each, so the ranking puts Ann at the head
        // of a group. This has to run before show(), which waits for the ranking made from these
        // counts.
        const auto files = meetings::CountFiles::of(zavrel::foundation::documentsDirectory(), "ann");
        auto p = [](const char* id) { return meetings::Participant{{"id", id}}; };
        ASSERT_TRUE(meetings::countMeeting(files, {p("0200"), p("0300")}));
        ASSERT_TRUE(meetings::countMeeting(files, {p("0200"), p("0400")}));
        meetings::MeetingInfo m;
        m.meeting_id = "40";
        host->history = {m};
    }

    std::shared_ptr<FakeStartHost> host;
    std::shared_ptr<ImageConTactViewController> screen;
    std::shared_ptr<ui::Window> window;
};

TEST_F(StartScreenTest, WithoutRankingTheCarouselHoldsTheUserAndTheGridEveryoneWithPresence) {
    show();
    // SetUp removed the counts, so there is nothing to rank: the carousel is left with the user
    // alone and the grid takes all six people.
    EXPECT_FALSE(screen->loadSmartBuddyList());
    ASSERT_EQ(screen->topUser().size(), 1u);
    EXPECT_EQ(screen->carousel()->numberOfItems(), 1u);
    EXPECT_EQ(screen->nameVip()->text(), "Me");
    // The user has no picture: the carousel shows its blue stand-in (the grid has a grey one).
    ui::View* me = screen->carousel()->itemViewAtIndex(0);
    ASSERT_NE(me, nullptr);
    // The colour comes packed with blue in the lowest byte and red in the third, so the two checks
    // ask for much blue and little red in a small square near the corner.
    const unsigned corner = ut::averageColor(*me, ui::Rect(14, 14, 8, 8));
    EXPECT_GT(corner & 0xff, 150u) << std::hex << corner << ": not blue";
    EXPECT_LT((corner >> 16) & 0xff, 100u) << std::hex << corner << ": not blue";
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Ann", "Bob", "Cleo", "Dan", "Eve", "Fay"}));
    EXPECT_EQ(screen->title(), "Start");
    EXPECT_FALSE(screen->actionItem()->isEnabled());
    struct Case {
        int position, status;
        bool line;
    };
    // The cell's status is not the contact's presence number: presence 1 gives status 0, 2 gives
    // 3, 3 gives 2 and 8 gives 4, each with a line. Dan with presence 0 gets status 1 and no line,
    // and so does Fay, who has presence 1 but is no directory contact.
    for (const Case& c : {Case{0, 0, true}, Case{1, 3, true}, Case{2, 2, true}, Case{3, 1, false},
                          Case{4, 4, true}, Case{5, 1, false}}) {
        SCOPED_TRACE(c.position);
        ASSERT_NE(tile(c.position), nullptr);
        EXPECT_EQ(tile(c.position)->status, c.status);
        EXPECT_EQ(tile(c.position)->statusLine()->isHidden(), !c.line);
    }
    expectSnapshot(*window, "start_screen");
}

TEST_F(StartScreenTest, ChosenTilesStartAMeetingFromTheMenuAndOneTileAlsoChatsOrCalls) {
    show();
    tapTile(0);
    EXPECT_EQ(screen->title(), "1 contacts selected");
    // The menu's rows as a person touches them: each closes the menu.
    for (int row : {1, 3}) {
        // With one person chosen the menu has four rows, of which row 1 opens a chat and row 3
        // starts a video call. Neither clears the choice, so the second round can open the same
        // menu again.
        screen->Action();
        ASSERT_NE(screen->stackMenu(), nullptr);
        ASSERT_EQ(screen->stackMenu()->items().size(), 4u);
        ut::tap(*screen->stackMenu()->items()[size_t(row)]);
        QApplication::processEvents();
    }
    EXPECT_EQ(host->chats, std::vector<std::string>{"0200"});
    EXPECT_EQ(host->calls, std::vector<std::string>{"0200 video"});

    tapTile(2);
    tapTile(4);
    EXPECT_EQ(screen->title(), "3 contacts selected");
    EXPECT_TRUE(screen->actionItem()->isEnabled());
    EXPECT_TRUE(screen->isSelected(2));
    expectSnapshot(*window, "start_screen_selection");
    screen->Action();
    ASSERT_NE(screen->stackMenu(), nullptr);
    // With three people chosen the rows for a single person are gone, and the meeting row is the
    // only one left, at index 0.
    ASSERT_EQ(screen->stackMenu()->items().size(), 1u);
    expectSnapshot(*screen->stackMenu()->overlayWindow(), "start_screen_menu");
    ut::tap(*screen->stackMenu()->items()[0]);
    QApplication::processEvents();
    ASSERT_EQ(host->meetingsSubmitted.size(), 1u);
    // The meeting gets pairs of name and id, without the user. Starting it leaves the tiles
    // chosen, so the taps that follow take them out instead of adding them.
    EXPECT_EQ(host->meetingsSubmitted[0], (std::vector<std::pair<std::string, std::string>>{
                                              {"Ann", "0200"}, {"Cleo", "0400"}, {"Eve", "0600"}}));
    // A second tap takes a tile back out; the last one out brings the title back.
    tapTile(2);
    tapTile(4);
    tapTile(0);
    EXPECT_EQ(screen->title(), "Start");
    EXPECT_FALSE(screen->actionItem()->isEnabled());
}

// Escape closes the menu over the dimmed window as a touch outside its rows does: no choice, and the
// screen stays as it was under it.
TEST_F(StartScreenTest, EscapeClosesTheMenuWithoutAChoice) {
    show();
    tapTile(0);
    screen->Action();
    ASSERT_NE(screen->stackMenu(), nullptr);
    ui::Window* overlay = screen->stackMenu()->overlayWindow();
    ASSERT_NE(overlay, nullptr);
    // The key press is meant for the overlay, so the test first makes sure that it holds the keys.
    ASSERT_EQ(ui::Window::keyWindow(), overlay);
    ut::pressEscape(*overlay);
    // The menu object outlives its window: stackMenu() stays set after closing, and it is
    // overlayWindow() that turns null.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return screen->stackMenu()->overlayWindow() == nullptr; }))
        << "the menu stays over the window";
    EXPECT_TRUE(host->chats.empty());
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(host->meetingsSubmitted.empty());
    EXPECT_EQ(screen->title(), "1 contacts selected");
}

TEST_F(StartScreenTest, GroupsRankedFromTheCountsFillTheCarouselAndAreKeptWhileTheHistoryHolds) {
    countMeetings();
    show();
    ASSERT_TRUE(screen->loadSmartBuddyList());
    ASSERT_EQ(screen->topUser().size(), 2u);
    // The user keeps index 0, so the first ranked group is found at index 1.
    EXPECT_EQ(screen->topUser()[1].displayName, "Ann");
    screen->carousel()->scrollToItemAtIndex(1, false);
    QApplication::processEvents();
    EXPECT_EQ(screen->nameVip()->text(), "Ann");
    // The grid follows the centred group: Ann and the two people she met. Dan, Eve and Fay were in
    // no counted meeting and are left out.
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Ann", "Bob", "Cleo"}));
    expectSnapshot(*window, "start_screen_groups");

    // The centred item with nothing chosen chooses its whole grid; again, it clears.
    screen->buttonTappedAtIndex(1);
    EXPECT_EQ(screen->title(), "3 contacts selected");
    screen->buttonTappedAtIndex(1);
    EXPECT_EQ(screen->title(), "Start");

    // Another appearance with the same history uses the stored groups.
    auto stored = meetings::loadRanking("ann");
    ASSERT_TRUE(stored);
    stored->topFriends[1] = "0300"; // what a stored result says is what shows
    meetings::saveRanking("ann", *stored);
    // The counts have not changed, so a new ranking would put Ann at index 1 again; seeing Bob
    // there shows that the stored result was used. That isRanking() is false straight after the
    // call shows that no ranking was started.
    screen->viewDidAppear(false);
    EXPECT_FALSE(screen->isRanking());
    EXPECT_EQ(screen->topUser()[1].displayName, "Bob");
}

TEST_F(StartScreenTest, ADraggedTileKeepsItsMarkAndTheOrderIsKeptForTheNextLoading) {
    show();
    tapTile(0); // Ann
    // Held, then dragged onto Dan's place.
    ui::CollectionView& grid = *screen->collectionView();
    const ui::Point from = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(0, 0)).center();
    const ui::Point to = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(3, 0)).center();
    ut::press(grid, from);
    // The hold is what makes the touch pick up the tile. A touch that moves off at once is a
    // stroke, which chooses the tiles it passes.
    ut::wait(450);
    ut::moveTo(grid, ui::Point{from.x + 20, from.y + 10});
    ut::moveTo(grid, to);
    ut::release(grid, to);
    QApplication::processEvents();
    // Ann leaves place 0, Bob, Cleo and Dan each move up one, and she goes in at place 3, behind
    // Dan. Her mark has to move from 0 to 3 with her.
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Bob", "Cleo", "Dan", "Ann", "Eve", "Fay"}));
    EXPECT_TRUE(screen->isSelected(3));
    EXPECT_FALSE(screen->isSelected(0));
    // The order is stored by display name and not by id, which is why the renaming below costs
    // Cleo her place.
    EXPECT_EQ(meetings::storedDragOrder("ann"),
              (std::vector<std::string>{"Bob", "Cleo", "Dan", "Ann", "Eve", "Fay"}));
    // A contact renamed since: the others keep the order, it comes last.
    host->people[2].displayName = "Cleopatra";
    screen->refreshList();
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Bob", "Dan", "Ann", "Eve", "Fay", "Cleopatra"}));
}

// Bob chosen, then Ann (unchosen) dropped on the fourth place: the others move up one, and the mark
// stays on Bob wherever he lands; the title and the invitation agree with it.
TEST_F(StartScreenTest, MarksFollowThePeopleThatADragMovesAside) {
    show();
    tapTile(1); // Bob
    ui::CollectionView& grid = *screen->collectionView();
    const ui::Point from = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(0, 0)).center();
    const ui::Point to = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(3, 0)).center();
    ut::press(grid, from);
    ut::wait(450);
    ut::moveTo(grid, ui::Point{from.x + 20, from.y + 10});
    ut::moveTo(grid, to);
    ut::release(grid, to);
    QApplication::processEvents();
    ASSERT_EQ(gridNames(), (std::vector<std::string>{"Bob", "Cleo", "Dan", "Ann", "Eve", "Fay"}));
    // Ann's move from 0 to 3 shifts Bob from 1 to 0. A mark kept by place would now be on Cleo,
    // who has come to place 1.
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(screen->isSelected(p), p == 0) << p;
    ASSERT_EQ(screen->passListChecked().size(), 1u);
    EXPECT_EQ(screen->passListChecked()[0].displayName, "Bob");
    EXPECT_EQ(screen->title(), "1 contacts selected");
    // A second chosen person, then a drag of the first chosen one: both marks stay with them.
    tapTile(2); // Dan
    // Moves the tile directly, without touches. Bob goes from 0 to 4 and Dan from 2 to 1, so the
    // marks on places 0 and 2 must end on 4 and 1.
    screen->moveTile(0, 4);
    ASSERT_EQ(gridNames(), (std::vector<std::string>{"Cleo", "Dan", "Ann", "Eve", "Bob", "Fay"}));
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(screen->isSelected(p), p == 1 || p == 4) << p;
    EXPECT_EQ(screen->title(), "2 contacts selected");
}

TEST_F(StartScreenTest, AStrokeAcrossTilesChoosesEachOnceAndANewStrokeTogglesAgain) {
    show();
    ui::CollectionView& grid = *screen->collectionView();
    const ui::Point a = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(0, 0)).center();
    const ui::Point d = grid.frameForItemAtIndexPath(ui::IndexPath::forItem(3, 0)).center();
    // There is no hold before the movement, so this is a stroke and not the dragging of a tile. A
    // tile must toggle only once per stroke, however many touch points fall on it; otherwise an
    // even number of points would leave it unchosen.
    ut::drag(grid, a, d, 24);
    QApplication::processEvents();
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(screen->isSelected(p)) << p;
    EXPECT_EQ(screen->title(), "4 contacts selected");
    EXPECT_EQ(grid.contentOffset().y, 0) << "the stroke chose, it did not scroll";
    // A new stroke starting on the last tile toggles it again.
    ut::drag(grid, d, ui::Point{d.x, d.y + 20}, 6);
    // The new stroke does not remember the tiles of the one before, so the last tile toggles again
    // and loses its mark, while its neighbour, which is not touched, keeps its own.
    EXPECT_FALSE(screen->isSelected(3));
    EXPECT_TRUE(screen->isSelected(2));
}

TEST_F(StartScreenTest, TheTipShowsOncePerRun) {
    show(true);
    // The decision about the tip comes some time after the screen appears. Until then a null tip()
    // could simply mean not yet, so both screens are asked only after tipDecided().
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen->tipDecided(); }, 5000));
    EXPECT_TRUE(ImageConTactViewController::tipShownThisRun());
    // There may be no tip to look at by now, so its text is checked only if it is there.
    if (screen->tip()) {
        EXPECT_EQ(screen->tip()->text(), "Chose images and make MCU call");
    }
    auto again = std::make_shared<ImageConTactViewController>(host);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    ASSERT_TRUE(nav);
    // Pushed on the same navigation controller so that the second screen really appears and comes
    // to its own decision.
    nav->pushViewController(again, false);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return again->tipDecided(); }, 5000));
    EXPECT_EQ(again->tip(), nullptr) << "not a second time";
}

TEST_F(StartScreenTest, ABurstOfPresenceEventsRedrawsOnceAndANewContactShowsAtOnce) {
    show();
    // This changes the host's list only; Dan's tile keeps status 1 until the screen reads the
    // contacts again.
    host->people[3].presence = 1; // Dan comes online
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    for (int i = 0; i < 10; ++i)
        center.postNotificationName(zavrel::engine::kNgnPresenceEventArgs_Name,
                                    std::make_shared<zavrel::engine::NgnPresenceEventArgs>(
                                        zavrel::engine::PRESENCE_REFRESHED, nullptr));
    // The ten events share one pending refresh, so the counter of delayed refreshes ends at 1 and
    // not at 10. The tile is looked at before any events are processed, while the old status must
    // still show.
    EXPECT_TRUE(screen->isRefreshPending());
    EXPECT_EQ(tile(3)->status, 1) << "not before the delay";
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen->delayedRefreshes() > 0; }, 15000));
    QApplication::processEvents();
    EXPECT_EQ(screen->delayedRefreshes(), 1);
    EXPECT_FALSE(screen->isRefreshPending());
    EXPECT_EQ(tile(3)->status, 0);

    host->people.push_back(contact("Gus", "0800", 1));
    center.postNotificationName(zavrel::engine::kNgnContactEventArgs_Name,
                                std::make_shared<zavrel::engine::NgnContactEventArgs>(0));
    // A contact event does not wait for the delay: the seventh person is in the list as soon as
    // the post returns, and no refresh is left pending.
    EXPECT_EQ(screen->listfriends().size(), 7u);
    EXPECT_FALSE(screen->isRefreshPending());
}

} // namespace start_screen_test
