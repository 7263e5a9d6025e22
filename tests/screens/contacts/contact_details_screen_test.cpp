// The contact details screen by kind of contact, its footer buttons, rows and favourites.
#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "platform/addressbook/ABAddressBook.h"
#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/ContactDetailsController.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::contacts {
namespace {

namespace ut = ui::testing;
using Footer = ContactDetailsController::Footer;

// Shows a ContactDetailsController in a 320 by 568 window over a fake host, and checks both what
// appears and which requests reach the host. The fake answers from plain members that a test sets
// beforehand, and records chats, calls, favourites, moves and deletes for comparison afterwards.
// Most tests hand a DetailsContact to show(), which makes the screen the root of a navigation
// stack, then tap controls and let the event loop run before reading results. Moves and deletes
// finish in the background, so their test waits on isBusy() and reads the records under the host's
// mutex.
class FakeDetailsHost : public ContactDetailsHost {
public:
    // The ids isPersonalFriend() accepts. It starts with the id bob() uses, so that contact gets
    // bar buttons without further setup.
    std::vector<std::string> friends = {"01002"};
    std::vector<std::string> favorites;
    std::vector<std::string> chats;
    std::vector<std::pair<std::string, bool>> calls;
    // When false, call() returns before it records, so calls holds accepted requests only.
    bool callsAvailable = true;

    std::optional<std::string> ownId() override { return "01001"; }
    // Independent of friends: a test that adds an id there does not make the engine know it.
    bool engineKnowsContact(const std::string& id) override { return id == "01002"; }
    bool isPersonalFriend(const std::string& id) override {
        return std::find(friends.begin(), friends.end(), id) != friends.end();
    }
    bool openChat(const std::string& number) override {
        chats.push_back(number);
        return true;
    }
    bool call(const std::string& number, bool video) override {
        if (!callsAvailable) return false;
        calls.emplace_back(number, video);
        return true;
    }
    bool hasFavorite(const std::string& number) override {
        return std::find(favorites.begin(), favorites.end(), number) != favorites.end();
    }
    // Stores without looking for a duplicate, so a second request for the same number would show
    // up as a second entry. The favourites test relies on this to see that the screen itself holds
    // the repeat back.
    bool addFavorite(const std::string& number) override {
        favorites.push_back(number);
        return true;
    }

    std::mutex mutex; // guards the fields below: the bar actions run on their own threads
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::string> deletes;
    // mainThreadUsed is sticky: once a move or delete has run on the application's thread it stays
    // true, so one check at the end of a test covers all requests before it. accept is the reply
    // that both methods give.
    bool mainThreadUsed = false, accept = true;
    // The empty name is the default group, which the move sheet offers first as "My Contacts".
    std::vector<std::string> groupNames() override { return {"", "Work"}; }
    // Ignores the id, so any contact counts as a member of Work. That is what puts the check mark
    // on Work in the move sheet.
    std::vector<std::string> groupsIncludingContact(const std::string&) override { return {"Work"}; }
    std::shared_ptr<AddContactServices> addContactServices() override { return nullptr; }
    // Records the request before answering, whether it is accepted or refused. The thread test
    // sits inside the lock because the flag is shared with the test's own thread.
    bool moveContact(const std::string& id, const std::string& group) override {
        std::lock_guard lock(mutex);
        mainThreadUsed = mainThreadUsed || QThread::currentThread() == qApp->thread();
        moves.emplace_back(id, group);
        return accept;
    }
    // A refused delete is recorded too, which is why the test with one refusal and one success
    // expects two entries.
    bool deleteContact(const std::string& id) override {
        std::lock_guard lock(mutex);
        mainThreadUsed = mainThreadUsed || QThread::currentThread() == qApp->thread();
        deletes.push_back(id);
        return accept;
    }
};

// A service user who is in the default friends list and known to the engine. He has a single
// number entry, so a footer button can act without asking which number to use.
DetailsContact bob() {
    DetailsContact c;
    c.xtarnId = "01002";
    c.displayName = "Bob Brown";
    c.accountName = "bob";
    c.isXTARNContact = true;
    c.allNumbers = {{3, "Zavrel", "01002", "01002"}};
    return c;
}

// A person without a service id, with two phone entries and one e-mail entry. In each entry the
// third value is the text shown and the fourth the one acted on: the sheet reads "home +420 222
// 000 111" while the host is asked to call "+420222000111".
DetailsContact addressBookPerson() {
    DetailsContact c;
    c.displayName = "Jana Nováková";
    c.allNumbers = {{1, "mobile", "+420 777 123 456", "+420777123456"},
                    {1, "home", "+420 222 000 111", "+420222000111"},
                    {2, "work", "jana@example.com", "jana@example.com"}};
    return c;
}

class ContactDetailsScreenTest : public ::testing::Test {
protected:
    // Test mode and scale are set before the window exists, so the window and its views start with
    // them. Scale 2 matches the "@2x" snapshots. The alert log outlives a single test, and
    // clearing it keeps assertions on its last entries about this test.
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        ui::clearAlertLog();
        host = std::make_shared<FakeDetailsHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    // Alerts and sheets are visible application-wide, so leftovers would be counted by the next
    // test, which expects exactly one sheet. The root controller is detached before the window is
    // released, pending events then run, and the scale goes back to 1 for whatever runs next in
    // the process.
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        window->setRootViewController(nullptr);
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }

