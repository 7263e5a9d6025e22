// The canvas on screen: the live overlay driven with the mouse as a person draws (press, drag, pause,
// release, Escape), what lands in the store and what is reported, and snapshots of a page at 2x
// compared with reviewed references.
#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "platform/ui/Font.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "whiteboard/canvas/CanvasPainter.h"
#include "whiteboard/canvas/DrawingPad.h"

using namespace zavrel::whiteboard;

namespace wb_canvas_view_test {

constexpr const char* kReferences = "tests/whiteboard/references";

struct Reports : DrawingDelegate {
    std::vector<std::string> log;
    static std::string join(const Values& v) {
        std::string s;
        for (const auto& x : v)
            s += (s.empty() ? "" : ",") + x;
        return s;
    }
    void synDrawLine(const Values& v, const WbColor&, float, int) override {
        log.push_back("line " + join(v));
    }
    void synDrawRect(const Values& v, const WbColor&, float, int, int f) override {
        log.push_back("rect " + join(v) + " f" + std::to_string(f));
    }
    void synDrawCircle(const Values& v, const WbColor&, float, int, int) override {
        log.push_back("circle " + join(v));
    }
    void synDrawEllipse(const Values& v, const WbColor&, float, int, int) override {
        log.push_back("ellipse " + join(v));
    }
    void synBrush(const Values& v, const WbColor&, float, int) override { log.push_back("brush " + join(v)); }
    void synERASE(const Values& v) override { log.push_back("erase " + join(v)); }
    void synMoving(int i, float x, float y) override {
        log.push_back("moving " + std::to_string(i) + " " + formatFixed(x, 1) + "," + formatFixed(y, 1));
    }
    void synMarker(const Values& v) override { log.push_back("marker " + join(v)); }
    void endImageEdit() override { log.push_back("endImageEdit"); }
};

class CanvasTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        pad = add<DrawingPad>(ui::Rect(0, 0, 300, 400), ui::Rect(0, 0, 300, 400));
        pad->setDrawingDelegate(&reports);
        pad->setMovingDelegate(&reports);
        QApplication::processEvents();
    }
    // Press, moves through the points, release: one touch.
    void stroke(const std::vector<ui::Point>& pts) {
        ut::press(*pad, pts.front());
        for (size_t i = 1; i < pts.size(); ++i)
            ut::moveTo(*pad, pts[i]);
        ut::release(*pad, pts.back());
        QApplication::processEvents();
    }
    std::shared_ptr<DrawingPad> pad;
    Reports reports;
};

TEST_F(CanvasTest, ANewCanvasDrawsRedBrushStrokesThreeWide) {
    const CanvasModel& m = pad->model();
    EXPECT_EQ(m.getTrackCount(), 0);
    EXPECT_EQ(m.getDrawIndex(), -1);
    EXPECT_EQ(m.mPaintMode(), kModeBrush);
    EXPECT_FALSE(pad->bufferContext().isHidden());
    EXPECT_FLOAT_EQ(m.myLineWidth(), 3.0f);
    EXPECT_EQ(m.lineColor(), WbColor::rgb(1, 0, 0));
}

