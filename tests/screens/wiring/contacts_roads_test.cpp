// The Contacts tab and the Keypad as the application builds them, signed in against kamailio with the
// operator's web API faked (the directory with the account's friends, and meetings): what a person
// reaches by taps there goes out to the right server.
#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/av/Camera.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatViewController.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/dialer/FavoritesViewController.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/dialer/RecentsViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingsView.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

// A PNG of the text made by qrencode.
std::string qrCodePicture(const std::string& text) {
    static int counter = 0;
    const std::string path =
        zavrel::test::makeTempDir("codes") + "/code" + std::to_string(++counter) + ".png";
    FILE* in = ::popen(("qrencode -s 4 -m 4 -o '" + path + "'").c_str(), "w");
    if (!in) return {};
    std::fwrite(text.data(), 1, text.size(), in);
    return ::pclose(in) == 0 ? path : std::string();
}

class ContactsRoads : public signedinapp::SignedInApplicationTest {
protected:
    void SetUp() override {
        SignedInApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        directory_ = std::make_unique<zavrel::test::OperatorDirectory>(
            *operator_,
            std::vector<zavrel::test::DirectoryUser>{{"01001", "Alice Adams", "alice@example.com", "alice"},
                                                     {"01002", "Bob Brown", "bob@example.com", "bob"},
                                                     {"01003", "Carol Clark", "carol@example.com", "carol"}});
        directory_->befriend("01001", "01002", "");
        directory_->befriend("01001", "01003", "Team");
        meetings_ = std::make_unique<zavrel::test::FakeMeetings>(*operator_);
    }

