/*
 * Exercises the label, button, image, badge, progress, switch, slider, segment and page controls.
 * A test places a control with add, changes it through setters or simulated touches, then reads
 * back its state, its recorded actions or the average colour of a painted area. Text checks mostly
 * compare displayedText, which holds the lines as shown with breaks and ellipses, against the text
 * that was set. Measuring and showing are tested side by side, because a label given its measured
 * size has to show the lines that were measured. Pixel checks sample small areas away from edges,
 * so smoothing and rounding don't disturb them.
 */
#include <QTemporaryDir>
#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewPrivate.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::rgbOf;
using uitest::UiTest;

namespace {

class ControlsTest : public UiTest {};

TEST_F(ControlsTest, LabelTruncatesShrinksAndMeasures) {
    auto label = add<Label>(Rect(0, 0, 80, 20));
    label->setText("A rather long line of text");
    EXPECT_NE(label->displayedText(), label->text());
    // The ellipsis U+2026 takes three bytes in UTF-8, so the last three bytes of the string are
    // that one character.
    EXPECT_EQ(label->displayedText().substr(label->displayedText().size() - 3), "\u2026");

    label->setLineBreakMode(LineBreakMode::TruncatingHead);
    EXPECT_EQ(label->displayedText().substr(0, 3), "\u2026");

    label->setLineBreakMode(LineBreakMode::TruncatingTail);
    // Shrinking goes before truncation: with a floor of 0.3 the text may drop from 17 to about 5
    // points, which is small enough for the whole sentence to fit in 80 points without an
    // ellipsis.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.3);
    EXPECT_LT(label->displayedPointSize(), 17);
    EXPECT_EQ(label->displayedText(), label->text());

    auto multi = add<Label>(Rect(0, 30, 100, 100));
    multi->setText("one two three four five six seven eight nine ten");
    multi->setNumberOfLines(0);
    // The zero height sets no limit; the text wraps at 100 points and takes the height it needs.
    const Size s = multi->sizeThatFits(Size{100, 0});
    EXPECT_LE(s.width, 100);
    // More than 2.5 line heights means at least three lines, without tying the test to the exact
    // places where the font wraps.
    EXPECT_GT(s.height, Font::systemFont(17).lineHeight() * 2.5);
    multi->setNumberOfLines(2);
    // The ceiling leaves room for a measured height rounded up to a whole point.
    EXPECT_LE(multi->sizeThatFits(Size{100, 0}).height, std::ceil(Font::systemFont(17).lineHeight() * 2));
    // Two lines shown, the second one cut short with an ellipsis.
    const std::string shown = multi->displayedText();
    // This has to stop the test on failure: npos + 1 wraps round to 0, so the next search would
    // start at the beginning, find no break either and pass for the wrong reason.
    ASSERT_NE(shown.find('\n'), std::string::npos);
    EXPECT_EQ(shown.find('\n', shown.find('\n') + 1), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_EQ(shown.substr(0, 4), "one ");

    // A SIP phrase's "\r\n" breaks lines like "\n": one line shows it as spaces, cut short with an
    // ellipsis; more lines break there.
    auto status = add<Label>(Rect(0, 140, 120, 20));
    status->setFont(Font::systemFont(15));
    status->setText("Terminating...!\r\n\r\nCall terminated");
    EXPECT_EQ(status->displayedText().find('\r'), std::string::npos) << status->displayedText();
    EXPECT_EQ(status->displayedText().substr(status->displayedText().size() - 3), "\u2026");
    status->setNumberOfLines(0);
    // The shown text follows the current frame and line limit. At 200 points both phrases fit on a
    // line of their own, and the blank line between them is kept.
    status->setFrame(Rect(0, 140, 200, 100));
    EXPECT_EQ(status->displayedText(), "Terminating...!\n\nCall terminated");

    auto small = add<Label>(Rect(0, 200, 0, 0));
    // Starting from an empty frame shows that sizeToFit measures the text itself and isn't held to
    // the current zero width.
    small->setText("Hi");
    small->sizeToFit();
    EXPECT_GT(small->frame().width(), 5);
    EXPECT_GT(small->frame().height(), 10);
}

// A word wider than the line (a pasted key, a 70,000-letter joke) breaks where the line ends, in the
// measure and in the label alike, so nothing runs past the right edge; shorter words still wrap whole.
TEST_F(ControlsTest, AWordWiderThanTheLineBreaksInsideIt) {
    const Font font = Font::systemFont(16);
    const double lineHeight = font.lineHeight();
    // minLines is a loose lower bound. For the last case it counts "one", at least two lines of
    // m's and "three", which makes 4; for the huge word, 400 lines would mean 175 letters in 200
    // points, far more than fit at this size.
    struct Case {
        std::string text;
        double minLines;
    };
    const std::string huge(70000, 'x');
    for (const Case& c : {Case{huge, 400}, Case{"see " + std::string(300, 'w') + " there", 4},
                          Case{"one\n" + std::string(100, 'm') + "\nthree", 4}}) {
        // Only the first 20 characters go into the trace, or a failure would print all 70,000
        // letters.
        SCOPED_TRACE(c.text.substr(0, 20));
        // The free function and the label's sizeThatFits are both checked against the same width,
        // so the two ways of measuring can't drift apart unnoticed.
        const Size measured = measureText(c.text, font, 200);
        EXPECT_LE(measured.width, 200);
        EXPECT_GE(measured.height, lineHeight * c.minLines);
        // A label of the measured size shows every letter, none cut off or elided.
        auto label = add<Label>(Rect(0, 0, 200, measured.height));
        label->setNumberOfLines(0);
        label->setFont(font);
        label->setText(c.text);
        EXPECT_LE(label->sizeThatFits(Size{200, 0}).width, 200);
        std::string shown = label->displayedText();
        std::string all = c.text;
        // Wrapping turns spaces into line breaks and adds breaks inside long words, so both
        // strings lose their spaces and breaks before they are compared. A lost letter or an added
        // ellipsis would still make them differ.
        for (std::string* s : {&shown, &all})
            s->erase(std::remove_if(s->begin(), s->end(), [](char ch) { return ch == '\n' || ch == ' '; }),
                     s->end());
        EXPECT_EQ(shown, all);
        label->removeFromSuperview();
    }
    // Words that fit wrap whole, as before.
    const Size words = measureText("one two three four five six seven eight nine ten", font, 100);
    EXPECT_LE(words.width, 100);
    EXPECT_GT(words.height, lineHeight * 2.5);
}

TEST_F(ControlsTest, LabelDrawsItsTextInItsColour) {
    auto label = add<Label>(Rect(0, 0, 100, 40));
    label->setText("MMMM");
    label->setFont(Font::boldSystemFont(30));
    label->setTextColor(Color::rgb(255, 0, 0));
    const unsigned c = ut::averageColor(*label, Rect(0, 0, 100, 40));
    // The average is packed with alpha in the top byte, then red, green and blue. Glyphs cover
    // only part of the area, so a small alpha is enough to prove ink.
    EXPECT_GT(c >> 24, 10u) << "some ink";
    EXPECT_GT((c >> 16) & 0xFF, 200u) << "red ink";
    EXPECT_LT((c >> 8) & 0xFF, 30u);
    label->setText("");
    // Zero includes the alpha byte, so even a transparent background has to stay unpainted.
    EXPECT_EQ(ut::averageColor(*label, Rect(0, 0, 100, 40)), 0u) << "nothing drawn on the clear label";
}

TEST_F(ControlsTest, ButtonSendsActionsForTheTouchesItGets) {
    auto button = add<Button>(Rect(10, 10, 100, 44), ButtonType::System);
    button->setTitle("Call");
    // One target is added per event, so the vector records both which events arrive and in what
    // order. The loop variable is captured by copy because the targets run after the loop has
    // ended.
    std::vector<unsigned> events;
    for (unsigned e : {TouchDown, TouchUpInside, TouchUpOutside, TouchDragExit})
        button->addTarget([&events, e] { events.push_back(e); }, e);

    ut::tap(*button);
    EXPECT_EQ(events, (std::vector<unsigned>{TouchDown, TouchUpInside}));

    events.clear();
    ut::press(*button, Point{50, 22});
    EXPECT_TRUE(button->isHighlighted());
    // The button is 44 points high and touch points are in its own coordinates, so y = 200 lies
    // far below it. Leaving ends the highlight and turns the release into TouchUpOutside.
    ut::moveTo(*button, Point{50, 200});
    ut::release(*button, Point{50, 200});
    EXPECT_EQ(events, (std::vector<unsigned>{TouchDown, TouchDragExit, TouchUpOutside}));
    EXPECT_FALSE(button->isHighlighted());

    events.clear();
    // A disabled button sends nothing at all, not even TouchDown.
    button->setEnabled(false);
    ut::tap(*button);
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlsTest, ATargetRemovedByAnEarlierActionIsNotCalled) {
    auto button = add<Button>(Rect(10, 10, 100, 44), ButtonType::System);
    std::vector<std::string> calls;
    // The first action takes every target away, as an owner going away with its control's targets does.
    button->addTarget(
        [&] {
            calls.push_back("first");
            // The targets go while TouchUpInside is still being sent, so "second" must be skipped
            // although it was registered when the event began.
            button->removeAllTargets();
        },
        TouchUpInside);
    button->addTarget([&] { calls.push_back("second"); }, TouchUpInside);
    ut::tap(*button);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});

