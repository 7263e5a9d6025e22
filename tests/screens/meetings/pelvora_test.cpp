// The participant selector driven as a person would: ticking contacts of the groups (bubbles and
// lists staying equal), a contact without number refused, searching through the bubble field and
// Return on a found name or on other text, removing with backspace, Create submitting to the web-API
// fake, a record's participants shown again, and an unknown answer type refused without failing.
#include <QApplication>
#include <QTest>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/services/NgnContactEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/Pelvora.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace pelvora_test {

using namespace zavrel::meetings;
namespace ut = ui::testing;

// Drives a selector in a test-mode UI with its surroundings replaced: the groups and company
// levels come from callbacks into the fixture, and submitted meetings land in a fake operator.
// show() builds the whole stack of window, plain base screen and presented selector, so the
// groups, the company source and the record have to be filled in before it. After that the helpers
// act through the views, and each test compares the bubbles with the chosen ids, which must name
// the same people in the same order. The record, MCUdata, is one shared instance that carries
// participants in and the choice out, so it is reset on both sides of a test.
SelectorContact person(const std::string& name, const std::string& number, int presence = 1) {
    return SelectorContact{name, number, number, true, presence};
}

class PelvoraTest : public testing::Test {
protected:
    // Clears what outlives a single test, the meeting database file and the shared record, before
    // a screen can read them. Test mode is switched on first, ahead of any view.
    void SetUp() override {
        ui::setTestMode(true);
        ::unlink(MeetingDatabase::path().c_str());
        meetings = std::make_unique<zavrel::test::FakeMeetings>(setup.fake());
        MCUdata::resetInstance();
        // The first group has no name and is shown as "My Contacts". Ann stands in both groups
        // under one number, which lets the tests check that a person counts once, and Dora's empty
        // number makes her the contact who must be refused.
        groups = {
            {"", {person("Ann Berg", "0200"), person("Bob Brown", "0300", 2)}},
            {"Work",
             {person("Cleo Clark", "0400", 3), person("Dora Dvořák", "", 0), person("Ann Berg", "0200")}}};
    }
    // Takes the screen apart from the outside in: requests first, then alerts and progress
    // displays, then the window, and last the shared record and the database file that those could
    // still use.
    void TearDown() override {
        // A request still under way would answer into a screen and a fake that are being
        // destroyed. Without a submitter, when no test step asked for one, the condition holds at
        // once.
        zavrel::test::waitUntil([&] { return !submitter || submitter->pendingRequests() == 0; }, 15000);
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        // A test that never called show() has no window. Otherwise the controllers are let go
        // before the window itself, and the events processed afterwards run what the closing left
        // queued.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        QApplication::processEvents();
        MCUdata::resetInstance();
        ::unlink(MeetingDatabase::path().c_str());
    }
    // Presented over a plain screen, as the meeting list presents it.
    void show(int requestData = 0) {
        // The lambda reads the fixture's member at each call, so a contact added to the groups
        // after show() is found the next time the selector asks for them.
        selector = std::make_shared<Pelvora>([this] { return groups; },
                                             [this] {
                                                 // Each call makes a new submitter, and the fixture
                                                 // keeps a share of the latest one. That share lets a
                                                 // test or TearDown ask for its pending requests
                                                 // after the selector has closed.
                                                 submitter = std::make_shared<CreateMeeting>(
                                                     std::make_shared<EngineMeetingsHost>());
                                                 return submitter;
                                             });
        // Set before the selector is presented, so its first display already works with them. The
        // company source is copied here, and assigning the fixture's member after show() would not
        // reach the selector.
        selector->requestData = requestData;
        selector->companyLevel = company;
        selector->showButtonStart = true;
        base = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(base);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        // What the base presents is the navigation controller around the selector, not the
        // selector itself. A null presentedViewController() on the base is therefore how the tests
        // see that the selector has closed.
        base->presentViewController(std::make_shared<ui::NavigationController>(selector), false);
        QApplication::processEvents();
    }
    // Takes the section first, while IndexPath::forRow takes the row first. A missing cell ends
    // only this helper, since an ASSERT returns from the function it stands in; the test then goes
    // on and fails at its own checks.
    void tapRow(int section, int row) {
        ui::TableView& table = *selector->tableView();
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
        ASSERT_NE(cell, nullptr) << section << "/" << row;
        ut::tap(*cell);
        QApplication::processEvents();
    }
    // The tap comes first because the field has to hold the focus before keys are typed into it.
    void type(const std::string& text) {
        ut::tap(*selector->contactPickerView()->entry());
        ut::typeText(*selector->contactPickerView()->entry(), text);
        QApplication::processEvents();
    }
    void returnKey() {
        ut::pressReturn(*selector->contactPickerView()->entry());
        QApplication::processEvents();
    }
    // The keys are numbers or ids, not names, in the order in which the people were chosen.
    std::vector<std::string> bubbles() { return selector->contactPickerView()->contactKeys(); }

