// The buddy list as a person drives it: the contacts tab in a navigation controller and the picker
// presented by another screen, over a host with a small company and private groups.
#include <QApplication>
#include <QImage>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyActions.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/contacts/CellSL.h"
#include "screens/contacts/ContactsViewController.h"
#include "screens/contacts/GroupTableView.h"
#include "screens/contacts/SearchList.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::contacts {
namespace {

namespace ut = ui::testing;

Person person(std::string id, std::string name, int presence, bool service = true) {
    Person p;
    p.xtarnId = std::move(id);
    p.displayName = std::move(name);
    p.mainNumber = p.xtarnId;
    p.presence = presence;
    p.isXTARNContact = service;
    return p;
}

class FakeHost : public ContactsHost {
public:
    std::mutex mutex; // guards groups and loads: the coalesced reload reads them on its own thread
    int loads = 0;
    std::map<std::string, std::vector<Person>> groups = {
        {"", {person("01003", "Carol", 0), person("01002", "Bob", 1), person("01004", "Dave", 2)}},
        {"Family", {person("01005", "Eve", 3), person("01001", "Me", 1)}},
    };
    std::vector<Person> opened;
    // Everyone by initial: the service's contacts and the address book's people.
    std::map<std::string, std::vector<Person>> everyone = {
        {"A", {person("", "Anna Book", 0, false)}},
        {"B", {person("01002", "Bob", 1)}},
        {"~", {person("", "4 Seasons", 0, false)}},
    };
    std::map<std::string, std::vector<Person>> allContactsByGroup() override {
        std::lock_guard lock(mutex);
        return everyone;
    }

    std::map<std::string, std::vector<Person>> privateGroups() override {
        std::unique_lock lock(mutex);
        ++loads;
        auto read = groups;
        // A held read, off the main thread: the rows as they were, handed over only once let go.
        if (holdReadOffMain && std::this_thread::get_id() != mainThread) {
            readHeld = true;
            released.wait(lock, [&] { return !holdReadOffMain; });
        }
        return read;
    }
    void holdReads(bool hold) {
        std::lock_guard lock(mutex);
        holdReadOffMain = hold;
        released.notify_all();
    }
    bool isReadHeld() {
        std::lock_guard lock(mutex);
        return readHeld;
    }
    const std::thread::id mainThread = std::this_thread::get_id();
    std::condition_variable released;
    bool holdReadOffMain = false, readHeld = false;
    void setPresence(const std::string& id, int presence) {
        std::lock_guard lock(mutex);
        for (auto& [name, people] : groups)
            for (auto& p : people)
                if (p.xtarnId == id) p.presence = presence;
    }
    int loadCount() {
        std::lock_guard lock(mutex);
        return loads;
    }
    CompanyDirectory companyDirectory() override {
        CompanyDirectory d;
        d.childGroups = [](const std::string& parent) {
            std::vector<engine::NgnGroupTree> out;
            if (parent == "Root") out.emplace_back("g-sales", "Sales", "Root");
            if (parent == "g-sales") out.emplace_back("g-eu", "EU", "g-sales");
            return out;
        };
        d.users = [](const std::string& group) {
            std::vector<Person> out;
            if (group == "g-sales") out = {person("01011", "Ann", 2), person("01012", "Bobby", 1)};
            if (group == "g-eu") out = {person("01013", "Erik", 0)};
            for (auto& p : out)
                p.userName = p.displayName;
            return out;
        };
        d.usersCount = [users = d.users](const std::string& g) { return int(users(g).size()); };
        return d;
    }
    std::vector<Person> searchDirectory(const std::string& keyword) override {
        std::vector<Person> out;
        for (const auto& p : companyDirectory().users("g-sales"))
            if (p.displayName.find(keyword) != std::string::npos) out.push_back(p);
        return out;
    }
    std::optional<std::string> ownId() override { return myId; }
    std::optional<std::string> myId = "01001";
    bool acceptDeletes = true;
    std::vector<std::string> deletedUsers, deletedGroups;
    bool deleteUsers(const std::vector<std::string>& numbers) override {
        std::lock_guard lock(mutex);
        if (!acceptDeletes) return false;
        for (const auto& n : numbers) {
            deletedUsers.push_back(n);
            for (auto& [name, people] : groups)
                std::erase_if(people, [&](const Person& p) { return p.mainNumber == n; });
        }
        return true;
    }
    bool deleteGroup(const std::string& name) override {
        std::lock_guard lock(mutex);
        if (!acceptDeletes) return false;
        deletedGroups.push_back(name);
        groups.erase(name);
        return true;
    }
    std::vector<DirectoryRecord> directory = {{"01002", "Bob", "", "", "bob"}};
    std::vector<std::string> openedRecords, scannedContent;
    std::optional<av::CameraDevice> camera; // none: no camera here
    std::optional<av::CameraDevice> scannerCamera() override { return camera; }
    std::vector<DirectoryRecord> lookupDirectory(const std::string& id) override {
        std::lock_guard lock(mutex);
        std::vector<DirectoryRecord> out;
        for (const auto& r : directory)
            if (r.userId == id) out.push_back(r);
        return out;
    }
    bool openContactDetails(const DirectoryRecord& record) override {
        openedRecords.push_back(record.userId);
        return true;
    }
    bool openScannedContent(const std::string& line, bool) override {
        scannedContent.push_back(line);
        return true;
    }
    std::vector<FavoriteEntry> favs;
    std::vector<FavoriteEntry> favorites() override { return favs; }
    bool hasFavorite(const std::string& number) override {
        return std::any_of(favs.begin(), favs.end(),
                           [&](const FavoriteEntry& f) { return f.number == number; });
    }
    bool addFavorite(const std::string& number) override {
        // The storage service names a favourite after its contact.
        std::string name = number;
        for (const auto& [group, people] : groups)
            for (const auto& p : people)
                if (p.mainNumber == number) name = p.displayName;
        favs.push_back({int64_t(favs.size() + 1), number, name, 4});
        return true;
    }
    void removeFavorite(int64_t id) override {
        std::erase_if(favs, [&](const FavoriteEntry& f) { return f.id == id; });
    }
    bool openContactDetails(const Person& p) override {
        opened.push_back(p);
        return true;
    }
    // The screens of other features, recorded.
    std::vector<std::vector<MeetingParticipant>> selectorOpened, meetings, gridMeetings;
    std::vector<std::string> chats;
    std::vector<std::pair<std::string, bool>> calls;
    bool openParticipantSelector(const std::vector<MeetingParticipant>& p) override {
        selectorOpened.push_back(p);
        return true;
    }
    bool submitMeeting(const std::vector<MeetingParticipant>& p) override {
        meetings.push_back(p);
        return true;
    }
    bool callMCU(const std::vector<MeetingParticipant>& p) override {
        gridMeetings.push_back(p);
        return true;
    }
    bool openChat(const std::string& number) override {
        chats.push_back(number);
        return true;
    }
    bool call(const std::string& number, bool video) override {
        calls.emplace_back(number, video);
        return true;
    }
};

class RecordingDelegate : public TableDelegate {
public:
    std::vector<std::string> clicked;
    std::vector<std::vector<ChosenEntry>> multi;
    int dismissed = 0;
    void shouldContinueAfterClickContact(const Person& p) override { clicked.push_back(p.xtarnId); }
    void shouldContinueWithMultiContact(const std::vector<ChosenEntry>& chosen) override {
        multi.push_back(chosen);
    }
    void dismissContactView() override { ++dismissed; }
};

class BuddyListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        host = std::make_shared<FakeHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        // No alert of one test may take the taps of the next.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window->setRootViewController(nullptr);
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }

    // The contacts tab inside a navigation controller.
    std::shared_ptr<BuddyListContact> showTab() {
        auto list = std::make_shared<BuddyListContact>(host);
        window->setRootViewController(std::make_shared<ui::NavigationController>(list));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
        return list;
    }

    // A picker presented as another screen does: delegate, Back, maybe Done, present, then the mode.
    std::shared_ptr<BuddyListContact> presentPicker(bool multi, bool done) {
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        auto list = std::make_shared<BuddyListContact>(host);
        list->setDelegate(&delegate);
        list->setIsShowBackBtn(true);
        list->setIsShowDoneBtn(done);
        presenter->presentViewController(list, false, [&] {
            list->setIsSingle(multi); // the toggle turns it to the mode wanted
            list->option();
        });
        QApplication::processEvents();
        return list;
    }

    static std::vector<std::string> rowNames(ui::TableView& table, int section) {
        std::vector<std::string> out;
        for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
            const auto ip = ui::IndexPath::forRow(row, section);
            table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
            QApplication::processEvents();
            auto* cell = table.cellForRowAtIndexPath(ip);
            if (auto* sub = dynamic_cast<SubCell*>(cell))
                out.push_back(sub->nameLabel()->text());
            else if (auto* group = dynamic_cast<GroupCellCUG*>(cell))
                out.push_back("[" + group->title()->text() + "]");
        }
        return out;
    }

    static void tapRow(ui::TableView& table, int section, int row) {
        const auto ip = ui::IndexPath::forRow(row, section);
        table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* cell = table.cellForRowAtIndexPath(ip);
        ASSERT_NE(cell, nullptr) << section << "/" << row;
        ut::tap(*cell, ui::Point(120, cell->bounds().height() / 2));
        QApplication::processEvents();
    }

    static void tapHeader(ui::TableView& table, int section) {
        table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, section), ui::TableViewScrollPosition::Top,
                                     false);
        QApplication::processEvents();
        auto* header = table.headerViewForSection(section);
        ASSERT_NE(header, nullptr) << section;
        ut::tap(*header, ui::Point(150, 15));
        QApplication::processEvents();
    }

    // still: the moment of a moving part (the scanner's sweep) to take the picture at; the events this
    // turns may move it on, on a slow machine, and then it is waited for again.
    void expectSnapshot(ui::View& view, const std::string& name, const std::function<bool()>& still = {}) {
        static const std::string dir = zavrel::test::makeTempDir("contacts-snapshots");
        QApplication::processEvents();
        for (int attempt = 0; still && !still() && attempt < 20; ++attempt) {
            ASSERT_TRUE(zavrel::test::waitUntil(still, 20000));
            QApplication::processEvents();
        }
        if (still) {
            ASSERT_TRUE(still());
        }
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(view, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
    RecordingDelegate delegate;
};

TEST_F(BuddyListScreenTest, TopLevelShowsCompanyGroupsFirstThenPrivateGroupsByPresence) {
    auto list = showTab();
    auto& table = *list->privateTable();
    ASSERT_FALSE(list->isUsingCUGTable());
    ASSERT_EQ(table.numberOfSections(), 3);
    const std::pair<int, std::string> headers[] = {
        {0, ui::localized("Company Groups") + "   (1)"},
        {1, ui::localized("My Contacts") + "   (3)"},
        {2, ui::localized("Family") + "   (1)"},
    };
    for (const auto& [section, title] : headers) {
        table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, section), ui::TableViewScrollPosition::Top,
                                     false);
        QApplication::processEvents();
        auto* header = dynamic_cast<GroupCell*>(table.headerViewForSection(section));
        ASSERT_NE(header, nullptr) << section;
        EXPECT_EQ(header->title()->text(), title);
        EXPECT_TRUE(header->checkBox()->isHidden()); // single mode in the tab
    }
    EXPECT_EQ(rowNames(table, 0), std::vector<std::string>{"[Sales   (3)]"});
    // Online, busy, then offline; the own account is not listed.
    EXPECT_EQ(rowNames(table, 1), (std::vector<std::string>{"Bob", "Dave", "Carol"}));
    EXPECT_EQ(rowNames(table, 2), std::vector<std::string>{"Eve"});
    auto* bob = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)));
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 1), ui::TableViewScrollPosition::Middle, false);
    QApplication::processEvents();
    bob = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->presenceIcon(), "contact_status_online.png");
    EXPECT_EQ(bob->numberLabel()->text(), "01002");
    EXPECT_TRUE(bob->checkBox()->isHidden());
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
    expectSnapshot(*window, "contacts_top_level");
}

