/*
 * Drives the people picker and the contact card through simulated taps and typing, over an address
 * book read from vCard files in a temporary folder. The fixture writes the files, builds the book
 * from them and puts a picker in a window; a tapped name asks the delegate and may push a card,
 * and a tapped value asks again before a URL is opened. Results are read from the delegate's log,
 * the navigation stack, the application's opened URLs, the alert log and the files on disk. The
 * URL and alert logs outlive single steps, so tests compare counts or clear them first.
 */
#include <filesystem>
#include <fstream>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Builds one complete vCard, leaving out the phone or email line when its text is empty. Since
// each card carries its own BEGIN and END, two results can be joined to put two people in one
// file.
std::string card(const std::string& name, const std::string& phone, const std::string& email) {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n";
    if (!phone.empty()) text += "TEL;TYPE=CELL:" + phone + "\r\n";
    if (!email.empty()) text += "EMAIL;TYPE=WORK:" + email + "\r\n";
    return text + "END:VCARD\r\n";
}

// Writes down each delegate call in order, with the name or value it was given, and answers the
// two questions from flags that a test can change between taps.
struct PickerLog : PeoplePickerNavigationControllerDelegate {
    std::vector<std::string> calls;
    // By default a tapped name opens the card, while a tapped value stops at the delegate and
    // opens no URL.
    bool continueAfterPerson = true, continueAfterValue = false;
    void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) override {
        calls.push_back("cancel");
    }
    void didSelectPerson(PeoplePickerNavigationController&, const ABPerson& p) override {
        calls.push_back("selected " + p.compositeName);
    }
    bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&, const ABPerson& p) override {
        calls.push_back("person " + p.compositeName);
        return continueAfterPerson;
    }
    bool shouldContinueAfterSelectingPersonProperty(PeoplePickerNavigationController&, const ABPerson& p,
                                                    ABPersonProperty property, int identifier) override {
        // The identifier is used as an index into the person's values, unchecked, so it must lie
        // within the list chosen here. Any property other than Phone is looked up among the
        // emails.
        const auto& values = property == ABPersonProperty::Phone ? p.phones : p.emails;
        calls.push_back("value " + values[size_t(identifier)].value);
        return continueAfterValue;
    }
};

class AddressBookViewsTest : public UiTest {
protected:
    // The base fixture is set up first, and the alert log is emptied so that alerts from an
    // earlier test are not counted in this one.
    void SetUp() override {
        UiTest::SetUp();
        clearAlertLog();
        folder = zavrel::test::makeTempDir("contacts");
        write("1.vcf", card("erik Lund", "+46 70 123", "erik@example.org"));
        write("2.vcf", card("Ann Berg", "+1 555 0100", "ann@example.org"));
        // Dana and Bob share a file on purpose: the deletion test relies on a contact that cannot
        // be removed by deleting its file. Dana also has no phone and Bob no email, which the
        // predicate and card tests use.
        write("3.vcf", card("Dana Holt", "", "dana@example.org") + card("Bob Stone", "555-0199", ""));
        // Created after the files are written, so that the book finds all four people.
        book = ABAddressBook::create(folder);
        window = std::make_shared<Window>();
    }
    // A test that stops at a failed assertion may leave a sheet or an alert open. They are
    // dismissed here without animation, and the window is released before the base fixture is
    // taken down.
    void TearDown() override {
        for (auto& s : ActionSheet::visibleSheets())
            s->dismissWithClickedButtonIndex(s->cancelButtonIndex(), false);
        for (auto& a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        window.reset();
        UiTest::TearDown();
    }
    // The stream is a temporary and closes at the end of the statement, so the text is complete on
    // disk when write returns.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
    }
    std::shared_ptr<PeoplePickerNavigationController> showPicker() {
        auto picker = std::make_shared<PeoplePickerNavigationController>(book);
        window->setRootViewController(picker);
        window->makeKeyAndVisible();
        return picker;
    }
    // Rows count in the order shown: in the full list 0 is Ann, 1 Bob, 2 Dana and 3 erik. A
    // missing cell is a fatal failure, but it leaves only this helper; the calling test goes on,
    // so the checks after a tap still run.
    static void tapRow(TableView& table, int row, int section = 0) {
        TableViewCell* cell = table.cellForRowAtIndexPath(IndexPath::forRow(row, section));
        ASSERT_NE(cell, nullptr) << "row " << row;
        ut::tap(*cell);
    }
    std::string folder;
    std::shared_ptr<ABAddressBook> book;
    std::shared_ptr<Window> window;
};