    web_test::FakeOperatorSetup setup;
    // Declared after the setup whose fake it is built on, so it is destroyed before it.
    std::unique_ptr<zavrel::test::FakeMeetings> meetings;
    Pelvora::Groups groups;
    // Empty unless a test assigns it before show(). Without a company source the private groups
    // start at section 0, with one they move down by a section.
    CompanyLevelSource company;
    std::shared_ptr<Pelvora> selector;
    std::shared_ptr<CreateMeeting> submitter;
    std::shared_ptr<ui::ViewController> base;
    std::shared_ptr<ui::Window> window;
};

TEST_F(PelvoraTest, TickingChoosesAndUnchoosesAndAContactWithoutNumberIsRefused) {
    show();
    EXPECT_FALSE(selector->startItem()->isEnabled());
    EXPECT_EQ(selector->titleForHeaderInSection(*selector->tableView(), 0), "My Contacts");
    tapRow(0, 0);
    // Rows stand in the order of the fixture's lists whatever the presence: in section 1 row 0 is
    // Cleo, row 1 Dora and row 2 Ann.
    tapRow(1, 0);
    EXPECT_EQ(bubbles(), (std::vector<std::string>{"0200", "0400"}));
    EXPECT_EQ(selector->chosenIds(), (std::vector<std::string>{"0200", "0400"}));
    EXPECT_TRUE(selector->startItem()->isEnabled());
    EXPECT_EQ(selector->rollUserButton()->currentTitle(), "Roles (2)");
    EXPECT_EQ(selector->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 1))->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark)
        << "Ann in another group shows as chosen too";
    static const std::string dir = zavrel::test::makeTempDir("selector-snapshots");
    // Taken at this point because the reference picture shows two people chosen; the taps further
    // down change that.
    ASSERT_TRUE(ui::snapshot(*window, dir + "/meeting_selector@2x.png", 2));
    EXPECT_TRUE(zavrel::test::matchesReference(dir + "/meeting_selector@2x.png", "meeting_selector"));

    tapRow(1, 2); // Ann again, from the other group
    EXPECT_EQ(bubbles(), std::vector<std::string>{"0400"});
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0400"});
    tapRow(1, 1); // Dora has no number
    // The refusal leaves its alert open, and TearDown dismisses it. Exactly one is expected, so
    // the taps before this one must not have raised any.
    const auto alerts = ut::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "This contact has no phone number.");
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0400"});
}

TEST_F(PelvoraTest, AClickIntoTheEmptyFieldTakesWhatIsTyped) {
    show();
    // Where a person clicks: on the placeholder text, through the window as a pointer does.
    ut::tap(*selector->contactPickerView(), {60, selector->contactPickerView()->bounds().height() / 2});
    ASSERT_TRUE(selector->contactPickerView()->entry()->isFirstResponder());
    // Being first responder is the toolkit's own notion, while QTest sends keys to a Qt widget.
    // Both have to point at the field for real typing to arrive, so both are checked.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the keys typed have nowhere to go";
    QTest::keyClicks(focused, "01003");
    QApplication::processEvents();
    EXPECT_EQ(selector->contactPickerView()->entry()->text(), "01003");
}

