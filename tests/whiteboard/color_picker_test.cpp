/*
 * Checks the colour picker from its arithmetic up to its screen. The ColorArithmetic tests call
 * the static conversions directly; the others show a picker in a window, type, tap and drag as a
 * person would, and read the result from the fields, the selectors and the delegate. Most expected
 * numbers rest on two steps: a colour's channels are cut to whole numbers from 0 to 255, and hue,
 * saturation and brightness are worked out from those and rounded. In the fixture, picker and
 * window are null until a test opens or makes them.
 */
#include <QApplication>
#include <cmath>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/screens/shell/widget_fixture.h"
#include "whiteboard/ColorPickerController.h"
#include "whiteboard/GradientView.h"

using namespace ui;
using widgettest::WidgetTest;
using zavrel::whiteboard::ColorPickerController;
using zavrel::whiteboard::ColorPickerDelegate;
using zavrel::whiteboard::ColorValues;
using zavrel::whiteboard::GradientView;

namespace {

using Picker = ColorPickerController;

TEST(ColorArithmetic, ColoursShowAsRgbHexAndHsv) {
    struct Case {
        Color color;
        int r, g, b;
        const char* hex;
        int h, s, v;
    } cases[] = {
        {{0.5, 0.25, 0.75}, 127, 63, 191, "7F3FBF", 270, 67, 75}, // cut, not rounded
        {Color::red(), 255, 0, 0, "FF0000", 0, 100, 100},
        {{0.5, 0.5, 0.5}, 127, 127, 127, "7F7F7F", 0, 0, 50}, // grey: no hue, no saturation
        {{1, 0, 0.5}, 255, 0, 127, "FF007F", 330, 100, 100},  // negative (g - b) with red the maximum
        {Color::green(), 0, 255, 0, "00FF00", 120, 100, 100},
        {Color::blue(), 0, 0, 255, "0000FF", 240, 100, 100},
        {Color::black(), 0, 0, 0, "000000", 0, 0, 0},
    };
    // Hue, saturation and brightness are taken from the cut channels. For 127, 63, 191 the
    // brightness is 191 / 255 = 74.9 %, shown as 75, the saturation (191 - 63) / 191 = 67 %, and
    // the hue 240 + 60 * (127 - 63) / 128 = 270.
    for (const Case& c : cases) {
        const ColorValues rgb = Picker::rgbColorFromColor(c.color);
        EXPECT_EQ(rgb.hueValue, c.r) << c.hex;
        EXPECT_EQ(rgb.saturationValue, c.g) << c.hex;
        EXPECT_EQ(rgb.brightnessValue, c.b) << c.hex;
        EXPECT_EQ(Picker::hexValueFromColor(c.color), c.hex);
        const ColorValues hsv = Picker::hsvColorFromRgbColor(rgb);
        EXPECT_EQ(hsv.hueValue, c.h) << c.hex;
        EXPECT_EQ(hsv.saturationValue, c.s) << c.hex;
        EXPECT_EQ(hsv.brightnessValue, c.v) << c.hex;
        // The fractions follow the rounded whole numbers, not the exact result: brightness 75
        // gives 0.75, where 191 / 255 would be 0.749.
        EXPECT_FLOAT_EQ(hsv.hue, c.h / 360.0f);
        EXPECT_FLOAT_EQ(hsv.brightness, c.v / 100.0f);
    }
}

TEST(ColorArithmetic, HexadecimalTexts) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"7F3FBF", true},   {" 7F3FBF\n", true}, {"7f3fbf", false}, {"7F3FB", false},
                 {"7F3FBFA", false}, {"GG0000", false},   {"", false}};
    // Space around the text is allowed, but the digits must be exactly six and in upper case.
    for (const Case& c : cases)
        EXPECT_EQ(Picker::isValidHexValue(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(Picker::colorFromHexValue("7F3FBF"), Color(127 / 255.0, 63 / 255.0, 191 / 255.0, 1));
    // Short or broken texts read as far as they go; the rest is 0.
    EXPECT_EQ(Picker::colorFromHexValue("FF"), Color(1, 0, 0, 1));
    EXPECT_EQ(Picker::colorFromHexValue(""), Color(0, 0, 0, 1));
    // Each pair is read by itself: ZZ gives 0, 10 gives 16, and the missing third pair gives 0.
    EXPECT_EQ(Picker::colorFromHexValue("ZZ10"), Color(0, 16 / 255.0, 0, 1));
    // Only a character outside the set makes a text invalid, so an empty one passes.
    EXPECT_TRUE(Picker::stringIsValid("", "0123456789"));
    EXPECT_TRUE(Picker::stringIsValid("042", "0123456789"));
    EXPECT_FALSE(Picker::stringIsValid("4a", "0123456789"));
}

// Takes 24 hues through whole-number channels and back. The cut costs a little each time, hence
// the tolerance of 1: brightness 0.9 is 229.5, cut to 229, which reads back as 89.8 % and rounds
// to 90.
TEST(ColorArithmetic, HsvBackToColour) {
    for (int hue = 0; hue < 360; hue += 15) {
        const Color c = Picker::colorWithHSV(hue / 360.0, 0.8, 0.9);
        const ColorValues hsv = Picker::hsvColorFromRgbColor(Picker::rgbColorFromColor(c));
        EXPECT_NEAR(hsv.hueValue, hue, 1) << hue;
        EXPECT_NEAR(hsv.saturationValue, 80, 1) << hue;
        EXPECT_NEAR(hsv.brightnessValue, 90, 1) << hue;
    }
}

// Counts the picker's reports. A save passes the picker and not a colour, so the colour is read
// from it during the call.
class Recorder : public ColorPickerDelegate {
public:
    void colorPickerSaved(ColorPickerController& p) override {
        ++saved;
        seen = p.selectedColor();
    }
    void colorPickerCancelled(ColorPickerController&) override { ++cancelled; }
    int saved = 0, cancelled = 0;
    Color seen;
};

// Shows a picker in a window of its own and works it through touches and keys. A test calls open
// first, or builds picker and window itself when it needs another order or a navigation
// controller; TearDown copes with both, and with a window that was never made.
class ColorPickerTest : public WidgetTest {
protected:
    void open(const Color& c) {
        picker = std::make_shared<Picker>(c, "Line colour");
        picker->setDelegate(&recorder);
        // The window is up before the picker: activating a window focuses its first text field
        // (a desktop habit the phone does not have).
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        window->setRootViewController(picker);
        // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_EQ(View::firstResponder(), nullptr);
    }
    void TearDown() override {
        if (window) window->setHidden(true);
        window.reset();
        picker.reset();
        WidgetTest::TearDown();
    }
    std::vector<std::string> rgb() const {
        return {picker->redField()->text(), picker->greenField()->text(), picker->blueField()->text()};
    }
    std::vector<std::string> hsv() const {
        return {picker->hueField()->text(), picker->saturationField()->text(),
                picker->brightnessField()->text()};
    }
    // A person clears a field and types into it.
    void retype(TextField& field, const std::string& text) {
        ut::tap(field);
        ASSERT_TRUE(field.isFirstResponder());
        // End puts the cursor behind the text wherever the tap left it, so the backspaces reach
        // all of it. The longest text a field holds is the six hexadecimal digits, so eight are
        // enough.
        ut::pressKey(field, Qt::Key_End);
        for (int i = 0; i < 8; ++i)
            ut::pressKey(field, Qt::Key_Backspace);
        ut::typeText(field, text);
    }
    // The point of the hue-saturation area at fractions of its size, in the window.
    Point areaPoint(double fx, double fy) const {
        // The frame is used as window coordinates, which fits a picker that is the window's root,
        // with its view at 0, 0. Under a navigation bar the points could be off.
        const Rect f = picker->hueSaturationArea()->frame();
        return {f.x() + f.width() * fx, f.y() + f.height() * fy};
    }

    Recorder recorder;
    std::shared_ptr<Picker> picker;
    std::shared_ptr<Window> window;
};

TEST_F(ColorPickerTest, ShowsTheColourInEveryForm) {
    open({0.5, 0.25, 0.75});
    EXPECT_EQ(rgb(), (std::vector<std::string>{"127", "63", "191"}));
    EXPECT_EQ(picker->hexField()->text(), "7F3FBF");
    EXPECT_EQ(hsv(), (std::vector<std::string>{"270", "67", "75"}));
    EXPECT_EQ(picker->colorView()->backgroundColor(), Color(0.5, 0.25, 0.75));
    EXPECT_NEAR(picker->hueSaturationView()->alpha(), 0.75, 1e-6);
    // The selectors sit where the rounded values put them.
    const Rect area = picker->hueSaturationArea()->frame();
    // The crosshair is placed in the area's own coordinates, so the area's origin is not added.
    // Hue 270 of 360 is 0.75 of the width; saturation is 100 at the top and 0 at the bottom, so 67
    // lies 0.33 of the height down.
    EXPECT_NEAR(picker->crosshairSelector()->center().x, area.width() * 0.75, 1e-3);
    EXPECT_NEAR(picker->crosshairSelector()->center().y, area.height() * (1 - 0.67), 1e-3);
    const Rect bar = picker->brightnessView()->frame();
    // This selector is placed in the coordinates of the bar's parent, so bar.x() is added. The
    // bright end is on the left: brightness 75 lies a quarter of the way along, at 10 + 300 * 0.25
    // = 85.
    EXPECT_NEAR(picker->horizontalSelector()->center().x, bar.x() + bar.width() * 0.25, 1e-3);
    // The bar runs from the full-brightness colour to black.
    ASSERT_EQ(picker->brightnessView()->colors().size(), 2u);
    EXPECT_EQ(picker->brightnessView()->colors()[1], Color::black());
    // Hue 270 and saturation 67 at full brightness: blue is 255, green 0.33 * 255 = 84 (54), and
    // red halfway between them, 0.665 * 255 = 169 (A9).
    EXPECT_EQ(Picker::hexValueFromColor(picker->brightnessView()->colors()[0]), "A954FF");
}

TEST_F(ColorPickerTest, AColourSetBeforeTheScreenShowsIsKeptForIt) {
    picker = std::make_shared<Picker>(Color::red(), "Line colour");
    picker->setSelectedColor(Color::blue());
    // Setting the colour must not load the view; the fields take it up when the window shows the
    // picker.
    EXPECT_FALSE(picker->isViewLoaded());
    EXPECT_EQ(picker->navigationItem().title(), "Line colour");
    EXPECT_EQ(picker->delegate(), nullptr);
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    window->setRootViewController(picker);
    EXPECT_EQ(picker->hexField()->text(), "0000FF");
    EXPECT_EQ(hsv(), (std::vector<std::string>{"240", "100", "100"}));
}

TEST_F(ColorPickerTest, LaidOutOnTheWholeScreenWithAToolbar) {
    open(Color::red());
    View* v = picker->view();
    EXPECT_EQ(v->frame(), Rect(0, 0, 320, 568));
    ASSERT_NE(picker->toolbar(), nullptr);
    EXPECT_EQ(picker->hexField()->frame(), Rect(50, 44 + 82, 75, 31));
    EXPECT_EQ(picker->colorView()->frame(), Rect(175, 54, 135, 103));
    // The area and the bar took the extra height: the bar keeps its distance to the bottom.
    EXPECT_EQ(picker->brightnessView()->frame(), Rect(10, 433 + 88, 300, 37));
    // The area ends at 167 + 344 = 511, 10 above the bar at 521, and the bar ends at 558, 10 above
    // the bottom of the screen.
    EXPECT_EQ(picker->hueSaturationArea()->frame(), Rect(10, 167, 300, 256 + 88));
    // Both buttons are on the screen.
    View* cancel = picker->cancelButton()->shownView();
    ASSERT_NE(cancel, nullptr);
    // Converted to window coordinates, since the button's own bounds say nothing about where it
    // sits on the 320 wide screen.
    EXPECT_LE(cancel->convertRect(cancel->bounds(), nullptr).maxX(), 320);
}

TEST_F(ColorPickerTest, InANavigationControllerTheButtonsGoToTheBar) {
    picker = std::make_shared<Picker>(Color::red(), "Background");
    auto nav = std::make_shared<NavigationController>(picker);
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    window->setRootViewController(nav);
    EXPECT_EQ(picker->toolbar(), nullptr);
    EXPECT_EQ(picker->navigationItem().leftBarButtonItem(), picker->cancelButton());
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), picker->saveButton());
    EXPECT_EQ(nav->navigationBar()->shownTitle(), "Background");
    const Rect bar = picker->brightnessView()->frame();
    EXPECT_LE(bar.maxY(), picker->view()->bounds().height()) << "the bar stays on screen";
    EXPECT_GT(bar.y(), picker->hueSaturationArea()->frame().maxY());
    // The swatch starts at 175 and keeps 10 free on the right, 185 in all; at a width of 320 that
    // gives the 135 of the layout without a navigation controller.
    EXPECT_EQ(picker->colorView()->frame().width(), picker->view()->bounds().width() - 185);
}