TEST_F(CanvasTest, EachToolDrawnWithTheMouseIsStoredAndReported) {
    struct Row {
        int mode;
        int fill;
        std::vector<ui::Point> points;
        std::string store;  // the last object
        std::string report; // the last report
    } rows[] = {
        {kModeLine,
         1,
         {{10, 10}, {30, 20}, {50, 30}},
         "line/1 #FFFF0000 w3 m0 f1 s0",
         "line 10.0,10.0,50.0,30.0"},
        {kModeRect,
         1,
         {{10, 10}, {40, 60}, {60, 80}},
         "rect/5 #FFFF0000 w3 m3 f1 s0",
         "rect 10.0,10.0,60.0,80.0 f1"},
        {kModeEllipse,
         0,
         {{100, 100}, {140, 120}},
         "ellipse/4 #FFFF0000 w3 m5 f0 s0",
         "ellipse 100.0,100.0,140.0,120.0"},
        {kModeCircle,
         0,
         {{100, 100}, {110, 100}, {130, 140}},
         "ellipse/4 #FFFF0000 w3 m4 f0 s0",
         "circle 100.000000,100.000000,130.000000,140.000000"},
        {kModeBrush,
         0,
         {{10, 10}, {20, 15}, {30, 30}},
         "stroke/2 #FFFF0000 w3 m1 f0 s0",
         "brush 10.0,10.0,10.0,10.0,20.0,15.0,30.0,30.0,30.0,30.0"},
        {kModeEraser,
         0,
         {{10, 10}, {20, 15}, {30, 30}},
         "eraser/2 #FFFFFFFF w50 m2 f0 s0",
         "erase 10.0,10.0,20.0,15.0,30.0,30.0,30.0,30.0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.report);
        pad->setPaintMode(r.mode);
        pad->setFillMode(r.fill);
        reports.log.clear();
        stroke(r.points);
        const std::string s = pad->model().summary();
        EXPECT_NE(s.find(r.store + " |"), std::string::npos) << s;
        ASSERT_FALSE(reports.log.empty());
        EXPECT_EQ(reports.log.back(), r.report);
        EXPECT_FALSE(pad->bufferContext().gestureOpen());
        EXPECT_FALSE(pad->bufferContext().preview().has_value() &&
                     !pad->bufferContext().preview()->isEmpty());
        EXPECT_EQ(pad->model().checkConsistency(), "");
    }
    EXPECT_EQ(pad->model().getTrackCount(), 6);
}

TEST_F(CanvasTest, PreviewsFollowThePointerAndSmallDragsShowNone) {
    DrawBuffer& b = pad->bufferContext();
    pad->setPaintMode(kModeLine);
    ut::press(*pad, {50, 50});
    ut::moveTo(*pad, {53, 52}); // under 5 points: no preview yet
    EXPECT_FALSE(b.preview().has_value());
    ut::moveTo(*pad, {80, 90});
    ASSERT_TRUE(b.preview().has_value());
    EXPECT_EQ(b.preview()->boundingBox(), (WbRect{50, 50, 30, 40}));
    ut::release(*pad, {52, 51}); // the release still reports start and end
    EXPECT_EQ(reports.log.back(), "line 50.0,50.0,52.0,51.0");

    pad->setPaintMode(kModeRect);
    ut::press(*pad, {50, 50});
    ut::moveTo(*pad, {80, 53}); // 30 wide but 3 high
    EXPECT_FALSE(b.preview().has_value());
    ut::moveTo(*pad, {80, 70});
    ASSERT_TRUE(b.preview().has_value());
    EXPECT_EQ(b.preview()->boundingBox(), (WbRect{50, 50, 30, 20}));
    // A pause mid-drag (the desktop's long press) takes nothing away.
    ut::wait(800);
    EXPECT_TRUE(b.gestureOpen());
    ut::release(*pad, {90, 90});
    EXPECT_EQ(reports.log.back(), "rect 50.0,50.0,90.0,90.0 f0");
}

TEST_F(CanvasTest, ALongPressOnlyLogsAndTheStrokeGoesOn) {
    pad->setPaintMode(kModeBrush);
    ut::longPress(*pad, {100, 100}, 900);
    QApplication::processEvents();
    ASSERT_FALSE(reports.log.empty());
    EXPECT_EQ(reports.log.back().rfind("brush 100.0,100.0", 0), 0u) << reports.log.back();
    EXPECT_EQ(pad->model().getTrackCount(), 1);
}

TEST_F(CanvasTest, ACancelledTouchEndsTheGestureWithoutAReport) {
    DrawBuffer& b = pad->bufferContext();
    for (int mode : {kModeLine, kModeBrush, kModeEraser, kModeRect, kModeCircle, kModeEllipse, kModeMark}) {
        SCOPED_TRACE(mode);
        pad->setPaintMode(mode);
        reports.log.clear();
        ut::press(*pad, {50, 50});
        ut::moveTo(*pad, {90, 100});
        ut::pressEscape(*pad);
        EXPECT_FALSE(b.gestureOpen());
        EXPECT_FALSE(b.preview().has_value());
        ut::moveTo(*pad, {95, 110});
        ut::release(*pad, {100, 120});
        QApplication::processEvents();
        // The moves and the release after Escape belong to no touch: nothing is drawn or reported.
        EXPECT_TRUE(reports.log.empty()) << reports.log.front();
        EXPECT_FALSE(b.preview().has_value());
        // The next stroke starts clean.
        reports.log.clear();
        stroke({{10, 10}, {40, 40}, {60, 70}});
        ASSERT_FALSE(reports.log.empty());
        EXPECT_EQ(reports.log.back().find(" 10.0"), reports.log.back().find(' ')) << reports.log.back();
    }
    EXPECT_EQ(pad->model().checkConsistency(), "");
}

TEST_F(CanvasTest, SelectModeDragsReportEveryKindAndFollowTheCurrentList) {
    CanvasModel& m = pad->model();
    m.drawRectFromPoint({10, 10}, {60, 60});
    m.addImagePath(std::make_shared<WbPicture>(), {100, 100, 40, 40}, false, 0);
    m.addText("hello", WbColor::rgb(0, 0, 0), 200, 200, 14, 0);
    pad->setPaintMode(kModeSelect);
    reports.log.clear();
    struct Row {
        ui::Point from, to;
        std::string report;
    } rows[] = {
        {{20, 20}, {30, 25}, "moving 0 -10.0,-5.0"},
        {{20, 20}, {30, 25}, "moving 0 -20.0,-10.0"},     // the offsets add up until the echo moves it
        {{110, 110}, {120, 115}, "moving 1 110.0,105.0"}, // a picture: its new origin
        {{205, 205}, {250, 260}, "moving 2 250.0,260.0"}, // a text: the release point
    };
    for (const auto& r : rows) {
        stroke({r.from, r.to});
        ASSERT_FALSE(reports.log.empty());
        EXPECT_EQ(reports.log.back(), r.report);
    }
    // An empty place picks nothing and reports nothing.
    reports.log.clear();
    stroke({{280, 380}, {290, 390}});
    EXPECT_TRUE(reports.log.empty());

    // Another page's list installed while select mode stays: the overlay tests the new one.
    std::vector<CanvasObject> other(1);
    other[0].cell.setIsImage(true);
    other[0].cell.setImageFrame({250, 10, 40, 40});
    m.setTrackPath(other);
    stroke({{260, 20}, {270, 30}});
    ASSERT_FALSE(reports.log.empty());
    EXPECT_EQ(reports.log.back(), "moving 0 260.0,20.0");
}

TEST_F(CanvasTest, MarksFromTapsAndDrags) {
    pad->setPaintMode(kModeMark);
    stroke({{40, 50}, {43, 52}});
    EXPECT_EQ(reports.log.back(), "marker 40.0,50.0");
    EXPECT_EQ(pad->model().markRect(), (WbRect{40, 50, 2, 2}));
    stroke({{40, 50}, {100, 80}});
    EXPECT_EQ(reports.log.back(), "marker 40.0,50.0,100.0,80.0");
    EXPECT_EQ(pad->bufferContext().markRect(), (WbRect{40, 50, 60, 30}));
    EXPECT_EQ(pad->model().getTrackCount(), 0);
}

TEST_F(CanvasTest, EditModeAndPicturePlacementTakeTheCanvasOwnTouches) {
    CanvasModel& m = pad->model();
    m.drawRectFromPoint({10, 10}, {60, 60});
    m.setMLineMode(2);
    pad->setPaintMode(kModeEdit);
    EXPECT_TRUE(pad->bufferContext().isHidden());
    ut::tap(*pad, {20, 20});
    EXPECT_EQ(m.movingObjectIndex(), 0);
    EXPECT_EQ(m.objectBounds(), (WbRect{10, 10, 50, 50}));
    EXPECT_EQ(m.mLineMode(), 0); // a touch on the canvas sets the received style back
    ut::tap(*pad, {200, 300});
    EXPECT_EQ(m.movingObjectIndex(), -1);

    pad->setPaintMode(kModeBrush);
    pad->setEditImageMode(true);
    reports.log.clear();
    stroke({{10, 10}, {50, 50}, {90, 90}});
    EXPECT_EQ(reports.log, (std::vector<std::string>{"endImageEdit"}));
    EXPECT_EQ(m.getTrackCount(), 1); // nothing drawn
    EXPECT_FALSE(pad->bufferContext().isEditImageMode());
}

// The tap that ends a box's placement with a drawing tool chosen draws and reports nothing, also when
// ending the placement clears the mode at once (as the screen does): the gesture before it is not
// sent again.
TEST_F(CanvasTest, TheTapThatEndsAPlacementDoesNotRepeatTheGestureBefore) {
    struct Clearing : Reports {
        DrawingPad* pad = nullptr;
        bool clears = true;
        void endImageEdit() override {
            Reports::endImageEdit();
            if (clears) pad->setEditImageMode(false);
        }
    } clearing;
    clearing.pad = pad.get();
    pad->setDrawingDelegate(&clearing);
    pad->setMovingDelegate(&clearing);
    struct Row {
        int mode;
        bool clears;
    } rows[] = {
        {kModeLine, true}, {kModeRect, true}, {kModeEllipse, true}, {kModeBrush, true}, {kModeLine, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + (row.clears ? " cleared at once" : " cleared at lift-off"));
        clearing.clears = row.clears;
        pad->setPaintMode(row.mode);
        stroke({{20, 20}, {60, 70}, {120, 140}});
        const int stored = pad->model().getTrackCount();
        pad->setEditImageMode(true);
        clearing.log.clear();
        ut::tap(*pad, {200, 300});
        QApplication::processEvents();
        EXPECT_EQ(clearing.log, (std::vector<std::string>{"endImageEdit"}));
        EXPECT_EQ(pad->model().getTrackCount(), stored);
        EXPECT_FALSE(pad->bufferContext().isEditImageMode());
        // The next gesture is the tool's own again.
        clearing.log.clear();
        stroke({{30, 30}, {70, 90}, {150, 160}});
        EXPECT_EQ(clearing.log.size(), 1u);
        EXPECT_EQ(pad->model().getTrackCount(), stored + 1);
    }
}

TEST_F(CanvasTest, TheEraserShowsThePageUnderTheCanvas) {
    root->setBackgroundColor(ui::Color::rgb(0, 0, 255)); // the page's background picture
    pad->setPaintMode(kModeRect);
    pad->setFillMode(1);
    stroke({{10, 10}, {100, 100}, {200, 200}});
    pad->setPaintMode(kModeEraser);
    stroke({{40, 100}, {80, 100}, {120, 100}, {160, 100}});
    ut::wait(600); // the overlay's late redraw after the stroke is stored
    const QImage img = ut::grab(*root);
    const double s = img.width() / 320.0;
    EXPECT_EQ(img.pixelColor(int(100 * s), int(100 * s)).rgb() & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.pixelColor(int(100 * s), int(30 * s)).rgb() & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixelColor(int(250 * s), int(300 * s)).rgb() & 0xFFFFFF, 0x0000FFu);
}

// ---- Snapshots

WbPicture pictureOf(const ui::Image& image) {
    WbPicture p;
    const auto png = image.pngData();
    p.bytes.assign(png.begin(), png.end());
    return p;
}

// A page: every kind and style of object, an eraser over a background picture, texts in both fonts, a
// picture, the green selection frame of edit mode.
void buildPage(CanvasModel& m) {
    auto set = [&](int mode, int style, int fill, WbColor c, float w) {
        m.setPaintMode(mode);
        m.setPaintStyle(style);
        m.setFillMode(fill);
        m.setMLineColor(c);
        m.setLineWidth(w);
    };
    const WbColor blue = WbColor::rgb(0.1, 0.3, 0.9), green = WbColor::rgb(0.1, 0.6, 0.2),
                  purple = WbColor::rgb(0.5, 0.2, 0.7), black = WbColor::rgb(0, 0, 0);
    set(kModeRect, 0, 0, blue, 4);
    m.rectangleFromPoint({"20", "20", "100", "80"});
    set(kModeRect, 1, 1, green, 4);
    m.rectangleFromPoint({"120", "20", "200", "80"});
    set(kModeRect, 2, 2, purple, 6);
    m.rectangleFromPoint({"220", "20", "300", "80"});
    set(kModeEllipse, 0, 1, blue, 3);
    m.ellipseFromPoint({"320", "20", "440", "80"});
    set(kModeCircle, 1, 0, green, 5);
    m.circleFromPoint({60, 140}, {60, 170});
    set(kModeLine, 2, 1, purple, 8); // a filled line is never filled
    m.lineFromPoint({"120", "110", "220", "170"});
    set(kModeBrush, 0, 0, black, 5);
    m.brushWithArrayX({"240", "170", "260", "110", "290", "170", "320", "110", "350", "170", "380", "110",
                       "410", "170", "440", "120"},
                      kModeBrush);
    m.addText("Courier text", black, 20, 200, 18, 1);
    m.addText("Arial text", WbColor::rgb(0.8, 0.1, 0.1), 20, 250, 18, 0);
    m.addImagePath(std::make_shared<WbPicture>(pictureOf(ui::Image::filled({60, 40}, ui::Color::orange()))),
                   {200, 200, 60, 40}, false, 0);
    set(kModeRect, 0, 1, WbColor::rgb(0.35, 0.35, 0.35), 2); // drawn over the background picture
    m.rectangleFromPoint({"320", "195", "445", "295"});
    set(kModeEraser, 0, 0, black, 3);
    m.brushWithArrayX({"330", "200", "360", "240", "390", "210", "420", "280"}, kModeEraser);
    set(kModeEdit, 0, 0, black, 3);
    m.selectForEdit({330, 50}); // the ellipse
}

std::string savePng(const QImage& image, const std::string& name) {
    static const std::string dir = zavrel::test::makeTempDir("canvas-snapshots");
    const std::string path = dir + "/" + name + "@2x.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

QImage toQImage(const ui::Image& image) {
    const auto png = image.pngData();
    QImage q;
    q.loadFromData(png.data(), int(png.size()), "PNG");
    return q;
}

// The canvas painted at 2x over a page background (paper and a blue background picture).
QImage pagePicture(CanvasModel& m, ui::Size size, int paints = 1) {
    CanvasPainter painter;
    ui::Image canvas;
    for (int i = 0; i < paints; ++i) {
        ui::ImageContext layer(size, 2);
        painter.paint(m, layer.context(), {0, 0, size.width, size.height}, true);
        canvas = layer.image();
    }
    ui::ImageContext page(size, 2, true);
    auto& g = page.context();
    g.setFillColor(ui::Color::rgb(250, 248, 240));
    g.fillRect({0, 0, size.width, size.height});
    g.setFillColor(ui::Color::rgb(120, 170, 230));
    g.fillRect({310, 190, 140, 110});
    g.drawImage(canvas, {0, 0, size.width, size.height});
    return toQImage(page.image());
}

TEST_F(CanvasTest, SnapshotPageWithEveryKindAndStyle) {
    CanvasModel m;
    m.setTextMeasure([](const std::string& text, const std::string& font, double size) {
        const ui::Size s = ui::measureText(text, ui::Font::named(font, size));
        return WbPoint{s.width, s.height};
    });
    buildPage(m);
    ASSERT_EQ(m.checkConsistency(), "");
    const QImage img = pagePicture(m, {460, 310});
    ASSERT_EQ(img.width(), 920);
    // The eraser cuts through the grey box to the background picture; the picture is orange.
    EXPECT_EQ(img.pixelColor(2 * 360, 2 * 235).rgb() & 0xFFFFFF, 0x78AAE6u);
    EXPECT_EQ(img.pixelColor(2 * 435, 2 * 205).rgb() & 0xFFFFFF, 0x595959u);
    EXPECT_EQ(img.pixelColor(2 * 230, 2 * 220).rgb() & 0xFFFFFF, 0xFF8000u);
    EXPECT_TRUE(zavrel::test::matchesReference(savePng(img, "canvas_page"), "canvas_page", kReferences));

    // With the cursor at 4 only the four top shapes remain.
    m.setDrawIndex(4);
    const QImage undone = pagePicture(m, {460, 310});
    EXPECT_EQ(undone.pixelColor(2 * 230, 2 * 220).rgb() & 0xFFFFFF, 0xFAF8F0u);
}

TEST_F(CanvasTest, ARectangleRedrawLooksLikeTheWholePage) {
    CanvasModel m;
    buildPage(m);
    m.setPaintMode(kModeBrush); // no selection frame
    CanvasPainter painter;
    const ui::Size size{460, 310};
    ui::ImageContext whole(size, 2), patched(size, 2);
    painter.paint(m, whole.context(), {0, 0, size.width, size.height}, true);
    painter.paint(m, patched.context(), {0, 0, size.width, size.height}, true);
    // Rectangles across objects of every style, the text after the emboss circle included.
    for (const ui::Rect r : {ui::Rect(30, 110, 120, 130), ui::Rect(210, 10, 100, 80),
                             ui::Rect(320, 180, 60, 60), ui::Rect(0, 0, 460, 5)})
        painter.paint(m, patched.context(), r, true);
    const auto d = zavrel::test::comparePictures(toQImage(patched.image()), toQImage(whole.image()));
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.differing * 1000, d.total * 2) << d.differing << " of " << d.total;
}

// The page painted from the kept layer, compared with a fresh paint of the same model; returns how many
// objects went onto the layer.
int paintKeptLikeAFreshPaint(CanvasPainter& kept, CanvasModel& m, const char* step) {
    SCOPED_TRACE(step);
    const ui::Size size{460, 310};
    CanvasPainter fresh;
    ui::ImageContext a(size), b(size);
    kept.paintKept(m, a.context(), size, {0, 0, size.width, size.height}, true);
    fresh.paint(m, b.context(), {0, 0, size.width, size.height}, true);
    const auto d = zavrel::test::comparePictures(toQImage(a.image()), toQImage(b.image()));
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.differing * 1000, d.total * 2) << d.differing << " of " << d.total;
    return kept.lastDrawnObjects();
}