    void signIn() {
        ASSERT_NO_FATAL_FAILURE(launchAndLogIn(
            [](zavrel::screens::iZavrelAppDelegate& d) { d.setFreeDiskSpaceSource([] { return 1e12; }); }));
        ASSERT_TRUE(
            waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, 20000))
            << kamailio_->output();
        ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
        auto friends = NgnEngine::getInstance()->getFriendService();
        ASSERT_TRUE(waitUntil(
            [&] {
                return !friends->isLoading() && friends->getContactByXtarnId("01002") &&
                       friends->getContactByXtarnId("01003");
            },
            20000))
            << "the friend list never arrived from the web-API fake";
    }

    // The Contacts tab in front, at its root.
    zavrel::contacts::BuddyListContact* contactsTab() {
        auto& delegate = *app_->delegate();
        delegate.selectTabContacts();
        nav_ = dynamic_cast<ui::NavigationController*>(delegate.tabBarController()->selectedViewController());
        if (!nav_) return nullptr;
        nav_->popToRootViewController(false);
        QApplication::processEvents();
        return dynamic_cast<zavrel::contacts::BuddyListContact*>(nav_->viewControllers().front().get());
    }

    // The row of the person named, scrolled into sight; waits for the list to show it.
    static zavrel::contacts::SubCell* row(ui::TableView& table, const std::string& name, int ms = 10000) {
        zavrel::contacts::SubCell* found = nullptr;
        waitUntil(
            [&] {
                QApplication::processEvents();
                for (int section = 0; !found && section < table.numberOfSections(); ++section)
                    for (int r = 0; !found && r < table.numberOfRowsInSection(section); ++r) {
                        const auto ip = ui::IndexPath::forRow(r, section);
                        table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                        auto* cell =
                            dynamic_cast<zavrel::contacts::SubCell*>(table.cellForRowAtIndexPath(ip));
                        if (cell && cell->nameLabel()->text() == name) found = cell;
                    }
                return found != nullptr;
            },
            ms);
        return found;
    }

    static void tapRow(ui::TableView& table, const std::string& name) {
        auto* cell = row(table, name);
        ASSERT_NE(cell, nullptr) << name << " is not listed";
        ut::tap(*cell, ui::Point(120, cell->bounds().height() / 2));
        QApplication::processEvents();
    }

    static void tapBarItem(const ui::BarButtonItemPtr& item) {
        ASSERT_TRUE(item && item->shownView()) << "the button is on the bar";
        ut::tap(*item->shownView());
        QApplication::processEvents();
    }

    // The item of the sheet in front with this title.
    static void tapSheetItem(const std::string& title) {
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.empty()) << "no menu open";
        auto sheet = sheets.back();
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == title) {
                ut::tap(*sheet->buttonView(i));
                QApplication::processEvents();
                return;
            }
        FAIL() << "the menu has no " << title;
    }

    static void chooseSegment(zavrel::contacts::BuddyListContact& list, int segment) {
        auto* segments = list.segmentedControl();
        const double width = segments->bounds().width() / segments->numberOfSegments();
        ut::tap(*segments, ui::Point(width * (segment + 0.5), segments->bounds().height() / 2));
        QApplication::processEvents();
    }

    // A call to the party went out: the history has it once the registrar refused it (nobody is
    // signed in as the party); the call is ended.
    static bool callWentOutTo(const std::string& party) {
        auto history = NgnEngine::getInstance()->getHistoryService();
        const bool placed = waitUntil(
            [&] {
                for (const auto& [id, e] : history->events())
                    if (e && e->remoteParty().find(party) != std::string::npos) return true;
                return false;
            },
            20000);
        zavrel::engine::NgnAVSession::hangupAll();
        waitUntil([] { return !zavrel::engine::NgnAVSession::hasSessions(); }, 10000);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        return placed;
    }

    // The Keypad tab, selected; null when there is none.
    zavrel::dialer::NumpadViewController* keypadTab() {
        auto* tabs = app_->delegate()->tabBarController();
        for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
            auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[i].get());
            auto* keypad = nav && !nav->viewControllers().empty()
                               ? dynamic_cast<zavrel::dialer::NumpadViewController*>(
                                     nav->viewControllers().front().get())
                               : nullptr;
            if (!keypad) continue;
            tabs->setSelectedIndex(int(i));
            QApplication::processEvents();
            return keypad;
        }
        return nullptr;
    }

    // The row showing this title, scrolled into sight; null when none does.
    static ui::TableViewCell* rowTitled(ui::TableView& table, const std::string& title) {
        std::function<bool(const ui::View&)> shows = [&](const ui::View& v) {
            if (auto* label = dynamic_cast<const ui::Label*>(&v); label && label->text() == title)
                return true;
            for (const auto& sub : v.subviews())
                if (shows(*sub)) return true;
            return false;
        };
        for (int section = 0; section < table.numberOfSections(); ++section)
            for (int r = 0; r < table.numberOfRowsInSection(section); ++r) {
                const auto ip = ui::IndexPath::forRow(r, section);
                table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                QApplication::processEvents();
                if (auto* cell = table.cellForRowAtIndexPath(ip); cell && shows(*cell)) return cell;
            }
        return nullptr;
    }

    // The tab bar's button with this title (More's at the bar's end), tapped.
    void tapTab(const std::string& title) {
        auto* tabs = app_->delegate()->tabBarController();
        const int more = int(ui::TabBarController::kMaxBarItems) - 1;
        int at = title == ui::localized("More") ? more : -1;
        for (int i = 0; at < 0 && i < more && size_t(i) < tabs->viewControllers().size(); ++i)
            if (tabs->viewControllers()[size_t(i)]->tabBarItem().title() == title) at = i;
        ASSERT_GE(at, 0) << title << " is not on the tab bar";
        ut::tap(*tabs->tabBar()->itemView(at));
        QApplication::processEvents();
    }

    // The screen on top of the tab shown, once it is of this class and has appeared.
    template <class Screen> Screen* shownOnTop(int ms = 5000) {
        Screen* screen = nullptr;
        waitUntil(
            [&] {
                QApplication::processEvents();
                auto* nav = dynamic_cast<ui::NavigationController*>(
                    app_->delegate()->tabBarController()->selectedViewController());
                screen = nav ? dynamic_cast<Screen*>(nav->topViewController()) : nullptr;
                return screen && screen->view()->window() && screen->isVisible();
            },
            ms);
        return screen;
    }

    std::unique_ptr<zavrel::test::OperatorDirectory> directory_;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings_;
    ui::NavigationController* nav_ = nullptr;
};