    // The contact and footer are set before the controller enters the window, so its first layout
    // already has them. An empty optional is allowed and gives a screen without a contact. The
    // event loop runs once before returning, so callers can read cells and buttons straight away.
    std::shared_ptr<ContactDetailsController> show(std::optional<DetailsContact> contact) {
        auto details = std::make_shared<ContactDetailsController>(host);
        details->setContact(std::move(contact));
        details->setShowFooter(true);
        window->setRootViewController(std::make_shared<ui::NavigationController>(details));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
        return details;
    }

    // The directory is created once per process and shared by the tests, so each name must be
    // unique or a later picture replaces an earlier one. ASSERT_TRUE leaves only this helper: a
    // snapshot that fails marks the test as failed but the caller carries on.
    void expectSnapshot(const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("details-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    // Keeps the order of the navigation item, in which the first entry is the rightmost button.
    std::vector<ui::BarButtonSystemItem> rightItems(ContactDetailsController& c) {
        std::vector<ui::BarButtonSystemItem> out;
        for (const auto& item : c.navigationItem().rightBarButtonItems())
            out.push_back(item->systemItem());
        return out;
    }

    std::shared_ptr<FakeDetailsHost> host;
    std::shared_ptr<ui::Window> window;
};

TEST_F(ContactDetailsScreenTest, AFriendOnTheServiceCanBeMovedDeletedMessagedAndCalled) {
    auto details = show(bob());
    EXPECT_EQ(details->nameLabel()->text(), "Bob Brown (bob)");
    EXPECT_EQ(details->navigationItem().title(), ui::localized("Info"));
    // Trash rightmost, then Action.
    EXPECT_EQ(rightItems(*details),
              (std::vector{ui::BarButtonSystemItem::Trash, ui::BarButtonSystemItem::Action}));
    for (auto f : {Footer::TextMessage, Footer::VideoCall, Footer::VoiceCall, Footer::AddToFavorites})
        EXPECT_TRUE(details->footerButton(f)->isEnabled());
    // Taken before any tap, while no alert covers the screen.
    expectSnapshot("contacts_details_friend");

    // One phone entry: each button acts at once.
    ut::tap(*details->footerButton(Footer::VideoCall));
    ut::tap(*details->footerButton(Footer::TextMessage));
    // The second value is the video flag, true here because VideoCall was tapped.
    EXPECT_EQ(host->calls, (std::vector<std::pair<std::string, bool>>{{"01002", true}}));
    EXPECT_EQ(host->chats, std::vector<std::string>{"01002"});
    ut::tap(*details->footerButton(Footer::AddToFavorites));
    EXPECT_EQ(host->favorites, std::vector<std::string>{"01002"});
    // The first favourite raised an alert of success. It is dismissed so that it does not stand in
    // the way of the second tap.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    QApplication::processEvents();
    ut::tap(*details->footerButton(Footer::AddToFavorites));
    EXPECT_EQ(host->favorites.size(), 1u); // the same favourite is not stored twice
    const auto log = ui::alertLog();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(log.size(), 2u);
    // The two newest entries in order: the first tap reported success, the repeated one a warning.
    EXPECT_EQ(log[log.size() - 2].message, ui::localized("The favorite has been added successfully!"));
    EXPECT_EQ(log.back().title, ui::localized("Warning"));
}

TEST_F(ContactDetailsScreenTest, BackAndEscapeLeaveTheDetailsPushedOrPresented) {
    auto list = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(list);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    // Makes a new controller each time, since the previous one has been popped, and pushes it
    // without animation so that it is on top when the lambda returns.
    auto push = [&] {
        auto details = std::make_shared<ContactDetailsController>(host);
        details->setContact(bob());
        nav->pushViewController(details, false);
        QApplication::processEvents();
        return details;
    };
    // Pushed: the bar's Back, tapped, then the Escape key.
    auto details = push();
    auto back = details->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back && back->shownView()) << "a Back button in the bar";
    EXPECT_EQ(back->title(), ui::localized("Back"));
    expectSnapshot("contacts_details_back");
    ut::tap(*back->shownView());
    // Leaving may take several turns of the event loop, so the test polls for up to five seconds
    // instead of checking once. The list is compared by address: the stack must return to that
    // very controller.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return nav->topViewController() == list.get(); }, 5000));
    details = push();
    ut::pressEscape(*details->view());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return nav->topViewController() == list.get(); }, 5000));

    // The root of a presented stack: Back closes the presentation.
    auto presented = std::make_shared<ContactDetailsController>(host);
    presented->setContact(bob());
    // The details are the root of their own stack here, so there is nothing to pop to and leaving
    // has to end the presentation on list instead.
    list->presentViewController(std::make_shared<ui::NavigationController>(presented), false);
    QApplication::processEvents();
    ASSERT_TRUE(presented->navigationItem().leftBarButtonItem());
    ut::pressEscape(*presented->view());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return list->presentedViewController() == nullptr; }, 5000));
}