TEST_F(PelvoraTest, SearchingAndReturnKeepBubblesAndListsEqual) {
    show();
    // Among the fixture's names only Cleo Clark contains "cl". While a search is on, section 0
    // holds what was found instead of the first group, hence the single row.
    type("cl");
    ASSERT_TRUE(selector->isSearchText());
    ASSERT_EQ(selector->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_FALSE(selector->startItem()->isEnabled()) << "not while searching";
    ut::typeText(*selector->contactPickerView()->entry(), "eo");
    // Return on a found name in other letter case: that contact, its number as the bubble's key.
    selector->contactPickerView()->entry()->setText("CLEO CLARK");
    returnKey();
    EXPECT_EQ(bubbles(), std::vector<std::string>{"0400"});
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0400"});
    // Other text is an entry of its own.
    type("0999");
    returnKey();
    EXPECT_EQ(bubbles(), (std::vector<std::string>{"0400", "0999"}));
    // Text that matches nobody serves as both the name and the id of its entry.
    EXPECT_EQ(selector->chosen().back().at("name").toString(), "0999");
    // A found name already chosen adds nothing.
    type("cleo");
    selector->contactPickerView()->entry()->setText("Cleo Clark");
    returnKey();
    EXPECT_EQ(bubbles(), (std::vector<std::string>{"0400", "0999"}));
    EXPECT_EQ(selector->chosenIds(), (std::vector<std::string>{"0400", "0999"}));
    // Backspace twice on the empty entry removes the last one from both.
    ut::pressKey(*selector->contactPickerView()->entry(), Qt::Key_Backspace);
    ut::pressKey(*selector->contactPickerView()->entry(), Qt::Key_Backspace);
    // The last one added, 0999, is the one to go; 0400 was chosen earlier and stays.
    EXPECT_EQ(bubbles(), std::vector<std::string>{"0400"});
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0400"});
}

// Calls the search function directly, without a screen. A letter may match anywhere in a name: "b"
// finds Ann Berg through her surname and leaves out Cleo Clark, who has none.
TEST(SelectorSearchTest, NamesWithoutBlanksOrNumbersSortedAndOnePerServiceId) {
    const Pelvora::Groups groups{{"", {person("Ann Berg", "0200"), person("Bob Brown", "0300")}},
                                 {"Work", {person("Ann Berg", "0200"), person("Cleo Clark", "0400")}}};
    auto names = [](const std::vector<SelectorContact>& found) {
        std::vector<std::string> out;
        for (const auto& c : found)
            out.push_back(c.displayName);
        return out;
    };
    // With the blank dropped "Ann Berg" reads as "AnnBerg", which contains "annb" once letter case
    // is ignored. She is in both groups under 0200 and is listed once.
    EXPECT_EQ(names(searchSelectorContacts(groups, "annb")), std::vector<std::string>{"Ann Berg"})
        << "blanks do not count, the same service id once";
    // Digits are looked for in the number: "03" is part of 0300, but of neither 0200 nor 0400.
    EXPECT_EQ(names(searchSelectorContacts(groups, "03")), std::vector<std::string>{"Bob Brown"});
    // The directory's users join, sorted among the others.
    EXPECT_EQ(names(searchSelectorContacts(groups, "b", {person("Abe Bell", "0900")})),
              (std::vector<std::string>{"Abe Bell", "Ann Berg", "Bob Brown"}));
}

TEST_F(PelvoraTest, CreateSubmitsTheChosenAndTheRecordsParticipantsComeBack) {
    auto record = MCUdata::getInstance();
    // Has to be in the record before show(), which is when the selector takes over participants
    // chosen earlier.
    record->selectedListID = {Participant{{"name", "Bob Brown"}, {"id", "0300"}}};
    show();
    EXPECT_EQ(bubbles(), std::vector<std::string>{"0300"});
    EXPECT_TRUE(selector->startItem()->isEnabled());
    tapRow(0, 0);
    selector->startItem()->trigger();
    // The submission goes through the web API and its form arrives later, so the test waits for it
    // instead of reading at once.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return meetings->createForms().size() == 1; }, 15000));
    // Each id is followed by a 0, in the order chosen. Bob came with the record and Ann was ticked
    // afterwards, so 0300 stands before 0200.
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0300,0,0200,0");
    EXPECT_EQ(base->presentedViewController(), nullptr) << "the selector closed";
}

// The settings opened from the selector close again without creating anything, by their Cancel and
// by Escape, onto the selector with its choice kept.
TEST_F(PelvoraTest, SettingsCloseBackToTheSelectorWithoutCreating) {
    show();
    tapRow(0, 1);
    ASSERT_EQ(bubbles(), std::vector<std::string>{"0300"});
    // Both ways of closing run on the same selector, so the second round also shows that the
    // settings can be opened again after a cancel.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        ut::tap(*selector->settingButton());
        QApplication::processEvents();
        ui::ViewController* selectorNav = selector->navigationController();
        // The settings are presented by the navigation controller around the selector, not by the
        // selector, and come in a navigation controller of their own.
        auto* nav = dynamic_cast<ui::NavigationController*>(selectorNav->presentedViewController());
        ASSERT_NE(nav, nullptr) << "the settings are presented over the selector";
        auto* create = dynamic_cast<CreateMeeting*>(nav->topViewController());
        ASSERT_NE(create, nullptr);
        ut::tap(*create->topicField());
        ut::typeText(*create->topicField(), "Weekly");
        if (escape) {
            ut::pressEscape(*window);
        } else {
            const auto cancel = create->navigationItem().leftBarButtonItem();
            ASSERT_NE(cancel, nullptr) << "a Cancel in the bar's left place";
            EXPECT_EQ(cancel->title(), "Cancel");
            ASSERT_NE(cancel->shownView(), nullptr);
            // Cancel is tapped through the view shown in the bar, which proves that the item is
            // really on screen and not just set.
            ut::tap(*cancel->shownView());
        }
        QApplication::processEvents();
        EXPECT_EQ(selectorNav->presentedViewController(), nullptr) << "back on the selector";
        // Only the upper layer may close: the base must still present the selector's own
        // navigation controller.
        EXPECT_EQ(base->presentedViewController(), selectorNav);
        EXPECT_EQ(bubbles(), std::vector<std::string>{"0300"});
        EXPECT_EQ(MCUdata::getInstance()->strTopic.value_or(""), "Weekly") << "what was typed is kept";
        // Emptied so that the second round starts afresh. A "Weekly" left over would let the check
        // pass without anything being kept, or would be typed onto.
        MCUdata::getInstance()->strTopic = "";
    }
    QApplication::processEvents();
    // The forms are counted only after the queued events have run and no request is pending, so a
    // late submission would still be noticed.
    EXPECT_EQ(submitter->pendingRequests(), 0);
    EXPECT_TRUE(meetings->createForms().empty()) << "nothing was created";
}

