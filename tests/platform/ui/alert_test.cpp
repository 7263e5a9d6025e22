/*
 * Drives the alert, action sheet, pop-over, progress overlay, toast and banner as a user would,
 * and checks what each shows, whom it tells and how it goes away. The fixture puts up a key window
 * with an empty root view, and each test adds its own views and overlays to it. Taps, typing and
 * drags go in through the `ut` helpers; results come back through small recording delegates, click
 * closures and the shared alert log. Since shown overlays are tracked outside the test that opened
 * them, the fixture clears them between tests.
 */
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Holds the window for one test. Anything shown is process-wide state, reachable through static
// calls such as `AlertView::visibleAlerts()`, so a test that leaves an overlay up would disturb
// the next one if the teardown did not close it.
class AlertTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Several tests expect an exact number of log records, so the entries of earlier tests
        // have to go first.
        clearAlertLog();
        window = std::make_shared<Window>();
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Closing goes unanimated and by index 0, whatever button that is: the aim is an empty
        // screen and not a particular answer. The overlays go before the window is released.
        for (auto& a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        for (auto& s : ActionSheet::visibleSheets())
            s->dismissWithClickedButtonIndex(0, false);
        ProgressHUD::dismissAll();
        Toast::dismiss();
        Banner::dismiss();
        window.reset();
        // Undoes the rotation made by the tall sheet test; the other tests use portrait
        // coordinates.
        setScreenLandscape(false);
        UiTest::TearDown();
    }
    // The pointer is borrowed from the root view controller, so it is good only while `window` is
    // set.
    View* screen() { return window->rootViewController()->view(); }
    std::shared_ptr<Window> window;
};

// Writes each callback down as a short string in the order of arrival, so one vector comparison
// checks the calls, their indexes and their sequence. A tap on button 1 of an alert tagged 7 gives
// "clicked1/tag7", "will1", "did1".
struct AlertLog : AlertViewDelegate {
    std::vector<std::string> calls;
    bool requireText = false;
    void clickedButtonAtIndex(AlertView& a, int i) override {
        calls.push_back("clicked" + std::to_string(i) + "/tag" + std::to_string(a.tag()));
    }
    void willDismissWithButtonIndex(AlertView&, int i) override {
        calls.push_back("will" + std::to_string(i));
    }
    void didDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("did" + std::to_string(i)); }
    bool shouldEnableFirstOtherButton(AlertView& a) override {
        // The order of the test matters: with `requireText` off the field is not looked up at all,
        // which lets alerts without text fields use this delegate too.
        return !requireText || !a.textFieldAtIndex(0)->text().empty();
    }
};

// Follows one alert from creation to release: who keeps it alive, in what order its listeners hear
// of the tap, and what the log retains afterwards.
TEST_F(AlertTest, AButtonTapAnswersTheAlertThroughItsDelegate) {
    AlertLog log;
    std::weak_ptr<AlertView> weak;
    int clicked = -1;
    {
        auto alert = AlertView::create("Call failed", "The line is busy.", &log, "Cancel", {"Retry"});
        alert->setTag(7);
        alert->onClick = [&](int i) { clicked = i; };
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Retry");
        alert->show();
        // A weak pointer watches the alert without prolonging its life. The creating pointer dies
        // with this block, so from here on being shown is what keeps the alert alive.
        weak = alert;
    }
    auto shown = AlertView::visibleAlerts();
    ASSERT_EQ(shown.size(), 1u) << "a shown alert lives on its own";
    EXPECT_EQ(shown[0]->title(), "Call failed");
    // Two buttons sit side by side, the cancel one on the left.
    EXPECT_LT(shown[0]->buttonView(0)->convertPoint({}, nullptr).x,
              shown[0]->buttonView(1)->convertPoint({}, nullptr).x);
    // These are strong references; left in place, they would make the `weak.expired()` check below
    // fail even after the alert had been dropped.
    shown.clear();

    // The temporary from `lock()` holds the alert until the tap has returned, then lets go of it
    // before the expiry check.
    ut::tap(*weak.lock()->buttonView(1));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"clicked1/tag7", "will1", "did1"}));
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_TRUE(weak.expired());
    // The record outlives the alert and keeps its button titles in index order, so `dismissedWith`
    // 1 reads as "Retry".
    auto records = alertLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "alert");
    EXPECT_EQ(records[0].buttons, (std::vector<std::string>{"Cancel", "Retry"}));
    EXPECT_EQ(records[0].dismissedWith, 1);
}