// The bar's people button, a friend chosen, the action button's "Delete" and "Yes": the friend is gone
// at the operator and from the list.
TEST_F(ContactsRoads, MultiSelectDeletesAFriendAtTheServer) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    ui::TableView& table = *list->privateTable();
    ASSERT_NE(row(table, "Bob Brown"), nullptr);

    tapBarItem(list->navigationItem().leftBarButtonItem());
    ASSERT_FALSE(list->isSingle()) << "the people button enters multi-select";
    tapRow(table, "Bob Brown");
    EXPECT_EQ(nav_->topViewController(), list) << "a tap in multi-select chooses, it opens nothing";
    tapBarItem(list->callButton());
    tapSheetItem(ui::localized("Delete"));
    ASSERT_TRUE(ut::answerAlert(ui::localized("Yes")));

    EXPECT_TRUE(waitUntil(
        [&] {
            const auto friends = directory_->friendsOf("01001");
            return std::none_of(friends.begin(), friends.end(),
                                [](const auto& f) { return f.first == "01002"; });
        },
        10000))
        << "the operator still has Bob";
    EXPECT_TRUE(waitUntil([&] { return !list->isDeleting(); }, 10000));
    EXPECT_EQ(row(table, "Bob Brown", 500), nullptr) << "Bob is still listed";
    EXPECT_NE(row(table, "Carol Clark"), nullptr);
    EXPECT_TRUE(list->isSingle());
}

// Two friends chosen and "Invite to MCU conference": a meeting with both is created at the operator.
TEST_F(ContactsRoads, MultiSelectInvitesTwoFriendsToAMeeting) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    ui::TableView& table = *list->privateTable();
    ASSERT_NE(row(table, "Carol Clark"), nullptr);

    tapBarItem(list->navigationItem().leftBarButtonItem());
    tapRow(table, "Bob Brown");
    tapRow(table, "Carol Clark");
    tapBarItem(list->callButton());
    tapSheetItem(ui::localized("Invite to MCU conference"));

    ASSERT_TRUE(waitUntil([&] { return !meetings_->createForms().empty(); }, 15000))
        << "no meeting was created";
    const auto form = meetings_->createForms().front();
    const std::string invited = form.count("xtarnid_list") ? form.at("xtarnid_list") : "";
    EXPECT_NE(invited.find("1002"), std::string::npos) << invited;
    EXPECT_NE(invited.find("1003"), std::string::npos) << invited;
}

// The tab reads "My Number:" with the account's id once signed in. On "Favorites" the rows show each
// favourite's kind; a chat favourite's tap opens its chat, a voice favourite's tap calls.
TEST_F(ContactsRoads, AFavouritesTapOpensItsChatOrCalls) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->userIdLabel()->text(), ui::localized("My Number: ") + "01001");
    auto storage = NgnEngine::getInstance()->getStorageService();
    ASSERT_TRUE(storage->addFavorite(std::make_shared<zavrel::engine::NgnFavorite>("01002", 4)));
    chooseSegment(*list, 0);
    ui::TableView* table = list->favoritesTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    // Added while the segment shows: the list follows the storage service.
    ASSERT_TRUE(storage->addFavorite(std::make_shared<zavrel::engine::NgnFavorite>("01003", 1)));
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return table->numberOfRowsInSection(0) == 2;
        },
        5000));
    auto rowOf = [&](const std::string& name) -> zavrel::dialer::FavoriteCell* {
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto* cell = dynamic_cast<zavrel::dialer::FavoriteCell*>(
                table->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0)));
            if (cell && cell->labelDisplayName()->text() == name) return cell;
        }
        return nullptr;
    };
    auto* bob = rowOf("Bob Brown");
    ASSERT_NE(bob, nullptr) << "a favourite's row names its contact";
    EXPECT_EQ(bob->phoneTypeIcon(), "type_sms");
    ut::tap(*bob);
    QApplication::processEvents();
    auto* messages = dynamic_cast<ui::NavigationController*>(
        app_->delegate()->tabBarController()->selectedViewController());
    ASSERT_NE(messages, nullptr);
    auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(messages->topViewController());
    ASSERT_NE(chat, nullptr) << "the chat favourite opens the chat";
    EXPECT_EQ(chat->remoteParty(), "01002");

    list = contactsTab();
    auto* carol = rowOf("Carol Clark");
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->phoneTypeIcon(), "type_audio");
    ut::tap(*carol);
    EXPECT_TRUE(callWentOutTo("01003")) << "the voice favourite placed no call";
}