TEST_F(BuddyListScreenTest, TappingAPersonInTheTabTellsTheDelegateOnceAndOpensTheDetails) {
    auto list = showTab();
    RecordingDelegate tabDelegate;
    list->setDelegate(&tabDelegate);
    tapRow(*list->privateTable(), 1, 1);
    EXPECT_EQ(tabDelegate.clicked, std::vector<std::string>{"01004"});
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(host->opened[0].displayName, "Dave");
}

TEST_F(BuddyListScreenTest, WalkingTheCompanyTreeWithThePathBar) {
    auto list = showTab();
    EXPECT_TRUE(list->pathBar()->isHidden());
    EXPECT_EQ(list->privateTable()->frame().origin.y, 45);
    tapRow(*list->privateTable(), 0, 0); // Sales
    ASSERT_TRUE(list->isUsingCUGTable());
    EXPECT_FALSE(list->pathBar()->isHidden());
    EXPECT_EQ(list->groupNameLabel()->text(), "Sales");
    EXPECT_EQ(list->companyTable()->frame().origin.y, 90);
    // The sub-group first, then the users by presence: Bobby online before Ann busy.
    EXPECT_EQ(rowNames(*list->companyTable(), 0), (std::vector<std::string>{"[EU   (1)]", "Bobby", "Ann"}));
    EXPECT_EQ(list->countLabel()->text(), "3 Friends");
    expectSnapshot(*window, "contacts_company_level");

    tapRow(*list->companyTable(), 0, 0); // EU
    EXPECT_EQ(list->groupNameLabel()->text(), "EU");
    EXPECT_EQ(rowNames(*list->companyTable(), 0), std::vector<std::string>{"Erik"});
    EXPECT_EQ(list->path().size(), 3u);

    ut::tap(*list->pathUpButton());
    QApplication::processEvents();
    EXPECT_EQ(list->groupNameLabel()->text(), "Sales");
    ut::tap(*list->pathUpButton());
    QApplication::processEvents();
    EXPECT_FALSE(list->isUsingCUGTable());
    EXPECT_TRUE(list->pathBar()->isHidden());
    EXPECT_FALSE(list->privateTable()->isHidden());
    // The count is back under the friends: the company's table, hidden now, keeps none of it.
    EXPECT_EQ(list->countLabel()->text(), "8 Friends");
    EXPECT_EQ(list->countLabel()->superview(), list->privateTable());
    EXPECT_EQ(list->companyTable()->tableFooterView(), nullptr);
}

TEST_F(BuddyListScreenTest, HoldingTheChevronOffersTheLevelsAbove) {
    auto list = showTab();
    tapRow(*list->privateTable(), 0, 0); // Sales
    tapRow(*list->companyTable(), 0, 0); // EU
    ASSERT_EQ(list->path().size(), 3u);
    auto& chevron = *list->pathUpButton();
    ut::longPress(chevron, ui::Point(15, 22), 700);
    QApplication::processEvents();
    ASSERT_TRUE(chevron.isPopoverShown()); // released on the chevron: it stays for a choice
    auto* table = chevron.popoverTable()->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "Sales");
    EXPECT_EQ(table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))->textLabel()->text(),
              ui::localized("Company Groups"));
    EXPECT_EQ(list->path().size(), 3u); // holding went nowhere
    expectSnapshot(*window, "contacts_company_level_popover");

    ut::tap(*table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    QApplication::processEvents();
    EXPECT_FALSE(chevron.isPopoverShown());
    EXPECT_EQ(list->path().size(), 1u);
    EXPECT_FALSE(list->isUsingCUGTable());
    EXPECT_TRUE(list->pathBar()->isHidden());
}

TEST_F(BuddyListScreenTest, FavoritesEmptyThenFilledThroughThePicker) {
    ui::clearAlertLog();
    auto list = showTab();
    auto& segments = *list->segmentedControl();
    ut::tap(segments, segments.segmentRect(0).origin + ui::Point{10, 10});
    QApplication::processEvents();
    ASSERT_NE(list->noFavoritesView(), nullptr);
    EXPECT_FALSE(list->noFavoritesView()->isHidden());
    EXPECT_TRUE(list->favoritesTable()->isHidden());
    expectSnapshot(*window, "contacts_favorites_empty");

    // "+" presents a single-choice picker; the person picked becomes a favourite.
    list->navigationItem().rightBarButtonItems().front()->trigger();
    QApplication::processEvents();
    auto* picker = list->favoritesPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isSingle());
    tapRow(*picker->privateTable(), 1, 0); // Bob
    QApplication::processEvents();
    EXPECT_EQ(list->presentedViewController(), nullptr);
    ASSERT_EQ(host->favs.size(), 1u);
    EXPECT_EQ(host->favs[0].number, "01002");
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("Sucessful. Contact added to Favorites!"));
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(list->noFavoritesView()->isHidden());
    EXPECT_EQ(list->favoritesTable()->numberOfRowsInSection(0), 1);
    expectSnapshot(*window, "contacts_favorites_filled");

    // The same person again: only the warning.
    list->addFavorites(host->groups.at("")[1]);
    EXPECT_EQ(ui::alertLog().back().title, ui::localized("Warning"));
    EXPECT_EQ(host->favs.size(), 1u);
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);

    // Leaving and coming back reuses the one overlay.
    auto* overlay = list->noFavoritesView();
    ut::tap(segments, segments.segmentRect(1).origin + ui::Point{10, 10});
    QApplication::processEvents();
    EXPECT_TRUE(list->favoritesTable()->isHidden());
    EXPECT_FALSE(list->privateTable()->isHidden());
    ut::tap(segments, segments.segmentRect(0).origin + ui::Point{10, 10});
    QApplication::processEvents();
    EXPECT_EQ(list->noFavoritesView(), overlay);
    // Deleting the last favourite brings "No favorites yet" back.
    list->commitEditingStyle(*list->favoritesTable(), ui::TableViewCellEditingStyle::Delete,
                             ui::IndexPath::forRow(0, 0));
    EXPECT_TRUE(host->favs.empty());
    EXPECT_FALSE(list->noFavoritesView()->isHidden());
    EXPECT_TRUE(list->favoritesTable()->isHidden());
}

