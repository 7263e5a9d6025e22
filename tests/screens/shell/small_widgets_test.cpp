/*
 * Tests small shell widgets by driving them with simulated taps and reading back their state,
 * frames and pixels. The behavioural tests put widgets under the fixture's root view, and two
 * recording delegates keep what the check box and the drop-down list report, so a test can compare
 * the reports with what the widget shows. The delegates are handed over as raw pointers and stay
 * owned by the test, which lets one test destroy them while the widgets live on. The last test
 * builds a page of its own and compares its picture with a stored reference.
 */
#include <QApplication>

#include "platform/ui/Label.h"
#include "screens/shell/CustomCheckBox.h"
#include "screens/shell/CustomDropDownListViewController.h"
#include "screens/shell/TransparentToolbar.h"
#include "screens/shell/UIViewPositioning.h"
#include "tests/screens/shell/widget_fixture.h"

using namespace ui;
using widgettest::WidgetTest;
using zavrel::screens::CheckBoxDelegate;
using zavrel::screens::CustomCheckBox;
using zavrel::screens::CustomDropDownListViewController;
using zavrel::screens::DropDownPickerDelegate;
using zavrel::screens::TransparentToolbar;

namespace {

// Records what the box reported and what the box showed at that moment.
class CheckRecorder : public CheckBoxDelegate {
public:
    // Not owned, and it must be set before the first tap: checkInsite dereferences it without a
    // null check.
    CustomCheckBox* box = nullptr;
    std::vector<std::pair<int, bool>> calls; // tag, isChecked when told
    // Reading the state inside the callback is what makes the order visible; read after the tap,
    // it would show only the flipped value.
    void checkInsite(int tag) override { calls.push_back({tag, box->isChecked()}); }
};

TEST_F(WidgetTest, CheckBoxTellsItsTagBeforeItFlips) {
    auto box = add<CustomCheckBox>(Rect(20, 20, 200, 30), Rect(20, 20, 200, 30));
    box->setTitle("Remember password");
    box->setTitleColor(Color::black());
    box->setTag(7);
    CheckRecorder rec;
    rec.box = box.get();
    box->setCheckDelegate(&rec);
    EXPECT_EQ(box->contentHorizontalAlignment(), TextAlignment::Left);
    EXPECT_FALSE(box->isChecked());
    // Kept as the baseline: the later pictures are compared with this one at a single pixel, (24,
    // 24).
    const Image unticked = box->currentImage();
    ASSERT_FALSE(unticked.isNull());

    ut::tap(*box);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], std::make_pair(7, false)) << "told while still unchecked";
    EXPECT_TRUE(box->isChecked());
    const Image ticked = box->currentImage();
    EXPECT_FALSE(ticked.isNull());
    EXPECT_NE(ticked.pixel(24, 24), unticked.pixel(24, 24)) << "the ticked picture shows";

    ut::tap(*box);
    EXPECT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1], std::make_pair(7, true));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->currentImage().pixel(24, 24), unticked.pixel(24, 24));

    // Set by the program: no report.
    box->setCheck(true);
    // The two taps left the box unchecked, so setCheck(true) is a real change here, and the report
    // count staying at 2 shows that it went unreported.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->currentImage().pixel(24, 24), ticked.pixel(24, 24));
    EXPECT_EQ(rec.calls.size(), 2u);
}

class Chooser : public DropDownPickerDelegate {
public:
    // Kept in order of arrival, so both a missing and a surplus report change the size.
    std::vector<std::string> chosen;
    void dropDownItemSelected(const std::string& item) override { chosen.push_back(item); }
};

TEST_F(WidgetTest, DropDownListShowsItsStringsAndReportsTheChosenOne) {
    auto list = std::make_shared<CustomDropDownListViewController>();
    Chooser chooser;
    list->setDelegate(&chooser);
    View* v = list->view();
    root->addSubview(list->viewPtr());
    v->setFrame(Rect(20, 40, 245, 140));
    EXPECT_EQ(list->contentSizeForViewInPopover(), (Size{245, 140}));
    EXPECT_FALSE(list->clearsSelectionOnViewWillAppear());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0) << "no rows without a list";

    std::vector<std::string> items = {"Red", "Green", "Blue"};
    list->setDropDownArray(items);
    // Changes only the caller's vector, after it was handed over: a list that referred to it would
    // now count 4 items instead of 3.
    items.push_back("changed later");
    EXPECT_EQ(list->dropDownArray().size(), 3u) << "the list keeps its own copy";
    list->tableView()->layoutIfNeeded();
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    // Section 0, row 1, which is the second string, "Green".
    TableViewCell* cell = list->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "Green");
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");

    ut::tap(*cell);
    EXPECT_EQ(chooser.chosen, (std::vector<std::string>{"Green"}));
    // With no delegate set, the tap on row 2 ("Blue") must be harmless, and the record stays at
    // the one earlier choice.
    list->setDelegate(nullptr);
    ut::tap(*list->tableView()->cellForRowAtIndexPath({0, 2}));
    EXPECT_EQ(chooser.chosen.size(), 1u);
}