// A person of the address book (a vCard in the contacts folder) is under "All" by initial and found by
// the tab's search; on the service's segment he is not.
TEST_F(ContactsRoads, AnAddressBookPersonIsUnderAllAndFoundBySearch) {
    const std::string folder = zavrel::addressbook::ABAddressBook::defaultContactsDirectory();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/dana.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dana Holt\r\nN:Holt;Dana;;;\r\n"
                                           "TEL;TYPE=CELL:5550107\r\nEND:VCARD\r\n";
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    ui::TableView& table = *list->privateTable();
    EXPECT_EQ(row(table, "Dana Holt", 1000), nullptr) << "not one of the service's contacts";
    chooseSegment(*list, 2);
    ASSERT_NE(row(table, "Dana Holt"), nullptr) << "the address book's person is not under All";
    ASSERT_NE(row(table, "Bob Brown"), nullptr) << "nor are the service's contacts";
    const auto index = table.dataSource()->sectionIndexTitlesForTableView(table);
    ASSERT_GE(index.size(), 3u) << "an index: the company groups and the initials";
    EXPECT_EQ(index.front(), "CG");

    ut::tap(*list->searchButton());
    ut::typeText(*list->searchBar()->textField(), "dana");
    QApplication::processEvents();
    EXPECT_NE(row(*list->companyTable(), "Dana Holt"), nullptr) << "the search does not find her";

    // A click on the list's empty part, below the one row found, ends the editing and keeps what was
    // found; with nothing typed, it ends the search.
    auto clickBelowTheRows = [&] {
        const ui::Rect tables = list->companyTable()->frame();
        ut::tap(*list->view(), {tables.center().x, tables.maxY() - 20});
    };
    clickBelowTheRows();
    EXPECT_FALSE(list->isSearching());
    EXPECT_FALSE(list->searchBar()->showsCancelButton());
    EXPECT_TRUE(list->segmentedControl()->isEnabled()) << "the segments stay grey";
    EXPECT_TRUE(list->addButton()->isEnabled()) << "\"+\" stays grey";
    EXPECT_EQ(list->searchBar()->text(), "dana");
    EXPECT_NE(row(*list->companyTable(), "Dana Holt"), nullptr);

    ut::tap(*list->searchBar()->textField());
    list->searchBar()->setText("");
    clickBelowTheRows();
    EXPECT_FALSE(list->isSearching());
    EXPECT_TRUE(list->searchBar()->isHidden()) << "an empty search is not ended";
    EXPECT_TRUE(list->segmentedControl()->isEnabled());

    // Escape, typing in the field, is the search's Cancel.
    ut::tap(*list->searchButton());
    ut::typeText(*list->searchBar()->textField(), "dana");
    ut::pressEscape(*list->searchBar()->textField());
    EXPECT_FALSE(list->isSearching()) << "Escape left the search being edited";
    EXPECT_TRUE(list->searchBar()->isHidden());
    EXPECT_EQ(list->searchBar()->text(), "");
    EXPECT_TRUE(list->addButton()->isEnabled());
}