    // Removing only some events keeps the target for the others; a target added during the
    // actions waits for the next event.
    calls.clear();
    button->addTarget(
        [&] {
            calls.push_back("down");
            button->removeAllTargets(TouchDown);
            // This inner action outlives the call that creates it, but its reference leads to the
            // vector in the test body, which stays alive until the test ends.
            button->addTarget([&] { calls.push_back("added"); }, TouchDown);
        },
        TouchDown | TouchUpInside);
    button->sendActionsForControlEvents(TouchDown);
    EXPECT_EQ(calls, std::vector<std::string>{"down"});
    // The first target still listens for TouchUpInside. Running again, it removes the "added"
    // target left from the first event and adds a new one, so only one is waiting for the next
    // TouchDown.
    button->sendActionsForControlEvents(TouchUpInside);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "down"}));
    // The first target gave up TouchDown during the first event, so only the single "added" target
    // answers.
    button->sendActionsForControlEvents(TouchDown);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "down", "added"}));
}

TEST_F(ControlsTest, ButtonLooksFallBackToTheNormalState) {
    auto button = add<Button>(Rect(10, 10, 100, 44));
    const Image red = Image::filled({20, 20}, Color::rgb(255, 0, 0));
    const Image green = Image::filled({20, 20}, Color::rgb(0, 255, 0));
    button->setTitle("Mute");
    button->setTitle("Unmute", StateSelected);
    button->setImage(red);
    button->setImage(green, StateHighlighted);
    EXPECT_EQ(button->currentTitle(), "Mute");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Unmute");
    // No image was set for the selected state, so the normal one is used even though the title
    // does have a selected version. Each attribute falls back on its own.
    EXPECT_EQ(button->currentImage(), red);
    button->setSelected(false);
    ut::press(*button, Point{5, 5});
    EXPECT_EQ(button->currentImage(), green);
    EXPECT_EQ(button->currentTitle(), "Mute");
    ut::release(*button, Point{5, 5});
    EXPECT_EQ(button->currentImage(), red);
    // The image is drawn left of the title, both centred.
    EXPECT_LT(button->imageRect().maxX(), button->titleRect().x() + 0.5);
    EXPECT_EQ(rgbOf(ut::averageColor(*button, button->imageRect().insetBy(3, 3))), 0xFF0000u);
}