// A delegate that has gone is not called: the widgets hold their delegates weakly.
TEST_F(WidgetTest, WidgetsOutliveTheirDelegates) {
    auto box = add<CustomCheckBox>(Rect(20, 20, 200, 30), Rect(20, 20, 200, 30));
    // Held by unique_ptr so that it can be destroyed in the middle of the test while the box lives
    // on.
    auto rec = std::make_unique<CheckRecorder>();
    rec->box = box.get();
    box->setCheckDelegate(rec.get());
    ut::tap(*box);
    EXPECT_EQ(rec->calls.size(), 1u);
    rec.reset();
    EXPECT_EQ(box->checkDelegate(), nullptr);
    ut::tap(*box);
    // The first tap checked the box and this second one unchecks it, so the flip does not depend
    // on having a delegate.
    EXPECT_FALSE(box->isChecked()) << "the box still flips";

    auto list = std::make_shared<CustomDropDownListViewController>();
    auto chooser = std::make_unique<Chooser>();
    list->setDelegate(chooser.get());
    root->addSubview(list->viewPtr());
    list->view()->setFrame(Rect(20, 60, 245, 140));
    list->setDropDownArray({"Red", "Green"});
    list->tableView()->layoutIfNeeded();
    ut::tap(*list->tableView()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(chooser->chosen.size(), 1u);
    chooser.reset();
    EXPECT_EQ(list->delegate(), nullptr);
    // The chooser is gone and there is nothing left to count; the step passes if the tap completes
    // without calling it.
    ut::tap(*list->tableView()->cellForRowAtIndexPath({0, 1}));
}

TEST_F(WidgetTest, TransparentToolbarLetsTheViewBelowShow) {
    auto below = add<View>(Rect(0, 100, 320, 44));
    below->setBackgroundColor(Color::rgb(255, 0, 0));
    // Same frame as the red view and added after it, so the bar lies on top and the red can only
    // be seen through it.
    auto bar = add<TransparentToolbar>(Rect(0, 100, 320, 44), Rect(0, 100, 320, 44));
    bar->setItems({std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::Done, [] {})});
    EXPECT_EQ(bar->backgroundColor(), Color::clear());
    // Away from the item the red shows through.
    EXPECT_EQ(widgettest::rgbOf(ut::averageColor(*root, Rect(150, 110, 40, 20))), 0xFF0000u);
    // A plain toolbar covers it.
    auto plain = add<Toolbar>(Rect(0, 100, 320, 44));
    // The same patch is sampled again, now with the plain toolbar added last and so above the
    // other two.
    EXPECT_NE(widgettest::rgbOf(ut::averageColor(*root, Rect(150, 110, 40, 20))), 0xFF0000u);
}

TEST_F(WidgetTest, SettingTheAnchorKeepsTheViewsPosition) {
    auto v = add<View>(Rect(100, 100, 40, 20));
    EXPECT_EQ(zavrel::screens::anchorPoint(*v), (Point{0.5, 0.5}));
    zavrel::screens::setOrigin(*v, 0, 0);
    EXPECT_EQ(zavrel::screens::anchorPoint(*v), (Point{0, 0}));
    // The anchor's place in the parent stays at the old centre, (100 + 40/2, 100 + 20/2) = (120,
    // 110), and the frame moves around it. With anchor (0, 0) the frame starts there; with (1, 1)
    // it starts one full size earlier, at (120 - 40, 110 - 20) = (80, 90).
    EXPECT_EQ(v->frame(), Rect(120, 110, 40, 20)) << "the old centre is now the upper left corner";
    zavrel::screens::setOrigin(*v, 1, 1);
    EXPECT_EQ(v->frame(), Rect(80, 90, 40, 20));
    auto w = add<View>(Rect(0, 0, 10, 10));
    EXPECT_EQ(zavrel::screens::anchorPoint(*w), (Point{0.5, 0.5})) << "other views keep the centre";
}

TEST_F(WidgetTest, SmallWidgetSnapshots) {
    // Declared outside the builder because the page takes only the list's view; this pointer keeps
    // the controller alive after the builder returns.
    std::shared_ptr<CustomDropDownListViewController> list;
    const QImage picture = snapshotAtScales("SmallWidgets", [&list] {
        auto page = std::make_shared<View>(Rect(0, 0, 280, 250));
        page->setBackgroundColor(Color::groupTableBackground());
        for (int i = 0; i < 2; ++i) {
            // The boxes start at y = 10 and y = 44, the first ticked and the second not, so the
            // picture holds both states; the second ends at 74, above the strip at 80.
            auto box = std::make_shared<CustomCheckBox>(Rect(10, 10 + 34 * i, 220, 30));
            box->setTitle(i ? "Remember password" : "Log in automatically");
            box->setTitleColor(Color::black());
            box->setCheck(i == 0);
            page->addSubview(box);
        }
        // Takes the same rectangle as the toolbar and is added before it, so the gradient is what
        // shows through the bar.
        auto photo = std::make_shared<View>(Rect(0, 80, 280, 44));
        photo->setGradient({Color::rgb(90, 200, 250), Color::rgb(0, 122, 255)}, {0, 0.5}, {1, 0.5});
        page->addSubview(photo);
        auto bar = std::make_shared<TransparentToolbar>(Rect(0, 80, 280, 44));
        // The flexible space takes up the spare width, which pushes Cancel and Done to opposite
        // ends and leaves the gradient open between them.
        bar->setItems({std::make_shared<BarButtonItem>("Cancel", BarButtonItemStyle::Plain, [] {}),
                       std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr),
                       std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::Done, [] {})});
        bar->setTintColor(Color::white());
        page->addSubview(bar);
        list = std::make_shared<CustomDropDownListViewController>();
        list->setDropDownArray({"Line", "Brush", "Eraser"});
        list->view()->setFrame(Rect(10, 130, 245, 110));
        page->addSubview(list->viewPtr());
        return page;
    });
    // Two check boxes, the see-through toolbar over its gradient and the drop-down list, as reviewed.
    expectLooksLikeReference(picture, "small_widgets");
}

} // namespace