TEST_F(BuddyListScreenTest, MultiSelectPickerWithDone) {
    auto list = presentPicker(true, true);
    ASSERT_FALSE(list->isSingle());
    ASSERT_NE(list->doneButton(), nullptr);
    EXPECT_FALSE(list->doneButton()->isEnabled());
    auto& table = *list->privateTable();
    tapRow(table, 1, 0); // Bob
    EXPECT_TRUE(list->doneButton()->isEnabled());
    EXPECT_EQ(delegate.clicked, std::vector<std::string>{"01002"});
    EXPECT_TRUE(host->opened.empty()); // a picker opens no details
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 1), ui::TableViewScrollPosition::Middle, false);
    QApplication::processEvents();
    auto* bob = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)));
    ASSERT_NE(bob, nullptr);
    EXPECT_FALSE(bob->checkBox()->isHidden());
    auto* header = dynamic_cast<GroupCell*>(table.headerViewForSection(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->checkState(), CheckState::HalfChecked);
    ASSERT_EQ(list->contactPickerView()->contactKeys(), std::vector<std::string>{"01002"});
    EXPECT_EQ(list->contactPickerView()->bubble("01002")->name(), "Bob");
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
    expectSnapshot(*window, "contacts_picker_multi_half_checked");

    // Done hands out a copy: the next appearance empties the selection, not what the delegate holds.
    list->doneButton()->trigger();
    ASSERT_EQ(delegate.multi.size(), 1u);
    list->viewWillAppear(false);
    ASSERT_EQ(delegate.multi[0].size(), 1u);
    EXPECT_EQ(delegate.multi[0][0].xtarnId, "01002");
    EXPECT_TRUE(list->selection().entries().empty());

    list->backButton()->trigger();
    EXPECT_EQ(delegate.dismissed, 1);
}

// A delegate that closes the picker on the tap, as the chats list's Compose does; the presentation
// holds the picker's last reference, so the tap ends on a screen already let go.
TEST_F(BuddyListScreenTest, APickerClosedByItsDelegateDuringTheTapIsLetGoSafely) {
    class ClosingDelegate : public TableDelegate {
    public:
        ui::ViewController* presenter = nullptr;
        std::vector<std::string> picked;
        void shouldContinueAfterClickContact(const Person& p) override {
            picked.push_back(p.xtarnId);
            presenter->dismissViewController(false);
        }
    } closing;
    presenter = std::make_shared<ui::ViewController>();
    closing.presenter = presenter.get();
    window->setRootViewController(presenter);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    std::weak_ptr<BuddyListContact> held;
    ui::TableView* table = nullptr;
    {
        auto list = std::make_shared<BuddyListContact>(host);
        list->setDelegate(&closing);
        list->setIsShowBackBtn(true);
        list->setIsShowDoneBtn(false);
        BuddyListContact* raw = list.get();
        presenter->presentViewController(list, false, [raw] {
            raw->setIsSingle(false); // the toggle ends in single choice
            raw->option();
        });
        held = list;
        table = list->privateTable();
    }
    QApplication::processEvents();
    ASSERT_FALSE(held.expired());
    tapRow(*table, 1, 0); // Bob
    EXPECT_EQ(closing.picked, std::vector<std::string>{"01002"});
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(host->opened.empty());
}

// The picker's bubble field, typed into: the text searches the lists; Return chooses a person of the
// search by name or number, or else takes the text as an id of its own; bubbles follow the choice both
// ways, and backspace takes the last one back out.
TEST_F(BuddyListScreenTest, ThePickersFieldSearchesAndTakesTypedIds) {
    auto list = presentPicker(true, true);
    auto& field = *list->contactPickerView();
    auto* entry = field.entry();
    auto typeAndReturn = [&](const std::string& text) {
        ut::tap(field);
        ut::typeText(*entry, text);
        ut::pressReturn(*entry);
        QApplication::processEvents();
    };
    EXPECT_FALSE(field.placeholderLabel()->isHidden());
    EXPECT_EQ(field.placeholderLabel()->text(), ui::localized("Search or enter contact name"));
    EXPECT_EQ(list->privateTable()->frame().y(), field.frame().y() + field.frame().height());

    // Typing searches: the company's and the private people named so.
    ut::tap(field);
    ut::typeText(*entry, "Bob");
    QApplication::processEvents();
    ASSERT_TRUE(list->isUsingCUGTable());
    EXPECT_EQ(rowNames(*list->companyTable(), 0), (std::vector<std::string>{"Bob", "Bobby"}));
    // Return on a name of the search chooses that person, and the search ends.
    ut::pressReturn(*entry);
    QApplication::processEvents();
    EXPECT_EQ(field.contactKeys(), std::vector<std::string>{"01002"});
    EXPECT_EQ(delegate.clicked, std::vector<std::string>{"01002"}) << "told as a tap on the row";
    EXPECT_EQ(field.getText(), "");
    EXPECT_FALSE(list->isUsingCUGTable());
    EXPECT_TRUE(list->doneButton()->isEnabled());

    // An id in no list: its own bubble, once however often it is typed; a chosen person's number
    // chooses nobody twice.
    const struct {
        std::string typed;
        std::vector<std::string> keys;
    } steps[] = {
        {"0777", {"01002", "0777"}},
        {"  0777 ", {"01002", "0777"}},
        {"01002", {"01002", "0777"}},
    };
    for (const auto& step : steps) {
        typeAndReturn(step.typed);
        EXPECT_EQ(field.contactKeys(), step.keys) << step.typed;
        EXPECT_EQ(list->selection().entries().size(), step.keys.size()) << step.typed;
        EXPECT_FALSE(list->isUsingCUGTable()) << step.typed;
    }
    EXPECT_EQ(field.getText(), "");

    // Done hands out the person and the typed id, in the order chosen.
    list->doneButton()->trigger();
    ASSERT_EQ(delegate.multi.size(), 1u);
    ASSERT_EQ(delegate.multi[0].size(), 2u);
    EXPECT_FALSE(delegate.multi[0][0].typedId);
    EXPECT_EQ(delegate.multi[0][0].person.displayName, "Bob");
    EXPECT_TRUE(delegate.multi[0][1].typedId);
    EXPECT_EQ(delegate.multi[0][1].xtarnId, "0777");

    // A row tapped adds its bubble, tapped again takes it away.
    tapRow(*list->privateTable(), 2, 0); // Eve
    EXPECT_EQ(field.contactKeys(), (std::vector<std::string>{"01002", "0777", "01005"}));
    tapRow(*list->privateTable(), 2, 0);
    EXPECT_EQ(field.contactKeys(), (std::vector<std::string>{"01002", "0777"}));

    // Backspace on the empty entry selects the last bubble, a second takes it and its choice away; the
    // person's own bubble unchecks the person's row and group too.
    ut::tap(field);
    for (const auto& left : {std::vector<std::string>{"01002"}, std::vector<std::string>{}}) {
        ut::pressKey(*entry, Qt::Key_Backspace);
        ut::pressKey(*entry, Qt::Key_Backspace);
        QApplication::processEvents();
        EXPECT_EQ(field.contactKeys(), left);
        EXPECT_EQ(list->selection().entries().size(), left.size());
    }
    EXPECT_FALSE(list->selection().isChosen(host->groups.at("")[1]));
    EXPECT_EQ(list->selection().groupCount(""), 0);
    EXPECT_FALSE(list->doneButton()->isEnabled());
    EXPECT_FALSE(field.placeholderLabel()->isHidden());

    // Enough bubbles for two lines: the field grows and the tables move down under it.
    const double oneLine = field.frame().height();
    for (const char* id : {"0200300400", "0200300401", "0200300402", "0200300403", "0200300404"})
        typeAndReturn(id);
    EXPECT_GT(field.frame().height(), oneLine);
    EXPECT_EQ(list->privateTable()->frame().y(), field.frame().y() + field.frame().height());
    expectSnapshot(*window, "contacts_picker_typed_ids");

    // Coming on screen again starts with no one chosen: no bubbles either.
    list->viewWillAppear(false);
    EXPECT_TRUE(field.contactKeys().empty());
    EXPECT_EQ(field.frame().height(), oneLine);
}