TEST_F(PelvoraTest, CompanyGroupsComeFirstAndOpenLevelByLevel) {
    // Builds a group row; its count is what appears in brackets behind the name, as in "Sales
    // (2)", and a count of 0 is shown as well.
    auto group = [](const std::string& name, const std::string& id, int count) {
        SelectorContact g;
        g.displayName = name;
        g.groupId = id;
        g.isGroup = true;
        g.itemsCount = count;
        return g;
    };
    // Answers one level per id: "Root" is the top, "s" the inside of Sales, and other ids have
    // nothing below them. It has to be set before show(), which copies it into the selector.
    company = [&](const std::string& id) -> std::vector<SelectorContact> {
        if (id == "Root") return {group("Sales", "s", 2)};
        if (id == "s") return {group("b-team", "sb", 0), person("Ada Ames", "0500")};
        return {};
    };
    show();
    ui::TableView& table = *selector->tableView();
    // The company section and the two private groups make three.
    ASSERT_EQ(table.numberOfSections(), 3);
    EXPECT_EQ(selector->titleForHeaderInSection(table, 0), "Company Groups");
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "Sales   (2)");
    EXPECT_TRUE(selector->pathButton()->isHidden());
    // A tap on a group row opens its level, where a tap on a person chooses that person.
    tapRow(0, 0);
    EXPECT_EQ(selector->levelId(), "s");
    ASSERT_EQ(table.numberOfSections(), 1) << "the private groups leave";
    EXPECT_EQ(selector->titleForHeaderInSection(table, 0), "") << "no headers inside a group";
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "b-team   (0)");
    EXPECT_FALSE(selector->pathButton()->isHidden());
    static const std::string dir = zavrel::test::makeTempDir("selector-company");
    ASSERT_TRUE(ui::snapshot(*window, dir + "/meeting_selector_company@2x.png", 2));
    EXPECT_TRUE(
        zavrel::test::matchesReference(dir + "/meeting_selector_company@2x.png", "meeting_selector_company"));
    // Row 0 of this level is the group b-team, so Ada is in row 1.
    tapRow(0, 1); // Ada
    EXPECT_EQ(bubbles(), std::vector<std::string>{"0500"});
    // The path button leads back up and is hidden at the top level, where there is nowhere further
    // to go.
    ut::tap(*selector->pathButton());
    EXPECT_EQ(selector->levelId(), "Root");
    EXPECT_EQ(table.numberOfSections(), 3);
    EXPECT_TRUE(selector->pathButton()->isHidden());
}