// A file in the contacts folder that holds no card is named to the person in an alert, once: the
// folder read again (a card added beside it) tells nothing more.
TEST_F(ContactsRoads, AContactFileThatCannotBeReadIsToldOnce) {
    const std::string folder = zavrel::addressbook::ABAddressBook::defaultContactsDirectory();
    std::filesystem::create_directories(folder);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ui::clearAlertLog();
    std::ofstream(folder + "/garbled.vcf") << "\x01\x02 not a card\n";
    ASSERT_TRUE(waitForAlert("garbled.vcf"));
    const auto told = alertWith("garbled.vcf");
    EXPECT_EQ(told->message,
              "Cannot read the contact file " + folder + "/garbled.vcf: it holds no contact card.");
    EXPECT_TRUE(ut::answerAlert("OK"));

    std::ofstream(folder + "/fay.vcf") << "BEGIN:VCARD\r\nFN:Fay Lind\r\nTEL:5550108\r\nEND:VCARD\r\n";
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    chooseSegment(*list, 2);
    ASSERT_NE(row(*list->privateTable(), "Fay Lind"), nullptr) << "the folder was not read again";
    const auto log = ui::alertLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const ui::AlertRecord& r) {
                                return r.message.find("garbled.vcf") != std::string::npos;
                            }),
              1);
}

// On the Keypad a number typed on the keyboard is what the call key calls: the call goes out to the
// registrar.
TEST_F(ContactsRoads, ANumberTypedOnTheKeypadIsCalled) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* keypad = keypadTab();
    ASSERT_NE(keypad, nullptr);
    ui::TextField& field = *keypad->labelNumber();
    ut::tap(field);
    ut::typeText(field, "01009");
    ut::tap(*keypad->key(zavrel::dialer::kKeyAudioCall));
    EXPECT_TRUE(callWentOutTo("01009")) << "the typed number was not called";

    // A number pasted as it is written elsewhere keeps its digits.
    ut::tap(field);
    ut::pressKey(field, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText("(010) 0-8");
    ut::pressKey(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "01008");
    ut::tap(*keypad->key(zavrel::dialer::kKeyAudioCall));
    EXPECT_TRUE(callWentOutTo("01008")) << "the pasted number was not called";
}

// The Keypad dials the number typed, whatever the field shows of it: a long number (shortened in the
// field) with a key of the pad clicked while the field is still edited, and digits of other scripts
// typed or pasted, which go in as the pad's own. The recents keep the number dialled.
TEST_F(ContactsRoads, TheKeypadDialsTheNumberTypedWhateverTheFieldShows) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* keypad = keypadTab();
    ASSERT_NE(keypad, nullptr);
    ui::TextField& field = *keypad->labelNumber();
    struct Case {
        const char* what;
        std::string typed, pasted;
        int key; // a key of the pad clicked while the field is edited, -1 none
        std::string dialled;
    };
    const Case cases[] = {
        {"30 digits and a key", "012345678901234567890123456789", "", 5, "0123456789012345678901234567895"},
        {"full-width digits pasted", "", "\uFF10\uFF11\uFF10\uFF10\uFF12", -1, "01002"},
        {"Arabic-Indic digits typed", "\u0660\u0661\u0660\u0660\u0663", "", -1, "01003"},
        {"full-width digits typed after ASCII ones", "01\uFF10\uFF10\uFF14", "", -1, "01004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ut::tap(field);
        ASSERT_TRUE(field.isFirstResponder());
        if (!c.typed.empty()) ut::typeText(field, c.typed);
        if (!c.pasted.empty()) {
            QApplication::clipboard()->setText(QString::fromStdString(c.pasted));
            ut::pressKey(field, Qt::Key_V, Qt::ControlModifier);
        }
        if (c.key >= 0) ut::tap(*keypad->key(c.key));
        ut::pressReturn(field);
        EXPECT_FALSE(field.isFirstResponder());
        EXPECT_EQ(keypad->longText(), c.dialled);
        ut::tap(*keypad->key(zavrel::dialer::kKeyAudioCall));
        EXPECT_TRUE(callWentOutTo(c.dialled)) << "no call to " << c.dialled;
        EXPECT_EQ(field.text(), "") << "the call started: the field is empty";
    }
    for (const auto& [id, e] : NgnEngine::getInstance()->getHistoryService()->events())
        EXPECT_EQ(e->remoteParty().find("..."), std::string::npos) << e->remoteParty();
}

