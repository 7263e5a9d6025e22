#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace lifetime_test {

// A screen that answers its alerts; `calls` outlives it, so a call after it closed shows.
class AlertingScreen : public ViewController, public AlertViewDelegate {
public:
    explicit AlertingScreen(int& calls) : calls_(calls) {}
    void clickedButtonAtIndex(AlertView&, int) override { ++calls_; }
    void didDismissWithButtonIndex(AlertView&, int) override { ++calls_; }

private:
    int& calls_;
};

class Rows : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath&) override {
        auto c = t.dequeueReusableCellWithIdentifier("row");
        return c ? c : std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    }
};

// Rows made anew each time under an identifier, never dequeued.
class FreshRows : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 10; }
    TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath&) override {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "fresh");
    }
};

using LifetimeTest = UiTest;

TEST_F(LifetimeTest, RowsNeverDequeuedDoNotPileUpReloadAfterReload) {
    auto table = add<TableView>(Rect(0, 0, 320, 480));
    FreshRows rows;
    table->setDataSource(&rows);
    table->reloadData();
    table->layoutIfNeeded();
    const long shown = View::liveViewCount();
    for (int i = 0; i < 200; ++i) {
        table->reloadData();
        table->layoutIfNeeded();
    }
    // Two thousand rows went by; a pool of a few screenfuls stays.
    EXPECT_LT(View::liveViewCount() - shown, 400);
    table->setDataSource(nullptr);
}

TEST_F(LifetimeTest, DelegatesAndDataSourcesReadAsNullOnceTheirOwnerIsGone) {
    auto table = add<TableView>(Rect(0, 0, 320, 200));
    {
        auto rows = std::make_unique<Rows>();
        table->setDataSource(rows.get());
        table->reloadData();
        EXPECT_EQ(table->dataSource(), rows.get());
        EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    }
    EXPECT_EQ(table->dataSource(), nullptr) << "the owner went, and the table knows";
    table->reloadData(); // asks nobody
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
}

TEST_F(LifetimeTest, AnAlertWhoseScreenClosedCallsNothing) {
    int calls = 0;
    auto screen = std::make_shared<AlertingScreen>(calls);
    auto alert = AlertView::create("Call ended", "", screen.get(), "OK");
    alert->onClick = tiedTo(*screen, [&calls](int) { ++calls; });
    alert->show();
    screen.reset(); // the screen closed while the alert was up
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    // Tied to its presenter, the alert goes with it.
    auto other = std::make_shared<AlertingScreen>(calls);
    auto tied = AlertView::create("Incoming", "", other.get(), "Dismiss");
    tied->setPresenter(*other);
    tied->show();
    std::weak_ptr<AlertView> weak = tied;
    tied.reset();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << "a shown alert keeps itself";
    other.reset();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    QApplication::processEvents();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(calls, 0);
}

TEST_F(LifetimeTest, ActionsAndObserversEndWithTheirContext) {
    auto button = add<Button>(Rect(10, 10, 100, 40));
    int taps = 0, heard = 0;
    {
        auto screen = std::make_shared<ViewController>();
        button->addTarget(
            *screen, [&] { ++taps; }, TouchUpInside);
        observe(*screen, "ZavrelTestNotification", [&] { ++heard; });
        ut::tap(*button);
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            "ZavrelTestNotification");
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(heard, 1);
    }
    ut::tap(*button);
    EXPECT_EQ(taps, 1) << "the action went with its screen";
    EXPECT_FALSE(button->hasTargets(TouchUpInside));
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName("ZavrelTestNotification");
    EXPECT_EQ(heard, 1);
}

TEST_F(LifetimeTest, AClosedScreenLeavesNoViewBehind) {
    const long before = View::liveViewCount();
    {
        auto window = std::make_shared<Window>();
        auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto screen = std::make_shared<ViewController>();
        nav->pushViewController(screen, false);
        auto table = std::make_shared<TableView>();
        table->setFrame(Rect(0, 0, 320, 400));
        Rows rows;
        table->setDataSource(&rows);
        screen->view()->addSubview(table);
        auto button = std::make_shared<Button>(Rect(10, 410, 100, 40));
        button->addTarget(
            *screen, [s = screen.get()] { s->setTitle("tapped"); }, TouchUpInside);
        screen->view()->addSubview(button);
        table->reloadData();
        table->layoutIfNeeded();
        ut::tap(*button);
        EXPECT_EQ(screen->title(), "tapped");
        EXPECT_GT(View::liveViewCount(), before + 5);
        window->setHidden(true);
    }
    QApplication::processEvents();
    EXPECT_EQ(View::liveViewCount(), before);
}

// A view whose end says whether the application still stood.
class EndWitness : public View {
public:
    ~EndWitness() override {
        if (!QCoreApplication::instance()) {
            std::fputs("a view went after the application\n", stderr);
            std::_Exit(3);
        }
        std::puts("the view went while the application stood");
        std::fflush(stdout);
    }
};

// The program ends (its main loop returned, the application object going) while animations are out: a
// fade whose completion holds the last reference to a view that animates too, a tab's slide, an alert
// dismissed with its fade. Run as a process of its own (this binary again, with only this test), whose
// end is the application's: the views go while the application stands, before Qt frees its windows
// and what it owns, and nothing reads what was freed (a crash, or a report under the sanitizer).
TEST(AnimationsAtTheEnd, TheViewsTheyHoldGoWhileTheApplicationStands) {
    if (std::getenv("ZAVREL_ENDING_CHILD")) {
        setTestMode(false);
        auto window = std::make_shared<Window>();
        auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(std::make_shared<ViewController>(), false);
        nav->popToRootViewController(true);
        auto witness = std::make_shared<EndWitness>();
        auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
        window->addSubview(witness);
        window->addSubview(other);
        View::animate(10, [&] { witness->setAlpha(0); });
        View::animate(
            10, [&] { other->setAlpha(0); }, [witness](bool) {});
        witness->removeFromSuperview();
        witness.reset();
        auto alert = AlertView::create("Saved", "", nullptr, "OK", {});
        alert->show();
        alert->dismissWithClickedButtonIndex(0, true);
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 50)
            QCoreApplication::processEvents();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZAVREL_ENDING_CHILD", "1");
    env.remove("GTEST_SHARD_INDEX");
    env.remove("GTEST_TOTAL_SHARDS");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AnimationsAtTheEnd.TheViewsTheyHoldGoWhileTheApplicationStands"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = child.readAllStandardOutput(), err = child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("the view went while the application stood")) << out.toStdString();
}

} // namespace lifetime_test
