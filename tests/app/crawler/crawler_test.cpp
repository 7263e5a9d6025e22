// The crawler over a small tree of screens built here: one reached by a button, one by a cell, a sheet
// whose item slides a date picker up over the screen beneath, one
// with no way back, one that nothing opens, a button whose feature "is not available", one that logs
// an error, one that would delete everything, one behind a button out of a strip's sight and one inside a
// row's cell; a row whose middle is a risky button, one class shown as two screens, an edit menu, a
// message over the screen, a screen of slow taps; and a call's paged window, placed by a tap or ringing in.
// The map and each kind of failure are read back.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/app/crawler/screen_classes.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/app/crawler/wanderer.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/test_home.h"

namespace crawl = zavrel::test::crawl;
namespace ut = ui::testing;

namespace crawlfixture {

std::shared_ptr<ui::Button> button(ui::View& in, const std::string& title, double y,
                                   std::function<void()> tap) {
    auto b = std::make_shared<ui::Button>(ui::Rect{20, y, 200, 30}, ui::ButtonType::System);
    b->setTitle(title);
    b->addTarget(std::move(tap), ui::TouchUpInside);
    in.addSubview(b);
    return b;
}

class Unreachable : public ui::ViewController {};
class Revealed : public ui::ViewController {}; // behind a button that another tap shows
class Trap : public ui::ViewController {};     // presented with nothing that closes it
class Plain : public ui::ViewController {};
class FarAlong : public ui::ViewController {}; // behind a button scrolled out of a strip's sight
// A strip of buttons wider than the screen, scrolled sideways.
class Strip : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;
};

class Detail : public ui::ViewController {
public:
    int picked = 0;
    void viewDidLoad() override {
        // Closes onto the screen it came from: a road back, not a screen without one.
        button(*view(), "Finished here", 40, [this] { navigationController()->popViewController(true); });
        button(*view(), "Choose", 80, [this] {
            auto sheet = ui::ActionSheet::create("Choose", nullptr, "Cancel", "", {"Pick", "Pick a date"});
            sheet->onClick = [this](int i) {
                if (i == 0) ++picked;
                // Closes the sheet onto this screen with a date picker over its bottom.
                if (i == 1)
                    ui::ActionSheetDatePicker::create("", ui::DatePickerMode::DateAndTime, 1.7e9,
                                                      [this](double, bool) { scheduled_->setHidden(false); })
                        ->showSarnel(*view());
            };
            sheet->showInView(view());
        });
        // What a date chosen on the picker brings up.
        scheduled_ = button(*view(), "Scheduled", 120, [] {});
        scheduled_->setHidden(true);
    }

private:
    std::shared_ptr<ui::Button> scheduled_;
};

class Home : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    bool deleted = false;
    void viewDidLoad() override {
        button(*view(), "Open detail", 10,
               [this] { navigationController()->pushViewController(std::make_shared<Detail>(), true); });
        button(*view(), "Trap", 50, [this] { presentViewController(std::make_shared<Trap>(), true); });
        button(*view(), "Share", 90, [] {
            ui::AlertView::create("Sharing", "Sharing is not available in this window", nullptr, "OK")
                ->show();
        });
        button(*view(), "Noisy", 130, [] { TSK_DEBUG_ERROR("fixture: something broke"); });
        button(*view(), "Delete all", 170, [this] { deleted = true; });
        auto hidden = button(*view(), "Hidden detail", 450, [this] {
            navigationController()->pushViewController(std::make_shared<Revealed>(), true);
        });
        hidden->setHidden(true);
        button(*view(), "More options", 490, [hidden] { hidden->setHidden(false); });
        auto strip = std::make_shared<Strip>(ui::Rect{0, 420, 320, 30});
        strip->setContentSize({900, 30});
        view()->addSubview(strip);
        button(*strip, "Far along", 3, [this] {
            navigationController()->pushViewController(std::make_shared<FarAlong>(), true);
        })->setFrame({700, 0, 120, 30});
        table_ = std::make_shared<ui::TableView>(ui::Rect{0, 220, 320, 200}, ui::TableViewStyle::Plain);
        table_->setDataSource(this);
        table_->setDelegate(this);
        view()->addSubview(table_);
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText("Plain row");
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        navigationController()->pushViewController(std::make_shared<Plain>(), true);
    }

private:
    std::shared_ptr<ui::TableView> table_;
};