TEST_F(ColorPickerTest, SaveAndCancelGoToTheDelegate) {
    open({0.5, 0.25, 0.75});
    ut::tap(*picker->saveButton()->shownView());
    EXPECT_EQ(recorder.saved, 1);
    EXPECT_EQ(recorder.seen, Color(0.5, 0.25, 0.75));
    ut::tap(*picker->cancelButton()->shownView());
    EXPECT_EQ(recorder.cancelled, 1);
    EXPECT_TRUE(window->rootViewController() == picker) << "the picker does not close itself";
    // With no delegate a tap on Save does nothing, so the recorder's count stays at 1.
    picker->setDelegate(nullptr);
    ut::tap(*picker->saveButton()->shownView());
    EXPECT_EQ(recorder.saved, 1);
    // A delegate that has gone is not called: the picker holds it weakly.
    auto gone = std::make_unique<Recorder>();
    picker->setDelegate(gone.get());
    gone.reset();
    EXPECT_EQ(picker->delegate(), nullptr);
    // No count is left to compare here: the two taps pass when they return without reaching the
    // deleted recorder.
    ut::tap(*picker->saveButton()->shownView());
    ut::tap(*picker->cancelButton()->shownView());
}

// Each keystroke is judged by the text it would make, and a refused one leaves the text as it was.
// In "256" the 6 would pass 255, so "25" stays; in "1a2" only the letter is dropped and the 2
// after it still counts. Hexadecimal letters typed small are turned into capitals.
TEST_F(ColorPickerTest, KeystrokesThatWouldMakeABadValueAreRefused) {
    open(Color::red());
    struct Case {
        TextField* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {picker->redField(), "256", "25"},   {picker->redField(), "1234", "123"},
        {picker->hueField(), "361", "36"},   {picker->saturationField(), "101", "10"},
        {picker->greenField(), "1a2", "12"}, {picker->hexField(), "7F3FBFA", "7F3FBF"},
        {picker->hexField(), "7G", "7"},     {picker->hexField(), "7f3", "7F3"},
    };
    for (const Case& c : cases) {
        retype(*c.field, c.typed);
        // Read while the field is still being edited, with no Return before it, so this is the
        // work of the keystroke check and not of the end of editing.
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
    }
}