// "All" with a long list: a tap on the index's "B" shows the B section and opens nobody's details,
// whoever lies under the pointer.
TEST_F(ContactsRoads, ATapOnTheIndexOnlyScrolls) {
    const std::string folder = zavrel::addressbook::ABAddressBook::defaultContactsDirectory();
    std::filesystem::create_directories(folder);
    for (const char* first : {"Abe", "Ada", "Al",  "Amy", "Ann", "Ben", "Bea", "Bill", "Bo",  "Dan",
                              "Dee", "Don", "Eve", "Ed",  "Fay", "Flo", "Gus", "Hal",  "Ian", "Ivy"})
        std::ofstream(folder + "/" + first + ".vcf")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" << first << " Test\r\nN:Test;" << first
            << ";;;\r\nTEL;TYPE=CELL:555" << first[0] << "\r\nEND:VCARD\r\n";
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    ui::TableView& table = *list->privateTable();
    chooseSegment(*list, 2);
    ASSERT_NE(row(table, "Ivy Test"), nullptr);
    table.setContentOffset({0, 0});
    ui::View* index = table.sectionIndexView();
    ASSERT_NE(index, nullptr);
    const auto titles = table.dataSource()->sectionIndexTitlesForTableView(table);
    const auto b = std::find(titles.begin(), titles.end(), "B");
    ASSERT_NE(b, titles.end());
    // The titles are centred in the column, 16 points each at most.
    const double h = index->bounds().height(), step = std::min(h / double(titles.size()), 16.0);
    const double y = (h - step * double(titles.size())) / 2 + step * (double(b - titles.begin()) + 0.5);
    ut::tap(*index, ui::Point(index->bounds().width() / 2, y));
    QApplication::processEvents();
    EXPECT_EQ(nav_->topViewController(), list) << "the row under the index opened";
    const int section = table.dataSource()->sectionForSectionIndexTitle(table, "B", int(b - titles.begin()));
    EXPECT_EQ(table.contentOffset().y,
              std::min(table.rectForSection(section).y(), table.maximumContentOffset().y));
}

// "Add Zavrel Friend": a search that finds 45 people lists 20; the wheel turned on at the end of the
// list brings the next 20, as a drag past the end does.
TEST_F(ContactsRoads, TheWheelAtTheEndOfTheDirectoryLoadsItsNextPage) {
    std::vector<zavrel::test::DirectoryUser> users{{"01001", "Alice Adams", "alice@example.com", "alice"},
                                                   {"01002", "Bob Brown", "bob@example.com", "bob"},
                                                   {"01003", "Carol Clark", "carol@example.com", "carol"}};
    for (int i = 10; i < 55; ++i)
        users.push_back({"020" + std::to_string(i), "Walker " + std::to_string(i), "", "walker"});
    directory_ = std::make_unique<zavrel::test::OperatorDirectory>(*operator_, users);
    directory_->befriend("01001", "01002", "");
    directory_->befriend("01001", "01003", "Team");
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    chooseSegment(*list, 1);
    tapBarItem(list->navigationItem().rightBarButtonItem());
    ASSERT_NO_FATAL_FAILURE(tapSheetItem(ui::localized("Add Zavrel Friend")));
    auto* search = dynamic_cast<zavrel::contacts::AddContactViewController*>(nav_->topViewController());
    ASSERT_NE(search, nullptr);
    ui::TableView& table = *search->tableView();
    ut::tap(*search->searchBar()->textField());
    ut::typeText(*search->searchBar()->textField(), "walker");
    ut::pressReturn(*search->searchBar()->textField());
    ASSERT_TRUE(waitUntil([&] { return table.numberOfRowsInSection(0) == 20; }, 15000));
    ASSERT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 15000));

    // Down to the end a notch at a time, where the list shows, then three notches on.
    const auto middle = [&] { return ui::Point(160, table.contentOffset().y + table.bounds().height() / 2); };
    for (int i = 0; i < 40 && table.contentOffset().y < table.maximumContentOffset().y; ++i)
        ut::wheel(table, middle(), -1);
    ASSERT_EQ(table.contentOffset().y, table.maximumContentOffset().y);
    EXPECT_EQ(table.numberOfRowsInSection(0), 20) << "no page before the end";
    ut::wheel(table, middle(), -3);
    EXPECT_TRUE(waitUntil([&] { return table.numberOfRowsInSection(0) == 40; }, 20000))
        << "the wheel at the end brought no next page";
}

} // namespace