TEST_F(ControlsTest, ButtonBackgroundImagesStretchBetweenCaps) {
    QImage img(9, 9, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255));
    img.setPixel(4, 4, qRgb(255, 255, 0)); // only the middle pixel stretches
    auto button = add<Button>(Rect(0, 0, 90, 45));
    // Caps of 4 leave one stretchable pixel, as 4 + 1 + 4 = 9. Stretching the whole image evenly
    // would put the yellow pixel only on rows 20 to 25, and the sample over rows 18 to 26 would
    // pick up blue.
    button->setBackgroundImage(ut::imageFromPixels(img).stretchable(4, 4));
    EXPECT_EQ(rgbOf(ut::averageColor(*button, Rect(40, 18, 10, 8))), 0xFFFF00u);
    EXPECT_EQ(rgbOf(ut::averageColor(*button, Rect(0, 0, 3, 3))), 0x0000FFu);
}

TEST_F(ControlsTest, ImageViewFitsAndFillsByContentMode) {
    const Image wide = Image::filled({40, 20}, Color::rgb(255, 0, 0));
    // The 40x20 image becomes 60x30 when fitted, covering rows 15 to 45, and stays on rows 20 to
    // 40 when centred, so the top sample misses it in both modes. Filling scales it to 120x60 and
    // stretching to 60x60, and both reach the top row. The middle sample is red in all four.
    struct Case {
        ContentMode mode;
        bool topRowPainted;
    } cases[] = {{ContentMode::ScaleAspectFit, false},
                 {ContentMode::ScaleAspectFill, true},
                 {ContentMode::ScaleToFill, true},
                 {ContentMode::Center, false}};
    for (const auto& c : cases) {
        auto iv = add<ImageView>(Rect(0, 0, 60, 60));
        iv->setImage(wide);
        iv->setContentMode(c.mode);
        const unsigned top = rgbOf(ut::averageColor(*iv, Rect(25, 0, 10, 5)));
        const unsigned mid = rgbOf(ut::averageColor(*iv, Rect(25, 27, 10, 6)));
        EXPECT_EQ(mid, 0xFF0000u) << int(c.mode);
        EXPECT_EQ(top == 0xFF0000u, c.topRowPainted) << int(c.mode);
        iv->removeFromSuperview();
    }
}