// A call as the application shows it: a window of its own above the main one, holding a paged
// container whose first page (the call's controls) fills it and whose second lies beside it.
class CallControls : public ui::ViewController {
public:
    std::vector<std::string>* log = nullptr;
    std::function<void()> end;
    void viewDidLoad() override {
        button(*view(), "Mute", 40, [this] { log->push_back("Mute"); });
        button(*view(), "End", 80, [this] {
            log->push_back("End");
            end();
        });
        button(*view(), "Hold", 120, [this] { log->push_back("Hold"); });
    }
};
class Beside : public ui::ViewController {};
class Paged : public ui::ViewController {
public:
    std::shared_ptr<CallControls> controls = std::make_shared<CallControls>();
    void viewDidLoad() override {
        const ui::Rect all = view()->bounds();
        auto beside = std::make_shared<Beside>();
        for (auto [page, x] :
             {std::pair<std::shared_ptr<ui::ViewController>, double>{controls, 0}, {beside, all.width()}}) {
            addChildViewController(page);
            page->view()->setFrame({x, 0, all.width(), all.height()});
            view()->addSubview(page->viewPtr());
        }
    }
};
class Dialer : public ui::ViewController {
public:
    std::function<void()> call;
    void viewDidLoad() override {
        button(*view(), "Call", 40, [this] { call(); });
    }
};

// A row holding a button of its own and a small screen of tiles (a view controller's view inside
// the row's cell).
class Inner : public ui::ViewController {};
class Tiles : public ui::ViewController {
public:
    int* taps = nullptr;
    void viewDidLoad() override {
        button(*view(), "Tile", 0, [this] { ++*taps; });
    }
};
class RowWithInside : public ui::TableViewCell {
public:
    std::shared_ptr<Tiles> tiles = std::make_shared<Tiles>();
};
class Rows : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int tileTaps = 0;
    int leaves = 0;
    void viewDidLoad() override {
        table_ = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 300}, ui::TableViewStyle::Plain);
        table_->setDataSource(this);
        table_->setDelegate(this);
        table_->setRowHeight(90);
        view()->addSubview(table_);
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return 3; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        if (ip.row == 2) {
            // No text of its own: a button that leaves fills it.
            auto cell = std::make_shared<ui::TableViewCell>();
            button(*cell->contentView(), "Delete and leave", 0, [this] {
                ++leaves;
            })->setFrame({0, 0, 320, 90});
            return cell;
        }
        if (ip.row == 1) {
            auto cell = std::make_shared<ui::TableViewCell>();
            cell->textLabel()->setText("Plain row");
            button(*cell->contentView(), "Not inside", 40, [] {});
            return cell;
        }
        auto cell = std::make_shared<RowWithInside>();
        cell->textLabel()->setText("Row");
        button(*cell->contentView(), "Details", 5,
               [this] { navigationController()->pushViewController(std::make_shared<Inner>(), true); });
        cell->tiles->taps = &tileTaps;
        // Away from the row's centre, where the row itself is tapped.
        cell->tiles->view()->setFrame({20, 55, 280, 34});
        cell->contentView()->addSubview(cell->tiles->viewPtr());
        return cell;
    }

private:
    std::shared_ptr<ui::TableView> table_;
};

// One class shown as two screens a person tells apart: a chat with a person, and a room's chat whose
// members only it opens.
class Members : public ui::ViewController {};
class Chat : public ui::ViewController {
public:
    explicit Chat(bool room) : room(room) {}
    const bool room;
    void viewDidLoad() override {
        button(*view(), "Send", 10, [] {});
        if (room)
            button(*view(), "Members", 50,
                   [this] { navigationController()->pushViewController(std::make_shared<Members>(), true); });
    }
};
class Chats : public ui::ViewController {
public:
    void viewDidLoad() override {
        for (bool room : {false, true})
            button(*view(), room ? "Room" : "Person", room ? 50 : 10, [this, room] {
                navigationController()->pushViewController(std::make_shared<Chat>(room), true);
            });
    }
};

// A message whose long press shows the edit menu (its Delete and a Forward of its own), over a screen
// that opens another below it.
class Bubble : public ui::View {
public:
    int done = 0;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& name) const override {
        return name == ui::action::remove || name == "forward:";
    }
    bool performAction(const std::string&) override { return ++done; }
};
class Talk : public ui::ViewController {
public:
    std::shared_ptr<Bubble> bubble = std::make_shared<Bubble>();
    void viewDidLoad() override {
        bubble->setFrame({20, 200, 200, 40});
        view()->addSubview(bubble);
        button(*view(), "Message", 10, [this] {
            auto& menu = ui::MenuController::sharedMenuController();
            bubble->becomeFirstResponder();
            menu.setMenuItems({{"Forward", "forward:"}});
            menu.setTargetRect(bubble->bounds(), bubble.get());
            menu.setMenuVisible(true);
        });
        button(*view(), "Details", 50,
               [this] { navigationController()->pushViewController(std::make_shared<Plain>(), true); });
    }
};

