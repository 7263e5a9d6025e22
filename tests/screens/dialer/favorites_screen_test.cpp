// The favourites driven as a person does: the empty screen, a contact picked in the buddy list, a
// number picked in the address book and its kind chosen on the sheet, a tap that calls or chats, a
// swipe that deletes; presence and the storage service's notifications.
#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/services/NgnFavoriteEventArgs.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactsHost.h"
#include "screens/dialer/FavoriteKinds.h"
#include "screens/dialer/FavoritesViewController.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace zavrel::dialer {
namespace {

namespace ut = ui::testing;

// Drives the favourites screen through taps, swipes and bar buttons against a host that keeps its
// rows in memory. The fixture builds the host and the window first; a test then seeds the host and
// calls show(), which creates the screen over it. Adding or deleting through the host changes the
// rows and posts a notification, and the tests compare the host's rows with what the cells
// display. Alerts and action sheets live outside the window, so the fixture clears them between
// tests. The last test checks the sorting and kind rules without a screen.
contacts::Person person(std::string id, std::string name, int presence, std::string number) {
    contacts::Person p;
    p.xtarnId = std::move(id);
    p.displayName = std::move(name);
    p.mainNumber = std::move(number);
    p.presence = presence;
    p.presenceKnown = true;
    p.isXTARNContact = true;
    return p;
}

// The buddy list's contacts: Bob and Carol with numbers, Nobody without.
class PickerContacts : public contacts::ContactsHost {
public:
    // The order matters: the tests pick by row, with Bob at 0, Carol at 1 and Nobody at 2.
    std::map<std::string, std::vector<contacts::Person>> privateGroups() override {
        return {{"",
                 {person("01002", "Bob", 1, "01002"), person("01003", "Carol", 0, "01003"),
                  person("01009", "Nobody", 0, "")}}};
    }
    contacts::CompanyDirectory companyDirectory() override {
        contacts::CompanyDirectory d;
        // The callbacks are filled in even though the directory is empty, because calling an unset
        // std::function throws.
        d.childGroups = [](const std::string&) { return std::vector<engine::NgnGroupTree>{}; };
        d.users = [](const std::string&) { return std::vector<contacts::Person>{}; };
        d.usersCount = [](const std::string&) { return 0; };
        return d;
    }
    std::vector<contacts::Person> searchDirectory(const std::string&) override { return {}; }
    std::optional<std::string> ownId() override { return "01001"; }
    bool openContactDetails(const contacts::Person&) override { return false; }
    bool deleteUsers(const std::vector<std::string>&) override { return false; }
    bool deleteGroup(const std::string&) override { return false; }
    std::vector<contacts::FavoriteEntry> favorites() override { return {}; }
    bool hasFavorite(const std::string&) override { return false; }
    bool addFavorite(const std::string&) override { return true; }
    void removeFavorite(int64_t) override {}
    std::optional<av::CameraDevice> scannerCamera() override { return std::nullopt; }
    std::vector<contacts::DirectoryRecord> lookupDirectory(const std::string&) override { return {}; }
    bool openContactDetails(const contacts::DirectoryRecord&) override { return false; }
    bool openScannedContent(const std::string&, bool) override { return false; }
};

// Favourites kept as the storage service keeps them, posting its notifications.
class FakeFavoritesHost : public FavoritesHost {
public:
    std::vector<FavoriteRow> rows;
    std::map<std::string, int> presences;
    std::map<std::string, std::string> names = {{"01002", "Bob"}, {"01003", "Carol"}};
    std::vector<std::string> audioCalls, videoCalls, chats;
    std::shared_ptr<PickerContacts> contacts = std::make_shared<PickerContacts>();
    // Tests that seed rows by hand and then add more must raise this above their own ids, or two
    // rows would share one.
    int64_t nextId = 1;
    bool storeFails = false; // the storage refuses every new row