TEST_F(ControlsTest, ImageViewAnimatesThroughFrames) {
    auto iv = add<ImageView>(Rect(0, 0, 10, 10));
    const Image a = Image::filled({10, 10}, Color::red()), b = Image::filled({10, 10}, Color::blue());
    iv->setAnimationImages({a, b});
    iv->setAnimationDuration(0.1);
    iv->startAnimating();
    EXPECT_TRUE(iv->isAnimating());
    EXPECT_EQ(iv->displayedImage(), a);
    // Waiting for the second frame, with a limit, keeps the test independent of how promptly the
    // timer fires.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return iv->displayedImage() == b; }, 2000));
    iv->stopAnimating();
    EXPECT_FALSE(iv->isAnimating());
}

TEST_F(ControlsTest, ImagesLoadSaveAndRejectBadBytes) {
    QTemporaryDir dir;
    const Image img = Image::filled({4, 2}, Color::rgb(10, 20, 30));
    // The "@2x" in the name sets the scale on loading: 4x2 pixels at scale 2 give a size of 2x1
    // points.
    const std::string path = dir.filePath("x@2x.png").toStdString();
    ASSERT_TRUE(img.save(path));
    const Image back = Image::fromFile(path);
    EXPECT_EQ(back.scale(), 2);
    EXPECT_EQ(back.size(), (Size{2, 1}));
    // PNG is lossless, so the pixel must match exactly; the JPEG below is only checked for having
    // bytes.
    EXPECT_EQ(Image::fromData(img.pngData()).pixel(0, 0),
              Image::filled({1, 1}, Color::rgb(10, 20, 30)).pixel(0, 0));
    // Undecodable or empty data and unknown names give a null image, which callers can test with
    // isNull.
    EXPECT_TRUE(Image::fromData({1, 2, 3, 4}).isNull());
    EXPECT_TRUE(Image::fromData({}).isNull());
    EXPECT_TRUE(Image::named("no-such-image").isNull());
    EXPECT_FALSE(img.jpegData(0.8).empty());
}

TEST_F(ControlsTest, BadgeHidesWhenEmptyAndGrowsWithText) {
    auto badge = add<BadgeView>(Rect(100, 100, 0, 0));
    EXPECT_TRUE(badge->isHidden());
    badge->setValue("3");
    EXPECT_FALSE(badge->isHidden());
    const double w1 = badge->frame().width();
    badge->setValue("128");
    EXPECT_GT(badge->frame().width(), w1);
    // The badge widens around its centre, so x stays at 100 instead of the left edge staying put.
    EXPECT_NEAR(badge->center().x, 100, 0.5);
    badge->setValue("");
    EXPECT_TRUE(badge->isHidden());
}