// In single choice there is no Done: Return picks the typed id at once, as a person of that id, or the
// person of the search named so.
TEST_F(BuddyListScreenTest, ASingleChoicePickerPicksATypedIdOnReturn) {
    const struct {
        std::string typed, picked;
    } cases[] = {{"0999 ", "0999"}, {"eve", "01005"}, {"01004", "01004"}};
    for (const auto& c : cases) {
        delegate.clicked.clear();
        auto list = presentPicker(false, false);
        ASSERT_TRUE(list->isSingle());
        auto* entry = list->contactPickerView()->entry();
        ut::tap(*list->contactPickerView());
        ut::typeText(*entry, c.typed);
        ut::pressReturn(*entry);
        QApplication::processEvents();
        EXPECT_EQ(delegate.clicked, std::vector<std::string>{c.picked}) << c.typed;
        EXPECT_TRUE(list->contactPickerView()->contactKeys().empty()) << c.typed;
        EXPECT_TRUE(list->selection().entries().empty());
        EXPECT_TRUE(host->opened.empty()); // a picker opens no details
        presenter->dismissViewController(false);
    }
}

TEST_F(BuddyListScreenTest, TappingAnExpandedHeaderInMultiSelectChecksAndUnchecksTheGroup) {
    auto list = presentPicker(true, true);
    auto& table = *list->privateTable();
    tapHeader(table, 1);
    EXPECT_TRUE(list->selection().isGroupChecked(""));
    EXPECT_EQ(list->selection().entries().size(), 3u);
    EXPECT_EQ(list->selection().groupCount(""), 3);
    EXPECT_FALSE(list->isCollapsed("")); // checked, not collapsed
    tapHeader(table, 1);
    EXPECT_TRUE(list->selection().entries().empty());
    EXPECT_FALSE(list->doneButton()->isEnabled());
}

TEST_F(BuddyListScreenTest, SingleChoicePickerReturnsOnePerson) {
    auto list = presentPicker(false, false);
    ASSERT_TRUE(list->isSingle());
    EXPECT_EQ(list->doneButton(), nullptr);
    tapRow(*list->privateTable(), 2, 0); // Eve
    EXPECT_EQ(delegate.clicked, std::vector<std::string>{"01005"});
    EXPECT_TRUE(list->selection().entries().empty());
    expectSnapshot(*window, "contacts_picker_single");
}

TEST_F(BuddyListScreenTest, HeaderTapInTheTabCollapsesAndExpands) {
    auto list = showTab();
    auto& table = *list->privateTable();
    tapHeader(table, 1);
    EXPECT_TRUE(list->isCollapsed(""));
    EXPECT_EQ(table.numberOfRowsInSection(1), 0);
    tapHeader(table, 1);
    EXPECT_FALSE(list->isCollapsed(""));
    EXPECT_EQ(table.numberOfRowsInSection(1), 3);
}

TEST_F(BuddyListScreenTest, SearchFindsByNameOverContactsAndDirectory) {
    auto list = showTab();
    ut::tap(*list->searchButton());
    QApplication::processEvents();
    ASSERT_FALSE(list->searchBar()->isHidden());
    ut::typeText(*list->searchBar()->textField(), "Bob");
    QApplication::processEvents();
    ASSERT_TRUE(list->isUsingCUGTable());
    EXPECT_EQ(rowNames(*list->companyTable(), 0), (std::vector<std::string>{"Bob", "Bobby"}));
    EXPECT_TRUE(list->pathBar()->isHidden());
    expectSnapshot(*window, "contacts_search_results");

    list->cancelButtonClicked(*list->searchBar());
    QApplication::processEvents();
    EXPECT_FALSE(list->isUsingCUGTable());
    EXPECT_TRUE(list->searchBar()->isHidden());
    EXPECT_EQ(list->searchBar()->text(), "");
}

// While the search is edited "+" is off and a tap on the list ends the editing instead of opening a
// row: an empty search as Cancel does, a typed one keeping its result.
TEST_F(BuddyListScreenTest, ATapOnTheListEndsTheSearchEditing) {
    auto list = showTab();
    auto plus = list->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(plus);
    for (const std::string typed : {"", "Bob"}) {
        SCOPED_TRACE("typed: " + typed);
        ut::tap(*list->searchButton());
        QApplication::processEvents();
        ASSERT_TRUE(list->isSearching());
        EXPECT_FALSE(plus->isEnabled()) << "no + while searching";
        if (!typed.empty()) ut::typeText(*list->searchBar()->textField(), typed);
        QApplication::processEvents();
        auto& table = *list->tableShown();
        ut::tap(table, ui::Point(120, 50)); // a row: "Sales", or the second person found
        QApplication::processEvents();
        EXPECT_FALSE(list->isSearching());
        EXPECT_TRUE(plus->isEnabled());
        EXPECT_TRUE(host->opened.empty()) << "the tap opened a row";
        EXPECT_EQ(list->searchBar()->isHidden(), typed.empty());
        EXPECT_EQ(list->isUsingCUGTable(), !typed.empty()) << "a typed search keeps its result";
    }
    // Not searching, a tap opens the row again.
    list->cancelButtonClicked(*list->searchBar());
    tapRow(*list->privateTable(), 1, 0);
    EXPECT_EQ(host->opened.size(), 1u);
}

// A person row shows the person's own picture when there is one (initials otherwise) and a star when
// the number is a messages favourite.
TEST_F(BuddyListScreenTest, RowsShowTheOwnPictureAndTheFavouriteMark) {
    const std::string picture = zavrel::test::makeTempDir("contacts-avatar") + "/01002.png";
    ASSERT_TRUE(ui::Image::filled(ui::Size{40, 40}, ui::Color::rgb(200, 40, 40), 2).save(picture));
    {
        std::lock_guard lock(host->mutex);
        host->groups[""][1].avatarFile = picture;                  // Bob
        host->groups[""][2].avatarFile = "/nonexistent/01004.png"; // Dave: a file gone
    }
    host->favs = {{1, "01002", "Bob", 4}};
    auto list = showTab();
    auto& table = *list->privateTable();
    const struct {
        int row;
        std::string name;
        bool picture, star;
    } rows[] = {{0, "Bob", true, true}, {1, "Dave", false, false}, {2, "Carol", false, false}};
    for (const auto& r : rows) {
        const auto ip = ui::IndexPath::forRow(r.row, 1);
        table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* cell = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ip));
        ASSERT_NE(cell, nullptr) << r.name;
        EXPECT_EQ(cell->nameLabel()->text(), r.name);
        EXPECT_EQ(!cell->avatarPicture()->isHidden(), r.picture) << r.name;
        EXPECT_EQ(!cell->favoriteMark()->isHidden(), r.star) << r.name;
    }
}

// In multi-select the group's check box checks a closed group without opening it.
TEST_F(BuddyListScreenTest, ACollapsedGroupIsCheckedByItsCheckBox) {
    auto list = showTab();
    auto& table = *list->privateTable();
    tapHeader(table, 1); // single mode: collapses
    ASSERT_TRUE(list->isCollapsed(""));
    list->option();
    auto* header = dynamic_cast<GroupCell*>(table.headerViewForSection(1));
    ASSERT_NE(header, nullptr);
    ASSERT_FALSE(header->checkBox()->isHidden());
    ut::tap(*header->checkBox());
    QApplication::processEvents();
    EXPECT_TRUE(list->selection().isGroupChecked(""));
    EXPECT_EQ(list->selection().entries().size(), 3u);
    EXPECT_TRUE(list->isCollapsed("")) << "checked, still closed";
    tapHeader(table, 1); // elsewhere on the header: a closed group opens
    EXPECT_FALSE(list->isCollapsed(""));
}

TEST_F(BuddyListScreenTest, PresenceEventsEndInOneReloadThatReordersTheGroup) {
    auto list = showTab();
    list->setCoalesceSeconds(0.2);
    const int loadsBefore = host->loadCount();
    host->setPresence("01002", 0); // Bob signs out
    host->setPresence("01003", 1); // Carol comes online
    for (int i = 0; i < 10; ++i)
        foundation::NotificationCenter::defaultCenter().postNotificationName("NgnPresenceEventArgs_Name");
    QApplication::processEvents();
    EXPECT_TRUE(list->isReloadPending());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return list->coalescedReloadsRun() == 1; }, 10000));
    EXPECT_FALSE(list->isReloadPending());
    EXPECT_EQ(host->loadCount(), loadsBefore + 1);
    EXPECT_EQ(rowNames(*list->privateTable(), 1), (std::vector<std::string>{"Carol", "Dave", "Bob"}));
}

