// The contacts screens over the running engine: the friend service's groups reach the buddy list.
#include <QApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnStorageService.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/AddContactRoutine.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/operator_directory.h"

namespace zavrel::contacts {
namespace engine_contacts_host_test {

using engine::NgnEngine;

// The engine is one instance for the whole process, so the function-local static initializes and
// starts it on the first call. Later calls only test the stored result, which means a failed start
// is reported by every test that follows.
void startEngineOnce() {
    static const bool started = [] {
        // Set ahead of initialize() so the engine finds it in the environment from the beginning.
        // The last argument, 1, replaces a value inherited from the shell.
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

// The engine outlives each test, so whatever a test leaves in the friend service is seen by the
// next one. SetUp therefore adds the same two contacts every time and TearDown takes them out
// again. A test that adds others has to delete them itself.
class EngineContactsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineOnce();
        ui::setTestMode(true);
        web = std::make_unique<web_test::FakeOperatorSetup>(); // own id 01001
        friends = NgnEngine::getInstance()->getFriendService();
        // The id comes first, then account name, display name and e-mail; the last field is the
        // group, which is where the tests look for him.
        friends->AddContact({"01002", "bob", "Bob Brown", "bob@example.com", "", "Work"});
        // The account's own id stored as a friend, without a group, gives the buddy list something
        // it has to leave out.
        friends->AddContact({"01001", "me", "Me", "", "", ""});
    }
    void TearDown() override {
        friends->DeleteContact("01002");
        friends->DeleteContact("01001");
        // The fake goes only after both deletes, so they still run with it in place. The event
        // loop then gets a turn to finish what is queued before the next test begins.
        web.reset();
        QApplication::processEvents();
    }
    std::unique_ptr<web_test::FakeOperatorSetup> web;
    std::shared_ptr<engine::NgnFriendService> friends;
};

TEST_F(EngineContactsHostTest, CopiesTheFriendServicesGroups) {
    EngineContactsHost host;
    EXPECT_EQ(host.ownId(), "01001");
    const auto groups = host.privateGroups();
    // Fatal checks, because at() throws for a missing group and the [0] below needs an element.
    ASSERT_TRUE(groups.count("Work"));
    ASSERT_EQ(groups.at("Work").size(), 1u);
    const auto& bob = groups.at("Work")[0];
    EXPECT_EQ(bob.xtarnId, "01002");
    EXPECT_EQ(bob.displayName, "Bob Brown");
    EXPECT_EQ(bob.accountName, "bob");
    EXPECT_TRUE(bob.isXTARNContact);
    ASSERT_NE(bob.source, nullptr);
    EXPECT_TRUE(host.isPersonalFriend("01002"));
    EXPECT_FALSE(host.isPersonalFriend("01009"));
    const auto names = host.groupNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Work"), names.end());
    // Details of a contact without a details screen set: not opened, no crash.
    EXPECT_FALSE(host.openContactDetails(bob));
}

TEST_F(EngineContactsHostTest, TheBuddyListShowsTheFriendAndNotTheOwnAccount) {
    auto host = std::make_shared<EngineContactsHost>();
    std::vector<std::string> shown;
    // The handler stands in for a details screen: it notes which contact arrives and returns true
    // for opened. It refers to the local vector, so it must not be called after this test ends.
    host->showContactDetails = [&](const std::shared_ptr<engine::NgnContact>& c) {
        shown.push_back(c->xtarnId());
        return true;
    };
    auto list = std::make_shared<BuddyListContact>(host);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(list));
    window->makeKeyAndVisible();
    ui::testing::ensureShown(*window);
    QApplication::processEvents();
    const TreeViewItem* work = nullptr;
    for (const auto& item : list->privateData())
        if (item.groupName == "Work") work = &item;
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->subTreeViewItemArray.size(), 1u);
    EXPECT_EQ(work->subTreeViewItemArray[0].person.xtarnId, "01002");
    // Every group is searched, not just "Work", since the own account was added without a group
    // and could turn up under another heading.
    for (const auto& item : list->privateData())
        for (const auto& child : item.subTreeViewItemArray)
            EXPECT_NE(child.person.xtarnId, "01001");
    list->OpenDetailContact(work->subTreeViewItemArray[0].person);
    EXPECT_EQ(shown, std::vector<std::string>{"01002"});
    window->setRootViewController(nullptr);
}