void measureTexts(CanvasModel& m) {
    m.setTextMeasure([](const std::string& text, const std::string& font, double size) {
        const ui::Size s = ui::measureText(text, ui::Font::named(font, size));
        return WbPoint{s.width, s.height};
    });
}

TEST_F(CanvasTest, AKeptLayerDrawsOnlyWhatWasAddedAndLooksLikeAFreshPaint) {
    CanvasModel m;
    measureTexts(m);
    buildPage(m);
    CanvasPainter kept;
    auto compare = [&](const char* step) { return paintKeptLikeAFreshPaint(kept, m, step); };
    const int all = compare("first paint");
    EXPECT_GT(all, 10);
    EXPECT_EQ(compare("nothing changed"), 0);
    // An emboss stroke, then a text that keeps its shadow: only the two are drawn onto the layer.
    m.setRemoteColor(WbColor::rgb(0.2, 0.5, 0.2));
    m.setLineWidthParty(4);
    m.setMLineMode(1);
    m.brushArrayX({"40", "60", "80", "120"}, {"280", "260", "290", "270"}, 1);
    m.addText("after emboss", WbColor::rgb(0, 0, 0), 150, 270, 16, 0);
    EXPECT_EQ(compare("two added on top"), 2);
    // A few changed objects: only what reaches where they were and are is drawn again. Nothing else
    // reaches the text undone; the rectangle restyled stands alone; the one moved meets the line.
    m.receiveUndo();
    EXPECT_EQ(compare("undo"), 0);
    EXPECT_EQ(kept.lastRedrawnRects().size(), 1u);
    m.receiveRedo();
    EXPECT_EQ(compare("redo"), 1);
    m.changeObjectProperties(0, WbColor::rgb(0.9, 0.6, 0), 6, 0, 0);
    EXPECT_EQ(compare("restyled"), 1);
    m.movingObject(1, 15, 25);
    EXPECT_EQ(compare("moved"), 2);
    std::vector<CanvasObject> firstFour(m.objects().begin(), m.objects().begin() + 4);
    m.setTrackPath(firstFour); // another page shown
    m.setDrawIndex(-1);
    EXPECT_EQ(compare("another page"), 4);
    m.clear();
    EXPECT_EQ(compare("cleared"), 0);
}