TEST_F(ControlsTest, ActivityAndProgressShowTheirState) {
    auto spin = add<ActivityIndicator>(Rect(0, 0, 20, 20), ActivityIndicatorStyle::Gray);
    EXPECT_TRUE(spin->isHidden());
    spin->startAnimating();
    EXPECT_TRUE(spin->isAnimating());
    EXPECT_FALSE(spin->isHidden());
    spin->stopAnimating();
    EXPECT_TRUE(spin->isHidden());

    auto bar = add<ProgressView>(Rect(0, 50, 100, 4));
    bar->setProgressTintColor(Color::rgb(0, 0, 255));
    bar->setProgress(0.5);
    // Half of 100 points fills up to x = 50, so the sample from 10 to 30 is filled and the one
    // from 70 to 90 isn't.
    EXPECT_EQ(rgbOf(ut::averageColor(*bar, Rect(10, 0, 20, 4))), 0x0000FFu);
    EXPECT_NE(rgbOf(ut::averageColor(*bar, Rect(70, 0, 20, 4))), 0x0000FFu);
    // Values beyond the range are clamped, so 7 is stored as 1.
    bar->setProgress(7);
    EXPECT_EQ(bar->progress(), 1);
}

TEST_F(ControlsTest, SwitchToggles) {
    auto sw = add<Switch>(Rect(10, 10, 0, 0));
    int changes = 0;
    sw->addTarget([&] { ++changes; }, ValueChanged);
    ut::tap(*sw);
    EXPECT_TRUE(sw->isOn());
    ut::tap(*sw);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changes, 2);
    sw->setOn(true);
    EXPECT_EQ(changes, 2) << "a program change sends nothing";
}

TEST_F(ControlsTest, SliderFollowsTheThumb) {
    auto slider = add<Slider>(Rect(10, 10, 228, 31));
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    std::vector<double> values;
    slider->addTarget([&] { values.push_back(slider->value()); }, ValueChanged);
    const Point thumb = slider->thumbRect().center();
    // A drag of 100 points gives about 50 out of 100, so the thumb's centre travels about 200 of
    // the 228 points; the full width isn't usable.
    ut::drag(*slider, thumb, Point{thumb.x + 100, thumb.y}, 4);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(slider->value(), 50, 1);
    // Away from the thumb nothing moves.
    values.clear();
    ut::drag(*slider, Point{200, 15}, Point{220, 15}, 2);
    EXPECT_TRUE(values.empty());
    // With continuous off, the value is reported once at the end of the drag rather than at each
    // of the four moves. Moving 100 points left from about 50 brings the value back to 0.
    slider->setContinuous(false);
    const Point t2 = slider->thumbRect().center();
    ut::drag(*slider, t2, Point{t2.x - 100, t2.y}, 4);
    EXPECT_EQ(values.size(), 1u) << "one change when the finger lifts";
    EXPECT_NEAR(slider->value(), 0, 1);
}

TEST_F(ControlsTest, SegmentedControlSelectsTappedSegment) {
    auto seg = add<SegmentedControl>(Rect(10, 10, 300, 29), std::vector<std::string>{"All", "Missed", "Out"});
    seg->setFrame(Rect(10, 10, 300, 29));
    int changes = 0;
    seg->addTarget([&] { ++changes; }, ValueChanged);
    ut::tap(*seg, seg->segmentRect(1).center());
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    ut::tap(*seg, seg->segmentRect(1).center());
    EXPECT_EQ(changes, 1) << "tapping the selected segment again changes nothing";
    // Only the segment at index 2 is disabled; the tap on it leaves the selection at 1.
    seg->setEnabled(false, 2);
    ut::tap(*seg, seg->segmentRect(2).center());
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    // Removing the selected segment clears the selection instead of passing it to a neighbour, and
    // "Out" moves from index 2 to 1.
    seg->removeSegment(1);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::NoSegment);
    EXPECT_EQ(seg->titleForSegment(1), "Out");
}