TEST_F(BuddyListScreenTest, MyNumberFollowsSignInAndAnAccountSwitch) {
    host->myId.reset(); // the tab is built before sign-in
    auto list = showTab();
    const std::string prefix = ui::localized("My Number: ");
    ASSERT_NE(list->userIdLabel(), nullptr);
    EXPECT_EQ(list->userIdLabel()->text(), prefix);
    auto post = [](int type) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            engine::kNgnRegistrationEventArgs_Name,
            std::make_shared<engine::NgnRegistrationEventArgs>(1, type, 200, "OK"));
        QApplication::processEvents();
    };
    // {event, own id then, label after}: sign-in and registering read the id; the others leave it.
    const struct {
        int type;
        std::optional<std::string> id;
        std::string shown;
    } steps[] = {
        {engine::REGISTRATION_OK, "01001", "01001"},
        {engine::UNREGISTRATION_OK, std::nullopt, "01001"},
        {engine::REGISTRATION_NOK, std::nullopt, "01001"},
        {engine::REGISTRATION_INPROGRESS, "01007", "01007"},
        {engine::REGISTRATION_REPLACED, "01009", "01007"},
        {engine::REGISTRATION_OK, "01009", "01009"},
    };
    for (const auto& step : steps) {
        host->myId = step.id;
        post(step.type);
        EXPECT_EQ(list->userIdLabel()->text(), prefix + step.shown) << "event " << step.type;
    }
}

TEST_F(BuddyListScreenTest, ASearchTypedWhileAReloadIsPendingStays) {
    auto list = showTab();
    list->setCoalesceSeconds(0.2);
    list->reloadCoalesced();
    list->SearchTable("Bob");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return list->coalescedReloadsRun() == 1; }, 10000));
    EXPECT_TRUE(list->isUsingCUGTable());
    EXPECT_EQ(rowNames(*list->companyTable(), 0), (std::vector<std::string>{"Bob", "Bobby"}));
}

// A change comes while a coalesced reload reads the rows: the delete's own load is newer than what
// that reload read, and the change itself is read again; the deleted friend is not listed again.
TEST_F(BuddyListScreenTest, ADeleteDuringACoalescedReloadStaysDeleted) {
    auto list = showTab();
    list->setCoalesceSeconds(0);
    host->holdReads(true);
    list->reloadCoalesced();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return host->isReadHeld(); }, 10000));
    list->option();
    tapRow(*list->privateTable(), 1, 0); // Bob
    list->deleteFriends();
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerAlert(ui::localized("Yes")));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isDeleting(); }, 10000));
    foundation::NotificationCenter::defaultCenter().postNotificationName("NgnContactEventArgs_Name");
    host->holdReads(false);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return list->coalescedReloadsRun() == 2; }, 5000))
        << "the change that came during the read was not read again";
    QApplication::processEvents();
    EXPECT_EQ(rowNames(*list->privateTable(), 1), (std::vector<std::string>{"Dave", "Carol"}));
}

TEST_F(BuddyListScreenTest, DeletingChosenFriendsRemovesThemWhenTheServerAgrees) {
    ui::clearAlertLog();
    auto list = showTab();
    list->option(); // multi-select
    auto& table = *list->privateTable();
    tapRow(table, 1, 0); // Bob
    tapRow(table, 1, 1); // Dave
    list->deleteFriends();
    QApplication::processEvents();
    auto log = ui::alertLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, ui::localized("Do you want to delete these users?"));
    ASSERT_TRUE(ut::answerAlert(ui::localized("Yes")));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isDeleting(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(host->deletedUsers, (std::vector<std::string>{"01002", "01004"}));
    EXPECT_EQ(rowNames(table, 1), std::vector<std::string>{"Carol"});
    EXPECT_TRUE(list->isSingle());
}

TEST_F(BuddyListScreenTest, ARefusedDeleteKeepsTheRowsAndSaysSo) {
    ui::clearAlertLog();
    host->acceptDeletes = false;
    auto list = showTab();
    list->option();
    tapRow(*list->privateTable(), 1, 0); // Bob
    list->deleteFriends();
    ASSERT_TRUE(ut::answerAlert(ui::localized("Yes")));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isDeleting(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(ui::alertLog().back().message,
              ui::localized("The server did not delete them. Please try again."));
    EXPECT_EQ(rowNames(*list->privateTable(), 1), (std::vector<std::string>{"Bob", "Dave", "Carol"}));
}

TEST_F(BuddyListScreenTest, GroupsAreDeletedButReservedOnesAreRefused) {
    ui::clearAlertLog();
    {
        std::lock_guard lock(host->mutex);
        host->groups["Old"] = {};
    }
    auto list = showTab();
    list->option();
    // Sections: Company Groups, My Contacts, Family, Old.
    tapHeader(*list->privateTable(), 2); // Family
    list->deleteFriends();
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message,
              "You chosen groups are reserved, cannot be removed, and canot be renamed.");
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    tapHeader(*list->privateTable(), 2); // Family unchecked again
    tapHeader(*list->privateTable(), 3); // Old: checked, nobody in it
    ASSERT_TRUE(list->selection().isGroupChecked("Old"));
    list->deleteFriends();
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("Do you want to delete these groups?"));
    ASSERT_TRUE(ut::answerAlert(ui::localized("Yes")));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isDeleting(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(host->deletedGroups, std::vector<std::string>{"Old"});
    EXPECT_TRUE(host->deletedUsers.empty());
    EXPECT_EQ(list->privateTable()->numberOfSections(), 3);
}

TEST_F(BuddyListScreenTest, AScannedFriendCodeOpensTheDetailsOfTheUserFound) {
    ui::clearAlertLog();
    auto list = showTab();
    list->captureResult("Friend>01002>Bob");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isLookingUp(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(host->openedRecords, std::vector<std::string>{"01002"});

    // Nobody found: said so, nothing opened.
    list->captureResult("Friend>01077");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !list->isLookingUp(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(host->openedRecords.size(), 1u);
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("No user was found."));

    // A first "Friend" line without ">" names nobody: said so, nothing looked up or shown.
    ui::clearAlertLog();
    list->captureResult("Friend 01002");
    EXPECT_FALSE(list->isLookingUp());
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("No user was found."));
    list->captureResult("https://example.com/x");
    EXPECT_EQ(host->scannedContent, (std::vector<std::string>{"https://example.com/x"}));
    EXPECT_EQ(host->openedRecords.size(), 1u);

    EXPECT_FALSE(list->scanQRCode()); // no camera here
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("Camera Not Available"));
}

TEST_F(BuddyListScreenTest, ThePlusMenuOffersItsThreeActions) {
    ui::clearAlertLog();
    auto list = showTab();
    list->navigationItem().rightBarButtonItems().front()->trigger();
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0]->numberOfButtons(), 4);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->firstOtherButtonIndex()),
              ui::localized("Add Zavrel Friend"));
    // Without the add screen set, the list says so.
    ut::tap(*sheets[0]->buttonView(sheets[0]->firstOtherButtonIndex()));
    QApplication::processEvents();
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_NE(ui::alertLog().back().message.find("not available"), std::string::npos);
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    // With it, the screen is pushed.
    auto pushed = std::make_shared<ui::ViewController>();
    list->makeAddContactScreen = [&] { return pushed; };
    list->plusMenu();
    QApplication::processEvents();
    sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ut::tap(*sheets[0]->buttonView(sheets[0]->firstOtherButtonIndex()));
    QApplication::processEvents();
    EXPECT_EQ(list->navigationController()->topViewController(), pushed.get());
}