    std::vector<FavoriteRow> favorites() override { return rows; }
    // Returns a copy of the row, so the result stays valid after later additions or deletions; an
    // unknown id gives nullopt.
    std::optional<FavoriteRow> favoriteWithId(int64_t id) override {
        for (const auto& r : rows)
            if (r.id == id) return r;
        return std::nullopt;
    }
    // Number and kind must both match: 01003 stored as kind 4 does not stop 01003 being added as
    // kind 1.
    bool favoriteExists(const std::string& number, int mediaType) override {
        return std::any_of(rows.begin(), rows.end(), [&](const FavoriteRow& r) {
            return r.number == number && r.mediaType == mediaType;
        });
    }
    bool addFavorite(const std::string& number, int mediaType) override {
        // Returns before the rows, the id counter or the notification are touched, so a failed add
        // can be noticed only through the return value.
        if (storeFails) return false;
        auto name = names.find(number);
        // A number missing from names is shown as itself: 01002 becomes "Bob", while 01000 stays
        // "01000".
        rows.push_back({nextId++, number, mediaType, name == names.end() ? number : name->second});
        // Posted after the row is in place, so an observer can fetch it with favoriteWithId while
        // handling the notification.
        post(engine::FAVORITE_ITEM_ADDED, rows.back().id);
        return true;
    }
    void deleteFavorite(int64_t id) override {
        // Removes the row before posting; an unknown id changes nothing but is still announced.
        std::erase_if(rows, [&](const FavoriteRow& r) { return r.id == id; });
        post(engine::FAVORITE_ITEM_REMOVED, id);
    }
    std::optional<int> presence(const std::string& number) override {
        auto found = presences.find(number);
        // Distinguishes a number with no known presence from one whose presence is 0.
        if (found == presences.end()) return std::nullopt;
        return found->second;
    }
    ui::Image avatar(const std::string&) override { return {}; }
    bool makeAudioCall(const std::string& n) override {
        audioCalls.push_back(n);
        return true;
    }
    bool makeAudioVideoCall(const std::string& n) override {
        videoCalls.push_back(n);
        return true;
    }
    void openChat(const std::string& n, ui::NavigationController* nav) override {
        // Records the chat only when a navigation controller came along, so the chat check in the
        // tap test also proves that the screen passes one.
        if (nav) chats.push_back(n);
    }
    std::shared_ptr<contacts::ContactsHost> contactsHost() override { return contacts; }

    static void post(int type, int64_t id) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            engine::kNgnFavoriteEventArgs_Name, std::make_shared<engine::NgnFavoriteEventArgs>(id, type, 4));
    }
};

class FavoritesScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        // The alert log is shared by the whole process; without this a test could see messages
        // left by an earlier one, and the checks for an empty log would fail.
        ui::clearAlertLog();
        host = std::make_shared<FakeFavoritesHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        // Alerts and sheets a test left open are closed here without animation, since the next
        // test expects to find just its own sheet.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        // The window lets go of the controllers before they are released, and the event loop then
        // runs once so that work still queued is handled before the next test. The scale goes back
        // to 1 because it is global.
        window->setRootViewController(nullptr);
        screen.reset();
        nav.reset();
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }
    // The address-book picker just opened: Dana's card, her work number, the "Video call" kind.
    void pickDanasWorkNumberAsVideo();
    // Rows, presences and storeFails are normally set on the host before this call, so that the
    // first load already sees them.
    void show() {
        screen = std::make_shared<FavoritesViewController>(host);
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    // Reads the rows as displayed, as name/icon, for example "Bob/type_sms". A kind without an
    // icon leaves nothing after the slash, and a row for which the table returns no FavoriteCell
    // reads "(hidden)".
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int row = 0; row < screen->tableView()->numberOfRowsInSection(0); ++row) {
            auto* cell = dynamic_cast<FavoriteCell*>(
                screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
            out.push_back(cell ? cell->labelDisplayName()->text() + "/" + cell->phoneTypeIcon() : "(hidden)");
        }
        return out;
    }
    FavoriteCell* cell(int row) {
        return dynamic_cast<FavoriteCell*>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }
    // System items are given as their enum number in text, so they compare directly with kAdd,
    // kEdit and kDone; other items give their title.
    std::vector<std::string> barButtons() {
        std::vector<std::string> out;
        for (const auto& item : screen->navigationItem().rightBarButtonItems())
            out.push_back(item->isSystemItem() ? std::to_string(int(item->systemItem())) : item->title());
        return out;
    }
    // Opens the buddy list with the empty view's add button and taps a row, which lets the picker
    // report the contact to the screen. A failed ASSERT here leaves only this helper; the calling
    // test carries on.
    void pickInBuddyList(int row) {
        ut::tap(*screen->buttonAddFavorite());
        QApplication::processEvents();
        auto* picker = screen->newContact();
        ASSERT_NE(picker, nullptr);
        ASSERT_NE(picker->presentingViewController(), nullptr) << "the buddy list is shown";
        auto& table = *picker->privateTable();
        const auto ip = ui::IndexPath::forRow(row, 1);
        // The row is scrolled into view and events are processed before the cell is requested,
        // because a table keeps cells only for rows near the visible area.
        table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* c = table.cellForRowAtIndexPath(ip);
        ASSERT_NE(c, nullptr);
        ut::tap(*c, ui::Point(120, c->bounds().height() / 2));
        QApplication::processEvents();
    }
    void expectSnapshot(const std::string& name, bool withOverlays = false) {
        // Made once and shared by all snapshots of the run; the snapshot name keeps the files
        // apart.
        static const std::string dir = zavrel::test::makeTempDir("favorites-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // Sheets are drawn over the window rather than in it, so a picture that must include one
        // is grabbed from the host widget instead.
        if (withOverlays)
            ASSERT_TRUE(ut::grabHost(*window).save(QString::fromStdString(path)));
        else
            ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    std::shared_ptr<FakeFavoritesHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FavoritesViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
};

// Text forms of the system items, matching what barButtons() returns.
const std::string kAdd = std::to_string(int(ui::BarButtonSystemItem::Add));
const std::string kEdit = std::to_string(int(ui::BarButtonSystemItem::Edit));
const std::string kDone = std::to_string(int(ui::BarButtonSystemItem::Done));

TEST_F(FavoritesScreenTest, EmptyThenAContactPickedInTheBuddyListAndTheSameOneAgain) {
    show();
    EXPECT_FALSE(screen->viewNoFavorites()->isHidden());
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_EQ(barButtons(), (std::vector<std::string>{kAdd}));
    expectSnapshot("favorites_empty");

    pickInBuddyList(0); // Bob
    EXPECT_EQ(screen->newContact()->presentingViewController(), nullptr) << "the picker is gone";
    ASSERT_EQ(host->rows.size(), 1u);
    EXPECT_EQ(host->rows[0].number, "01002");
    EXPECT_EQ(host->rows[0].mediaType, 4);
    EXPECT_TRUE(screen->viewNoFavorites()->isHidden());
    EXPECT_EQ(barButtons(), (std::vector<std::string>{kAdd, kEdit}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Bob/type_sms"}));

    screen->navigationItem().rightBarButtonItems().front()->trigger(); // Add
    QApplication::processEvents();
    ASSERT_NE(screen->newContact(), nullptr);
    ASSERT_NE(screen->newContact()->presentingViewController(), nullptr);
    // The second pick skips the list: the picker is closed and the screen is handed Bob directly,
    // as the picker would do. He is already stored with the same number and kind, so an alert
    // appears and the row count stays at 1.
    screen->newContact()->dismissViewController(false);
    screen->shouldContinueAfterClickContact(person("01002", "Bob", 1, "01002"));
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, "The same favorite already exists!");
    EXPECT_EQ(host->rows.size(), 1u);
}

// The storage refuses the row (its database locked by another program): the screen says so.
TEST_F(FavoritesScreenTest, AFavoriteThatCouldNotBeStoredSaysSo) {
    // Makes addFavorite return false. The empty view must then remain, because no row was stored
    // and no notification went out.
    host->storeFails = true;
    show();
    pickInBuddyList(0); // Bob
    EXPECT_TRUE(host->rows.empty());
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, "The favorite could not be added.");
    EXPECT_FALSE(screen->viewNoFavorites()->isHidden());
}

TEST_F(FavoritesScreenTest, AContactWithoutNumberAddsNothing) {
    show();
    pickInBuddyList(2); // Nobody
    // The missing number is dropped silently: neither a row nor an alert may appear.
    EXPECT_TRUE(host->rows.empty());
    EXPECT_TRUE(ui::alertLog().empty());
}

TEST_F(FavoritesScreenTest, TheSheetAddsTheSameNumberAsEachKindOnce) {
    show();
    // Each kind goes through its own sheet for the same number. Since the kinds differ, none
    // counts as a duplicate and three rows result.
    for (const auto& kind : favoriteKinds()) {
        SCOPED_TRACE(kind.title);
        screen->shouldContinueAfterPickingNumber("01003");
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title(), "Add 01003 to Favorites as:");
        // Taken while the sheet is still open, before the answer below closes it, and for one kind
        // only because the sheet looks the same each time.
        if (kind.mediaType == 1) expectSnapshot("favorites_add_sheet", true);
        ASSERT_TRUE(ut::answerActionSheet(kind.title));
    }
    EXPECT_EQ(host->rows.size(), 3u);
    screen->shouldContinueAfterPickingNumber("01003");
    // This pair of number and kind was stored in the loop, so the repeat raises a warning; the
    // cancelled sheet after it adds nothing either. The count therefore stays at 3.
    ASSERT_TRUE(ut::answerActionSheet("Video call"));
    EXPECT_EQ(ui::alertLog().back().title, "Warning");
    screen->shouldContinueAfterPickingNumber("01003");
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    EXPECT_EQ(host->rows.size(), 3u);
}