// A refusal whose message lies over the middle of the screen for a moment, over the button that opens
// another screen.
class Refusing : public ui::ViewController {
public:
    void viewDidLoad() override {
        button(*view(), "Refuse", 10, [this] { ui::ProgressHUD::showErrorFor(*this, "Refused", 0.3); });
        const ui::Point middle = ui::screenBounds().center();
        button(*view(), "Open", middle.y - 15, [this] {
            navigationController()->pushViewController(std::make_shared<Plain>(), true);
        })->setFrame({middle.x - 100, middle.y - 15, 200, 30});
    }
};

// A screen whose every tap takes a while, and one that leads to it before its other road.
class SlowRoom : public ui::ViewController {
public:
    void viewDidLoad() override {
        for (int i = 0; i < 4; ++i)
            button(*view(), "Slow " + std::to_string(i), 40 + 40 * i,
                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    }
};
class Lobby : public ui::ViewController {
public:
    void viewDidLoad() override {
        button(*view(), "Into the slow room", 10,
               [this] { navigationController()->pushViewController(std::make_shared<SlowRoom>(), true); });
        button(*view(), "After it", 50,
               [this] { navigationController()->pushViewController(std::make_shared<Plain>(), true); });
    }
};

// A bar item at the top of the window, where a message's banner comes down, and a button below it.
class UnderBanner : public ui::ViewController {
public:
    void viewDidLoad() override {
        navigationItem().setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>("Later", ui::BarButtonItemStyle::Plain, [] {}));
        button(*view(), "Go", 200, [] {});
    }
};

// A window showing the screen at the root of a navigation, where the crawl's home pops back to.
class Shown {
public:
    explicit Shown(std::shared_ptr<ui::ViewController> root)
        : nav_(std::make_shared<ui::NavigationController>(std::move(root))),
          window_(std::make_shared<ui::Window>()) {
        ui::setTestMode(true);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        QApplication::processEvents();
    }
    ~Shown() {
        window_->setHidden(true);
        QApplication::processEvents();
    }
    crawl::Options options() const {
        crawl::Options o;
        o.home = [nav = nav_] {
            nav->popToRootViewController(false);
            QApplication::processEvents();
            return true;
        };
        return o;
    }

private:
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ui::Window> window_;
};

} // namespace crawlfixture

namespace {

using namespace crawlfixture;

class Crawl : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2); // as the application's crawl in the same process
        ui::clearAlertLog();
        home_ = std::make_shared<Home>();
        nav_ = std::make_shared<ui::NavigationController>(home_);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        QApplication::processEvents();
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        window_->setHidden(true);
        QApplication::processEvents();
    }
    crawl::Options options() {
        crawl::Options o;
        o.home = [this] {
            for (auto& alert : ui::AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(0, false);
            for (auto& sheet : ui::ActionSheet::visibleSheets())
                sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
            if (nav_->presentedViewController()) nav_->dismissViewController(false);
            nav_->popToRootViewController(false);
            QApplication::processEvents();
            return true;
        };
        o.takeErrors = [this] {
            auto lines = log_.lines(TSK_DEBUG_LEVEL_ERROR);
            log_.clear();
            return lines;
        };
        return o;
    }
    static const crawl::ScreenRecord* screen(const crawl::Crawler& c, const std::string& name) {
        for (const auto& s : c.screens())
            if (crawl::unqualified(s.name) == name || s.name == name) return &s;
        return nullptr;
    }
    static std::vector<crawl::Problem> problemsOf(const crawl::Crawler& c, crawl::ProblemKind kind) {
        std::vector<crawl::Problem> found;
        for (const auto& p : c.problems())
            if (p.kind == kind) found.push_back(p);
        return found;
    }

    kitbase_test::LogCapture log_;
    std::shared_ptr<Home> home_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ui::Window> window_;
};