// Both alerts have the same button titles, so only their age tells them apart. "OK" answers the
// second alert, "Cancel" then reaches the first one, and the last call returns false as no alert
// is left.
TEST_F(AlertTest, TestsAnswerTheNewestAlertByButtonTitle) {
    AlertLog older, newer;
    AlertView::create("First", "", &older, "Cancel", {"OK"})->show();
    AlertView::create("Second", "", &newer, "Cancel", {"OK"})->show();
    EXPECT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(newer.calls.front(), "clicked1/tag0");
    EXPECT_TRUE(older.calls.empty());
    EXPECT_TRUE(ut::answerAlert("Cancel"));
    EXPECT_EQ(older.calls.front(), "clicked0/tag0");
    EXPECT_FALSE(ut::answerAlert("OK"));
}

// Contrasts a dismissal by code with a tap: the will and did callbacks come, the click does not.
// The button beneath covers the tapped point, so its counter shows whether touches get through.
TEST_F(AlertTest, ProgramDismissalSkipsTheClickAndTheAlertBlocksTheScreen) {
    auto under = std::make_shared<Button>(Rect(0, 0, 320, 568));
    int underTaps = 0;
    under->addTarget([&] { ++underTaps; }, TouchUpInside);
    screen()->addSubview(under);

    AlertLog log;
    auto alert = AlertView::create("Note", "", &log, "OK");
    alert->show();
    // Tapping the window by position, and not the button itself, leaves it to the window to find
    // the target; that is what shows the alert blocking the button.
    ut::tap(*window, Point{20, 20});
    EXPECT_EQ(underTaps, 0);
    EXPECT_EQ(ut::shownAlerts().front(), alert);
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"will0", "did0"}));
    ut::tap(*window, Point{20, 20});
    EXPECT_EQ(underTaps, 1);
    // The local pointer still holds the alert, so a second dismissal can be tried; the log must
    // stay at its two entries.
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(log.calls.size(), 2u) << "dismissing twice does nothing";
}

// Something more urgent closes every question shown: each ends as its cancel button ends it, answer
// included, and one without a cancel button (or one a cancel answer shows) just closes.
TEST_F(AlertTest, QuestionsClosedForSomethingMoreUrgentEndAsTheirCancel) {
    // Sets up three kinds of question at once: an alert with a cancel button, one without, and a
    // sheet. Each has its own record of answers, so the single closing call can be checked for
    // each.
    AlertLog log;
    auto question = AlertView::create("Update?", "", &log, "No", {"Update Now"});
    question->setTag(7);
    std::vector<int> answers;
    // Opens another alert from inside the answer, so a closing pass that handled just the alerts
    // present at its start would leave "Follow-up" on the screen.
    question->onClick = [&](int i) {
        answers.push_back(i);
        AlertView::create("Follow-up", "", nullptr, "OK")->show();
    };
    question->show();
    // An empty cancel title means no cancel button; "Go" is then the sole choice, and closing must
    // not pick it on the user's behalf.
    auto firm = AlertView::create("Firm", "", nullptr, "", {"Go"});
    int firmAnswers = 0;
    firm->onClick = [&](int) { ++firmAnswers; };
    firm->show();
    auto sheet = ActionSheet::create("Send", nullptr, "Cancel", {}, {"Photo"});
    std::vector<int> sheetAnswers;
    sheet->onClick = [&](int i) { sheetAnswers.push_back(i); };
    sheet->showInView(screen());

    cancelShownAlertsAndSheets();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    // Comparing the whole vector also proves that the question was answered once and not again
    // when the follow-up closed.
    EXPECT_EQ(answers, std::vector<int>{question->cancelButtonIndex()});
    EXPECT_EQ(log.calls.front(), "clicked0/tag7");
    EXPECT_EQ(firmAnswers, 0) << "no cancel to answer with";
    EXPECT_EQ(sheetAnswers, std::vector<int>{sheet->cancelButtonIndex()});
}