// From the empty view, and with favourites from the button under the rows: the address book's numbers.
TEST_F(FavoritesScreenTest, ANumberPickedInTheAddressBookBecomesAFavouriteOfTheChosenKind) {
    // The user's address book: one card with two numbers.
    const std::string folder = ui::ABAddressBook::defaultContactsDirectory();
    std::filesystem::create_directories(folder);
    // The card must be on disk before the picker reads the folder. The temporary stream is
    // destroyed at the end of this statement, which flushes and closes the file.
    std::ofstream(folder + "/dana.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dana Holt\r\nN:Holt;Dana;;;\r\n"
                                           "TEL;TYPE=CELL:01007\r\nTEL;TYPE=WORK:01008\r\nEND:VCARD\r\n";
    show();
    for (const bool withFavourites : {false, true}) {
        SCOPED_TRACE(withFavourites);
        if (withFavourites) {
            // Assigning the rows directly posts no notification, so the screen has to be reloaded
            // by hand before the button under the rows can be tapped.
            host->rows = {{1, "01003", 4, "Carol"}};
            screen->refreshDataAndReload();
            QApplication::processEvents();
            ASSERT_TRUE(screen->viewNoFavorites()->isHidden());
            ASSERT_NE(screen->buttonAddFromAddressBookUnderRows(), nullptr);
            ut::tap(*screen->buttonAddFromAddressBookUnderRows());
        } else {
            ut::tap(*screen->buttonAddFromAddressBook());
        }
        QApplication::processEvents();
        pickDanasWorkNumberAsVideo();
        ASSERT_FALSE(host->rows.empty());
        // The new favourite is the last row: in the second pass Carol's seeded row comes before
        // it.
        EXPECT_EQ(host->rows.back().number, "01008");
        EXPECT_EQ(host->rows.back().mediaType, 3);
        host->rows.clear();
    }
}

void FavoritesScreenTest::pickDanasWorkNumberAsVideo() {
    auto* picker = screen->peoplePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->presentingViewController(), nullptr) << "the picker is shown";
    ui::TableView& people = *picker->peopleTableView();
    // The folder holds a single card, so Dana is row 0.
    ASSERT_EQ(people.numberOfRowsInSection(0), 1);
    ut::tap(*people.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    auto* card = dynamic_cast<ui::PersonViewController*>(picker->topViewController());
    ASSERT_NE(card, nullptr);
    ui::TableView& values = *card->tableView();
    ASSERT_EQ(values.numberOfSections(), 1) << "phone numbers only";
    // Row 1 is the second number on the card, the work number 01008; the mobile number 01007 is
    // row 0.
    ut::tap(*values.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    QApplication::processEvents();
    EXPECT_EQ(picker->presentingViewController(), nullptr) << "the picker is gone";
    // The sheet asking for the kind is answered after the picker has closed; "Video call" is
    // stored as kind 3, which the caller checks.
    ASSERT_TRUE(ut::answerActionSheet("Video call"));
}

TEST_F(FavoritesScreenTest, ATapCallsOrChatsByKindAndRowsShowPresence) {
    // Seeded out of order on purpose: the screen sorts by display name in byte order, so the
    // digits come before "Bob" and "Carol". Kind 9 is unknown and must give a row without an icon
    // or an action.
    host->rows = {{1, "01003", 3, "Carol"},
                  {2, "01002", 1, "Bob"},
                  {3, "01004", 4, "01004"},
                  {4, "01005", 2, "01005"},
                  {5, "01006", 9, "01006"}};
    host->presences = {{"01002", 1}, {"01003", 3}};
    host->nextId = 6;
    show();
    EXPECT_EQ(names(), (std::vector<std::string>{"01004/type_sms", "01005/type_video", "01006/",
                                                 "Bob/type_audio", "Carol/type_video"}));
    // Rows are counted after sorting: Bob is row 3 with presence 1, Carol row 4 with presence 3,
    // and row 0 is 01004, for which the host knows no presence.
    EXPECT_EQ(cell(3)->statusIcon(), "contact_status_online.png");
    EXPECT_EQ(cell(4)->statusIcon(), "contact_status_away.png");
    EXPECT_EQ(cell(0)->statusIcon(), "contact_status_invisible.png");
    expectSnapshot("favorites_filled");
    // From top to bottom the taps give a chat with 01004, a video call to 01005, nothing for
    // 01006, an audio call to Bob and a video call to Carol. That is why 01005 precedes 01003 in
    // the video list.
    for (int row = 0; row < 5; ++row) {
        ut::tap(*screen->tableView(),
                screen->tableView()->rectForRowAtIndexPath(ui::IndexPath{0, row}).center());
        QApplication::processEvents();
    }
    EXPECT_EQ(host->chats, (std::vector<std::string>{"01004"}));
    EXPECT_EQ(host->videoCalls, (std::vector<std::string>{"01005", "01003"}));
    EXPECT_EQ(host->audioCalls, (std::vector<std::string>{"01002"}));

    // Presence changes redraw; a new favourite comes at the end until the next reload.
    host->presences["01004"] = 2;
    // Changing the map alone tells the screen nothing; this notification makes it ask the host
    // again. The icon is checked with no event processing in between, so the update must happen
    // during the post.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnPresenceEventArgs_Name,
        std::make_shared<engine::NgnPresenceEventArgs>(engine::PRESENCE_REFRESHED, nullptr));
    EXPECT_EQ(cell(0)->statusIcon(), "contact_status_busy.png");
    host->addFavorite("01000", 1);
    EXPECT_EQ(names().back(), "01000/type_audio");
    // The reload sorts again, and "01000" moves from the last row to the first because it precedes
    // "01004".
    screen->refreshDataAndReload();
    EXPECT_EQ(names().front(), "01000/type_audio");
}

TEST_F(FavoritesScreenTest, EditAndSwipeDeleteUntilTheEmptyViewReturns) {
    host->rows = {{1, "01002", 1, "Bob"}, {2, "01003", 4, "Carol"}};
    show();
    // Edit is the second of the two buttons. While editing, Done is the only one, so it is
    // triggered at index 0 below.
    screen->navigationItem().rightBarButtonItems()[1]->trigger(); // Edit
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_EQ(barButtons(), (std::vector<std::string>{kDone}));
    screen->navigationItem().rightBarButtonItems()[0]->trigger(); // Done
    EXPECT_EQ(barButtons(), (std::vector<std::string>{kAdd, kEdit}));
    // Row 0 is deleted both times: once Bob is gone, Carol has moved up into his place.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(cell(0));
        // A drag of 160 points to the left, nearly level, so that it counts as a swipe and not as
        // scrolling. It only reveals the confirmation button; the row goes when that button is
        // tapped.
        ut::drag(*cell(0), {200, 26}, {40, 28});
        ASSERT_TRUE(cell(0)->showingDeleteConfirmation());
        ut::tap(*cell(0)->deleteConfirmationButton());
        QApplication::processEvents();
    }
    EXPECT_TRUE(host->rows.empty());
    EXPECT_FALSE(screen->viewNoFavorites()->isHidden());
    EXPECT_EQ(barButtons(), (std::vector<std::string>{kAdd}));
}