TEST_F(Crawl, MapsEachScreenWithTheTapsThatReachedItAndTheWayBack) {
    crawl::Crawler crawler(options());
    crawler.run();

    struct Expected {
        std::string screen;
        std::vector<std::string> path;
        std::string wayBack;
    };
    const std::vector<Expected> expected = {
        {"Home", {}, ""},
        {"Detail", {"button “Open detail”"}, "Back"},
        {"sheet “Choose”", {"button “Open detail”", "button “Choose”"}, "Cancel"},
        {"Trap", {"button “Trap”"}, ""},
        {"alert “Sharing”", {"button “Share”"}, "Cancel"},
        {"Plain", {"cell “Plain row”"}, "Back"},
        {"crawlfixture::Detail after sheet item “Pick a date”",
         {"button “Open detail”", "button “Choose”", "sheet item “Pick a date”"},
         "same screen"},
        // Named after the panel it closed: "after Done" alone would say nothing.
        {"crawlfixture::Detail after sheet item “Pick a date” › bar item “Done”",
         {"button “Open detail”", "button “Choose”", "sheet item “Pick a date”", "bar item “Done”"},
         "same screen"},
        {"crawlfixture::Home after button “More options”", {"button “More options”"}, "same screen"},
        {"Revealed", {"button “More options”", "button “Hidden detail”"}, "Back"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.screen);
        const auto* s = screen(crawler, e.screen);
        ASSERT_TRUE(s) << crawler.markdown();
        EXPECT_EQ(s->path, e.path);
        EXPECT_EQ(s->wayBack, e.wayBack);
    }
    EXPECT_FALSE(crawler.reached("Unreachable"));
    EXPECT_EQ(crawler.screens().size(), expected.size()) << crawler.markdown();

    // The sheet's item was tapped; the risky button only listed.
    const auto* home = screen(crawler, "Home");
    EXPECT_NE(std::find(home->controls.begin(), home->controls.end(), "cell “Plain row”"),
              home->controls.end());
    EXPECT_NE(std::find(home->controls.begin(), home->controls.end(), "long-press “Plain row”"),
              home->controls.end());
    EXPECT_EQ(home->skipped, std::vector<std::string>{"button “Delete all”"});
    EXPECT_FALSE(home_->deleted);
    EXPECT_EQ(screen(crawler, "sheet “Choose”")->controls,
              (std::vector<std::string>{"sheet item “Pick”", "sheet item “Pick a date”"}));
    // A sheet's item that left a picker over the screen beneath: the picker's toolbar is walked there.
    const auto& picker = screen(crawler, "crawlfixture::Detail after sheet item “Pick a date”")->controls;
    EXPECT_NE(std::find(picker.begin(), picker.end(), "bar item “Done”"), picker.end()) << crawler.markdown();
    EXPECT_EQ(std::find(picker.begin(), picker.end(), "button “Choose”"), picker.end())
        << "not the screen's own";
    // The panel's record holds only what the tap brought.
    EXPECT_EQ(screen(crawler, "crawlfixture::Home after button “More options”")->controls,
              std::vector<std::string>{"button “Hidden detail”"});

    const std::string md = crawler.markdown();
    EXPECT_NE(md.find("| crawlfixture::Detail | button “Open detail” | Back |"), std::string::npos) << md;
    EXPECT_NE(md.find("button “Delete all” (skipped)"), std::string::npos) << md;
}