// Contacts loaded while the selector shows: a load or change of the contacts lists them at once, other
// contact events do not; a search shows them too. Done hands the choice to the record.
TEST_F(PelvoraTest, ContactEventsReloadTheGroupsAndDoneKeepsTheChoice) {
    show();
    tapRow(0, 0); // Ann
    // Changes only the fixture's list. The table keeps its two rows until an event makes the
    // selector ask for the groups again.
    groups[0].second.push_back(person("Eve Ek", "0500"));
    auto post = [](int type) {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::engine::kNgnContactEventArgs_Name,
            std::make_shared<zavrel::engine::NgnContactEventArgs>(type));
        QApplication::processEvents();
    };
    post(2);
    EXPECT_EQ(selector->tableView()->numberOfRowsInSection(0), 2) << "type 2 changes nothing here";
    post(0);
    EXPECT_EQ(selector->tableView()->numberOfRowsInSection(0), 3);
    type("eve");
    // Eve can be found only if the reload reached the contacts that are searched, not just the
    // rows on display.
    EXPECT_EQ(selector->tableView()->numberOfRowsInSection(0), 1);
    tapRow(0, 0);
    EXPECT_EQ(selector->chosenIds(), (std::vector<std::string>{"0200", "0500"}));
    // Ticking must leave the shared record alone; the choice is written there when Done is
    // pressed.
    EXPECT_TRUE(MCUdata::getInstance()->selectedListID.empty()) << "nothing handed over yet";

    selector->navigationItem().rightBarButtonItems()[1]->trigger(); // Done
    QApplication::processEvents();
    EXPECT_EQ(base->presentedViewController(), nullptr);
    // A reference into the shared record, which outlives the closed selector until resetInstance()
    // in TearDown.
    const auto& chosen = MCUdata::getInstance()->selectedListID;
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].at("id").toString(), "0500");
    EXPECT_EQ(chosen[1].at("name").toString(), "Eve Ek");
}

TEST_F(PelvoraTest, TheBarIsInSpanishForASpanishSpeaker) {
    auto& defaults = zavrel::foundation::UserDefaults::standardUserDefaults();
    // Both "es-ES" and "es" give the Spanish titles, so the region plays no part. "en-GB" comes
    // last and also shows that the Spanish titles do not linger from one selector to the next.
    for (const auto& [language, cancel, done] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"es-ES", "Cancelar", "Hecho"}, {"es", "Cancelar", "Hecho"}, {"en-GB", "Cancel", "Done"}}) {
        // Set before show(), since the bar takes its titles while the selector is being built.
        defaults.setObject("AppleLanguages", zavrel::foundation::Value(zavrel::foundation::Array{
                                                 zavrel::foundation::Value(language)}));
        show();
        EXPECT_EQ(selector->navigationItem().leftBarButtonItem()->title(), cancel) << language;
        EXPECT_EQ(selector->navigationItem().rightBarButtonItems()[1]->title(), done) << language;
        EXPECT_EQ(selector->startItem()->title(), "Create") << language;
        // Each round presents a new selector from a new base, so the old one is closed first.
        base->dismissViewController(false);
    }
    // The defaults are shared by the whole process; a language left in them would change the
    // titles other tests compare.
    defaults.removeObjectForKey("AppleLanguages");
}

// The other tests use request type 0. With 3 the selector marks itself refused and is no longer
// presented once show() returns.
TEST_F(PelvoraTest, AnUnknownAnswerTypeIsRefusedAndClosesTheScreen) {
    show(3);
    EXPECT_TRUE(selector->refused());
    EXPECT_EQ(base->presentedViewController(), nullptr);
}

} // namespace pelvora_test