// The id matches the fake's ownId(), which takes away the bar buttons and disables the voice
// button, while a tap on the number row still reaches call().
TEST_F(ContactDetailsScreenTest, TheOwnContactOffersNothingButItsRowsStillCall) {
    auto c = bob();
    c.xtarnId = "01001";
    c.allNumbers = {{3, "Zavrel", "01001", "01001"}};
    // The own id is made a personal friend on purpose. Otherwise the bar would be empty just
    // because the id is missing from friends, and the test would say nothing about the own
    // contact.
    host->friends.push_back("01001");
    auto details = show(c);
    EXPECT_TRUE(rightItems(*details).empty());
    EXPECT_FALSE(details->footerButton(Footer::VoiceCall)->isEnabled());
    auto* cell = details->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_NE(cell, nullptr);
    ut::tap(*cell, ui::Point(100, 25));
    QApplication::processEvents();
    // The flag is false: a tap on a number row starts a call without video.
    EXPECT_EQ(host->calls, (std::vector<std::pair<std::string, bool>>{{"01001", false}}));
    expectSnapshot("contacts_details_own");
}

// The id 01009 is absent from friends, but the contact keeps the service flag set by bob(). The
// two rules are separate: the bar is empty while the voice button stays enabled.
TEST_F(ContactDetailsScreenTest, AServiceUserOutsideThePersonalTableHasNoBarButtons) {
    auto c = bob();
    c.xtarnId = "01009";
    c.displayName = "Ivan Ivanov";
    c.accountName = "ivan";
    c.allNumbers = {{3, "Zavrel", "01009", "01009"}};
    auto details = show(c);
    EXPECT_TRUE(rightItems(*details).empty());
    EXPECT_TRUE(details->footerButton(Footer::VoiceCall)->isEnabled());
    expectSnapshot("contacts_details_service_user");
}