// Pages turned back to unchanged show their kept layers without drawing; a page changed while away,
// or one whose layer was given up for later pages, is drawn again.
TEST_F(CanvasTest, APageTurnedBackToUnchangedShowsItsKeptLayer) {
    CanvasModel m;
    measureTexts(m);
    buildPage(m);
    const std::vector<CanvasObject> first = m.objects();
    const std::vector<CanvasObject> second(first.begin(), first.begin() + 5);
    const std::vector<CanvasObject> third(first.begin() + 5, first.end());
    CanvasPainter kept;
    auto show = [&](const std::vector<CanvasObject>& page, const char* step) {
        m.setTrackPath(page);
        m.setDrawIndex(-1);
        return paintKeptLikeAFreshPaint(kept, m, step);
    };
    const int all = int(first.size());
    EXPECT_EQ(show(first, "first page"), all);
    EXPECT_EQ(show(second, "second page"), 5);
    EXPECT_EQ(show(first, "first page again"), 0);
    EXPECT_EQ(show(second, "second page again"), 0);
    // Changed while away: only the changed object is drawn again, on the page's own layer.
    std::vector<CanvasObject> changed = first;
    changed[2].cell.setPathColor(WbColor::rgb(0.9, 0.1, 0.1));
    EXPECT_EQ(show(changed, "first page changed"), 1);
    // What is added to a page shown again goes onto its layer.
    EXPECT_EQ(show(second, "second page, third time"), 0);
    m.addText("added", WbColor::rgb(0, 0, 0), 30, 60, 14, 0);
    EXPECT_EQ(paintKeptLikeAFreshPaint(kept, m, "text added"), 1);
    std::vector<CanvasObject> secondWithText = m.objects();
    // The third page is the changed page without its first five objects: that layer, the closest,
    // only loses them (none of the third's reaches there); the second page's is still kept whole.
    EXPECT_EQ(show(third, "third page"), 0);
    EXPECT_FALSE(kept.lastRedrawnRects().empty());
    EXPECT_EQ(show(changed, "the changed page, from the third's layer"), 5);
    EXPECT_EQ(show(first, "first page, from the changed one's layer"), 1);
    EXPECT_EQ(show(secondWithText, "second page with its text, still kept"), 0);
    EXPECT_TRUE(kept.lastRedrawnRects().empty());
    // Most objects different: painted whole.
    std::vector<CanvasObject> recoloured = first;
    for (auto& o : recoloured)
        o.cell.setPathColor(WbColor::rgb(0.2, 0.7, 0.7));
    EXPECT_EQ(show(recoloured, "every object recoloured"), all);
}