TEST_F(ColorPickerTest, TypedValuesBecomeTheColour) {
    open(Color::red());
    retype(*picker->greenField(), "128");
    ut::pressReturn(*picker->greenField());
    EXPECT_FALSE(picker->greenField()->isFirstResponder());
    EXPECT_EQ(picker->entryField(), nullptr);
    EXPECT_EQ(picker->selectedColor(), Color(1, 128 / 255.0, 0, 1));
    EXPECT_EQ(picker->hexField()->text(), "FF8000");
    // Channels 255, 128, 0 give the hue 60 * 128 / 255 = 30.1, shown as 30.
    EXPECT_EQ(hsv(), (std::vector<std::string>{"30", "100", "100"}));

    retype(*picker->hexField(), "3366cc");
    ut::pressReturn(*picker->hexField());
    EXPECT_EQ(rgb(), (std::vector<std::string>{"51", "102", "204"}));
    // 51, 102, 204 give brightness 204 / 255 = 80 %, saturation 153 / 204 = 75 % and hue 240 - 60
    // * 51 / 153 = 220.
    EXPECT_EQ(hsv(), (std::vector<std::string>{"220", "75", "80"}));

    retype(*picker->hueField(), "120");
    ut::pressReturn(*picker->hueField());
    // The new hue joins the saturation 75 and brightness 80 already there: the highest channel is
    // 0.8 * 255 = 204 (CC), the others a quarter of it, 51 (33).
    EXPECT_EQ(picker->hexField()->text(), "33CC33");
    const Rect area = picker->hueSaturationArea()->frame();
    EXPECT_NEAR(picker->crosshairSelector()->center().x, area.width() / 3, 1e-3) << "the selectors moved";
}