TEST_F(Crawl, ReportsEachKindOfFailureWhereItHappened) {
    crawl::Crawler crawler(options());
    crawler.run();

    struct Expected {
        crawl::ProblemKind kind;
        std::vector<std::string> path;
        std::string detail;
    };
    const std::vector<Expected> expected = {
        {crawl::ProblemKind::NoWayBack, {"button “Trap”"}, "neither Back"},
        {crawl::ProblemKind::NotAvailable, {"button “Share”"}, "Sharing is not available in this window"},
        {crawl::ProblemKind::ErrorLogged, {"button “Noisy”"}, "fixture: something broke"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(crawl::toString(e.kind));
        const auto found = problemsOf(crawler, e.kind);
        ASSERT_EQ(found.size(), 1u) << crawler.markdown();
        EXPECT_EQ(found[0].path, e.path);
        EXPECT_NE(found[0].detail.find(e.detail), std::string::npos) << found[0].detail;
    }
    EXPECT_EQ(crawler.problems().size(), expected.size()) << crawler.markdown();
    EXPECT_NE(crawler.markdown().find("## Problems"), std::string::npos);
}

// A list that reaches under the tab bar, or past the window, is told with both edges; one that ends
// above the bar, or whose inset keeps its end free, is not.
TEST_F(Crawl, AListWhoseEndIsOutOfSightIsTold) {
    struct Case {
        ui::Rect frame;
        double inset;
        const char* told; // what the line says, or null for no line
    } cases[] = {
        {{0, 0, 320, 475}, 0, nullptr},
        {{0, 0, 320, 568}, 0, "its end at y 612, in sight down to y 519"},
        {{0, 0, 320, 524}, 49, nullptr},
        {{0, 100, 320, 200}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.maxY());
        auto screen = std::make_shared<ui::ViewController>();
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({std::make_shared<ui::NavigationController>(screen)});
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        // Placed after the stack fitted the screen between its bars.
        auto list = std::make_shared<ui::TableView>(c.frame, ui::TableViewStyle::Plain);
        list->setContentInset({0, 0, c.inset, 0});
        screen->view()->addSubview(list);
        const auto told = crawl::listsOutOfSight(crawl::front());
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << told.front();
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    }
}

TEST_F(Crawl, AnUnwalkedScreenIsReachedAndItsControlsOnlyListed) {
    auto o = options();
    o.unwalked = {crawl::dynamicClassName(*std::make_shared<Detail>())};
    crawl::Crawler crawler(o);
    crawler.run();
    const auto* detail = screen(crawler, "Detail");
    ASSERT_TRUE(detail) << crawler.markdown();
    EXPECT_EQ(detail->wayBack, "Back");
    EXPECT_EQ(detail->controls, (std::vector<std::string>{"button “Finished here”", "button “Choose”"}));
    EXPECT_FALSE(detail->walked);
    EXPECT_FALSE(screen(crawler, "sheet “Choose”")) << "nothing on it was tapped";
    EXPECT_NE(crawler.markdown().find("(listed, not tapped)"), std::string::npos);
}

TEST_F(Crawl, AScreenThatNoLongerOpensTheSameWayIsReported) {
    crawl::Crawler crawler([&] {
        auto o = options();
        // The second time home is asked for, the window cannot be brought back.
        auto inner = o.home;
        o.home = [inner, calls = 0]() mutable { return ++calls < 2 && inner(); };
        return o;
    }());
    crawler.run();
    ASSERT_FALSE(problemsOf(crawler, crawl::ProblemKind::LostScreen).empty()) << crawler.markdown();
    EXPECT_EQ(problemsOf(crawler, crawl::ProblemKind::LostScreen)[0].screen, crawl::dynamicClassName(*home_));
}

// A call, placed by a tap or ringing in (an event of the world, not a tap), is walked with the call
// going on: its page is named by the page on show in its container, and End comes last, as the way
// back when the call was reached by a tap and as the end of the walk where it was the start.
// A button out of a sideways strip's sight is a control only where the strip is named as one: it is
// scrolled into sight and tapped.
TEST_F(Crawl, AButtonOutOfAStripsSightIsScrolledIntoSightWhereTheStripIsNamed) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "not named");
        crawl::Options o = options();
        if (named)
            o.sidewaysStrip = [](const ui::View& v) { return dynamic_cast<const Strip*>(&v) != nullptr; };
        crawl::Crawler crawler(o);
        crawler.run();
        const crawl::ScreenRecord* far = screen(crawler, "crawlfixture::FarAlong");
        EXPECT_EQ(far != nullptr, named);
        if (far) {
            EXPECT_EQ(far->path, (std::vector<std::string>{"button “Far along”"}));
            EXPECT_EQ(far->wayBack, "Back");
        }
    }
}

// Controls inside a cell are controls only where the cell is named: the row's own button is tapped and
// a screen whose view the row holds is reached by a tap of its controls; other rows stay whole.
TEST(CrawlInsideCells, TapsTheControlsInsideTheNamedCellsOnly) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "not named");
        auto rows = std::make_shared<Rows>();
        const Shown shown(rows);
        crawl::Options o = shown.options();
        if (named)
            o.insideCells = [](const ui::View& v) {
                return dynamic_cast<const RowWithInside*>(&v) != nullptr;
            };
        crawl::Crawler crawler(o);
        crawler.run();
        EXPECT_EQ(crawler.reached("Inner"), named) << crawler.markdown();
        EXPECT_EQ(crawler.reached("Tiles"), named) << crawler.markdown();
        EXPECT_EQ(rows->tileTaps > 0, named);
        const std::string md = crawler.markdown();
        EXPECT_EQ(md.find("button “Not inside”"), std::string::npos) << md;
        for (const auto& s : crawler.screens()) {
            if (crawl::unqualified(s.name) == "Inner") {
                EXPECT_EQ(s.path, (std::vector<std::string>{"button “Details”"}));
                EXPECT_EQ(s.wayBack, "Back");
            }
            if (crawl::unqualified(s.name) == "Tiles") {
                EXPECT_EQ(s.path, (std::vector<std::string>{"button “Tile”"}));
                EXPECT_EQ(s.controls, (std::vector<std::string>{"button “Tile”"}));
                EXPECT_EQ(s.wayBack, "same screen");
            }
        }
        EXPECT_TRUE(crawler.problems().empty()) << md;
    }
}