// A layer given up by an older page starts from the plain state: the picture first on the next page
// takes no shadow left over from the emboss stroke last drawn there.
TEST_F(CanvasTest, AReusedLayerKeepsNothingOfItsLastPagesState) {
    CanvasModel m;
    m.setRemoteColor(WbColor::rgb(0.2, 0.5, 0.2));
    m.setLineWidthParty(4);
    m.setMLineMode(1);
    m.brushArrayX({"40", "60", "80"}, {"40", "70", "50"}, 1);
    const std::vector<CanvasObject> embossed = m.objects();
    auto page = [](double x) {
        CanvasModel p;
        p.setLineWidthParty(3);
        p.brushArrayX({formatFixed(x, 1), formatFixed(x + 30, 1)}, {"200", "230"}, 1);
        return p.objects();
    };
    m.clear();
    m.addImagePath(std::make_shared<WbPicture>(pictureOf(ui::Image::filled({60, 40}, ui::Color::orange()))),
                   {150, 100, 60, 40}, false, 0);
    const std::vector<CanvasObject> picture = m.objects();
    const ui::Size size{460, 310};
    CanvasPainter kept;
    ui::ImageContext screen(size);
    for (const auto& objects : {embossed, page(100), page(200)}) {
        m.setTrackPath(objects);
        kept.paintKept(m, screen.context(), size, {0, 0, size.width, size.height}, true);
    }
    // The fourth page takes the oldest layer, the emboss page's.
    m.setTrackPath(picture);
    ui::ImageContext a(size), b(size);
    kept.paintKept(m, a.context(), size, {0, 0, size.width, size.height}, true);
    CanvasPainter fresh;
    fresh.paint(m, b.context(), {0, 0, size.width, size.height}, true);
    EXPECT_EQ(kept.lastDrawnObjects(), 1);
    const auto d = zavrel::test::comparePictures(toQImage(a.image()), toQImage(b.image()), 0);
    EXPECT_EQ(d.differing, 0) << " of " << d.total;
}