// The contacts list by group, a screen of its own over the same host.
// The tab's list button pushes the list by group; Back returns to the tab.
TEST_F(BuddyListScreenTest, ListByGroupSectionsRowsAndDeletes) {
    ui::clearAlertLog();
    {
        std::lock_guard lock(host->mutex);
        host->groups["work"] = {person("01009", "Wanda", 0)};
        host->groups["Zeta"] = {};
        host->groups[""][0].presenceKnown = true; // Carol: any known presence shows online
    }
    auto list = showTab();
    list->makeListByGroupScreen = [&] { return std::make_shared<ContactsViewController>(host); };
    ASSERT_NE(list->listByGroupButton(), nullptr);
    ut::tap(*list->listByGroupButton());
    QApplication::processEvents();
    auto* nav = list->navigationController();
    auto screen = std::dynamic_pointer_cast<ContactsViewController>(nav->viewControllers().back());
    ASSERT_NE(screen, nullptr) << "the list button pushes the list by group";
    EXPECT_EQ(screen->sections(), (std::vector<std::string>{"", "Family", "work", "Zeta"}));
    auto& table = *screen->tableView();
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    auto* carol = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->nameLabel()->text(), "Carol");
    EXPECT_EQ(carol->presenceIcon(), "contact_status_online.png");
    expectSnapshot(*window, "contacts_list_by_group");

    tapRow(table, 0, 1); // Bob
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(host->opened[0].xtarnId, "01002");

    // A refused delete keeps the row and says so.
    host->acceptDeletes = false;
    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !screen->isDeleting(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message,
              ui::localized("The server did not delete the contact. Please try again."));
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    host->acceptDeletes = true;
    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !screen->isDeleting(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(host->deletedUsers, std::vector<std::string>{"01003"});

    // The service filter lists nobody, after its step: an indicator turns and All waits until the
    // step is back.
    std::function<ui::ActivityIndicator*(ui::View&)> indicatorIn =
        [&](ui::View& v) -> ui::ActivityIndicator* {
        if (auto* found = dynamic_cast<ui::ActivityIndicator*>(&v)) return found;
        for (const auto& sub : v.subviews())
            if (auto* found = indicatorIn(*sub)) return found;
        return nullptr;
    };
    const auto filters = screen->toolbar()->items();
    ASSERT_EQ(filters[1]->title(), "Zavrel");
    filters[1]->trigger();
    ui::ActivityIndicator* indicator = indicatorIn(*screen->view());
    ASSERT_NE(indicator, nullptr) << "no indicator";
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_FALSE(filters[0]->isEnabled()) << "All waits for the step";
    EXPECT_TRUE(screen->sections().empty());
    EXPECT_TRUE(
        zavrel::test::waitUntil([&] { return !indicator->isAnimating() && filters[0]->isEnabled(); }, 5000));
    // Every appearance goes back to All.
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->sections().size(), 4u);

    // Editing the search: the toolbar gives its place to the table, and takes it back after.
    const ui::Rect tableFrame = table.frame();
    ut::tap(*screen->searchBar());
    QApplication::processEvents();
    EXPECT_TRUE(screen->toolbar()->isHidden());
    EXPECT_EQ(table.frame(),
              (ui::Rect{0, tableFrame.y() - 44, tableFrame.width(), tableFrame.height() + 44}));
    EXPECT_TRUE(table.dataSource()->sectionIndexTitlesForTableView(table).empty());
    screen->searchBar()->resignFirstResponder();
    QApplication::processEvents();
    EXPECT_FALSE(screen->toolbar()->isHidden());
    EXPECT_EQ(table.frame(), tableFrame);

    ut::pressEscape(*screen->view());
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), list.get()) << "Escape is Back";
}

TEST(BuddyActionMenuTest, ItemsByHowManyPersonsAreChosen) {
    using A = BuddyAction;
    const struct {
        size_t chosen;
        int tag;
        std::vector<A> items;
    } cases[] = {
        {0, 0, {A::Delete}},
        {1, 1, {A::Invite, A::Chat, A::AudioCall, A::VideoCall, A::Delete}},
        {2, 2, {A::Invite, A::Delete}},
        {7, 2, {A::Invite, A::Delete}},
    };
    for (const auto& c : cases) {
        const auto menu = buddyActionMenu(c.chosen);
        EXPECT_EQ(menu.tag, c.tag) << c.chosen;
        EXPECT_EQ(menu.items, c.items) << c.chosen;
    }
    const auto p = participantOf(person("01002", "Bob", 1));
    EXPECT_EQ(p, (MeetingParticipant{"Bob", "0", "01002"}));
}

// Held 1.0 s (or right-clicked) in the contacts tab, a person starts a conference: the participant
// selector opens with him listed. In multi-select and in a picker a hold does nothing.
TEST_F(BuddyListScreenTest, HoldingAPersonInTheTabOpensTheParticipantSelectorWithHim) {
    auto list = showTab();
    auto& table = *list->privateTable();
    auto cellAt = [&](int section, int row) {
        const auto ip = ui::IndexPath::forRow(row, section);
        table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return table.cellForRowAtIndexPath(ip);
    };
    auto* bob = cellAt(1, 0);
    ASSERT_NE(bob, nullptr);
    ut::longPress(*bob, ui::Point(120, 25), 3000);
    ASSERT_EQ(host->selectorOpened.size(), 1u);
    EXPECT_EQ(host->selectorOpened[0], (std::vector<MeetingParticipant>{{"Bob", "0", "01002"}}));
    EXPECT_TRUE(host->opened.empty()); // the hold is not a tap

    auto* eve = cellAt(2, 0);
    ASSERT_NE(eve, nullptr);
    ut::rightClick(*eve, ui::Point(120, 25));
    ASSERT_EQ(host->selectorOpened.size(), 2u);
    EXPECT_EQ(host->selectorOpened[1], (std::vector<MeetingParticipant>{{"Eve", "0", "01005"}}));

    // "+" → "Create Video Conference": the selector with nobody listed.
    list->plusMenu();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ut::tap(*sheets[0]->buttonView(sheets[0]->firstOtherButtonIndex() + 2));
    ASSERT_EQ(host->selectorOpened.size(), 3u);
    EXPECT_TRUE(host->selectorOpened[2].empty());

    list->option(); // multi-select
    ut::rightClick(*cellAt(1, 0), ui::Point(120, 25));
    EXPECT_EQ(host->selectorOpened.size(), 3u);

    auto picker = presentPicker(false, false);
    auto& pickerTable = *picker->privateTable();
    pickerTable.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 1), ui::TableViewScrollPosition::Middle,
                                       false);
    QApplication::processEvents();
    auto* inPicker = pickerTable.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1));
    ASSERT_NE(inPicker, nullptr);
    ut::rightClick(*inPicker, ui::Point(120, 25));
    EXPECT_EQ(host->selectorOpened.size(), 3u);
}

// The bar's left button takes the tab into multi-select (check boxes, the action button in "+"'s place)
// and back; it is off on the segments that have no multi-select and while a search is typed.
TEST_F(BuddyListScreenTest, TheBarsPeopleButtonEntersAndLeavesMultiSelect) {
    auto list = showTab();
    auto options = list->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(options && options == list->optionsButton());
    ASSERT_NE(options->shownView(), nullptr) << "the button is on the bar";
    const auto singleImage = options->image();
    ASSERT_FALSE(singleImage.isNull());
    auto tapOptions = [&] {
        ut::tap(*options->shownView());
        QApplication::processEvents();
    };

    tapOptions();
    EXPECT_FALSE(list->isSingle());
    EXPECT_EQ(list->navigationItem().rightBarButtonItems(),
              std::vector<ui::BarButtonItemPtr>{list->callButton()});
    EXPECT_FALSE(list->callButton()->isEnabled()) << "nobody chosen yet";
    EXPECT_FALSE(options->image() == singleImage) << "the button shows the group picture";
    tapRow(*list->privateTable(), 1, 0); // Bob: marked, not opened
    EXPECT_TRUE(host->opened.empty());
    EXPECT_TRUE(list->callButton()->isEnabled());
    ASSERT_NE(list->navigationItem().leftBarButtonItem(), nullptr);

    tapOptions();
    EXPECT_TRUE(list->isSingle());
    EXPECT_TRUE(options->image() == singleImage);
    tapRow(*list->privateTable(), 1, 0);
    EXPECT_EQ(host->opened.size(), 1u) << "a tap opens the details again";

    // {segment, button enabled}
    for (const auto& [segment, enabled] : {std::pair{0, false}, {2, false}, {1, true}}) {
        list->segmentedControl()->setSelectedSegmentIndex(segment);
        list->segmentedControl()->sendActionsForControlEvents(ui::ValueChanged);
        QApplication::processEvents();
        EXPECT_EQ(options->isEnabled(), enabled) << segment;
    }
    ut::tap(*list->searchButton());
    QApplication::processEvents();
    list->option();
    EXPECT_TRUE(list->isSingle()) << "no mode change while searching";
}