TEST(FavoriteKindsTest, ActionsIconsOrderAndBarButtons) {
    struct Case {
        int mediaType;
        FavoriteAction action;
        std::string icon;
    };
    // Kinds 2 and 3 are both video and share an icon, while 0 and 8 lie outside the known kinds
    // and give no action and an empty icon name.
    for (const auto& c :
         {Case{1, FavoriteAction::AudioCall, "type_audio"},
          Case{2, FavoriteAction::AudioVideoCall, "type_video"},
          Case{3, FavoriteAction::AudioVideoCall, "type_video"}, Case{4, FavoriteAction::Chat, "type_sms"},
          Case{0, FavoriteAction::None, ""}, Case{8, FavoriteAction::None, ""}}) {
        SCOPED_TRACE(c.mediaType);
        EXPECT_EQ(favoriteAction(c.mediaType), c.action);
        EXPECT_EQ(favoriteIcon(c.mediaType), c.icon);
    }
    // Upper case sorts before lower case in byte order, so both "B" rows come first, then "a",
    // then "b". Ids 2 and 4 share a name and keep their original order, which requires a stable
    // sort.
    std::vector<FavoriteRow> rows = {{1, "1", 1, "b"}, {2, "2", 1, "B"}, {3, "3", 1, "a"}, {4, "4", 4, "B"}};
    sortFavorites(rows);
    std::vector<int64_t> ids;
    for (const auto& r : rows)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{2, 4, 3, 1})) << "byte order, equal names keep their order";
    using B = FavoritesBarButton;
    EXPECT_EQ(favoritesBarButtons(false, false), (std::vector<B>{B::Add}));
    // Without favourites the editing flag makes no difference: Add is still offered, so the user
    // cannot get stuck in editing with an empty list.
    EXPECT_EQ(favoritesBarButtons(false, true), (std::vector<B>{B::Add}));
    EXPECT_EQ(favoritesBarButtons(true, false), (std::vector<B>{B::Add, B::Edit}));
    EXPECT_EQ(favoritesBarButtons(true, true), (std::vector<B>{B::Done}));
}

} // namespace
} // namespace zavrel::dialer