TEST_F(ColorPickerTest, UnfinishedOrEmptyEntriesAreRestored) {
    open({0.5, 0.25, 0.75});
    // Five digits pass the keystroke check, since a person has to type through them, but not the
    // check at the end of editing; the field then shows the current colour again.
    retype(*picker->hexField(), "7F3FB");
    ut::pressReturn(*picker->hexField());
    EXPECT_EQ(picker->hexField()->text(), "7F3FBF");
    // An empty field is no 0: the old 191 comes back and the colour stays.
    retype(*picker->blueField(), "");
    ut::pressReturn(*picker->blueField());
    EXPECT_EQ(picker->blueField()->text(), "191");
    EXPECT_EQ(picker->selectedColor(), Color(0.5, 0.25, 0.75));
}

TEST_F(ColorPickerTest, ATouchOutsideTheFieldOnlyEndsTheEditing) {
    open(Color::red());
    // No Return follows, so the typed 0 becomes part of the colour only if the touch outside ends
    // the editing.
    retype(*picker->redField(), "0");
    ut::tap(*window, areaPoint(0.5, 0.5));
    EXPECT_FALSE(picker->redField()->isFirstResponder());
    EXPECT_EQ(picker->hexField()->text(), "000000") << "the typed value was taken";
    EXPECT_EQ(hsv()[0], "0") << "the touch did not pick a colour";
}