TEST_F(ControlsTest, PageControlStepsTowardsTheTap) {
    auto pc = add<PageControl>(Rect(0, 100, 320, 37));
    pc->setNumberOfPages(3);
    int changes = 0;
    pc->addTarget([&] { ++changes; }, ValueChanged);
    // A tap in the right half moves one page forward, however far right it lands. Two taps go from
    // page 0 to 2; the third finds the last page and reports no change.
    ut::tap(*pc, Point{300, 18});
    ut::tap(*pc, Point{300, 18});
    ut::tap(*pc, Point{300, 18});
    EXPECT_EQ(pc->currentPage(), 2);
    EXPECT_EQ(changes, 2);
    ut::tap(*pc, Point{10, 18});
    EXPECT_EQ(pc->currentPage(), 1);
    pc->setHidesForSinglePage(true);
    pc->setNumberOfPages(1);
    EXPECT_TRUE(pc->isHidden());
}

} // namespace

namespace {
// One row of the line-breaking table: lines is the label's limit, with 0 for no limit, and a width
// of 0 leaves the line length unbounded.
struct LineCase {
    const char* name;
    std::string text;
    int lines;
    double width;
    std::vector<std::string> shown; // the lines drawn
};
} // namespace

TEST_F(ControlsTest, LabelBreaksAtNewlinesWhenDrawingAndMeasuring) {
    const std::vector<LineCase> cases = {
        {"two sentences",
         "Install the update?\nThe new version",
         0,
         300,
         {"Install the update?", "The new version"}},
        {"an empty line kept", "A\n\nB", 0, 300, {"A", "", "B"}},
        {"limited lines end with an ellipsis", "first\nsecond\nthird", 2, 300, {"first", "second\u2026"}},
        {"a wrapped paragraph before a break",
         "one two three four five\nend",
         0,
         100,
         {"one two", "three four", "five", "end"}},
        {"a single line joins its lines", "one\ntwo", 1, 300, {"one two"}},
        {"unbounded width", "left\nright side", 0, 0, {"left", "right side"}},
    };
    const double lineHeight = Font::systemFont(17).lineHeight();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = add<Label>(Rect(0, 0, c.width, 0));
        label->setText(c.text);
        label->setNumberOfLines(c.lines);
        const Size s = label->sizeThatFits(Size{c.width, 0});
        const size_t expectedLines = c.shown.size();
        // One point of slack allows for rounding but is far less than a line, so a wrong line
        // count still fails.
        EXPECT_NEAR(s.height, lineHeight * double(expectedLines), 1.0) << "measured lines";
        if (c.width > 0 && c.lines != 1) {
            EXPECT_LE(s.width, c.width);
        }
        // Drawn in the measured frame, the label shows exactly the measured lines.
        label->setFrame(Rect(0, 0, c.width > 0 ? c.width : s.width, s.height));
        std::vector<std::string> shown;
        std::string all = label->displayedText();
        // Splits by hand so that empty lines survive: "A\n\nB" gives "A", "" and "B", and the
        // piece after the last break is added before the loop ends.
        for (size_t at = 0;;) {
            const size_t nl = all.find('\n', at);
            shown.push_back(all.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        ASSERT_EQ(shown.size(), expectedLines) << all;
        EXPECT_EQ(shown, c.shown);
        label->removeFromSuperview();
    }
}

TEST_F(ControlsTest, ALabelSizedToFitItsLinesShowsTheLastOneInsideItsFrame) {
    auto label = add<Label>(Rect(0, 0, 300, 0));
    label->setNumberOfLines(0);
    label->setText("MMMM\nMMMM\nMMMM");
    label->sizeToFit();
    const Size s = label->frame().size;
    const double third = s.height / 3;
    // Samples the middle 40% of each line's third, so ink from a neighbouring line can't stand in
    // for a missing one. With a height of 60 the bands would be 6 to 14, 26 to 34 and 46 to 54.
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(ut::averageColor(*label, Rect(0, third * i + third * 0.3, s.width, third * 0.4)) >> 24, 10u)
            << "ink in line " << i;
}
