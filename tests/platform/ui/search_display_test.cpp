/*
 * Checks a search bar that filters a table: a tap on the bar starts a search, typing shows a
 * results table over the screen, and Cancel or a tap on the dimmed part ends it. NamesScreen
 * serves both its own table and the results table and tells them apart by address in rowsOf. The
 * fixture puts its view under the root; the tests then act through the bar's text field and read
 * the cells on show. The last test builds its own bar and controller to follow the bar's delegate
 * through the controller's life.
 */
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Gives up the keyboard focus when the fixture goes, however the test ended, so the next test
// starts without a focused field. The fixture declares it before screen, so it is destroyed after
// screen.
struct ResignAtEnd {
    ~ResignAtEnd() {
        if (View* fr = View::firstResponder()) fr->resignFirstResponder();
    }
};

// A contacts screen: a search bar over a table of names; the screen answers both tables and filters the
// results by the bar's text.
class NamesScreen : public ViewController,
                    public TableViewDataSource,
                    public TableViewDelegate,
                    public SearchDisplayDelegate {
public:
    std::vector<std::string> names{"Ann", "Bob", "Dana", "Erik"};
    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
    std::shared_ptr<TableView> table =
        std::make_shared<TableView>(Rect(0, 44, 320, 524), TableViewStyle::Plain);
    // Null until viewDidLoad. Declared after bar, so it is destroyed first, while the bar it was
    // built on still exists.
    std::unique_ptr<SearchDisplayController> search;
    std::vector<std::string> chosen, calls;
    // The answer to shouldReloadTableForSearchString; false leaves the results as they are until a
    // test reloads them.
    bool reloadOnChange = true;

    void viewDidLoad() override {
        view()->addSubview(bar);
        view()->addSubview(table);
        table->setDataSource(this);
        table->setDelegate(this);
        search = std::make_unique<SearchDisplayController>(*bar, *this);
        search->setDelegate(this);
        search->setSearchResultsDataSource(this);
        search->setSearchResultsDelegate(this);
    }
    // Filters afresh on each call from the bar's current text, so row numbers fit the results
    // table only while the text is the one it last reloaded for. Both sides are put in lower case,
    // so "an" finds Ann as well as Dana.
    std::vector<std::string> rowsOf(TableView& tv) {
        // The screen's table may ask before the controller is made, and then gets the full list.
        if (!search || &tv != search->searchResultsTableView()) return names;
        std::vector<std::string> out;
        std::string needle = bar->text();
        for (auto& c : needle)
            c = char(std::tolower(c));
        for (const auto& n : names) {
            std::string lower = n;
            for (auto& c : lower)
                c = char(std::tolower(c));
            if (lower.find(needle) != std::string::npos) out.push_back(n);
        }
        return out;
    }
    int numberOfRowsInSection(TableView& tv, int) override { return int(rowsOf(tv).size()); }
    TableViewCellPtr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = std::make_shared<TableViewCell>();
        cell->textLabel()->setText(rowsOf(tv)[size_t(ip.row)]);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        // A row number means something else in each table: with "an" typed, row 1 is Dana in the
        // results but Bob on the screen.
        chosen.push_back(rowsOf(tv)[size_t(ip.row)]);
    }
    void searchDisplayControllerDidBeginSearch(SearchDisplayController&) override {
        calls.push_back("begin");
    }
    void searchDisplayControllerDidEndSearch(SearchDisplayController&) override { calls.push_back("end"); }
    bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& s) override {
        // Logged before the answer, so a change whose reload is refused is recorded too.
        calls.push_back("search:" + s);
        return reloadOnChange;
    }
};

class SearchDisplayTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<NamesScreen>();
        // The tests use screen->search at once, so viewDidLoad must have run by the end of this
        // step.
        root->addSubview(screen->viewPtr());
    }
    // Reads the cells on show and not the data source, so a reload that was held back can be
    // noticed.
    std::vector<std::string> shownResults() {
        std::vector<std::string> out;
        for (auto* cell : screen->search->searchResultsTableView()->visibleCells())
            out.push_back(cell->textLabel()->text());
        return out;
    }
    ResignAtEnd resign;
    std::shared_ptr<NamesScreen> screen;
};