TEST_F(ColorPickerTest, TouchingTheFieldAndTheBarPicksTheColour) {
    open(Color::red());
    // Left edge and top: hue 0, full saturation; at half height: saturation 50.
    ut::tap(*window, areaPoint(0.25, 0.5));
    // A quarter of the width is hue 0.25 * 360 = 90. The area sets hue and saturation only, so the
    // brightness of 100 stays from red.
    EXPECT_EQ(hsv(), (std::vector<std::string>{"90", "50", "100"}));
    const Rect bar = picker->brightnessView()->frame();
    ut::tap(*window, {bar.x() + 1, bar.midY()});
    // One point into a bar 300 wide is 1 - 1 / 300 = 99.7 %, which rounds to 100.
    EXPECT_EQ(hsv()[2], "100");
    // Past the right end the brightness clamps to 0.
    ut::drag(*window, {bar.midX(), bar.midY()}, {bar.maxX() + 20, bar.midY()});
    EXPECT_EQ(hsv()[2], "0");
    EXPECT_EQ(picker->hexField()->text(), "000000");
    // Black has no hue and no saturation: they are read back from the colour, so they are gone.
    ut::tap(*window, {bar.x() + bar.width() * 0.4, bar.midY()});
    EXPECT_EQ(hsv(), (std::vector<std::string>{"0", "0", "60"}));
    EXPECT_NEAR(picker->horizontalSelector()->center().x, bar.x() + bar.width() * 0.4, 1e-3);
    // A drag that leaves the area clamps: past the top is full saturation, past the left hue 0.
    const Rect area = picker->hueSaturationArea()->frame();
    ut::drag(*window, areaPoint(0.5, 0.5), {area.x() - 8, area.y() - 30});
    // The brightness of 60 set on the bar outlives the drag in the area.
    EXPECT_EQ(hsv(), (std::vector<std::string>{"0", "100", "60"}));
    EXPECT_NEAR(picker->crosshairSelector()->center().x, 0, 1e-3);
    EXPECT_NEAR(picker->crosshairSelector()->center().y, 0, 1e-3);
}