// The favourites picker ("+" on the Favorites segment) leaves by its Back and by Escape, also once the
// window was minimised and restored and a group's header was tapped meanwhile.
TEST_F(ContactsRoads, TheFavouritesPickerLeavesByBackOrEscape) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    chooseSegment(*list, 0);
    auto* window = ui::Window::keyWindow();
    ASSERT_NE(window, nullptr);
    auto& app = ui::Application::sharedApplication();
    const struct {
        const char* way;
        std::function<void(zavrel::contacts::BuddyListContact&)> take;
    } ways[] = {
        {"Back", [](zavrel::contacts::BuddyListContact& picker) { tapBarItem(picker.backButton()); }},
        {"Escape", [window](zavrel::contacts::BuddyListContact&) { ut::pressEscape(*window); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_EQ(list->navigationItem().rightBarButtonItems().size(), 1u);
        tapBarItem(list->navigationItem().rightBarButtonItems().front());
        auto* picker = list->favoritesPicker();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                QApplication::processEvents();
                return picker->view()->window() && picker->isSingle();
            },
            5000));
        app.setApplicationState(ui::ApplicationState::Background);
        QApplication::processEvents();
        app.setApplicationState(ui::ApplicationState::Active);
        QApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return picker->privateTable()->headerViewForSection(1) != nullptr; }));
        ut::tap(*picker->privateTable()->headerViewForSection(1));
        QApplication::processEvents();
        way.take(*picker);
        EXPECT_TRUE(waitUntil(
            [&] {
                QApplication::processEvents();
                return !picker->view()->window() && list->isVisible();
            },
            5000))
            << "the picker stays on the Contacts tab";
        if (picker->view()->window()) picker->dismissViewController(false);
    }
}

// More shows again the screens pushed on the tab left there, another tab chosen meanwhile; More tapped
// while it shows goes back to its list.
TEST_F(ContactsRoads, MoreShowsAgainTheScreensLeftOnIt) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* tabs = app_->delegate()->tabBarController();
    tapTab(ui::localized("More"));
    auto* list =
        dynamic_cast<ui::TableViewController*>(tabs->moreNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    auto* settingsRow = rowTitled(*list->tableView(), ui::localized("Settings"));
    ASSERT_NE(settingsRow, nullptr);
    ut::tap(*settingsRow);
    auto* settings = shownOnTop<zavrel::screens::SettingsView>();
    ASSERT_NE(settings, nullptr);
    auto* nav = settings->navigationController();
    auto* profileRow = rowTitled(*settings->tableView(), ui::localized("My Profile"));
    ASSERT_NE(profileRow, nullptr);
    ut::tap(*profileRow);
    auto* profile = shownOnTop<zavrel::screens::MyProfileController>();
    ASSERT_NE(profile, nullptr);
    auto* scheduledRow = rowTitled(*profile->tableView(), ui::localized("Scheduled Messages"));
    ASSERT_NE(scheduledRow, nullptr);
    ut::tap(*scheduledRow);
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return nav->topViewController() != profile && nav->topViewController()->isVisible();
    }));
    ui::ViewController* scheduled = nav->topViewController();
    ASSERT_EQ(nav->viewControllers().size(), 3u);

    tapTab(ui::localized("Contacts"));
    ASSERT_NE(tabs->selectedViewController(), nav);
    tapTab(ui::localized("More"));
    EXPECT_EQ(tabs->selectedViewController(), nav) << "More showed its list, not the tab left there";
    EXPECT_EQ(nav->topViewController(), scheduled);
    EXPECT_TRUE(waitUntil([&] { return scheduled->isVisible(); }));

    tapTab(ui::localized("More"));
    EXPECT_EQ(tabs->selectedViewController(), tabs->moreNavigationController());
    EXPECT_EQ(tabs->moreNavigationController()->topViewController(), list);
}