TEST_F(SearchDisplayTest, TypingFiltersAResultsTableOverTheScreenAndCancelBringsItBack) {
    SearchDisplayController& search = *screen->search;
    ut::tap(*screen->bar->textField());
    EXPECT_TRUE(search.isActive());
    ASSERT_NE(screen->bar->cancelButton(), nullptr);
    ASSERT_NE(search.dimmingView(), nullptr) << "the screen is dimmed until there is text";
    EXPECT_FALSE(search.isShowingResults());

    // The keys arrive one by one, so the delegate hears "a" and then "an".
    ut::typeText(*screen->bar->textField(), "an");
    ASSERT_TRUE(search.isShowingResults());
    EXPECT_EQ(shownResults(), (std::vector<std::string>{"Ann", "Dana"}));
    EXPECT_EQ(search.searchResultsTableView()->frame(), Rect(0, 44, 320, 524)) << "below the bar";
    EXPECT_EQ(screen->table->numberOfRowsInSection(0), 4) << "the screen's own table is untouched";

    // A result is chosen through the results delegate.
    ut::tap(*search.searchResultsTableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
    EXPECT_EQ(screen->chosen, (std::vector<std::string>{"Dana"}));

    ut::tap(*screen->bar->cancelButton());
    EXPECT_FALSE(search.isActive());
    EXPECT_FALSE(search.isShowingResults());
    EXPECT_EQ(screen->bar->text(), "");
    EXPECT_EQ(screen->bar->cancelButton(), nullptr);
    // Cancel empties the bar, yet that adds no search entry before the end.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"begin", "search:a", "search:an", "end"}));
}

TEST_F(SearchDisplayTest, ATapOnTheDimmedScreenEndsASearchWithoutText) {
    ut::tap(*screen->bar->textField());
    ASSERT_NE(screen->search->dimmingView(), nullptr);
    ut::tap(*screen->search->dimmingView(), Point{160, 300});
    EXPECT_FALSE(screen->search->isActive());
    EXPECT_EQ(screen->search->dimmingView(), nullptr);
    EXPECT_TRUE(screen->chosen.empty()) << "the tap did not reach the table below";
}

TEST_F(SearchDisplayTest, TheDelegateMayHoldTheReloadAndClearingTheTextHidesTheResults) {
    SearchDisplayController& search = *screen->search;
    ut::tap(*screen->bar->textField());
    ut::typeText(*screen->bar->textField(), "b");
    EXPECT_EQ(shownResults(), (std::vector<std::string>{"Bob"}));
    screen->reloadOnChange = false;
    ut::typeText(*screen->bar->textField(), "x");
    // The bar now says "bx", which no name contains, so a reload would have emptied the list; the
    // one below does.
    EXPECT_EQ(shownResults(), (std::vector<std::string>{"Bob"})) << "not reloaded until the delegate says";
    search.searchResultsTableView()->reloadData();
    EXPECT_TRUE(shownResults().empty());
    // Two presses remove "bx". Empty text hides the results but does not end the search.
    ut::pressKey(*screen->bar->textField(), Qt::Key_Backspace);
    ut::pressKey(*screen->bar->textField(), Qt::Key_Backspace);
    EXPECT_FALSE(search.isShowingResults());
    EXPECT_TRUE(search.isActive());
}

TEST_F(SearchDisplayTest, TheBarsEarlierDelegateStillHearsItAndGetsTheBarBack) {
    // Set on the bar before the controller is made. The controller takes its place and passes the
    // calls on.
    struct Earlier : SearchBarDelegate {
        std::vector<std::string> texts;
        int cancels = 0;
        void textDidChange(SearchBar&, const std::string& t) override { texts.push_back(t); }
        void cancelButtonClicked(SearchBar&) override { ++cancels; }
    } earlier;
    auto bar = add<SearchBar>(Rect(0, 0, 320, 44));
    bar->setDelegate(&earlier);
    auto owner = std::make_shared<ViewController>();
    root->addSubview(owner->viewPtr());
    owner->view()->addSubview(bar);
    {
        // The inner block ends the controller's life before the delegate is checked below, because
        // the bar gets its earlier delegate back when the controller is destroyed.
        SearchDisplayController search(*bar, *owner);
        ut::tap(*bar->textField());
        ut::typeText(*bar->textField(), "z");
        ut::tap(*bar->cancelButton());
        EXPECT_EQ(earlier.texts, (std::vector<std::string>{"z"}));
        EXPECT_EQ(earlier.cancels, 1);
    }
    EXPECT_EQ(bar->delegate(), &earlier);
    // A screen gone first leaves the display controller harmless.
    auto search = std::make_unique<SearchDisplayController>(*bar, *owner);
    // The test lets go of the screen while the controller still exists. Typing must then show no
    // results, and the reset at the end runs the controller's destructor with the screen already
    // gone.
    owner.reset();
    ut::tap(*bar->textField());
    ut::typeText(*bar->textField(), "q");
    EXPECT_FALSE(search->isShowingResults());
    search.reset();
}

} // namespace