// "All" lists everyone by initial, address-book people too, with an index from "CG" to "#"; a search
// there finds them; back on the service's segment the private groups return.
TEST_F(BuddyListScreenTest, TheAllSegmentListsEveryoneByInitialWithAnIndex) {
    auto list = showTab();
    auto& table = *list->privateTable();
    auto choose = [&](int segment) {
        list->segmentedControl()->setSelectedSegmentIndex(segment);
        list->segmentedControl()->sendActionsForControlEvents(ui::ValueChanged);
        QApplication::processEvents();
    };
    auto groupNames = [&] {
        std::vector<std::string> names;
        for (const auto& item : list->privateData())
            names.push_back(groupDisplayName(item.shownGroupName()));
        return names;
    };
    choose(2);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{ui::localized("Company Groups"), "A", "B", "#"}));
    EXPECT_EQ(rowNames(table, 1), std::vector<std::string>{"Anna Book"});
    EXPECT_EQ(rowNames(table, 3), std::vector<std::string>{"4 Seasons"});
    EXPECT_EQ(table.dataSource()->sectionIndexTitlesForTableView(table),
              (std::vector<std::string>{"CG", "A", "B", "#"}));
    ASSERT_NE(table.sectionIndexView(), nullptr);
    EXPECT_FALSE(table.sectionIndexView()->isHidden());

    list->SearchTable("anna");
    EXPECT_EQ(rowNames(*list->companyTable(), 0), std::vector<std::string>{"Anna Book"});
    list->SearchTable("");

    tapRow(table, 1, 0); // an address-book person opens his details too
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(host->opened[0].displayName, "Anna Book");

    list->option(); // no index in multi-select
    EXPECT_TRUE(table.dataSource()->sectionIndexTitlesForTableView(table).empty());
    list->option();
    choose(1);
    EXPECT_EQ(groupNames(),
              (std::vector<std::string>{ui::localized("Company Groups"), ui::localized("My Contacts"),
                                        ui::localized("Family")}));
    EXPECT_TRUE(table.dataSource()->sectionIndexTitlesForTableView(table).empty());
}

// The action button of multi-select: the menu by how many are chosen, and what each item does.
TEST_F(BuddyListScreenTest, TheActionMenuActsOnTheChosenPersons) {
    auto list = showTab();
    list->option();
    tapRow(*list->privateTable(), 1, 0); // Bob
    auto openMenu = [&] {
        list->callButton()->trigger();
        QApplication::processEvents();
        auto sheets = ui::ActionSheet::visibleSheets();
        EXPECT_EQ(sheets.size(), 1u);
        return sheets.empty() ? nullptr : sheets[0];
    };
    auto tapItem = [&](const std::shared_ptr<ui::ActionSheet>& sheet, int item) {
        ut::tap(*sheet->buttonView(sheet->firstOtherButtonIndex() + item));
        QApplication::processEvents();
    };
    auto menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->tag(), 1);
    ASSERT_EQ(menu->numberOfButtons(), 6); // five items and Cancel
    EXPECT_EQ(menu->buttonTitleAtIndex(menu->firstOtherButtonIndex()),
              ui::localized("Invite to MCU conference"));
    tapItem(menu, 1);
    EXPECT_EQ(host->chats, std::vector<std::string>{"01002"});
    tapItem(openMenu(), 3);
    EXPECT_EQ(host->calls, (std::vector<std::pair<std::string, bool>>{{"01002", true}}));

    tapRow(*list->privateTable(), 1, 1); // and Dave
    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->tag(), 2);
    ASSERT_EQ(menu->numberOfButtons(), 3);
    tapItem(menu, 0); // invite: submitted at once with both, in the order chosen
    ASSERT_EQ(host->meetings.size(), 1u);
    EXPECT_EQ(host->meetings[0],
              (std::vector<MeetingParticipant>{{"Bob", "0", "01002"}, {"Dave", "0", "01004"}}));
    EXPECT_TRUE(list->view()->isUserInteractionEnabled());
    tapItem(openMenu(), 1); // delete asks first
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), ui::localized("Do you want to delete these users?"));
}

// "+" on the all-contacts segment: "Add Zavrel Friend" pushes the add-by-id screen; "Add Phone
// Contact" the address book's new-person form, whose Done writes the card and brings the list back.
TEST_F(BuddyListScreenTest, PlusOnTheAllSegmentOffersTheTwoAdds) {
    auto list = showTab();
    auto addUser = std::make_shared<ui::ViewController>();
    list->makeAddUserScreen = [&] { return addUser; };
    list->segmentedControl()->setSelectedSegmentIndex(2);
    list->sendClicked(2);
    auto openSheet = [&] {
        list->navigationItem().rightBarButtonItems().front()->trigger();
        QApplication::processEvents();
        auto sheets = ui::ActionSheet::visibleSheets();
        EXPECT_EQ(sheets.size(), 1u);
        return sheets.empty() ? nullptr : sheets[0];
    };
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), BuddyListContact::kAllContactsSheetTag);
    EXPECT_EQ(sheet->title(), ui::localized("Actions"));
    const int first = sheet->firstOtherButtonIndex();
    EXPECT_EQ(sheet->buttonTitleAtIndex(first), ui::localized("Add Zavrel Friend"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(first + 1), ui::localized("Add Phone Contact"));
    ut::tap(*sheet->buttonView(first + 1));
    QApplication::processEvents();
    auto* nav = list->navigationController();
    auto* editor = dynamic_cast<ui::PersonEditorViewController*>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    for (const auto& [field, text] :
         std::vector<std::pair<ui::TextField*, std::string>>{{editor->firstNameField(), "Zoe"},
                                                             {editor->lastNameField(), "Zimmer"},
                                                             {editor->phoneField(), "+420777123"}}) {
        ut::tap(*field);
        ut::typeText(*field, text);
    }
    editor->phoneField()->resignFirstResponder();
    expectSnapshot(*window, "contacts_new_person");
    editor->doneButtonItem()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), list.get());
    const auto people = addressbook::ABAddressBook::create()->copyArrayOfAllPeople();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].compositeName, "Zoe Zimmer");
    ASSERT_EQ(people[0].phones.size(), 1u);
    EXPECT_EQ(people[0].phones[0].value, "+420777123");
    EXPECT_EQ(people[0].phones[0].label, "mobile");

    // Cancelled: nothing more is written.
    ut::tap(*openSheet()->buttonView(first + 1));
    QApplication::processEvents();
    editor = dynamic_cast<ui::PersonEditorViewController*>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    editor->cancelButtonItem()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), list.get());
    EXPECT_EQ(addressbook::ABAddressBook::create()->copyArrayOfAllPeople().size(), 1u);

    ut::tap(*openSheet()->buttonView(first));
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), addUser.get());
    std::filesystem::remove_all(addressbook::ABAddressBook::defaultContactsDirectory());
}

// The grid panel over the tab: tiles of the private contacts; choosing tiles chooses the persons, and
// its buttons delete them or start a meeting with them.
TEST_F(BuddyListScreenTest, TheGridPanelChoosesPersonsAndPassesItsActions) {
    auto list = showTab();
    ASSERT_NE(list->gridButton(), nullptr);
    ut::tap(*list->gridButton());
    QApplication::processEvents();
    auto* panel = list->searchList();
    ASSERT_NE(panel, nullptr);
    auto* cell =
        dynamic_cast<CellSL*>(panel->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->COview(), nullptr) << "the grid is made at the row's layout";
    EXPECT_EQ(panel->tableView()->numberOfRowsInSection(0), 1);
    std::vector<std::string> names;
    for (const auto& p : cell->COview()->listfriends())
        names.push_back(p.displayName);
    // The groups in key order, each by presence rank, service contacts only, the own account left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Dave", "Carol", "Eve"}));
    EXPECT_FALSE(list->callButton()->isEnabled());
    auto tapTile = [&](int p) {
        auto* tile = cell->COview()->tile(p);
        ASSERT_NE(tile, nullptr) << p;
        ut::tap(*tile);
    };
    tapTile(1); // Dave
    tapTile(2); // Carol
    tapTile(3); // Eve
    tapTile(3); // Eve again: unchosen
    QApplication::processEvents();
    ASSERT_EQ(list->selection().entries().size(), 2u);
    EXPECT_EQ(list->selection().entries()[0].xtarnId, "01004");
    EXPECT_EQ(list->selection().entries()[1].xtarnId, "01003");
    EXPECT_TRUE(list->callButton()->isEnabled());
    expectSnapshot(*window, "contacts_grid_panel");

    // The meeting is the grid's own (it joins at once when asked), not the list's submission.
    ut::tap(*cell->actionButton(CellSL::kMeetingTag));
    EXPECT_TRUE(host->meetings.empty());
    ASSERT_EQ(host->gridMeetings.size(), 1u);
    EXPECT_EQ(host->gridMeetings[0],
              (std::vector<MeetingParticipant>{{"Dave", "0", "01004"}, {"Carol", "0", "01003"}}));
    ut::tap(*cell->actionButton(CellSL::kDeleteTag));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->tag(), BuddyListContact::kDeleteUsersTag);
    // "No": the panel goes, the list is back in single mode.
    ut::tap(*alerts[0]->buttonView(0));
    QApplication::processEvents();
    EXPECT_EQ(list->searchList(), nullptr);
    EXPECT_TRUE(list->isSingle());
    // "Grid" opens the panel again, and closes it back to the single-choice list.
    ut::tap(*list->gridButton());
    ASSERT_NE(list->searchList(), nullptr);
    EXPECT_FALSE(list->isSingle());
    EXPECT_GE(list->searchList()->view()->frame().height(), 300) << "the tiles have the list's place";
    ut::tap(*list->gridButton());
    QApplication::processEvents();
    EXPECT_EQ(list->searchList(), nullptr);
    EXPECT_TRUE(list->isSingle());
    // Escape closes it as the button does.
    ut::tap(*list->gridButton());
    ASSERT_NE(list->searchList(), nullptr);
    ut::pressEscape(*list->view());
    QApplication::processEvents();
    EXPECT_EQ(list->searchList(), nullptr);
    EXPECT_TRUE(list->isSingle());
}