// The recents screen's "Contact Information" opens the details over the Keypad, on its own stack.
TEST_F(ContactsRoads, RecentsContactInformationOpensOverTheKeypad) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* keypad = keypadTab();
    ASSERT_NE(keypad, nullptr);
    ut::tap(*keypad->labelNumber());
    ut::typeText(*keypad->labelNumber(), "01002");
    ut::tap(*keypad->key(zavrel::dialer::kKeyAudioCall));
    ASSERT_TRUE(callWentOutTo("01002"));
    auto* nav = keypad->navigationController();
    ASSERT_NE(nav, nullptr);
    tapBarItem(keypad->navigationItem().leftBarButtonItem()); // Recents
    auto* recents = shownOnTop<zavrel::dialer::RecentsViewController>();
    ASSERT_NE(recents, nullptr);
    ui::TableView& table = *recents->recentsView()->tableView();
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return table.numberOfRowsInSection(0) > 0;
    }));
    ut::tap(*table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    tapSheetItem(ui::localized("Contact Information"));
    EXPECT_EQ(app_->delegate()->tabBarController()->selectedViewController(), nav) << "another tab shows";
    EXPECT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController()) != nullptr;
    })) << "the details are not over the recents";
}

// The Contacts tab's "+", "Scan QR Code", a code held up to the camera: the directory's search also
// matches parts of ids, yet only the person whose id is the one scanned is opened.
TEST_F(ContactsRoads, TheScannerOpensOnlyThePersonWhoseIdWasScanned) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* list = contactsTab();
    ASSERT_NE(list, nullptr);
    chooseSegment(*list, 1);
    struct Row {
        std::string code;
        std::string opens; // the name on the details, "" for nobody
    } rows[] = {
        {"Friend>100", ""},              // part of every id here
        {"Friend>0100", ""},             // part of every id here, the first the account's own
        {"Friend>01003", "Carol Clark"}, // a whole id
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::string picture = qrCodePicture(row.code);
        ASSERT_FALSE(picture.empty()) << "qrencode is needed (scripts/install-deps)";
        zavrel::av::CameraConfiguration config;
        ASSERT_TRUE(zavrel::av::CameraConfiguration::parse("picture:" + picture, config));
        zavrel::av::CameraConfiguration::setCurrent(config);
        ui::clearAlertLog();
        nav_->popToRootViewController(false);
        tapBarItem(list->addButton());
        tapSheetItem(ui::localized("Scan QR Code"));
        if (row.opens.empty()) {
            ASSERT_TRUE(waitUntil(
                [] {
                    QApplication::processEvents();
                    for (const auto& shown : ui::alertLog())
                        if (shown.message == ui::localized("No user was found.")) return true;
                    return false;
                },
                30000));
            EXPECT_EQ(nav_->viewControllers().size(), 1u) << "a screen was opened for someone else";
            for (const auto& alert : ui::AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(0, false);
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    QApplication::processEvents();
                    return dynamic_cast<zavrel::contacts::ContactDetailsController*>(
                        nav_->topViewController());
                },
                30000));
            auto* details =
                dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav_->topViewController());
            EXPECT_TRUE(waitUntil([&] {
                QApplication::processEvents();
                return details->nameLabel()->text().find(row.opens) != std::string::npos;
            })) << details->nameLabel()->text();
        }
        ASSERT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000));
    }
    zavrel::av::CameraConfiguration::setCurrent(
        zavrel::av::CameraConfiguration{zavrel::av::CameraKind::None, {}});
}