TEST_F(AlertTest, TextInputAlertsFocusTheFieldAndGateTheFirstOtherButton) {
    AlertLog log;
    // Makes the delegate refuse the first other button, "Join", until field 0 has text.
    log.requireText = true;
    auto alert =
        AlertView::create("Join meeting", "Enter the room number", &log, "Cancel", {"Join", "Later"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    TextField* field = alert->textFieldAtIndex(0);
    ASSERT_NE(field, nullptr);
    // The plain style has a single field, and an index past it gives null.
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    EXPECT_TRUE(field->isFirstResponder());
    auto* join = static_cast<Button*>(alert->buttonView(1));
    EXPECT_FALSE(join->isEnabled());
    // Typing has to make the alert ask its delegate again; the button was disabled a moment ago
    // with the field empty.
    ut::typeText(*field, "42");
    EXPECT_TRUE(join->isEnabled());
    // Three buttons are stacked with the cancel one last.
    EXPECT_GT(alert->buttonView(0)->convertPoint({}, nullptr).y,
              alert->buttonView(2)->convertPoint({}, nullptr).y);
    ut::tap(*join);
    EXPECT_EQ(log.calls.front(), "clicked1/tag0");
    // The focused field belonged to the alert, so closing it must also give up the keyboard focus.
    EXPECT_EQ(View::firstResponder(), nullptr);

    // This alert is never shown: its fields can be reached as soon as the style is set, which lets
    // callers prepare them beforehand.
    auto login = AlertView::create("Sign in", "", nullptr, "Cancel", {"OK"});
    login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    EXPECT_FALSE(login->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
}

// Return acts as a tap on the first other button and respects the same gate, so an empty required
// field yields no callbacks. In the two-field style, Return answers from the second field only.
TEST_F(AlertTest, ReturnInTheLastFieldAnswersAsTheFirstOtherButton) {
    struct Case {
        AlertViewStyle style;
        std::string typed; // into every field
        std::vector<std::string> expected;
    } cases[] = {
        {AlertViewStyle::PlainTextInput, "6500000000", {"clicked1/tag0", "will1", "did1"}},
        // The first other button is off while the field is empty: Return leaves the alert up.
        {AlertViewStyle::PlainTextInput, "", {}},
        {AlertViewStyle::SecureTextInput, "secret", {"clicked1/tag0", "will1", "did1"}},
    };
    for (const auto& c : cases) {
        AlertLog log;
        log.requireText = true;
        auto alert = AlertView::create("Invite", "Please enter the phone number", &log, "Cancel", {"Invite"});
        alert->setAlertViewStyle(c.style);
        alert->show();
        TextField* field = alert->textFieldAtIndex(0);
        if (!c.typed.empty()) ut::typeText(*field, c.typed);
        ut::pressReturn(*field);
        EXPECT_EQ(log.calls, c.expected) << c.typed;
        // An empty `expected` doubles as the sign that the alert should still be up.
        EXPECT_EQ(alert->isVisible(), c.expected.empty()) << c.typed;
        // The refused case leaves its alert open; it is closed here while its `log` still exists
        // and before the next case shows another.
        if (alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    }

    // With a user and a password, Return in the first field goes on to the second.
    AlertLog log;
    auto login = AlertView::create("Sign in", "", &log, "Cancel", {"OK"});
    login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    login->show();
    ut::typeText(*login->textFieldAtIndex(0), "1001");
    // The delegate must hear nothing yet; Return here just moves the focus from the user field to
    // the password field.
    ut::pressReturn(*login->textFieldAtIndex(0));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(login->textFieldAtIndex(1)->isFirstResponder());
    ut::typeText(*login->textFieldAtIndex(1), "secret");
    ut::pressReturn(*login->textFieldAtIndex(1));
    EXPECT_EQ(log.calls.front(), "clicked1/tag0");
}

struct SheetLog : ActionSheetDelegate {
    std::vector<int> clicked;
    void clickedButtonAtIndex(ActionSheet&, int i) override { clicked.push_back(i); }
};

// Indexes run destructive, others, cancel: "Delete" is 0, "Take photo" 1, "Choose" 2 and "Cancel"
// 3. A tap outside therefore has to report 3, just as the cancel button would.
TEST_F(AlertTest, ActionSheetOrdersButtonsAndTreatsOutsideTapsAsCancel) {
    SheetLog log;
    auto sheet = ActionSheet::create("Photo", &log, "Cancel", "Delete", {"Take photo", "Choose"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(screen());
    EXPECT_EQ(ActionSheet::visibleSheets().size(), 1u);
    // The cancel button is the lowest one.
    EXPECT_GT(sheet->buttonView(3)->convertPoint({}, nullptr).y,
              sheet->buttonView(2)->convertPoint({}, nullptr).y);
    ut::tap(*sheet->buttonView(2));
    EXPECT_EQ(log.clicked, std::vector<int>{2});
    EXPECT_FALSE(sheet->isVisible());

    // The same sheet is shown a second time after being answered, so a dismissed sheet must be
    // reusable. Each showing adds its own log record, hence two at the end.
    sheet->showInView(screen());
    EXPECT_EQ(ut::shownActionSheets().size(), 1u);
    // An unknown title returns false and leaves the sheet up for the outside tap that follows.
    EXPECT_FALSE(ut::answerActionSheet("No such button"));
    ut::tap(*sheet->dimmingView(), Point{160, 40});
    EXPECT_EQ(log.clicked, (std::vector<int>{2, 3}));
    auto records = alertLog();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, "sheet");
    EXPECT_EQ(records[1].dismissedWith, 3);
}

TEST_F(AlertTest, ASheetTallerThanTheWindowScrollsItsItemsAboveAVisibleCancel) {
    // Landscape cuts the height to 320 points, too little for twelve items and a cancel button, so
    // the items have to scroll.
    setScreenLandscape(true);
    std::vector<std::string> items;
    for (int i = 1; i <= 12; ++i)
        items.push_back("Item " + std::to_string(i));
    SheetLog log;
    auto sheet = ActionSheet::create("More", &log, "Cancel", {}, items);
    sheet->showInView(screen());
    View* dim = sheet->dimmingView();
    const double height = dim->bounds().height();
    ASSERT_EQ(height, 320);
    // Gives a button's place in the coordinates of the dimming view. It is worked out afresh on
    // each call, so it follows the scrolling.
    auto placed = [&](int i) {
        return sheet->buttonView(i)->convertRect(sheet->buttonView(i)->bounds(), dim);
    };
    const Rect cancel = placed(sheet->cancelButtonIndex());
    EXPECT_GE(cancel.y(), 0);
    EXPECT_LE(cancel.maxY(), height);
    // The title and the first item show first, inside the window.
    EXPECT_GE(placed(0).y(), 0);
    EXPECT_LE(placed(0).maxY(), cancel.y());
    // The last item is out of sight until the items are dragged up; the cancel button stays.
    const Point low{dim->bounds().width() / 2, 250}, high{low.x, 20};
    // One drag covers 230 points, from y 250 up to y 20; the second one makes sure the end of the
    // list is reached.
    ut::drag(*dim, low, high);
    ut::drag(*dim, low, high);
    EXPECT_GE(placed(11).y(), 0);
    EXPECT_LE(placed(11).maxY(), cancel.y());
    EXPECT_EQ(placed(sheet->cancelButtonIndex()), cancel);
    ut::tap(*sheet->buttonView(11));
    EXPECT_EQ(log.clicked, std::vector<int>{11});

    // Shown again, the first item can be dragged back to after scrolling away.
    sheet->showInView(screen());
    // Fetched again, as the pointer from the first showing need not belong to this one.
    dim = sheet->dimmingView();
    ut::drag(*dim, low, high);
    EXPECT_LT(placed(0).y(), 0);
    ut::drag(*dim, high, low);
    ut::drag(*dim, high, low);
    EXPECT_GE(placed(0).y(), 0);
    ut::tap(*sheet->buttonView(0));
    EXPECT_EQ(log.clicked, (std::vector<int>{11, 0}));
    // Tests answer a long sheet as a person does: scrolled to the button, then tapped.
    sheet->showInView(screen());
    // "Item 12" is button 11 because there is no destructive button and the items count from 0.
    EXPECT_TRUE(ut::answerActionSheet("Item 12"));
    EXPECT_EQ(log.clicked, (std::vector<int>{11, 0, 11}));
}

struct Content : ViewController {
    int appeared = 0, disappeared = 0;
    void viewDidAppear(bool) override { ++appeared; }
    void viewDidDisappear(bool) override { ++disappeared; }
};

// Refuses dismissal until a test sets `allow`, and counts the dismissals it is told about.
struct PopoverLog : PopoverControllerDelegate {
    bool allow = false;
    int dismissed = 0;
    bool popoverControllerShouldDismissPopover(PopoverController&) override { return allow; }
    void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
};

TEST_F(AlertTest, PopoverPointsAtItsRectAndClosesOnOutsideTap) {
    auto content = std::make_shared<Content>();
    auto pop = std::make_shared<PopoverController>(content);
    pop->setPopoverContentSize(Size{200, 150});
    PopoverLog log;
    pop->setDelegate(&log);
    auto anchor = std::make_shared<View>(Rect(100, 100, 40, 30));
    screen()->addSubview(anchor);
    // The rectangle is given in the anchor's own coordinates, hence its bounds and not its frame.
    // The anchor spans y 100 to 130, so a panel below it starts near 130 with its arrow pointing
    // up.
    pop->presentPopoverFromRect(anchor->bounds(), anchor.get(), PopoverArrowAny, true);
    EXPECT_TRUE(pop->isPopoverVisible());
    EXPECT_EQ(pop->arrowDirection(), PopoverArrowUp);
    EXPECT_NEAR(pop->panelView()->frame().y(), 130, 0.5);
    EXPECT_EQ(content->appeared, 1);

    ut::tap(*pop->outsideView(), Point{300, 500});
    EXPECT_TRUE(pop->isPopoverVisible()) << "the delegate kept it";
    ut::pressEscape(*anchor);
    EXPECT_TRUE(pop->isPopoverVisible()) << "Escape is a tap outside: the delegate kept it";
    log.allow = true;
    ut::pressEscape(*anchor);
    EXPECT_FALSE(pop->isPopoverVisible()) << "Escape closes a pop-over as a tap outside does";
    EXPECT_EQ(log.dismissed, 1);
    pop->presentPopoverFromRect(anchor->bounds(), anchor.get(), PopoverArrowAny, false);
    ut::tap(*pop->outsideView(), Point{300, 500});
    EXPECT_FALSE(pop->isPopoverVisible());
    EXPECT_EQ(log.dismissed, 2);
    EXPECT_EQ(content->disappeared, 2);

    auto low = std::make_shared<View>(Rect(100, 500, 40, 30));
    screen()->addSubview(low);
    // This anchor starts at y 500, and the panel goes above it: its lower edge ends at about 500
    // and the arrow points down.
    pop->presentPopoverFromRect(low->bounds(), low.get(), PopoverArrowAny, false);
    EXPECT_EQ(pop->arrowDirection(), PopoverArrowDown);
    EXPECT_LE(pop->panelView()->frame().maxY(), 500.5);
    pop->dismissPopoverAnimated(false);
    EXPECT_EQ(log.dismissed, 2) << "a program dismissal tells no delegate";
}

// Walks the one shared overlay through its kinds, each call replacing what was shown before, and
// uses a button in the corner to see whether touches pass.
TEST_F(AlertTest, ProgressOverlayShowsStatusAndGoesAwayOnItsOwn) {
    const ViewController& owner = *window->rootViewController();
    ProgressHUD::showFor(owner, "Loading Data...");
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::kind(), ProgressHUD::Kind::Activity);
    EXPECT_EQ(ProgressHUD::status(), "Loading Data...");

    // Not blocking: a button beside the box still works.
    auto corner = std::make_shared<Button>(Rect(0, 0, 60, 60));
    int taps = 0;
    corner->addTarget([&] { ++taps; }, TouchUpInside);
    screen()->addSubview(corner);
    ut::tap(*window, Point{30, 30});
    EXPECT_EQ(taps, 1);
    // The last argument turns blocking on; the tap that counted a moment ago must now be
    // swallowed.
    ProgressHUD::showFor(owner, "Wait", true);
    ut::tap(*window, Point{30, 30});
    EXPECT_EQ(taps, 1) << "a blocking overlay keeps the screen inert";

    ProgressHUD::showErrorFor(owner, "Failed", 0.1);
    EXPECT_EQ(ProgressHUD::kind(), ProgressHUD::Kind::Error);
    ProgressHUD::showSuccessFor(owner, "Saved", 0.1);
    EXPECT_EQ(ProgressHUD::kind(), ProgressHUD::Kind::Success);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !ProgressHUD::isVisible(); }, 3000));
    // Once the overlay has timed out, its blocking must be gone as well, so the count goes from 1
    // to 2.
    ut::tap(*window, Point{30, 30});
    EXPECT_EQ(taps, 2);
    // Progress is limited to the top of its range: 1.7 is reported as 1.0.
    ProgressHUD::showProgressFor(owner, 1.7, "Upload");
    EXPECT_EQ(ProgressHUD::progress(), 1.0);
}

TEST_F(AlertTest, ToastReplacesTheLastAndFades) {
    Toast::show(*screen(), "Contact is yourself, please add another.", 0.1);
    EXPECT_EQ(Toast::text(), "Contact is yourself, please add another.");
    Toast::show(*screen(), "Second", 0.1);
    EXPECT_EQ(Toast::text(), "Second");
    // Counts the nearly opaque boxes among the root view's children. Two would mean that the first
    // toast was merely covered by the second and not removed.
    size_t boxes = 0;
    for (auto& s : screen()->subviews())
        boxes += s->backgroundColor().a > 0.5 ? 1 : 0;
    EXPECT_EQ(boxes, 1u);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !Toast::isVisible(); }, 3000));
}