TEST_F(WidgetTest, GradientViewKeepsItsColoursForAShortList) {
    auto g = add<GradientView>(Rect(10, 10, 200, 30));
    g->setColors({Color::red()});
    // One colour makes no gradient, so the list is ignored and the view stays as it was, here
    // without any stops.
    EXPECT_TRUE(g->gradient().empty());
    g->setColors({Color::red(), Color::blue().withAlpha(0.2)});
    EXPECT_EQ(g->gradient(), (std::vector<Color>{Color::red(), Color::blue()})) << "stops are opaque";
    g->setColors({Color::green()});
    // The ignored list leaves the two earlier colours, and colors() gives them back with their
    // alpha, while gradient() has them opaque.
    EXPECT_EQ(g->colors(), (std::vector<Color>{Color::red(), Color::blue().withAlpha(0.2)}));
    // Drawn left to right.
    const unsigned left = ut::averageColor(*g, Rect(0, 0, 3, 30)),
                   right = ut::averageColor(*g, Rect(197, 0, 3, 30));
    // Red is in bits 16 to 23 and blue in the lowest 8. The strips are 3 of 200 points wide, so
    // the far colour adds about 1 % and the limits of 240 and 15 leave room.
    EXPECT_GT((left >> 16) & 0xFF, 240u);
    EXPECT_LT(left & 0xFF, 15u);
    EXPECT_GT(right & 0xFF, 240u);
    EXPECT_LT((right >> 16) & 0xFF, 15u);
}

TEST_F(ColorPickerTest, Snapshots) {
    std::shared_ptr<Window> w;
    std::shared_ptr<Picker> p;
    const QImage img = snapshotAtScales("ColorPickerController", [&] {
        // The builder may run again for another scale, so the window of the run before is hidden
        // first. Both pointers live outside it to keep the last picker and window alive until the
        // picture has been checked.
        if (w) w->setHidden(true);
        p = std::make_shared<Picker>(Color(0.2, 0.5, 0.9), "Colour");
        w = std::make_shared<Window>();
        w->makeKeyAndVisible();
        ut::ensureShown(*w);
        w->setRootViewController(p);
        return std::static_pointer_cast<View>(w);
    });
    // The swatch shows the colour at 2x.
    const QColor swatch = img.pixelColor(2 * 240, 2 * 100);
    // The point 240, 100 lies inside the swatch, which spans 175 to 310 across and 54 to 157 down.
    // 0.5 and 0.9 fall on 127.5 and 229.5, so the tolerance of 1 accepts either whole number
    // beside them.
    EXPECT_NEAR(swatch.red(), 51, 1);
    EXPECT_NEAR(swatch.green(), 128, 1);
    EXPECT_NEAR(swatch.blue(), 230, 1);
    w->setHidden(true);
}

} // namespace