TEST_F(ContactDetailsScreenTest, AnAddressBookPersonOffersItsNumbersAndMail) {
    auto details = show(addressBookPerson());
    EXPECT_TRUE(rightItems(*details).empty()); // its Edit goes again: not in the personal table
    EXPECT_FALSE(details->footerButton(Footer::VoiceCall)->isEnabled());
    // Two phones and one e-mail address each get a row, in the order of allNumbers.
    ASSERT_EQ(details->tableView()->numberOfRowsInSection(0), 3);
    expectSnapshot("contacts_details_address_book");

    // Two phone entries: a sheet with both and Cancel (the buttons act even when shown disabled).
    details->onButtonClicked(Footer::VoiceCall);
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), ui::localized("Make Audio call"));
    // The mobile number, the home number and Cancel. The e-mail entry is not offered for a call,
    // so index 1 is the home number.
    ASSERT_EQ(sheets[0]->numberOfButtons(), 3);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(1), "home +420 222 000 111");
    ASSERT_NE(sheets[0]->buttonView(1), nullptr);
    ut::tap(*sheets[0]->buttonView(1));
    QApplication::processEvents();
    EXPECT_EQ(host->calls, (std::vector<std::pair<std::string, bool>>{{"+420222000111", false}}));

    // The e-mail row hands a mailto: to the desktop.
    auto* mail = details->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0));
    ASSERT_NE(mail, nullptr);
    ut::tap(*mail, ui::Point(100, 25));
    QApplication::processEvents();
    const auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    // Only the newest entry is compared, so addresses opened earlier do not matter.
    EXPECT_EQ(opened.back(), "mailto:jana@example.com");
}

TEST_F(ContactDetailsScreenTest, CallsThatAreNotAvailableSaySo) {
    // The fake now refuses calls, and the screen has to turn that false reply into a message.
    host->callsAvailable = false;
    auto details = show(bob());
    ut::tap(*details->footerButton(Footer::VoiceCall));
    const auto log = ui::alertLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().message.find("not available"), std::string::npos);
}

TEST_F(ContactDetailsScreenTest, MovingAndDeletingRunOffTheMainThread) {
    // This test builds its own stack instead of using show(), because an accepted delete must have
    // a controller underneath to return to.
    auto root = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto details = std::make_shared<ContactDetailsController>(host);
    details->setContact(bob());
    nav->pushViewController(details, false);
    ut::ensureShown(*window);
    QApplication::processEvents();

    // Move to "My Contacts": the empty group on the wire.
    details->moveContact();
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0]->numberOfButtons(), 3); // My Contacts, Work (chosen now), Cancel: no "New Group"
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(1), "\u2713 Work");
    ut::tap(*sheets[0]->buttonView(0));
    // The request runs on another thread and the controller reports busy until it is done. A
    // time-out ends the test here, before the records are read.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !details->isBusy(); }, 10000));
    {
        // The lock lives in its own block. Held any longer, it would block the worker of the next
        // delete, which takes the same mutex, and the wait for isBusy() would time out.
        std::lock_guard lock(host->mutex);
        ASSERT_EQ(host->moves.size(), 1u);
        EXPECT_EQ(host->moves[0], (std::pair<std::string, std::string>{"01002", ""}));
    }

    // A refused delete keeps the screen; an accepted one closes it.
    host->accept = false;
    // Asks for confirmation first, and the request goes out once the alert is answered with OK.
    details->deleteContact();
    ASSERT_TRUE(ut::answerAlert("OK"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !details->isBusy(); }, 10000));
    // Lets anything queued by the finished request run, so a screen that closed in error would be
    // noticed by the next check.
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), details.get());
    host->accept = true;
    details->deleteContact();
    ASSERT_TRUE(ut::answerAlert("OK"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !details->isBusy(); }, 10000));
    QApplication::processEvents();
    EXPECT_NE(nav->topViewController(), details.get());
    std::lock_guard lock(host->mutex);
    EXPECT_EQ(host->deletes, (std::vector<std::string>{"01002", "01002"}));
    // Covers the move and both deletes, since the flag is never reset.
    EXPECT_FALSE(host->mainThreadUsed);
}

