// The buddy list as a person drives it: the contacts tab in a navigation controller and the picker
// presented by another screen, over a host with a small company and private groups.
#include <QApplication>
#include <gtest/gtest.h>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactsViewController.h"
#include "screens/contacts/GroupTableView.h"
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

    std::map<std::string, std::vector<Person>> privateGroups() override {
        std::lock_guard lock(mutex);
        ++loads;
        return groups;
    }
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
    std::optional<std::string> ownId() override { return "01001"; }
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
    std::optional<av::CameraDevice> scannerCamera() override { return std::nullopt; }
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
    void addFavorite(const std::string& number) override {
        // The storage service names a favourite after its contact.
        std::string name = number;
        for (const auto& [group, people] : groups)
            for (const auto& p : people)
                if (p.mainNumber == number) name = p.displayName;
        favs.push_back({int64_t(favs.size() + 1), number, name, 4});
    }
    void removeFavorite(int64_t id) override {
        std::erase_if(favs, [&](const FavoriteEntry& f) { return f.id == id; });
    }
    bool openContactDetails(const Person& p) override {
        opened.push_back(p);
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

    void expectSnapshot(ui::View& view, const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("contacts-snapshots");
        QApplication::processEvents();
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
    EXPECT_EQ(list->bubbleField()->text(), "  Bob");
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

TEST_F(BuddyListScreenTest, ASearchTypedWhileAReloadIsPendingStays) {
    auto list = showTab();
    list->setCoalesceSeconds(0.2);
    list->reloadCoalesced();
    list->SearchTable("Bob");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return list->coalescedReloadsRun() == 1; }, 10000));
    EXPECT_TRUE(list->isUsingCUGTable());
    EXPECT_EQ(rowNames(*list->companyTable(), 0), (std::vector<std::string>{"Bob", "Bobby"}));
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
TEST_F(BuddyListScreenTest, ListByGroupSectionsRowsAndDeletes) {
    ui::clearAlertLog();
    {
        std::lock_guard lock(host->mutex);
        host->groups["work"] = {person("01009", "Wanda", 0)};
        host->groups["Zeta"] = {};
        host->groups[""][0].presenceKnown = true; // Carol: any known presence shows online
    }
    auto screen = std::make_shared<ContactsViewController>(host);
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    QApplication::processEvents();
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

    // The service filter lists nobody; every appearance goes back to All.
    screen->setFilter(1);
    EXPECT_TRUE(screen->sections().empty());
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->sections().size(), 4u);
}

} // namespace
} // namespace zavrel::contacts