TEST_F(AlertTest, BannerRunsItsActionWhenTapped) {
    int opened = 0;
    // The duration of 5 is long enough that the tap, and not the timeout, is what closes this
    // banner; the next one has 0.1 and no action, and goes by itself.
    Banner::show("Ann", "Hello there", 5, [&] { ++opened; });
    ASSERT_TRUE(Banner::isVisible());
    EXPECT_EQ(Banner::message(), "Hello there");
    ut::tap(*Banner::view());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(Banner::isVisible());
    Banner::show("Bob", "Hi", 0.1);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !Banner::isVisible(); }, 3000));
}

TEST_F(AlertTest, AnAlertCarriesCustomContentAboveItsButtons) {
    auto alert = AlertView::create("Ringtone", "Choose one", nullptr, "Cancel", {"Use"});
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    auto content = std::make_shared<View>(Rect(0, 0, 100, 120));
    content->addSubview(spinner);
    // The alert takes over the content's width but keeps its height: 100 x 120 becomes 238 x 120.
    alert->setContentView(content);
    alert->show();
    ASSERT_NE(alert->boxView(), nullptr);
    EXPECT_EQ(content->superview(), alert->boxView());
    EXPECT_EQ(content->frame().width(), 238) << "as wide as the text";
    EXPECT_EQ(content->frame().height(), 120);
    // The buttons come after it.
    const Rect button = alert->buttonView(1)->convertRect(alert->buttonView(1)->bounds(), alert->boxView());
    EXPECT_GE(button.y(), content->frame().maxY());
    EXPECT_TRUE(ut::answerAlert("Use"));
}