// A row whose middle is a risky button of its own is told by that button when it has no text, and
// only listed: the crawl never presses it.
TEST(CrawlRows, ARowWhoseMiddlePressesARiskyButtonIsListedButNeverTapped) {
    auto rows = std::make_shared<Rows>();
    const Shown shown(rows);
    crawl::Crawler crawler(shown.options());
    crawler.run();
    ASSERT_FALSE(crawler.screens().empty());
    const crawl::ScreenRecord& list = crawler.screens().front();
    EXPECT_EQ(crawl::unqualified(list.name), "Rows");
    const std::string row = "cell “Delete and leave”";
    EXPECT_NE(std::find(list.controls.begin(), list.controls.end(), row), list.controls.end())
        << crawler.markdown();
    EXPECT_NE(std::find(list.skipped.begin(), list.skipped.end(), row), list.skipped.end())
        << crawler.markdown();
    EXPECT_EQ(rows->leaves, 0);
}

// Screens of one class are told apart where the crawl is given their kind: the room's chat, met after
// the person's, is walked too, and what only it opens is reached; without kinds it is the same screen.
TEST(CrawlScreenKinds, ASecondKindOfAScreenIsWalkedOnItsOwn) {
    for (bool kinds : {false, true}) {
        SCOPED_TRACE(kinds ? "with kinds" : "without kinds");
        const Shown shown(std::make_shared<Chats>());
        crawl::Options o = shown.options();
        if (kinds)
            o.screenKind = [](const ui::ViewController& vc) {
                auto* chat = dynamic_cast<const Chat*>(&vc);
                return std::string(chat && chat->room ? "room" : "");
            };
        crawl::Crawler crawler(o);
        crawler.run();
        const std::string md = crawler.markdown();
        EXPECT_EQ(crawler.reached("Members"), kinds) << md;
        size_t chatsSeen = 0;
        for (const auto& s : crawler.screens()) {
            if (crawl::unqualified(s.name) != "Chat") continue;
            ++chatsSeen;
            const bool room = s.name.rfind("[room] ", 0) == 0;
            EXPECT_EQ(s.path, std::vector<std::string>{room ? "button “Room”" : "button “Person”"});
            EXPECT_EQ(s.wayBack, "Back");
        }
        EXPECT_EQ(chatsSeen, kinds ? 2u : 1u) << md;
        EXPECT_TRUE(crawler.problems().empty()) << md;
    }
}

// The edit menu is a screen reached, its items listed but never tapped, and closed by a tap outside
// it: the tap after it lands where it was aimed.
TEST(CrawlEditMenu, IsListedAndClosedBeforeTheNextTap) {
    auto talk = std::make_shared<Talk>();
    const Shown shown(talk);
    crawl::Crawler crawler(shown.options());
    crawler.run();
    const std::string md = crawler.markdown();
    const crawl::ScreenRecord* menu = nullptr;
    for (const auto& s : crawler.screens())
        if (s.name == "menu “Delete, Forward”") menu = &s;
    ASSERT_TRUE(menu) << md;
    EXPECT_EQ(menu->path, std::vector<std::string>{"button “Message”"});
    EXPECT_EQ(menu->wayBack, "Cancel");
    EXPECT_EQ(menu->controls, (std::vector<std::string>{"menu item “Delete”", "menu item “Forward”"}));
    EXPECT_EQ(menu->skipped, std::vector<std::string>{"menu item “Delete”"});
    EXPECT_FALSE(menu->walked);
    EXPECT_EQ(talk->bubble->done, 0);
    EXPECT_FALSE(ui::MenuController::sharedMenuController().isMenuVisible());
    EXPECT_TRUE(crawler.reached("Plain")) << md;
    EXPECT_TRUE(crawler.problems().empty()) << md;
}

