// The page's object model as a function of the command log: received command texts go through the
// parser and the replay into a CanvasModel, whose store is read back as one line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/canvas/CanvasReplay.h"

using namespace zavrel::whiteboard;
namespace geo = zavrel::whiteboard::canvas_geometry;

namespace {

// Shapes in the relay's layout ("R" is the field the relay inserts after the page number).
std::string shape(const std::string& word, const std::string& style, const std::string& values) {
    // The values begin with their own count, so "4>10.0>10.0>50.0>30.0" is two points, and the
    // closing ">" ends the last field. The style part holds four fields: colour, width, fill and
    // paint style, in that order.
    return "draw>base>1>R>shape>" + word + ">0.0>0.0>" + style + ">" + values + ">";
}
// The colour is a signed 32-bit ARGB number: -65536 is 0xFFFF0000, opaque red. Width 2.0, fill 0
// and style 0 follow it.
const std::string kRedW2 = "-65536>2.0>0>0";

// Turns each callback into one line of text, so a test can compare content and order with a single
// vector. Some arguments are left out of the text, so a wrong value there does not fail a test:
// the colour of rectangles, circles, ellipses and brush strokes, and the width and style of
// circles and ellipses.
struct Reports : DrawingDelegate {
    std::vector<std::string> log;
    // The comma depends on the text gathered so far, not on the position, so an empty first value
    // would vanish without leaving a comma.
    static std::string join(const Values& v) {
        std::string s;
        for (const auto& x : v)
            s += (s.empty() ? "" : ",") + x;
        return s;
    }
    void synDrawLine(const Values& v, const WbColor& c, float w, int s) override {
        log.push_back("line " + join(v) + " " + FileUtils::hexStringFromUIColor(c) + " " + formatFixed(w, 1) +
                      " s" + std::to_string(s));
    }
    void synDrawRect(const Values& v, const WbColor&, float w, int s, int f) override {
        log.push_back("rect " + join(v) + " " + formatFixed(w, 1) + " s" + std::to_string(s) + " f" +
                      std::to_string(f));
    }
    void synDrawCircle(const Values& v, const WbColor&, float, int, int f) override {
        log.push_back("circle " + join(v) + " f" + std::to_string(f));
    }
    void synDrawEllipse(const Values& v, const WbColor&, float, int, int f) override {
        log.push_back("ellipse " + join(v) + " f" + std::to_string(f));
    }
    void synBrush(const Values& v, const WbColor&, float w, int) override {
        log.push_back("brush " + join(v) + " " + formatFixed(w, 1));
    }
    void synERASE(const Values& v) override { log.push_back("erase " + join(v)); }
    void synUndoControl() override { log.push_back("undo"); }
    void synRedoControl() override { log.push_back("redo"); }
    // The two numbers are the object count and a cursor value, so "undoUI 6 -1" reads as six
    // objects, all in force.
    void updateUndoUI(int n, int i) override {
        log.push_back("undoUI " + std::to_string(n) + " " + std::to_string(i));
    }
    void redoBackground() override { log.push_back("redoBackground"); }
    void wb_edit(int i) override { log.push_back("edit " + std::to_string(i)); }
    void synEditProperties(const WbColor& c, float w, int i) override {
        log.push_back("properties " + FileUtils::hexStringFromUIColor(c) + " " + formatFixed(w, 1) + " " +
                      std::to_string(i));
    }
    void synMoving(int i, float x, float y) override {
        log.push_back("moving " + std::to_string(i) + " " + formatFixed(x, 1) + "," + formatFixed(y, 1));
    }
    void movingBacground(int x, int y) override {
        log.push_back("background " + std::to_string(x) + "," + std::to_string(y));
    }
    void synMarker(const Values& v) override { log.push_back("marker " + join(v)); }
    void endImageEdit() override { log.push_back("endImageEdit"); }
};

// One row is a run of commands on a new page, with the summary line expected once the last one is
// applied.
struct SequenceRow {
    const char* name;
    std::vector<std::string> commands; // "alice:" in front: the local user's own command coming back
    std::string store;
    // Runs before the first command. The test loop also expects the rectangle tool with fill 1
    // after any row that has a setup, so a new setup has to set both or the loop must change.
    std::function<void(CanvasModel&)> setup = {};
};

// Joins the points kept in the object's cell. They are separate from its path: a move rebuilds the
// path and leaves these as they were.
std::string pointList(const CanvasObject& o) {
    std::string s;
    for (const auto& v : o.cell.mPointArray())
        s += (s.empty() ? "" : ",") + v;
    return s;
}

// Writes a path as text with one decimal: M and L with their point, Q as control point ">" end
// point, Z for a close. Consecutive elements are parted by a space.
std::string elements(const CanvasPath& p) {
    std::string s;
    for (const auto& e : p.elements()) {
        if (!s.empty()) s += " ";
        auto pt = [](WbPoint q) { return formatFixed(q.x, 1) + "," + formatFixed(q.y, 1); };
        switch (e.op) {
        case CanvasPath::Op::Move:
            s += "M" + pt(e.p[0]);
            break;
        case CanvasPath::Op::Line:
            s += "L" + pt(e.p[0]);
            break;
        case CanvasPath::Op::Quad:
            s += "Q" + pt(e.p[0]) + ">" + pt(e.p[1]);
            break;
        // The points of a cubic are not written, so a comparison shows that one is there but not
        // where it runs.
        case CanvasPath::Op::Cubic:
            s += "C";
            break;
        case CanvasPath::Op::Close:
            s += "Z";
            break;
        }
    }
    return s;
}

} // namespace