// The panel only passes results on: a delegate that answers one of them gets it, and the other is
// dropped; each time the row is handed out it shows the panel's list as it is now.
TEST(SearchListTest, PassesResultsToWhatTheDelegateAnswersAndRefillsTheRow) {
    ui::setTestMode(true);
    struct OnlyValues : PassValueDelegate {
        std::vector<int> values;
        void passValue(int tag) override { values.push_back(tag); }
    } onlyValues;
    struct OnlyLists : PassValueDelegate {
        std::vector<size_t> lists;
        void passList(const std::vector<Person>& chosen) override { lists.push_back(chosen.size()); }
    } onlyLists;
    auto panel = std::make_shared<SearchList>();
    panel->setBuddyList({{"", {person("01002", "Bob", 1)}}});
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(panel);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    QApplication::processEvents();
    EXPECT_EQ(panel->heightForRowAtIndexPath(*panel->tableView(), ui::IndexPath::forRow(0, 0)), 1100);
    auto rowCell = [&] {
        return std::dynamic_pointer_cast<CellSL>(
            panel->cellForRowAtIndexPath(*panel->tableView(), ui::IndexPath::forRow(0, 0)));
    };
    auto cell = rowCell();
    ASSERT_TRUE(cell);
    cell->setFrame(ui::Rect(0, 0, 320, 300));
    cell->layoutSubviews();
    ASSERT_NE(cell->COview(), nullptr);
    EXPECT_EQ(cell->COview()->listfriends().size(), 1u);
    panel->setDelegate(&onlyValues);
    cell->actionDetail(CellSL::kDeleteTag);
    cell->passCheckedList({person("01002", "Bob", 1)});
    panel->setDelegate(&onlyLists);
    cell->actionDetail(CellSL::kMeetingTag);
    cell->passCheckedList({person("01002", "Bob", 1)});
    EXPECT_EQ(onlyValues.values, std::vector<int>{CellSL::kDeleteTag});
    EXPECT_EQ(onlyLists.lists, std::vector<size_t>{1});

    panel->setBuddyList({{"", {person("01002", "Bob", 1), person("01003", "Carol", 0)}}});
    auto refilled = rowCell();
    refilled->layoutSubviews();
    ASSERT_NE(refilled->COview(), nullptr);
    EXPECT_EQ(refilled->COview()->listfriends().size(), 2u);
    window->setRootViewController(nullptr);
}

// What zbarimg reads in a picture file, or "" when it reads nothing.
std::string zbarimgText(const std::string& path) {
    std::string out;
    if (FILE* pipe = ::popen(("zbarimg --raw -q '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

av::SyntheticStillPicture greyPicture(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    av::SyntheticStillPicture picture{grey.width(), grey.height(), {}};
    for (int y = 0; y < grey.height(); ++y)
        picture.grey.insert(picture.grey.end(), grey.constScanLine(y), grey.constScanLine(y) + grey.width());
    return picture;
}

// The synthetic back camera, showing a still picture while the fixture lives.
struct HeldUpPicture {
    explicit HeldUpPicture(const av::SyntheticStillPicture& picture) {
        av::setSyntheticStillPicture(picture);
    }
    ~HeldUpPicture() { av::setSyntheticStillPicture({}); }
    static av::CameraDevice backCamera() {
        av::CameraConfiguration config;
        config.kind = av::CameraKind::Synthetic;
        return av::cameraDevices(config).back();
    }
};

// A friend code (qrencode's picture, read back by zbarimg) held up to the camera: the scanner shows the
// camera over the list with only Cancel working, reads the code, looks the friend up and opens him.
TEST_F(BuddyListScreenTest, TheScannerReadsAFriendCodeHeldUpToTheCamera) {
    const std::string png = zavrel::test::makeTempDir("codes") + "/friend.png";
    ASSERT_EQ(std::system(("qrencode -s 4 -m 4 -o '" + png + "' 'Friend>01002'").c_str()), 0);
    ASSERT_EQ(zbarimgText(png), "Friend>01002");
    // A blank card first, while the scanner is looked at; then the code.
    QImage blank(200, 200, QImage::Format_Grayscale8);
    blank.fill(qRgb(220, 220, 220));
    HeldUpPicture held(greyPicture(blank));
    host->camera = HeldUpPicture::backCamera();
    auto list = showTab();
    // "+" → "Scan QR Code".
    list->navigationItem().rightBarButtonItems().front()->trigger();
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->firstOtherButtonIndex() + 1),
              ui::localized("Scan QR Code"));
    ut::tap(*sheets[0]->buttonView(sheets[0]->firstOtherButtonIndex() + 1));
    QApplication::processEvents();
    ASSERT_NE(list->scannerView(), nullptr);
    EXPECT_TRUE(list->segmentedControl()->isHidden());
    ASSERT_EQ(list->navigationItem().leftBarButtonItems().size(), 1u);
    EXPECT_EQ(list->navigationItem().leftBarButtonItems()[0]->title(), ui::localized("Cancel"));
    EXPECT_TRUE(list->navigationItem().rightBarButtonItems().empty());
    av::setSyntheticStillPicture(greyPicture(QImage(QString::fromStdString(png))));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host->openedRecords.empty(); }, 20000));
    EXPECT_EQ(host->openedRecords, std::vector<std::string>{"01002"});
    // The scan is over: the list and its bars are back.
    EXPECT_EQ(list->scannerView(), nullptr);
    EXPECT_FALSE(list->segmentedControl()->isHidden());
    EXPECT_EQ(list->navigationItem().leftBarButtonItems(),
              std::vector<ui::BarButtonItemPtr>{list->optionsButton()});
    EXPECT_EQ(list->navigationItem().rightBarButtonItems().size(), 1u);
}

// While nothing readable is held up the scanner shows the camera, the frame, the sweeping line and the
// hint; Cancel ends it without a lookup.
TEST_F(BuddyListScreenTest, TheScannerShowsTheCameraUntilCancelled) {
    QImage card(200, 120, QImage::Format_Grayscale8);
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            card.setPixel(x, y, ((x / 20 + y / 20) % 2) ? qRgb(40, 40, 40) : qRgb(230, 230, 230));
    HeldUpPicture held(greyPicture(card));
    host->camera = HeldUpPicture::backCamera();
    auto list = showTab();
    ASSERT_TRUE(list->scanQRCode());
    auto* scanner = list->scannerView();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->hint()->text(), ui::localized("Align the QR Code within the frame to scan!"));
    // The line sweeps down and back up; the picture is the camera's.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return scanner->lineState().up; }, 20000));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !scanner->lineState().up; }, 20000));
    EXPECT_GT(scanner->preview()->framesShown(), 0u);
    EXPECT_EQ(scanner->preview()->frameSize(), ui::Size(352, 288));
    // At the same point of the sweep every time, for the snapshot.
    const auto atSixty = [&] { return !scanner->lineState().up && scanner->lineState().num == 60; };
    ASSERT_TRUE(zavrel::test::waitUntil(atSixty, 20000));
    expectSnapshot(*window, "contacts_scanner", atSixty);
    list->navigationItem().leftBarButtonItems()[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(list->scannerView(), nullptr);
    EXPECT_FALSE(list->segmentedControl()->isHidden());
    EXPECT_TRUE(host->openedRecords.empty());
}

TEST(ScanLineTest, SweepsDownThenUpByTenPointsATick) {
    ScanLine line;
    std::vector<double> ys;
    for (int i = 0; i < 60; ++i) {
        line = nextScanLine(line);
        ys.push_back(line.y);
    }
    // Down: 20, 30, ... 270 (26 ticks), then up: 260, 250, ... 10, 0 ... and down again from 20.
    EXPECT_EQ(ys[0], 20);
    EXPECT_EQ(ys[1], 30);
    EXPECT_EQ(ys[25], 270);
    EXPECT_EQ(ys[26], 260);
    EXPECT_EQ(ys[51], 10);
    EXPECT_EQ(ys[52], 20);
    for (double y : ys) {
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 278); // inside the 280-point frame
    }
}

} // namespace
} // namespace zavrel::contacts