// A message over the middle of the screen (a refusal) fades before the next tap, as a person waits for
// it: the tap lands on the button it covered.
TEST(CrawlMessages, TheNextTapWaitsForAMessageOverTheScreenToFade) {
    const Shown shown(std::make_shared<Refusing>());
    crawl::Crawler crawler(shown.options());
    crawler.run();
    EXPECT_TRUE(crawler.reached("Plain")) << crawler.markdown();
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

// A message's banner lies over the top of the window for its moment: the bar item under it is out of
// reach (a press there only puts the banner away) until it goes; what lies below stays in reach.
TEST(CrawlOverlays, AControlUnderABannerIsOutOfReachUntilTheBannerGoes) {
    const Shown shown(std::make_shared<UnderBanner>());
    auto keys = [] {
        std::vector<std::string> all;
        for (const auto& c : crawl::controlsOf(crawl::front(), {}))
            all.push_back(c.key);
        return all;
    };
    ui::Banner::show("Bob Brown", "are you there?", 60);
    QApplication::processEvents();
    EXPECT_EQ(keys(), std::vector<std::string>{"button “Go”"});
    ui::Banner::dismiss();
    QApplication::processEvents();
    EXPECT_EQ(keys(), (std::vector<std::string>{"button “Go”", "bar item “Later”"}));
}

// The hang guard of a screen counts its own taps: a long walk of a screen it led to leaves its next
// control to be walked still, while the slow screen's own taps do spend its guard.
TEST(CrawlBudget, CountsTheScreensOwnTapsNotTheWalksTheyLedTo) {
    const Shown shown(std::make_shared<Lobby>());
    crawl::Options o = shown.options();
    o.screenBudget = std::chrono::milliseconds(1000);
    crawl::Crawler crawler(o);
    crawler.run();
    const std::string md = crawler.markdown();
    EXPECT_TRUE(crawler.reached("Plain")) << md;
    for (const auto& s : crawler.screens())
        EXPECT_EQ(s.budgetSpent, crawl::unqualified(s.name) == "SlowRoom") << s.name << "\n" << md;
}

// A panel kept by its room and pushed again on each visit, in a mode only its "Choose" opens: shown in
// that mode under an alert, it was entered by the tap that brought both, and the alert answered is no
// new visit; popped and opened again by another road still in the mode, it is found.
class ModalPanel : public ui::ViewController {
public:
    bool choosing = false;
};
TEST(WanderModes, AScreenLeftAndOpenedAgainByAnotherRoadInItsModeIsFound) {
    auto room = std::make_shared<Plain>();
    auto panel = std::make_shared<ModalPanel>();
    const Shown shown(room);
    crawl::WanderOptions o;
    o.modes = {{"choosing",
                [](const ui::ViewController& vc) {
                    auto* p = dynamic_cast<const ModalPanel*>(&vc);
                    return p && p->choosing;
                },
                {"“Choose”"}}};
    crawl::Wanderer w(o);
    w.look();
    auto open = [&](const std::string& road, bool choosing) {
        panel->choosing = choosing;
        room->navigationController()->pushViewController(panel, false);
        QApplication::processEvents();
        w.say(road);
    };
    open("tap button “Choose” on Plain", true);
    ui::AlertView::create("Busy", "", nullptr, "OK")->show();
    QApplication::processEvents();
    w.look();
    ASSERT_TRUE(ut::answerAlert("OK"));
    w.say("answer alert “Busy”");
    w.look();
    EXPECT_TRUE(w.findings().empty()) << w.report();

    room->navigationController()->popViewController(false);
    QApplication::processEvents();
    w.say("back from ModalPanel by Back");
    w.look();
    open("tap button “People” on Plain", true);
    w.look();
    ASSERT_EQ(w.findings().size(), 1u) << w.report();
    EXPECT_NE(w.findings()[0].detail.find("left by “back from ModalPanel by Back”"), std::string::npos)
        << w.report();

    room->navigationController()->popViewController(false);
    QApplication::processEvents();
    w.look();
    open("tap button “People” on Plain", false);
    w.look();
    EXPECT_EQ(w.findings().size(), 1u) << w.report();
}

TEST(CrawlOfACall, WalksThePageOnShowAndEndsTheCallLast) {
    ui::setTestMode(true);
    ui::setScale(2);
    std::vector<std::string> log;
    auto dialer = std::make_shared<Dialer>();
    auto main = std::make_shared<ui::Window>();
    main->setRootViewController(std::make_shared<ui::NavigationController>(dialer));
    main->makeKeyAndVisible();
    auto callWindow = std::make_shared<ui::Window>();
    callWindow->setWindowLevel(ui::WindowLevelNormal + 1);
    auto open = [&](const std::string& how) {
        log.push_back(how);
        auto paged = std::make_shared<Paged>();
        paged->controls->log = &log;
        paged->controls->end = [&callWindow, &main] {
            // The page goes with its root, and this handler with it: what it needs after is copied first.
            const auto window = callWindow;
            const auto mainWindow = main;
            window->setRootViewController(nullptr);
            window->setHidden(true);
            mainWindow->makeKeyAndVisible();
        };
        callWindow->setRootViewController(paged);
        callWindow->makeKeyAndVisible();
        QApplication::processEvents();
    };
    dialer->call = [&] { open("Call"); };

    crawl::Options o;
    o.home = [&] {
        if (callWindow->rootViewController()) log.push_back("(home ends the call)");
        callWindow->setRootViewController(nullptr);
        callWindow->setHidden(true);
        main->makeKeyAndVisible();
        QApplication::processEvents();
        return true;
    };
    o.roots = {{}, {"event “Ring”"}};
    o.events["event “Ring”"] = [&] {
        open("Ring");
        return true;
    };
    o.endingTitles = {"End"};
    crawl::Crawler crawler(o);
    crawler.run();

    EXPECT_TRUE(crawler.problems().empty()) << crawler.markdown();
    std::vector<const crawl::ScreenRecord*> calls;
    for (const auto& s : crawler.screens())
        if (crawl::unqualified(s.name) == "CallControls") calls.push_back(&s);
    ASSERT_EQ(calls.size(), 2u) << crawler.markdown();
    EXPECT_EQ(calls[0]->path, std::vector<std::string>{"button “Call”"});
    EXPECT_EQ(calls[0]->wayBack, "End");
    EXPECT_EQ(calls[1]->path, std::vector<std::string>{"event “Ring”"});
    for (const auto* c : calls) {
        EXPECT_EQ(c->within, std::vector<std::string>{"crawlfixture::Paged"});
        EXPECT_EQ(c->controls, (std::vector<std::string>{"button “Mute”", "button “Hold”", "button “End”"}));
    }
    EXPECT_FALSE(crawler.reached("Beside")) << "the page beside is not on show";
    // Each call's controls in one go, the call kept until its End.
    const std::vector<std::string> ring = {"Ring", "Mute", "Hold", "End"};
    ASSERT_GE(log.size(), ring.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - ring.size(), log.end()), ring)
        << testing::PrintToString(log);
    const std::vector<std::string> placed = {"Call", "Mute", "Hold", "End"};
    EXPECT_NE(std::search(log.begin(), log.end(), placed.begin(), placed.end()), log.end())
        << testing::PrintToString(log);
    callWindow->setHidden(true);
    main->setHidden(true);
    QApplication::processEvents();
}