// A page's kept layer brought up to date in the rectangles of what changed looks exactly as the page
// painted afresh, for every kind of change, at both scales, on the page's own layer (changed while
// shown) and on its layer kept while another page was shown (changed while away).
TEST_F(CanvasTest, AKeptLayerRedrawnWhereObjectsChangedLooksExactlyLikeAFreshPaint) {
    auto recolour = [](int i) {
        return [i](CanvasModel& m) { m.changeObjectProperties(i, WbColor::rgb(0.9, 0.1, 0.5), 4, 0, 0); };
    };
    auto edit = [](auto change) {
        return [change](CanvasModel& m) {
            std::vector<CanvasObject> page = m.objects();
            change(page);
            m.setTrackPath(page);
            m.setDrawIndex(-1);
        };
    };
    struct Case {
        const char* name;
        std::function<void(CanvasModel&)> change;
        bool partial; // only rectangles of the layer are drawn again
        std::function<void(CanvasModel&)> prepare = [](CanvasModel&) {}; // before the first paint
    };
    // A short stroke, then a text after it: the text inherits the stroke's shadow.
    auto strokeThenText = [](CanvasModel& m) {
        m.setRemoteColor(WbColor::rgb(0.2, 0.2, 0.8));
        m.setLineWidthParty(3);
        m.setMLineMode(0);
        m.brushArrayX({"150", "170", "190"}, {"275", "300", "280"}, 1);
        m.addText("shade", WbColor::rgb(0, 0, 0), 210, 262, 12, 0);
    };
    const Case cases[] = {
        {"a colour changed", recolour(0), true},
        {"the ellipse recoloured", recolour(3), true},
        {"moved", [](CanvasModel& m) { m.movingObject(1, 40, 60); }, true},
        {"the picture moved", [](CanvasModel& m) { m.movingObject(9, 200, 240); }, true},
        {"a text moved", [](CanvasModel& m) { m.movingObject(7, 60, 40); }, true},
        // The brush before the texts and the picture gets the emboss: they take its shadow (over most
        // of the page).
        {"emboss before texts and picture",
         [](CanvasModel& m) { m.changeObjectProperties(6, WbColor::rgb(0, 0, 0), 5, 0, 1); }, false},
        {"emboss before a text, the text unchanged",
         [](CanvasModel& m) { m.changeObjectProperties(12, WbColor::rgb(0.2, 0.2, 0.8), 3, 0, 1); }, true,
         strokeThenText},
        {"a wider stroke",
         [](CanvasModel& m) { m.changeObjectProperties(5, WbColor::rgb(0.5, 0.2, 0.7), 16, 0, 2); }, true},
        {"the eraser undone", [](CanvasModel& m) { m.receiveUndo(); }, true},
        {"a stroke added in the middle", edit([](std::vector<CanvasObject>& page) {
             CanvasModel other;
             other.setRemoteColor(WbColor::rgb(0.1, 0.8, 0.1));
             other.setLineWidthParty(7);
             other.brushArrayX({"30", "90", "150", "210"}, {"60", "30", "90", "40"}, 1);
             page.insert(page.begin() + 3, other.objects().front());
         }),
         true},
        {"one removed from the middle",
         edit([](std::vector<CanvasObject>& page) { page.erase(page.begin() + 4); }), true},
        {"cleared", [](CanvasModel& m) { m.clear(); }, false},
    };
    const double scaleBefore = ui::scale();
    for (double scale : {1.0, 2.0}) {
        ui::setScale(scale);
        for (bool away : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (away ? ", while away" : ", while shown") + " at " +
                             std::to_string(int(scale)) + "x");
                CanvasModel m;
                measureTexts(m);
                buildPage(m);
                c.prepare(m);
                m.setPaintMode(kModeBrush);
                const std::vector<CanvasObject> page = m.objects();
                const ui::Size size{460, 310};
                CanvasPainter kept;
                ui::ImageContext screen(size);
                kept.paintKept(m, screen.context(), size, {0, 0, size.width, size.height}, true);
                if (away) {
                    m.setTrackPath({page.begin() + 2, page.begin() + 3});
                    kept.paintKept(m, screen.context(), size, {0, 0, size.width, size.height}, true);
                    m.setTrackPath(page);
                    m.setDrawIndex(-1);
                }
                c.change(m);
                ui::ImageContext a(size), b(size);
                kept.paintKept(m, a.context(), size, {0, 0, size.width, size.height}, true);
                CanvasPainter fresh;
                fresh.paint(m, b.context(), {0, 0, size.width, size.height}, true);
                EXPECT_EQ(!kept.lastRedrawnRects().empty(), c.partial);
                if (c.partial) {
                    EXPECT_LT(kept.lastDrawnObjects(), m.inForce());
                }
                const auto d = zavrel::test::comparePictures(toQImage(a.image()), toQImage(b.image()), 0);
                EXPECT_TRUE(d.sameSize);
                EXPECT_EQ(d.differing, 0) << " of " << d.total;
            }
    }
    ui::setScale(scaleBefore);
}