// A form in an alert's content (a password change) is for typing: its first field has the keyboard.
TEST_F(AlertTest, AnAlertWithFieldsInItsContentGivesTheFirstTheKeyboard) {
    auto alert = AlertView::create("Change Password", "", nullptr, "Cancel", {"Submit"});
    auto content = std::make_shared<View>(Rect(0, 0, 260, 70));
    auto row = std::make_shared<View>(Rect(0, 0, 260, 70));
    // Comes first in the row but is hidden, so focus must pass over it. The fields also sit one
    // level down, behind a label, so looking at the direct children of the content would find
    // none.
    auto hidden = std::make_shared<TextField>(Rect(0, 0, 260, 25));
    hidden->setHidden(true);
    auto first = std::make_shared<TextField>(Rect(0, 0, 260, 25));
    auto second = std::make_shared<TextField>(Rect(0, 35, 260, 25));
    for (const auto& f : {hidden, first, second})
        row->addSubview(f);
    content->addSubview(std::make_shared<Label>(Rect(0, 0, 260, 10)));
    content->addSubview(row);
    alert->setContentView(content);
    alert->show();
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_TRUE(ut::answerAlert("Cancel"));
}

TEST_F(AlertTest, AnActionSheetCarriesAToolbarAndAPickerAboveItsButtons) {
    // A picker under a Done toolbar, as a screen chooses a value in a sheet.
    auto sheet = ActionSheet::create("Status", nullptr, "Cancel", {}, {});
    auto content = std::make_shared<View>(Rect(0, 0, 100, 260));
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, 304, 44));
    int done = 0;
    // The closure ends up inside the sheet's own content, through the toolbar and its item. A
    // strong pointer there would let the sheet's content keep the sheet alive.
    std::weak_ptr<ActionSheet> weak = sheet;
    toolbar->setItems({std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr),
                       std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::Done, [&done, weak] {
                           ++done;
                           if (auto s = weak.lock())
                               s->dismissWithClickedButtonIndex(s->cancelButtonIndex(), false);
                       })});
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    spinner->setFrame(Rect(140, 44, 24, 24));
    content->addSubview(toolbar);
    content->addSubview(spinner);
    sheet->setContentView(content);
    sheet->showInView(screen());
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->contentView(), content.get());
    EXPECT_EQ(content->frame().width(), 304) << "as wide as the sheet";
    EXPECT_EQ(content->frame().height(), 260);
    // Title, content, buttons: top to bottom, and the content inside the screen.
    const Rect shown = content->convertRect(content->bounds(), sheet->dimmingView());
    // With no destructive or other buttons, the cancel button is index 0.
    const Rect cancel =
        sheet->buttonView(0)->convertRect(sheet->buttonView(0)->bounds(), sheet->dimmingView());
    EXPECT_GE(shown.y(), 0);
    EXPECT_GE(cancel.y(), shown.maxY());
    // The toolbar's Done is a real button of the sheet's window.
    auto* doneView = toolbar->items().back()->shownView();
    ASSERT_NE(doneView, nullptr);
    // Tapping the item's view runs its closure, which counts the tap and then closes the sheet by
    // its cancel index.
    ut::tap(*doneView);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