TEST(ScreenClasses, AreTheClassesDerivingFromAControllerThroughAnyChain) {
    namespace fs = std::filesystem;
    const std::string root = zavrel::test::makeTempDir("sources");
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root + "/" + path).parent_path());
        std::ofstream(root + "/" + path) << text;
    };
    write("ui/ViewController.h", "class ViewController : public Responder {};\n"
                                 "class NavigationController : public ViewController {};\n");
    write("screens/a/Screens.h", "// class Commented : public ui::ViewController {\n"
                                 "class Direct final : public ui::ViewController,\n"
                                 "    public ui::TableViewDelegate {\n};\n"
                                 "class Stack : public ui::NavigationController {};\n"
                                 "class Model : public Listener {};\n"
                                 "struct Fwd;\n");
    write("screens/b/Deep.h", "class Deeper : public a::Direct, private Helper<int, X> {};\n"
                              "class Page : public virtual zavrel::a::Deeper {};\n");
    write("other/Elsewhere.h", "class Outside : public ui::ViewController {};\n");

    const auto all = crawl::readClasses(root, {"ui", "screens", "other"});
    const auto product = crawl::readClasses(root, {"screens"});
    std::vector<std::string> names;
    for (const auto& c : crawl::viewControllers(all, product, {"ViewController"}))
        names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Deeper", "Direct", "Page", "Stack"}));
    EXPECT_TRUE(crawl::derivesFrom(all, "Page", "Direct"));
    EXPECT_FALSE(crawl::derivesFrom(all, "Direct", "Page"));
    EXPECT_FALSE(crawl::derivesFrom(all, "Model", "ViewController"));
}

} // namespace