TEST_F(CanvasTest, SnapshotMarkersInBothBlinkPhases) {
    // Each redraw flips the blink phase; the marker shows on the second, fourth, ... redraw.
    auto both = [&](int paints) {
        CanvasModel finger, region;
        finger.fingerMark({20, 30});
        region.regionMark({60, 20, 80, 50});
        QImage a = pagePicture(finger, {200, 100}, paints);
        QImage b = pagePicture(region, {200, 100}, paints);
        // The left quarter from the finger mark, the rest from the region mark.
        QImage out = a.copy();
        for (int y = 0; y < out.height(); ++y)
            for (int x = out.width() / 4; x < out.width(); ++x)
                out.setPixel(x, y, b.pixel(x, y));
        return out;
    };
    const QImage shown = both(2);
    // A dot of 10 points from the mark's origin, not centred on it.
    EXPECT_EQ(shown.pixelColor(2 * 25, 2 * 35).rgb() & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(shown.pixelColor(2 * 17, 2 * 27).rgb() & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(
        zavrel::test::matchesReference(savePng(shown, "canvas_markers"), "canvas_markers", kReferences));
    for (int paints : {1, 3}) {
        const QImage hidden = both(paints);
        EXPECT_EQ(hidden.pixelColor(2 * 25, 2 * 35).rgb() & 0xFFFFFF, 0xFAF8F0u) << paints;
        EXPECT_EQ(hidden.pixelColor(2 * 60, 2 * 40).rgb() & 0xFFFFFF, 0xFAF8F0u) << paints;
    }
}

TEST_F(CanvasTest, SnapshotLivePreviewsMidDrag) {
    ui::setScale(2);
    {
        auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, 700, 100));
        // A grey page under the overlays, so the eraser's white shows.
        auto paper = std::make_shared<ui::View>(ui::Rect(0, 0, 700, 100));
        paper->setBackgroundColor(ui::Color::rgb(200, 200, 200));
        strip->addSubview(paper);
        std::vector<std::shared_ptr<DrawBuffer>> cells;
        CanvasModel model;
        model.drawRectFromPoint({20, 20}, {60, 60});
        const int modes[] = {kModeLine,  kModeRect,   kModeCircle, kModeEllipse,
                             kModeBrush, kModeEraser, kModeSelect};
        for (int i = 0; i < 7; ++i) {
            auto b = std::make_shared<DrawBuffer>(ui::Rect(i * 100, 0, 100, 100));
            b->setModel(&model);
            b->setMPaintMode(modes[i]);
            b->setLineColor(WbColor::rgb(0.1, 0.3, 0.9));
            b->setMyLineWidth(4);
            b->setFillMode(modes[i] == kModeRect ? 1 : 0);
            strip->addSubview(b);
            cells.push_back(b);
        }
        // Points in the strip's coordinates for the select cell, each cell's own for the others.
        auto drag = [](DrawBuffer& b, std::vector<WbPoint> pts) {
            b.began(pts[0], pts[0]);
            for (size_t i = 1; i < pts.size(); ++i)
                b.moved(pts[i], pts[i - 1]);
        };
        for (int i : {0, 1, 3})
            drag(*cells[size_t(i)], {{20, 20}, {50, 50}, {80, 70}});
        drag(*cells[2], {{50, 50}, {60, 60}, {70, 65}}); // about the touch-down point
        drag(*cells[4], {{10, 80}, {30, 20}, {50, 80}, {70, 20}, {90, 80}});
        drag(*cells[5], {{10, 50}, {40, 30}, {70, 60}, {90, 40}});
        drag(*cells[6], {{30, 30}, {40, 40}}); // the rectangle's frame, dragged 10 right and down
        ut::ensureShown(*strip);
        QApplication::processEvents();
        const std::string path = zavrel::test::makeTempDir("canvas-previews") + "/canvas_previews@2x.png";
        ASSERT_TRUE(ui::snapshot(*strip, path, 2));
        const QImage img(QString::fromStdString(path));
        // The eraser's preview is white, whatever the colour.
        EXPECT_EQ(img.pixelColor(2 * 540, 2 * 45).rgb() & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(img.pixelColor(2 * 540, 2 * 95).rgb() & 0xFFFFFF, 0xC8C8C8u);
        EXPECT_TRUE(zavrel::test::matchesReference(path, "canvas_previews", kReferences));
        for (auto& c : cells)
            c->setModel(nullptr);
    }
    ui::setScale(1);
}

TEST_F(CanvasTest, SnapshotMarkPreviewAndSelectFrameMidDrag) {
    ui::setScale(2);
    {
        auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 120));
        strip->setBackgroundColor(ui::Color::rgb(235, 235, 235));
        auto select = std::make_shared<DrawingPad>(ui::Rect(0, 0, 200, 120));
        auto mark = std::make_shared<DrawingPad>(ui::Rect(200, 0, 200, 120));
        strip->addSubview(select);
        strip->addSubview(mark);
        ut::ensureShown(*strip);
        // A blue box on the canvas, its frame dragged 30 right and 20 down: the box stays, the green
        // frame follows the pointer.
        select->model().setRemoteColor(WbColor::rgb(0.1, 0.3, 0.9));
        select->model().setLineWidthParty(4);
        select->model().drawRectFromPoint({20, 20}, {80, 70});
        select->setPaintMode(kModeSelect);
        // One mouse holds one touch: the select drag goes to its overlay as touches would.
        DrawBuffer& overlay = select->bufferContext();
        overlay.began({40, 40}, {40, 40});
        overlay.moved({55, 50}, {40, 40});
        overlay.moved({70, 60}, {55, 50});
        // The mark tool: a red outline from the touch-down point to the pointer.
        mark->setPaintMode(kModeMark);
        ut::press(*mark, {30, 25});
        ut::moveTo(*mark, {100, 60});
        ut::moveTo(*mark, {170, 95});
        QApplication::processEvents();
        const std::string path = zavrel::test::makeTempDir("canvas-drags") + "/canvas_drags@2x.png";
        ASSERT_TRUE(ui::snapshot(*strip, path, 2));
        const QImage img(QString::fromStdString(path));
        EXPECT_EQ(img.pixelColor(2 * 20, 2 * 45).rgb() & 0xFFFFFF, 0x1A4DE6u);  // the box's left side
        EXPECT_EQ(img.pixelColor(2 * 50, 2 * 70).rgb() & 0xFFFFFF, 0x00FF00u);  // the frame's left side
        EXPECT_EQ(img.pixelColor(2 * 240, 2 * 95).rgb() & 0xFFFFFF, 0xFF0000u); // the mark's bottom left
        EXPECT_TRUE(zavrel::test::matchesReference(path, "canvas_drags", kReferences));
        ut::release(*mark, {170, 95});
        overlay.cancelGesture();
    }
    ui::setScale(1);
}