TEST(WbCanvasModel, CommandSequencesToTheStore) {
    const std::string line = shape("line", kRedW2, "4>10.0>10.0>50.0>30.0");
    // In the summaries w, m, f and s are width, mode, fill and style. Cursor -1 means that all
    // objects are in force; any other value is the number in force. With three lines, two undos
    // take the cursor from -1 to 2 and then 1, and a redo brings it to 2, hence "2 of 3 in force".
    // Undone objects stay in the list until a new object is drawn. Widths lose their fraction, so
    // 4.7 is stored as 4.
    const SequenceRow rows[] = {
        {"new page", {}, "empty | 0 of 0 in force, cursor -1"},
        {"a peer's line keeps its style, never its fill",
         {shape("line", "-65536>2.0>1>1", "4>10.0>10.0>50.0>30.0")},
         "line/1 #FFFF0000 w2 m0 f0 s1 | 1 of 1 in force, cursor -1"},
        {"a peer's line under the local filled-rectangle tool stays a line",
         {line},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1",
         [](CanvasModel& m) {
             // The local tool and fill differ from the received line on purpose: the row fails if
             // the replay takes them for a peer's shape, or overwrites them and does not put them
             // back.
             m.setPaintMode(kModeRect);
             m.setFillMode(1);
         }},
        {"rect: received fill, width cut",
         {shape("rect", "-16776961>4.7>2>0", "4>30.7>40.2>10.4>90.9")},
         "rect/5 #FF0000FF w4 m3 f2 s0 | 1 of 1 in force, cursor -1"},
        {"circle stored as an ellipse",
         {shape("circle", kRedW2, "4>100.0>100.0>103.0>104.0")},
         "ellipse/4 #FFFF0000 w2 m5 f0 s0 | 1 of 1 in force, cursor -1"},
        {"blurred filled oval",
         {shape("oval", "-65536>6.0>1>2", "4>1.0>2.0>30.0>40.0")},
         "ellipse/4 #FFFF0000 w6 m5 f1 s2 | 1 of 1 in force, cursor -1"},
        {"brush",
         {shape("brush", kRedW2, "6>1.0>2.0>3.0>4.0>5.0>6.0")},
         "stroke/2 #FFFF0000 w2 m1 f0 s0 | 1 of 1 in force, cursor -1"},
        {"eraser is 50 wide whatever the width",
         {shape("eraser", "-65536>7.0>0>0", "2>1.0>2.0")},
         "eraser/2 #FFFFFFFF w50 m2 f0 s0 | 1 of 1 in force, cursor -1"},
        {"a stroke without points stores nothing",
         {shape("brush", kRedW2, "0"), shape("eraser", kRedW2, "0")},
         "empty | 0 of 0 in force, cursor -1"},
        {"text",
         {"draw>base>1>R>text>5.0>6.0>-16777216>20.0>true>10>hi>"},
         "text \"hi\" #FF000000 at 5.0,6.0 size 20.0 font 0 | 1 of 1 in force, cursor -1"},
        {"own shapes are not drawn again", {"alice:" + line}, "empty | 0 of 0 in force, cursor -1"},
        {"two undos and a redo",
         {line, line, line, "draw>base>1>control>undo>", "draw>base>1>control>undo>",
          "draw>base>1>control>redo>"},
         "line/1 #FFFF0000 w2 m0 f0 s0; line/1 #FFFF0000 w2 m0 f0 s0; line/1 #FFFF0000 w2 m0 f0 s0 | 2 of 3 "
         "in force, cursor 2"},
        {"own undo moves the cursor when it comes back",
         {line, "alice:draw>base>1>control>undo>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 0 of 1 in force, cursor 0"},
        {"undo on an empty page, then a line",
         {"draw>base>1>control>undo>", line},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor 1"},
        {"a new object drops what undo took out",
         {line, line, line, "draw>base>1>control>undo>", shape("rect", kRedW2, "4>1.0>1.0>9.0>9.0")},
         "line/1 #FFFF0000 w2 m0 f0 s0; line/1 #FFFF0000 w2 m0 f0 s0; rect/5 #FFFF0000 w2 m3 f0 s0 | 3 of 3 "
         "in force, cursor 3"},
        {"redo at the end changes nothing",
         {line, "draw>base>1>control>redo>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1"},
        {"a clear puts the cursor back: what follows is all in force",
         {line, line, "draw>base>1>control>undo>", "draw>base>1>R>shape>clear>", line},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1"},
        {"an undo after a clear takes the object drawn since off",
         {line, line, line, "draw>base>1>R>shape>clear>", line, "draw>base>1>control>undo>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 0 of 1 in force, cursor 0"},
        {"paint restyles an object",
         {line, "draw>base>1>control>paint>0>-16776961>4.5>1>2>"},
         "line/1 #FF0000FF w4 m0 f1 s2 | 1 of 1 in force, cursor -1"},
        {"paint outside the list is ignored",
         {line, "draw>base>1>control>paint>1>-16776961>4.5>1>2>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1"},
        {"a mark is no object",
         {line, "draw>base>1>control>mark>0.0>0.0>15.0>25.0>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1"},
        {"a move outside the list is ignored",
         {line, "draw>base>1>control>move>5>1.0>1.0>"},
         "line/1 #FFFF0000 w2 m0 f0 s0 | 1 of 1 in force, cursor -1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own model, since objects, cursor and tool settings would otherwise
        // carry over into the next expectation.
        CanvasModel model;
        if (row.setup) row.setup(model);
        // The list names the local user. Shapes that come back under this name are skipped, as
        // they were stored when drawn, while undo and redo from the same name are carried out.
        CanvasReplay replay(model, {"alice"});
        for (const auto& c : row.commands) {
            // The match at position 0 makes this a prefix test. The prefix has six characters,
            // which is what substr(6) takes off before the command is applied.
            const bool own = c.rfind("alice:", 0) == 0;
            // True is also expected for commands that change nothing, such as a move outside the
            // list or an own shape, so the result does not tell whether the page changed.
            EXPECT_TRUE(replay.applyCommand(own ? c.substr(6) : c, own ? "alice" : "bob")) << c;
            // Checked after each command and not just at the end, so that a broken state is pinned
            // to the command that caused it.
            EXPECT_EQ(model.checkConsistency(), "") << "after " << c;
        }
        EXPECT_EQ(model.summary(), row.store);
        if (row.setup) {
            EXPECT_EQ(model.mPaintMode(), kModeRect);
            EXPECT_EQ(model.mFillMode(), 1);
        }
    }
}

// The origin is the smaller coordinate cut toward zero, and the size is the cut difference of the
// uncut values. In the third row x goes from -5.5 to 3.9: the difference -9.4 gives 9, whereas
// cutting the ends first, to -5 and 3, would give 8. Equal points give a rectangle of size 0.
TEST(WbCanvasModel, RectangleFromTwoPoints) {
    struct Row {
        WbPoint a, b;
        WbRect r;
    } rows[] = {
        {{30.7, 40.2}, {10.4, 90.9}, {10, 40, 20, 50}},
        {{10, 10}, {50, 30}, {10, 10, 40, 20}},
        {{-5.5, -1.2}, {3.9, 2.9}, {-5, -1, 9, 4}}, // the difference is cut, then made positive
        {{7, 7}, {7, 7}, {7, 7, 0, 0}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(geo::rectFromPoints(r.a, r.b), r.r) << r.a.x << "," << r.a.y;
}

TEST(WbCanvasModel, CircleGoesToItsBoundingSquare) {
    CanvasModel model;
    // The first point is the centre and the second lies on the edge. The offsets 3 and 4 give
    // radius 5, so the box runs from 95 to 105 on both axes.
    model.drawCircleFromPoint({100, 100}, {103, 104});
    ASSERT_EQ(model.getTrackCount(), 1);
    const CanvasObject& o = model.objects()[0];
    EXPECT_EQ(o.cell.mPathType(), kPathEllipse);
    EXPECT_EQ(o.cell.mode(), kModeEllipse);
    // The cell keeps two opposite corners of the box, the larger one first, and no longer the
    // centre and edge.
    EXPECT_EQ(pointList(o), "105.0,105.0,95.0,95.0");
    EXPECT_EQ(o.path.boundingBox(), (WbRect{95, 95, 10, 10}));

    // A local circle keeps the tool's mode and reports centre and edge with six decimals.
    Reports reports;
    // The delegate is set after the first circle, so the log can hold only the local one.
    model.setDrawingDelegate(&reports);
    model.setPaintMode(kModeCircle);
    model.setFillMode(1);
    model.circleFromPoint({100, 100}, {103, 104});
    EXPECT_EQ(model.objects()[1].cell.mode(), kModeCircle);
    EXPECT_EQ(model.objects()[1].cell.fillMode(), 1);
    // The report carries the centre and edge as they were given, not the box corners that are
    // stored, so a receiver can work out the same circle itself.
    EXPECT_EQ(reports.log,
              (std::vector<std::string>{"circle 100.000000,100.000000,103.000000,104.000000 f1"}));
}

// The path moves to the first point, then to the midpoint of the first two, and from there bends
// with each inner point as control and the next midpoint as end. For 0,0 10,10 20,0 that is a move
// to 5,5 and a curve over 10,10 to 15,5. With two points the last is repeated, so the midpoint
// after it is the point itself and the curve ends there.
TEST(WbCanvasModel, FreeHandCurveRunsThroughMidpoints) {
    struct Row {
        const char* name;
        std::vector<std::string> xs, ys;
        std::string points, path;
    } rows[] = {
        {"one point draws nothing", {"5"}, {"6"}, "5.0,6.0", "M5.0,6.0"},
        {"two points become three",
         {"0", "10"},
         {"0", "20"},
         "0.0,0.0,10.0,20.0,10.0,20.0",
         "M0.0,0.0 M5.0,10.0 Q10.0,20.0>10.0,20.0"},
        {"three points",
         {"0", "10", "20"},
         {"0", "10", "0"},
         "0.0,0.0,10.0,10.0,20.0,0.0",
         "M0.0,0.0 M5.0,5.0 Q10.0,10.0>15.0,5.0"},
        {"an x without its y is dropped",
         {"0", "10", "20", "30"},
         {"0", "10", "0"},
         "0.0,0.0,10.0,10.0,20.0,0.0",
         "M0.0,0.0 M5.0,5.0 Q10.0,10.0>15.0,5.0"},
        {"values that are not numbers read 0",
         {"x", "4"},
         {"2", "y"},
         "0.0,2.0,4.0,0.0,4.0,0.0",
         "M0.0,2.0 M2.0,1.0 Q4.0,0.0>4.0,0.0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CanvasModel model;
        model.brushArrayX(r.xs, r.ys, 1);
        // A single point also counts as one object, although its path has only a move and shows
        // nothing. The assertion stops the row before objects()[0] is read from an empty list.
        ASSERT_EQ(model.getTrackCount(), 1);
        EXPECT_EQ(pointList(model.objects()[0]), r.points);
        EXPECT_EQ(elements(model.objects()[0].path), r.path);
        EXPECT_EQ(model.checkConsistency(), "");
    }
}

// The offset is subtracted from the stored points: the line's 10,10 moved by 5,-5 begins at 5,15.
// The second move by 20,0 begins at -10,10; had it been added to the first, it would begin at
// -15,15. For the rectangle the corner is cut after the subtraction and the width of 40 is kept,
// so the right side is at 40 and not at 39.
TEST(WbCanvasModel, MoveIsRebuiltFromTheStoredPoints) {
    CanvasModel model;
    CanvasReplay replay(model);
    replay.applyCommand(shape("line", kRedW2, "4>10.0>10.0>50.0>30.0"));
    replay.applyCommand(shape("rect", kRedW2, "4>10.0>10.0>50.0>30.0"));
    replay.applyCommand(shape("brush", kRedW2, "6>0.0>0.0>10.0>10.0>20.0>0.0"));
    struct Row {
        int index;
        double x, y;
        std::string path;
    } rows[] = {
        {0, 5, -5, "M5.0,15.0 L45.0,35.0"},
        {0, 20, 0, "M-10.0,10.0 L30.0,30.0"}, // every move applies to the points the line was made with
        {1, 10.25, 0, "M0.0,10.0 L40.0,10.0 L40.0,30.0 L0.0,30.0 Z"}, // -0.2 cuts to 0
        {2, -1, 2, "M1.0,-2.0 M6.0,3.0 Q11.0,8.0>16.0,3.0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        // Two decimals are needed for the 10.25 row; with one, the command would carry a different
        // offset.
        replay.applyCommand("draw>base>1>control>move>" + std::to_string(r.index) + ">" +
                            formatFixed(r.x, 2) + ">" + formatFixed(r.y, 2) + ">");
        EXPECT_EQ(elements(model.objects()[size_t(r.index)].path), r.path);
        EXPECT_EQ(pointList(model.objects()[0]), "10.0,10.0,50.0,30.0"); // the points stay
        EXPECT_EQ(model.checkConsistency(), "");
    }
}

// The outline starts at the smaller corner and goes round by way of the larger x, whichever corner
// was given first. The stored points keep their fractions and order, because a later move computes
// the rectangle from them again.
TEST(WbCanvasModel, RectangleOutlineIsClosedWhereItWasMade) {
    CanvasModel model;
    model.drawRectFromPoint({30.7, 40.2}, {10.4, 90.9});
    EXPECT_EQ(elements(model.objects()[0].path), "M10.0,40.0 L30.0,40.0 L30.0,90.0 L10.0,90.0 Z");
    EXPECT_EQ(pointList(model.objects()[0]), "30.7,40.2,10.4,90.9");
}

TEST(WbCanvasModel, PicturesAndBackgrounds) {
    auto picture = std::make_shared<WbPicture>();
    // With five lines in the list, only index 2 puts the picture between them. Zero, a negative
    // index, the list's own size and anything beyond it all append, so 0 does not mean the front.
    struct Row {
        int index;
        int expectedAt;
    } rows[] = {{0, 5}, {-3, 5}, {2, 2}, {5, 5}, {9, 5}};
    for (const auto& r : rows) {
        CanvasModel model;
        Reports reports;
        model.setDrawingDelegate(&reports);
        for (int i = 0; i < 5; ++i)
            model.drawLineFromPoint({double(i), 0}, {10, 10});
        model.addImagePath(picture, {1, 2, 3, 4}, false, r.index);
        ASSERT_EQ(model.getTrackCount(), 6);
        EXPECT_TRUE(model.objects()[size_t(r.expectedAt)].cell.isImage()) << "index " << r.index;
        // One entry shows that the five drawLineFromPoint calls report nothing, though the
        // delegate was already set. Only adding the picture does.
        EXPECT_EQ(reports.log, (std::vector<std::string>{"undoUI 6 -1"}));
    }
    // A background is never stored, yet the undo buttons hear of it.
    CanvasModel model;
    Reports reports;
    model.setDrawingDelegate(&reports);
    model.addImagePath(picture, {0, 0, 900, 750}, true, 0);
    EXPECT_EQ(model.getTrackCount(), 0);
    EXPECT_EQ(reports.log, (std::vector<std::string>{"undoUI 0 -1"}));
}

// Backgrounds stand side by side in a pair and in a run of three. A loop that erases one entry and
// then steps on would skip its neighbour, and this list would show it.
TEST(WbCanvasModel, AdjacentBackgroundsAllLeaveAnInstalledList) {
    auto object = [](bool image, bool background) {
        CanvasObject o;
        o.cell.setIsImage(image);
        o.cell.setIsBackGround(background);
        o.cell.setImageFrame({0, 0, 10, 10});
        return o;
    };
    CanvasModel model;
    model.setTrackPath({object(true, true), object(true, true), object(true, false), object(true, true),
                        object(true, true), object(true, true)});
    EXPECT_EQ(model.getTrackCount(), 1);
    EXPECT_FALSE(model.objects()[0].cell.isBackGround());
    EXPECT_EQ(model.checkConsistency(), "");
}

// Each row sets cursor and start index on a list of five, acts once and reads both back. The
// number drawn equals the cursor, or the whole list at -1. An undo sets the start index to 0 when
// it is not below the new cursor, as in 3 and 3 to 2 and 0, but leaves it alone when the cursor
// reaches 0.
TEST(WbCanvasModel, UndoCursorAndStartIndex) {
    struct Row {
        const char* name;
        int objects, cursor, start;
        std::function<void(CanvasModel&)> act;
        int cursorAfter, startAfter, drawn;
    } rows[] = {
        {"undo from -1", 5, -1, 0, [](CanvasModel& m) { m.receiveUndo(); }, 4, 0, 4},
        {"redo to the end", 5, 4, 0, [](CanvasModel& m) { m.receiveRedo(); }, 5, 0, 5},
        {"redo past the end", 5, 5, 0, [](CanvasModel& m) { m.receiveRedo(); }, 5, 0, 5},
        {"undo resets a start index at or above the cursor", 5, 3, 3, [](CanvasModel& m) { m.receiveUndo(); },
         2, 0, 2},
        {"undo keeps a lower start index", 5, 3, 1, [](CanvasModel& m) { m.receiveUndo(); }, 2, 1, 2},
        {"undo from 1 keeps the start index", 5, 1, 3, [](CanvasModel& m) { m.receiveUndo(); }, 0, 3, 0},
        {"undo at 0", 5, 0, 0, [](CanvasModel& m) { m.receiveUndo(); }, 0, 0, 0},
        {"cursor 2 of five draws two", 5, 2, 0, [](CanvasModel&) {}, 2, 0, 2},
        {"new object at cursor 2", 5, 2, 0,
         [](CanvasModel& m) {
             // Drawing at cursor 2 drops the three undone objects and moves the cursor on to 3, so
             // the new object is in force at once.
             m.drawLineFromPoint({0, 0}, {1, 1});
         },
         3, 0, 3},
        {"clear puts cursor 4 back to all in force", 5, 4, 0, [](CanvasModel& m) { m.clear(); }, -1, 0, 0},
        {"after a clear the next object is in force", 5, 4, 0,
         [](CanvasModel& m) {
             // Were cursor 4 kept, it would refer to objects that are gone. Back at -1, the next
             // object is in force without the cursor moving.
             m.clear();
             m.drawLineFromPoint({0, 0}, {1, 1});
         },
         -1, 0, 1},
        {"after a clear an undo takes the next object off", 5, 4, 0,
         [](CanvasModel& m) {
             m.clear();
             m.drawLineFromPoint({0, 0}, {1, 1});
             // From -1 an undo counts back from the end of the list: with one object the cursor
             // becomes 0 and nothing is drawn.
             m.receiveUndo();
         },
         0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CanvasModel model;
        for (int i = 0; i < r.objects; ++i)
            model.drawLineFromPoint({double(i), 0}, {10, 10});
        // Set after the lines are drawn, because drawing with a cursor other than -1 moves it and
        // cuts the list.
        model.setDrawIndex(r.cursor);
        model.setStartIndex(r.start);
        r.act(model);
        EXPECT_EQ(model.getDrawIndex(), r.cursorAfter);
        EXPECT_EQ(model.getStartIndex(), r.startAfter);
        EXPECT_EQ(model.inForce(), r.drawn);
        EXPECT_EQ(model.checkConsistency(), "");
    }
}

TEST(WbCanvasModel, LocalButtonsOnlyReport) {
    CanvasModel model;
    Reports reports;
    model.setDrawingDelegate(&reports);
    for (int i = 0; i < 5; ++i)
        model.drawLineFromPoint({double(i), 0}, {10, 10});
    // The button sends its request and announces the cursor one step on, -2 for undo and 0 for
    // redo, while the model's own cursor stays at -1. The page moves in receiveUndo and
    // receiveRedo.
    model.undo();
    model.redo();
    EXPECT_EQ(model.getDrawIndex(), -1);
    EXPECT_EQ(reports.log, (std::vector<std::string>{"undo", "undoUI 5 -2", "redo", "undoUI 5 0"}));
    // A redo that brings a picture back redraws its frame.
    std::vector<std::string> redraws;
    // An empty optional asks for the whole canvas, a rectangle for that part only.
    model.setInvalidate([&](const std::optional<WbRect>& r) {
        redraws.push_back(r ? formatFixed(r->x, 0) + "," + formatFixed(r->y, 0) + " " +
                                  formatFixed(r->width, 0) + "x" + formatFixed(r->height, 0)
                            : "all");
    });
    model.addImagePath(std::make_shared<WbPicture>(), {7, 8, 30, 40}, false, 0);
    model.receiveUndo();
    // Drops the redraws caused by adding the picture and by the undo, so that only those of the
    // redo are compared. They come in a fixed order: the picture's frame first, then everything.
    redraws.clear();
    model.receiveRedo();
    EXPECT_EQ(redraws, (std::vector<std::string>{"7,8 30x40", "all"}));
}

TEST(WbCanvasModel, LocalGesturesAreStoredAndReported) {
    CanvasModel model;
    Reports reports;
    model.setDrawingDelegate(&reports);
    model.setMLineColor(WbColor::rgb(0, 0, 1));
    // The report keeps 5.5 for the group while the stored width is cut to 5. The receiving side
    // cuts it in the same way, so both pages agree.
    model.setLineWidth(5.5f);
    model.setPaintStyle(1);
    model.setFillMode(2);
    model.setMLineMode(2); // a peer's style stays the peer's
    model.setPaintMode(kModeLine);
    model.lineFromPoint({"1.0", "2.0", "3.0", "4.0"});
    model.setPaintMode(kModeRect);
    model.rectangleFromPoint({"1.0", "2.0", "30.0", "40.0"});
    model.setPaintMode(kModeEllipse);
    model.ellipseFromPoint({"1.0", "2.0", "30.0", "40.0"});
    model.setPaintMode(kModeBrush);
    model.brushWithArrayX({"1.0", "1.0", "1.0", "1.0", "5.0", "6.0"}, 1);
    model.setPaintMode(kModeEraser);
    // The eraser ignores the colour, width and style set above: it is stored white, 50 wide and
    // with style 0. The fill of 2 does remain in its cell.
    model.brushWithArrayX({"1.0", "1.0", "5.0", "6.0"}, 2);
    model.brushWithArrayX({"1.0"}, 2);          // no whole point: nothing stored or sent
    model.lineFromPoint({"1.0", "2.0", "3.0"}); // three values: no line
    // The eraser is stored without the style, as it goes to the group.
    EXPECT_EQ(model.summary(),
              "line/1 #FF0000FF w5 m0 f2 s1; rect/5 #FF0000FF w5 m3 f2 s1; ellipse/4 #FF0000FF w5 m5 f2 s1; "
              "stroke/2 #FF0000FF w5 m1 f2 s1; eraser/2 #FFFFFFFF w50 m2 f2 s0 | 5 of 5 in force, cursor -1");
    // Five entries for seven gestures: the two incomplete ones are refused before anything is
    // reported, so no peer gets a shape that the sender's page lacks.
    EXPECT_EQ(reports.log, (std::vector<std::string>{
                               "line 1.0,2.0,3.0,4.0 #FF0000FF 5.5 s1",
                               "rect 1.0,2.0,30.0,40.0 5.5 s1 f2",
                               "ellipse 1.0,2.0,30.0,40.0 f2",
                               "brush 1.0,1.0,1.0,1.0,5.0,6.0 5.5",
                               "erase 1.0,1.0,5.0,6.0",
                           }));
    EXPECT_EQ(model.mPaintMode(), kModeEraser);
    EXPECT_EQ(model.checkConsistency(), "");
}

TEST(WbCanvasModel, HitTestsSelectionAndEdits) {
    CanvasModel model;
    Reports reports;
    model.setDrawingDelegate(&reports);
    // Stands in for real font metrics: four characters at size 10 measure 4 * 10 / 2 = 20 wide and
    // 10 high. The text's bounds in the table are 5 larger each way, 25 x 15.
    model.setTextMeasure([](const std::string& text, const std::string& font, double size) {
        EXPECT_EQ(font, "Helvetica-Bold");
        return WbPoint{double(text.size()) * size / 2, size};
    });
    model.drawRectFromPoint({0, 0}, {100, 100});                                     // 0
    model.drawRectFromPoint({50, 50}, {150, 150});                                   // 1
    model.addText("abcd", WbColor::rgb(0, 0, 0), 300, 300, 10, 1);                   // 2: 20 x 10 measured
    model.addImagePath(std::make_shared<WbPicture>(), {500, 500, 40, 40}, false, 0); // 3
    model.receiveUndo(); // undone objects still count

    // Where shapes overlap the two searches differ: 60,60 lies in both rectangles, so the oldest
    // is 0 and the newest 1. Left and top edges belong to an object, right and bottom do not. A
    // miss gives -1 and an empty rectangle.
    struct Row {
        WbPoint p;
        int oldest, newest;
        WbRect bounds;
    } rows[] = {
        {{60, 60}, 0, 1, {0, 0, 100, 100}},         {{120, 120}, 1, 1, {50, 50, 100, 100}},
        {{100, 50}, 1, 1, {50, 50, 100, 100}}, // the right edge is outside
        {{324.9, 314.9}, 2, 2, {300, 300, 25, 15}}, {{325, 300}, -1, -1, {}},
        {{510, 510}, 3, 3, {500, 500, 40, 40}},     {{800, 10}, -1, -1, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.p.x) + "," + std::to_string(r.p.y));
        // This call also records the object it found, so it has to come before movingObjectIndex
        // is read.
        EXPECT_EQ(model.getObjectBounds(r.p), r.bounds);
        EXPECT_EQ(model.movingObjectIndex(), r.oldest);
        EXPECT_EQ(model.pickNewestAt(r.p, nullptr), r.newest);
    }

    // Adding the picture has already left an undoUI entry, which would spoil the comparison below.
    reports.log.clear();
    model.setPaintMode(kModeEdit);
    model.selectForEdit({800, 10}); // empty place: no edit
    model.editWithColor(WbColor::rgb(0, 1, 0));
    model.selectForEdit({20, 20});
    EXPECT_EQ(model.objectBounds(), (WbRect{0, 0, 100, 100}));
    // A width edit keeps the object selected, so the colour edit after it still has a target. The
    // colour edit ends the selection, which leaves the bounds empty. The first report carries 7.9
    // as given, the second 7.0 as read from the stored width.
    model.editLineWidth(7.9f);
    model.editWithColor(WbColor::rgb(0, 1, 0));
    EXPECT_EQ(model.objects()[0].cell.getLineWidth(), 7);
    EXPECT_EQ(model.objectBounds(), WbRect{});
    EXPECT_EQ(reports.log, (std::vector<std::string>{"edit 0", "properties #FFFF0000 7.9 0",
                                                     "properties #FF00FF00 7.0 0"}));

    // Moves of texts and pictures take the new origin.
    reports.log.clear();
    // The two numbers are the new position itself here, unlike a move of a line or rectangle,
    // where they are subtracted from the points.
    model.movingObject(2, 120, 80);
    model.movingObject(3, 100.7f, 50.2f);
    EXPECT_FLOAT_EQ(model.objects()[2].cell.textX(), 120);
    EXPECT_FLOAT_EQ(model.objects()[2].cell.textY(), 80);
    // The position passes through a float, and 100.7f is not exactly 100.7, hence the wider
    // tolerance. The height is not touched by the move.
    EXPECT_NEAR(model.objects()[3].cell.imageFrame().x, 100.7, 1e-4);
    EXPECT_NEAR(model.objects()[3].cell.imageFrame().height, 40, 1e-9);
    EXPECT_TRUE(reports.log.empty());

    // The selection never points past a list that shrank.
    model.selectForEdit({20, 20});
    // Object 0 is selected at this point. Were the index kept, the width edit below would reach
    // into an empty list.
    model.clear();
    EXPECT_EQ(model.movingObjectIndex(), -1);
    model.editLineWidth(3);
    EXPECT_EQ(model.checkConsistency(), "");
}

// A large enough rectangle is reported by two opposite corners: 10,20 with size 30 x 40 gives
// 40,60 as the second. One small side is enough to report a single point, as 2 x 50 shows.
TEST(WbCanvasModel, MarkerReportsAndImageEdit) {
    struct Row {
        WbRect r;
        std::string report;
    } rows[] = {
        {{10, 20, 30, 40}, "marker 10.0,20.0,40.0,60.0"},
        {{10, 20, 2, 50}, "marker 10.0,20.0"},
        {{10, 20, 2, 2}, "marker 10.0,20.0"},
    };
    for (const auto& r : rows) {
        CanvasModel model;
        Reports reports;
        model.setDrawingDelegate(&reports);
        model.markStart(r.r);
        // The model keeps the whole rectangle even when only its corner is reported.
        EXPECT_EQ(model.markRect(), r.r);
        EXPECT_EQ(reports.log, (std::vector<std::string>{r.report}));
        EXPECT_EQ(model.getTrackCount(), 0);
    }
    CanvasModel model;
    Reports reports;
    model.setDrawingDelegate(&reports);
    model.endImageEdit(); // not placing: nothing
    model.setEditImageMode(true);
    // The first call leaves the placing mode and reports it. The second finds the mode off and
    // stays silent, so the log holds one entry.
    model.endImageEdit();
    model.endImageEdit();
    EXPECT_EQ(reports.log, (std::vector<std::string>{"endImageEdit"}));
    EXPECT_FALSE(model.isEditImageMode());
}