TEST_F(ContactDetailsScreenTest, WithoutAContactNothingActs) {
    auto details = show(std::nullopt);
    EXPECT_EQ(details->tableView()->numberOfRowsInSection(0), 0);
    // Called directly rather than by a tap, so the handler itself must cope with a missing
    // contact.
    details->onButtonClicked(Footer::VoiceCall);
    EXPECT_TRUE(host->calls.empty());
}

// Edit on an address-book person the user also has as a friend: the address book's form over his
// card; Done rewrites the card and the details show it.
TEST_F(ContactDetailsScreenTest, EditRewritesTheAddressBookCard) {
    auto book = addressbook::ABAddressBook::create();
    addressbook::ABPerson card;
    card.firstName = "Bob";
    card.lastName = "Brown";
    card.compositeName = "Bob Brown";
    // Only the first number is edited below. The second is there to show that saving leaves the
    // other numbers alone.
    card.phones = {{"mobile", "+420777000111"}, {"work", "1002"}};
    // The card has to be in the book before the editor opens, since Done rewrites an existing card
    // rather than adding one: the book must still hold one person at the end.
    ASSERT_TRUE(book->savePerson(card));
    DetailsContact contact;
    contact.xtarnId = "01002"; // a friend: the Edit button stays
    contact.displayName = "Bob Brown";
    contact.person = card;
    contact.allNumbers = {{1, "mobile", "+420777000111", "+420777000111"}, {1, "work", "1002", "1002"}};
    auto details = show(contact);
    ASSERT_EQ(rightItems(*details), std::vector<ui::BarButtonSystemItem>{ui::BarButtonSystemItem::Edit});
    details->navigationItem().rightBarButtonItems()[0]->trigger();
    QApplication::processEvents();
    auto* nav = details->navigationController();
    // The editor is pushed on the same stack as the details. The cast gives null if any other kind
    // of controller is on top.
    auto* editor = dynamic_cast<ui::PersonEditorViewController*>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->firstNameField()->text(), "Bob");
    EXPECT_EQ(editor->phoneField()->text(), "+420777000111");
    editor->lastNameField()->setText("Braun");
    editor->phoneField()->setText("+420777000222");
    editor->doneButtonItem()->trigger();
    QApplication::processEvents();
    ASSERT_EQ(nav->topViewController(), details.get());
    // The card in its file, the work number kept.
    book->revert();
    const auto people = book->copyArrayOfAllPeople();
    ASSERT_EQ(people.size(), 1u);
    // The composite name was stored as "Bob Brown" and only the last name was edited, so saving
    // has to rebuild it.
    EXPECT_EQ(people[0].compositeName, "Bob Braun");
    ASSERT_EQ(people[0].phones.size(), 2u);
    EXPECT_EQ(people[0].phones[0].value, "+420777000222");
    EXPECT_EQ(people[0].phones[1].value, "1002");
    // The details show the saved card.
    EXPECT_EQ(details->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(details->nameLabel()->text(), "Bob Braun");
    // Removes the stored card, so that later tests do not start with Bob in the book.
    std::filesystem::remove_all(addressbook::ABAddressBook::defaultContactsDirectory());
}

} // namespace
} // namespace zavrel::contacts