TEST(WbPageRender, AStoredPageIsDrawnToAPictureByTheApplication) {
    const std::string dir = zavrel::test::makeTempDir("page-render");
    const std::string list = dir + "/page.txt", out = dir + "/page.png";
    {
        FILE* f = std::fopen(list.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "page:shape>rect>0.0>0.0>-16776961>4.0>1>0>4>100.0>100.0>300.0>200.0>:"
            "text>100.0>400.0>-16777216>30>true>10>hello:shape>line>0>0>-65536>6.0>0>0>4>500>100>800>300>:"
            "not a command",
            f);
        std::fclose(f);
    }
    const std::string command = std::string(ZAVREL_BINARY) + " --whiteboard-render " + list + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QImage img(QString::fromStdString(out));
    ASSERT_EQ(img.size(), QSize(1800, 1500));
    EXPECT_EQ(img.pixelColor(2 * 200, 2 * 150).rgb() & 0xFFFFFF, 0x0000FFu); // the filled rectangle
    EXPECT_EQ(img.pixelColor(2 * 650, 2 * 200).rgb() & 0xFFFFFF, 0xFF0000u); // on the line
    EXPECT_EQ(img.pixelColor(2 * 850, 2 * 700).rgb() & 0xFFFFFF, 0xFFFFFFu);

    const std::string missing =
        std::string(ZAVREL_BINARY) + " --whiteboard-render " + dir + "/none.txt " + out + " 2>/dev/null";
    EXPECT_NE(std::system(missing.c_str()), 0);
}

TEST_F(CanvasTest, AStrokeDrawnMoveByMoveLooksLikeItDrawnAtOnce) {
    for (int mode : {kModeBrush, kModeEraser}) {
        SCOPED_TRACE(mode);
        auto stepwise = std::make_shared<DrawBuffer>(ui::Rect(0, 0, 200, 150));
        auto atOnce = std::make_shared<DrawBuffer>(ui::Rect(0, 0, 200, 150));
        QImage stepped;
        for (auto* o : {stepwise.get(), atOnce.get()}) {
            o->setMPaintMode(mode);
            o->setLineColor(WbColor::rgb(0.2, 0.4, 0.8));
            o->setMyLineWidth(6);
        }
        WbPoint prev{20, 20};
        stepwise->began(prev, prev);
        atOnce->began(prev, prev);
        for (int i = 1; i <= 40; ++i) {
            const WbPoint at{20 + i * 4.0, 75 + 50 * std::sin(i / 4.0)};
            stepwise->moved(at, prev);
            atOnce->moved(at, prev);
            ui::ImageContext frame({200, 150}); // each move's redraw adds to the kept layer
            stepwise->drawInto(frame.context());
            stepped = toQImage(frame.image());
            prev = at;
        }
        ui::ImageContext b({200, 150});
        atOnce->drawInto(b.context());
        const QImage whole = toQImage(b.image());
        const zavrel::test::PictureDifference d = zavrel::test::comparePictures(stepped, whole);
        EXPECT_TRUE(d.sameSize);
        // Only smoothing pixels where a new segment meets the old ones may differ, under 1 %.
        EXPECT_LE(d.differing * 100, d.total) << d.differing << " of " << d.total;
        EXPECT_GT(uitest::rgbOf(toQImage(b.image()).pixel(2 * 60, 2 * 75 + 2 * int(50 * std::sin(10 / 4.0)))),
                  0u);
    }
}

} // namespace wb_canvas_view_test