TEST_F(AddressBookViewsTest, APickerListsPeopleByNameAndOpensACardWhoseNumberIsChosen) {
    PickerLog log;
    auto picker = showPicker();
    picker->setPeoplePickerDelegate(&log);
    picker->setDisplayedProperties({ABPersonProperty::Phone});
    TableView& list = *picker->peopleTableView();
    ASSERT_EQ(list.numberOfRowsInSection(0), 4);
    std::vector<std::string> names;
    for (int row = 0; row < 4; ++row)
        names.push_back(list.cellForRowAtIndexPath(IndexPath::forRow(row, 0))->textLabel()->text());
    // Sorted by name although erik stands in the first file, so rows here do not match the order
    // of the files.
    EXPECT_EQ(names, (std::vector<std::string>{"Ann Berg", "Bob Stone", "Dana Holt", "erik Lund"}));

    tapRow(list, 1);
    ASSERT_EQ(picker->viewControllers().size(), 2u) << "the card is shown";
    // The cast gives null if something other than a card was pushed, which the next check reports
    // before the pointer is used.
    auto* person = dynamic_cast<PersonViewController*>(picker->topViewController());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->title(), "Bob Stone");
    TableView& values = *person->tableView();
    ASSERT_EQ(values.numberOfSections(), 1) << "phones only";
    ASSERT_EQ(values.numberOfRowsInSection(0), 1);
    EXPECT_EQ(values.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->detailTextLabel()->text(), "555-0199");
    // The list of opened URLs belongs to the shared application and may already hold entries, so
    // only its growth is checked.
    const size_t openedBefore = Application::sharedApplication().openedURLs().size();
    tapRow(values, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"person Bob Stone", "value 555-0199"}));
    EXPECT_EQ(Application::sharedApplication().openedURLs().size(), openedBefore)
        << "the delegate took the number";
    // The same row is tapped again with the opposite answer: now the default action runs, and
    // "555-0199" is dialled as tel:5550199, without the hyphen.
    log.continueAfterValue = true;
    tapRow(values, 0);
    ASSERT_EQ(Application::sharedApplication().openedURLs().size(), openedBefore + 1);
    EXPECT_EQ(Application::sharedApplication().openedURLs().back(), "tel:5550199");

    // Refused: no card. Then Cancel.
    picker->popViewController(false);
    // The card was popped just before, so a stack of one after the tap means that no new card was
    // pushed.
    log.continueAfterPerson = false;
    tapRow(list, 0);
    EXPECT_EQ(picker->viewControllers().size(), 1u);
    // The item's view is checked first, since there is nothing to tap unless the bar shows it.
    ASSERT_NE(picker->cancelButtonItem()->shownView(), nullptr);
    ut::tap(*picker->cancelButtonItem()->shownView());
    EXPECT_EQ(log.calls.back(), "cancel");
}

// With a predicate set, a person who meets it is reported through didSelectPerson and no card
// opens; one who does not takes the usual way through shouldContinueAfterSelectingPerson. The
// inner block ends the log's life while the picker lives on.
TEST_F(AddressBookViewsTest, ASelectionPredicateEndsThePickingAtTheNameAndADelegateGoneIsHarmless) {
    auto picker = showPicker();
    {
        PickerLog log;
        picker->setPeoplePickerDelegate(&log);
        picker->predicateForSelectionOfPerson = [](const ABPerson& p) { return !p.phones.empty(); };
        tapRow(*picker->peopleTableView(), 0); // Ann has a number
        EXPECT_EQ(log.calls, (std::vector<std::string>{"selected Ann Berg"}));
        EXPECT_EQ(picker->viewControllers().size(), 1u);
        tapRow(*picker->peopleTableView(), 2); // Dana has none: her card opens
        EXPECT_EQ(log.calls.back(), "person Dana Holt");
        EXPECT_EQ(picker->viewControllers().size(), 2u);
        // Back to the list while the log still exists, so that the stack of two at the end comes
        // from a new card.
        picker->popViewController(false);
    }
    // The log has been destroyed and nobody reset the delegate, yet the picker must not keep a
    // dangling pointer. The next tap then goes on as if the answer were yes: Dana fails the
    // predicate, which is still set, and her card opens.
    EXPECT_EQ(picker->peoplePickerDelegate(), nullptr);
    tapRow(*picker->peopleTableView(), 2);
    EXPECT_EQ(picker->viewControllers().size(), 2u);
}

TEST_F(AddressBookViewsTest, ACardPerformsTheDefaultActionUnlessItsDelegateTakesTheValue) {
    // Declared before the card, so it is destroyed after it and the card's delegate stays valid.
    struct Refuse : PersonViewControllerDelegate {
        int asked = 0;
        bool shouldPerformDefaultActionForPerson(PersonViewController&, const ABPerson&, ABPersonProperty,
                                                 int) override {
            ++asked;
            return false;
        }
    } refuse;
    auto person = std::make_shared<PersonViewController>();
    // The copied array follows the files and not the names, so its front is erik from 1.vcf,
    // though the picker lists him last.
    person->setDisplayedPerson(book->copyArrayOfAllPeople().front()); // erik
    window->setRootViewController(std::make_shared<NavigationController>(person));
    window->makeKeyAndVisible();
    const std::vector<std::string> before = Application::sharedApplication().openedURLs();
    TableView& values = *person->tableView();
    ASSERT_EQ(values.numberOfSections(), 3);
    EXPECT_EQ(values.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "mobile");
    tapRow(values, 0, 0);
    tapRow(values, 0, 1);
    auto opened = Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), before.size() + 2);
    // Spaces are dropped from the number and the leading plus is kept: "+46 70 123" becomes
    // tel:+4670123. Phones are in section 0 and emails in section 1.
    EXPECT_EQ(opened[opened.size() - 2], "tel:+4670123");
    EXPECT_EQ(opened.back(), "mailto:erik@example.org");
    // Set only after the two taps above, so the same row shows both behaviours: a URL without a
    // delegate, none once it answers no.
    person->setPersonViewDelegate(&refuse);
    tapRow(values, 0, 0);
    EXPECT_EQ(refuse.asked, 1);
    EXPECT_EQ(Application::sharedApplication().openedURLs().size(), opened.size());
}