// Against the operator's directory (as scripts/local-operator serves it): the search pages, and an
// add, a move and a delete reach the server's friend list and the friend service alike.
TEST_F(EngineContactsHostTest, AddsMovesAndDeletesAtTheOperator) {
    // Each entry is id, display name, e-mail, account name. Eve's account name "carolina" is there
    // so that a search for "carol" has to match on a second field.
    test::OperatorDirectory directory(web->fake(), {{"01001", "Me", "", "me"},
                                                    {"01003", "Carol Clark", "carol@example.com", "carol"},
                                                    {"01004", "Dave Dvorak", "", "dave"},
                                                    {"01005", "Eve Evans", "", "carolina"}});
    EngineContactsHost host;
    // Fetches one page of at most two records, starting at offset from, and reduces it to the user
    // ids so that order and content compare in one step.
    auto page = [&](const std::string& search, int from) {
        std::vector<std::string> ids;
        for (const auto& r :
             readDirectoryRecords(foundation::Value(*host.getUserList(search, from, 2))).records)
            ids.push_back(r.userId);
        return ids;
    };
    EXPECT_EQ(page("carol", 0), (std::vector<std::string>{"01003", "01005"})); // name or account name
    // "0100" matches all four users: 01001, 01003, 01004, 01005. Skipping two leaves 01004 and
    // 01005, so the own account counts towards the offset.
    EXPECT_EQ(page("0100", 2), (std::vector<std::string>{"01004", "01005"}));
    EXPECT_TRUE(page("nobody", 0).empty());

    const auto added = runAddContact(*host.addContactServices(), {"01003", "Work", true});
    EXPECT_EQ(added.kind, AddContactOutcome::Kind::Added) << added.alertMessage;
    using Friends = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(directory.friendsOf("01001"), (Friends{{"01003", "Work"}}));
    EXPECT_TRUE(host.isPersonalFriend("01003"));
    // Added again: already a friend, the server is not asked.
    EXPECT_EQ(runAddContact(*host.addContactServices(), {"01003", "Work", true}).kind,
              AddContactOutcome::Kind::AlreadyFriend);
    // Still the single form from the first add, which shows that the second attempt ended before
    // any request.
    EXPECT_EQ(web->fake().forms(3050).size(), 1u);

    ASSERT_TRUE(host.moveContact("01003", "Family"));
    // One pair with the new group: the move replaces the old entry and does not put him in both
    // groups.
    EXPECT_EQ(directory.friendsOf("01001"), (Friends{{"01003", "Family"}}));
    EXPECT_EQ(host.groupsIncludingContact("01003"), std::vector<std::string>{"Family"});
    ASSERT_TRUE(host.deleteContact("01003"));
    EXPECT_TRUE(directory.friendsOf("01001").empty());
    EXPECT_FALSE(host.isPersonalFriend("01003"));
    // Someone the directory does not know cannot be added; nothing is stored.
    EXPECT_EQ(runAddContact(*host.addContactServices(), {"09999", "Work", true}).kind,
              AddContactOutcome::Kind::Failed);
    EXPECT_FALSE(host.isPersonalFriend("09999"));
    // The directory is a local and dies with the test body, while the fake lives on until
    // TearDown.
    web->fake().server().stop(); // before the directory it answers from
}

// The history database held by another program (an exclusive transaction): a favourite that could not
// be stored says so, from the friend's details and from the list alike; let go, the same tap stores it.
TEST_F(EngineContactsHostTest, AFavoriteThatCouldNotBeStoredSaysSo) {
    ui::clearAlertLog();
    auto host = std::make_shared<EngineContactsHost>();
    auto storage = NgnEngine::getInstance()->getStorageService();
    // Closes the alerts on screen so that the next tap starts from a clear window. Their log
    // entries remain, which is why the messages can be checked afterwards.
    auto dismissAlerts = [] {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        QApplication::processEvents();
    };
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(engine::NgnStorageService::databasePath().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, whereas a plain BEGIN would wait for the first statement
    // and leave the engine's connection free to write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    DetailsContact bob;
    bob.xtarnId = "01002";
    bob.displayName = "Bob Brown";
    bob.isXTARNContact = true;
    bob.allNumbers = {{3, "Zavrel", "01002", "01002"}};
    auto details = std::make_shared<ContactDetailsController>(host);
    details->setContact(bob);
    details->setShowFooter(true);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(details));
    window->makeKeyAndVisible();
    ui::testing::ensureShown(*window);
    QApplication::processEvents();
    const auto addFromDetails = [&] {
        ui::testing::tap(*details->footerButton(ContactDetailsController::Footer::AddToFavorites));
        dismissAlerts();
    };
    Person person;
    person.xtarnId = "01002";
    person.mainNumber = "01002";
    auto list = std::make_shared<BuddyListContact>(host);
    const auto addFromList = [&] {
        list->addFavorites(person);
        dismissAlerts();
    };
    // The two lambdas have different types, so both are wrapped in std::function to share one
    // list. Details screen first, then buddy list, under the same lock.
    for (const std::function<void()>& add :
         {std::function<void()>(addFromDetails), std::function<void()>(addFromList)}) {
        add();
        ASSERT_FALSE(ui::alertLog().empty());
        EXPECT_EQ(ui::alertLog().back().message, ui::localized("The favorite could not be added."));
        EXPECT_FALSE(host->hasFavorite("01002"));
    }

    // Ends the transaction and releases the lock without having changed anything in the database.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The same controller and button as before, not rebuilt, so the earlier failure must not have
    // left the screen unable to store.
    addFromDetails();
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("The favorite has been added successfully!"));
    ASSERT_TRUE(host->hasFavorite("01002"));
    // The favourite is in the database file and would outlast the test, making the hasFavorite
    // checks above fail on a later run.
    storage->deleteFavorite(storage->favoriteWithNumber("01002"));
    window->setRootViewController(nullptr);
}

} // namespace engine_contacts_host_test
} // namespace zavrel::contacts