TEST_F(AddressBookViewsTest, DeletingAContactAsksFirstRemovesItsCardAndClosesIt) {
    auto picker = showPicker();
    tapRow(*picker->peopleTableView(), 0); // Ann, alone in 2.vcf
    auto* person = dynamic_cast<PersonViewController*>(picker->topViewController());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->deleteButton(), nullptr) << "only when allowed";
    EXPECT_EQ(person->addressBook(), book.get()) << "the picker's own";
    // The button appears as soon as deletion is allowed, with the card already on screen.
    person->setAllowsDeletion(true);
    ASSERT_NE(person->deleteButton(), nullptr);

    // Cancel first: nothing goes.
    ut::tap(*person->deleteButton());
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/2.vcf"));
    ut::tap(*person->deleteButton());
    ASSERT_TRUE(ut::answerActionSheet("Delete Contact"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/2.vcf"));
    EXPECT_EQ(picker->viewControllers().size(), 1u) << "the card closed";
    picker->popToRootViewController(false);
    picker->peopleTableView()->reloadData();
    // Four people less Ann; the book itself has dropped her, not just the table.
    EXPECT_EQ(book->copyArrayOfAllPeople().size(), 3u);

    // Bob shares 3.vcf with Dana: his card says it cannot, and both stay.
    const auto people = book->copyArrayOfAllPeople();
    // Searched in a copy taken after Ann's deletion; the iterator is valid as long as that copy
    // is.
    auto bob = std::find_if(people.begin(), people.end(),
                            [](const ABPerson& p) { return p.compositeName == "Bob Stone"; });
    ASSERT_NE(bob, people.end());
    auto card = std::make_shared<PersonViewController>();
    card->setDisplayedPerson(*bob);
    // A card made by hand gets no book from a picker, so the test's own must be given to it.
    card->setAddressBook(book);
    card->setAllowsDeletion(true);
    picker->pushViewController(card, false);
    ut::tap(*card->deleteButton());
    ASSERT_TRUE(ut::answerActionSheet("Delete Contact"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/3.vcf"));
    ASSERT_FALSE(alertLog().empty());
    EXPECT_EQ(alertLog().back().title, "Cannot Delete Contact");
    EXPECT_EQ(picker->topViewController(), card.get());
    // Answered before the next card is pushed, so that the first alert does not stay over it.
    ASSERT_TRUE(ut::answerAlert("OK"));

    // A card with no address book deletes from the user's contacts, where Erik's file is not.
    auto stranger = std::make_shared<PersonViewController>();
    stranger->setDisplayedPerson(people.front()); // Erik, alone in his file
    stranger->setAllowsDeletion(true);
    picker->pushViewController(stranger, false);
    // The next alert has the same title as the one before; without clearing, the earlier entry
    // could pass for it.
    clearAlertLog();
    ut::tap(*stranger->deleteButton());
    ASSERT_TRUE(ut::answerActionSheet("Delete Contact"));
    EXPECT_TRUE(std::filesystem::exists(people.front().sourceFile));
    ASSERT_FALSE(alertLog().empty());
    EXPECT_EQ(alertLog().back().title, "Cannot Delete Contact");
    EXPECT_EQ(picker->topViewController(), stranger.get()) << "not closed as if deleted";
}

TEST_F(AddressBookViewsTest, TheSearchBarNarrowsThePeopleByName) {
    PickerLog log;
    auto picker = showPicker();
    picker->setPeoplePickerDelegate(&log);
    SearchBar& bar = *picker->searchBar();
    ut::tap(*bar.textField());
    // Matches inside words and without regard to case: "AN" finds Ann and Dana, while Bob Stone
    // and erik Lund do not contain it.
    ut::typeText(*bar.textField(), "AN");
    SearchDisplayController& search = *picker->searchDisplayController();
    ASSERT_TRUE(search.isShowingResults());
    TableView& results = *search.searchResultsTableView();
    ASSERT_EQ(results.numberOfRowsInSection(0), 2);
    EXPECT_EQ(results.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "Ann Berg");
    EXPECT_EQ(results.cellForRowAtIndexPath(IndexPath::forRow(1, 0))->textLabel()->text(), "Dana Holt");
    // Row 1 counts within the results, where it is Dana; in the full list the same row is Bob. The
    // pick goes through the delegate as it does from the full list.
    tapRow(results, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"person Dana Holt"}));
    EXPECT_EQ(picker->viewControllers().size(), 2u);
    // Ending the search also empties the bar, so no old text is left in it.
    search.setActive(false);
    EXPECT_EQ(bar.text(), "");
}

} // namespace
