/*
 * Keeps the ordered list of objects on a whiteboard page and the cursor that undo and redo move
 * over it. Methods such as lineFromPoint and brushWithArrayX set isBufferDraw_, store the object
 * in the local style and then report it to the delegate; without that flag the draw methods use
 * the received style. New objects pass through applyCursorRule, which drops undone ones. Outlines
 * are rebuilt from an object's point list minus its applied offset, so the two must change
 * together. A cursor of -1 puts the whole list in force; otherwise it counts the objects in force
 * from the start.
 */
#include "whiteboard/canvas/CanvasModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

void CanvasPath::moveTo(WbPoint p) {
    elements_.push_back({Op::Move, {p, {}, {}}});
}

// A line needs a current point, so on an empty path it becomes the starting move and draws nothing
// yet.
void CanvasPath::lineTo(WbPoint p) {
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({Op::Line, {p, {}, {}}});
}

// On an empty path the control point doubles as the start, so the path always begins with a move.
void CanvasPath::quadTo(WbPoint c, WbPoint e) {
    if (elements_.empty()) moveTo(c);
    elements_.push_back({Op::Quad, {c, e, {}}});
}

void CanvasPath::curveTo(WbPoint c1, WbPoint c2, WbPoint e) {
    if (elements_.empty()) moveTo(c1);
    elements_.push_back({Op::Cubic, {c1, c2, e}});
}

// Closing an empty path adds nothing, so a path with elements has at least one point, which
// boundingBox relies on.
void CanvasPath::closeSubpath() {
    if (!elements_.empty()) elements_.push_back({Op::Close, {}});
}

// The corner order matters beyond drawing: checkConsistency compares outlines element by element.
void CanvasPath::addRect(const WbRect& r) {
    moveTo({r.x, r.y});
    lineTo({r.x + r.width, r.y});
    lineTo({r.x + r.width, r.y + r.height});
    lineTo({r.x, r.y + r.height});
    closeSubpath();
}

void CanvasPath::addEllipse(const WbRect& r) {
    // Four cubic quarters; their control points lie on the rectangle.
    const double k = 0.5522847498;
    // k is the share of the radius between a quarter's end and its control point. With a radius of
    // 10 the first quarter starts at the rightmost point and its first control point lies about
    // 5.52 further along y.
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2, rx = r.width / 2, ry = r.height / 2;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

// Control points count as well as end points, so the box of a curve can be larger than its ink.
// For addEllipse the two agree, because its control points lie on the rectangle. An empty path
// gives a zero rectangle.
WbRect CanvasPath::boundingBox() const {
    if (elements_.empty()) return {};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Element& e : elements_) {
        // This is how many entries of p the operation uses; the unused ones must not pull the box
        // towards 0, 0.
        const int n = e.op == Op::Cubic ? 3 : e.op == Op::Quad ? 2 : e.op == Op::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.p[i].x);
            y0 = std::min(y0, e.p[i].y);
            x1 = std::max(x1, e.p[i].x);
            y1 = std::max(y1, e.p[i].y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace canvas_geometry {

// The points may come in either order: 30, 40 and 10, 90 give x 10, y 40, width 20, height 50. The
// size is taken from the difference of the uncut coordinates, not from the cut corners.
WbRect rectFromPoints(WbPoint a, WbPoint b) {
    return {double(wholeNumber(std::min(a.x, b.x))), double(wholeNumber(std::min(a.y, b.y))),
            double(std::abs(wholeNumber(a.x - b.x))), double(std::abs(wholeNumber(a.y - b.y)))};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a rectangle
// without width or height contains no point.
bool contains(const WbRect& r, WbPoint p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

CanvasPath newPathForRoundedRect(const WbRect& rect, double radius) {
    // Every caller passes 0: plain corners.
    (void)radius;
    CanvasPath p;
    p.addRect(rect);
    return p;
}

CanvasPath newPathForEllipse(const WbRect& rect) {
    CanvasPath p;
    p.addEllipse(rect);
    return p;
}

// Smooths the stroke by running a quadratic curve from midpoint to midpoint with the sampled point
// between them as control. Points 0,0 then 10,0 then 10,10 give a move to 5,0 and a curve around
// 10,0 ending at 10,5. Fewer than three points yield just the first move, with no curve.
CanvasPath freeHandPath(const std::vector<WbPoint>& pts) {
    CanvasPath p;
    if (pts.empty()) return p;
    p.moveTo({pts[0].x, pts[0].y});
    for (size_t i = 2; i < pts.size(); ++i) {
        const WbPoint a = pts[i - 2], b = pts[i - 1], c = pts[i];
        // Each piece starts with its own move, to the same midpoint where the piece before it
        // ended.
        p.moveTo({(a.x + b.x) / 2, (a.y + b.y) / 2});
        p.quadTo({b.x, b.y}, {(b.x + c.x) / 2, (b.y + c.y) / 2});
    }
    return p;
}

// A shifted value as the point list writes it: one decimal.
static double oneDecimal(double v) {
    return leadingNumber(formatFixed(v, 1));
}

// Builds the outline from a flat x, y, x, y list after subtracting minus. With a shift of 0, 0 the
// values are used as they are; otherwise each result is rounded to one decimal, so 12.34 less 2
// becomes 10.3. An unknown type gives an empty path.
CanvasPath pathForType(int pathType, const std::vector<double>& values, WbPoint minus) {
    std::vector<double> v(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        v[i] =
            (minus.x == 0 && minus.y == 0) ? values[i] : oneDecimal(values[i] - (i % 2 ? minus.y : minus.x));
    // The two-point shapes need four values; a shorter list puts both points at 0, 0.
    const bool four = v.size() >= 4;
    const WbPoint a{four ? v[0] : 0, four ? v[1] : 0}, b{four ? v[2] : 0, four ? v[3] : 0};
    switch (pathType) {
    case kPathStroke: {
        std::vector<WbPoint> pts;
        // The bound i + 1 drops a last x that has no y.
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            pts.push_back({v[i], v[i + 1]});
        return freeHandPath(pts);
    }
    case kPathLine: {
        CanvasPath p;
        p.moveTo({a.x, a.y});
        p.lineTo({b.x, b.y});
        return p;
    }
    case kPathEllipse:
        return newPathForEllipse(rectFromPoints(a, b));
    case kPathRect:
        return newPathForRoundedRect(rectFromPoints(a, b), 0);
    default:
        return {};
    }
}

double distance(WbPoint a, WbPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Gives one number per string, in order, so even positions remain x and odd ones y.
std::vector<double> readValues(const std::vector<std::string>& list) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const auto& s : list)
        out.push_back(leadingNumber(s));
    return out;
}

} // namespace canvas_geometry

using namespace canvas_geometry;

namespace {

std::string fmt1(double v) {
    return formatFixed(v, 1);
}

// Grows the rectangle on all four sides, so its width and height gain twice the amount.
WbRect enlarged(const WbRect& r, double by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

bool isPathObject(const PathCell& c) {
    return !c.isText() && !c.isImage();
}

} // namespace

CanvasModel::CanvasModel() = default;

// Without a measuring function, or for empty text, the size is zero; callers then work with their
// own 5 point margin alone.
WbPoint CanvasModel::measureText(const std::string& text, const std::string& font, double size) const {
    if (!measure_ || text.empty()) return {};
    return measure_(text, font, size);
}

// Call this right before adding exactly one object. It erases the undone objects from the cursor
// on, then counts the one about to come: with 5 objects and cursor 3, the list shrinks to 3 and
// the cursor becomes 4. At -1 nothing is erased or counted.
void CanvasModel::applyCursorRule() {
    if (drawIndex_ >= 0 && drawIndex_ < int(list_.size())) {
        list_.erase(list_.begin() + drawIndex_, list_.end());
        edited();
    }
    if (drawIndex_ >= 0) ++drawIndex_;
    // The erased tail may have held the selected object.
    if (movingObjectIndex_ >= int(list_.size())) movingObjectIndex_ = -1;
}

// Replaces the whole list. Outlines of path objects are rebuilt from their points and applied
// offset; an object without points keeps the path it came with. The cursor is left alone, so it
// can exceed the new count, which inForce allows for.
void CanvasModel::setTrackPath(std::vector<CanvasObject> objects) {
    // Background pictures belong to the page view, not to the list.
    std::erase_if(objects, [](const CanvasObject& o) { return o.cell.isImage() && o.cell.isBackGround(); });
    for (auto& o : objects)
        if (isPathObject(o.cell) && !o.cell.mPointArray().empty())
            o.path = pathForType(o.cell.mPathType(), readValues(o.cell.mPointArray()), o.applied);
    list_ = std::move(objects);
    edited();
    if (movingObjectIndex_ >= int(list_.size())) movingObjectIndex_ = -1;
    redraw(std::nullopt);
}

std::vector<CanvasObject> CanvasModel::takeTrackPath() {
    std::vector<CanvasObject> taken = std::move(list_);
    // A moved-from vector has no promised content, so it is cleared explicitly.
    list_.clear();
    edited();
    movingObjectIndex_ = -1;
    return taken;
}

// Stores a path using the current mode, fill, path type and point list fields, so callers set
// those first. It does not redraw; the callers do, since they know the box.
void CanvasModel::addPath(const CanvasPath& path, const WbColor& color, float width) {
    applyCursorRule();
    CanvasObject o;
    o.path = path;
    PathCell& c = o.cell;
    c.setPathColor(color);
    c.setMode(mPaintMode_);
    c.setFillMode(mFillMode_);
    // The erase flag serves one object and is cleared here. Such an eraser is 50 wide whatever
    // width was passed in.
    if (mPaintMode_ == kModeEraser && isLocalERASE_) {
        c.setLineWidth(int32_t(50));
        c.setIsClearPath(true);
        isLocalERASE_ = false;
    } else {
        c.setLineWidth(double(width));
    }
    // This flag too lasts for one object. Because it is cleared here, callers read it before
    // calling addPath. A local object takes mPaintStyle_, a received one mLineMode_.
    if (isBufferDraw_) {
        c.setMLineMode(mPaintStyle_);
        isBufferDraw_ = false;
    } else {
        c.setMLineMode(mLineMode_);
    }
    // An eraser goes to the group without a style: drawn here as every member draws it.
    if (c.isClearPath()) c.setMLineMode(0);
    c.setMPathType(mPathType_);
    if (!mPointArray_.empty()) c.setMPointArray(mPointArray_);
    list_.push_back(std::move(o));
}

void CanvasModel::addText(const std::string& text, const WbColor& color, float x, float y, float size,
                          int font) {
    applyCursorRule();
    CanvasObject o;
    o.cell.setIsText(true);
    o.cell.setTextX(x);
    o.cell.setTextY(y);
    o.cell.setTextSize(size);
    o.cell.setMText(text);
    o.cell.setTextFont(font);
    o.cell.setPathColor(color);
    list_.push_back(std::move(o));
    redraw(std::nullopt);
}

void CanvasModel::addImagePath(std::shared_ptr<const WbPicture> picture, const WbRect& frame, bool background,
                               int index) {
    // A background picture is not stored, so it leaves the list and the cursor untouched; the
    // redraw and the undo notice still follow.
    if (!background) {
        applyCursorRule();
        CanvasObject o;
        o.cell.setImage(std::move(picture));
        o.cell.setImageFrame(frame);
        o.cell.setIsImage(true);
        // The index is judged after applyCursorRule has cut the list. With 4 objects left, 1 to 3
        // insert and anything else, 0 included, appends.
        if (index >= 1 && index < int(list_.size())) {
            list_.insert(list_.begin() + index, std::move(o));
            edited();
        } else
            list_.push_back(std::move(o));
    }
    redraw(std::nullopt);
    if (delegate_) delegate_->updateUndoUI(getTrackCount(), drawIndex_);
}

void CanvasModel::releaseBGImage() {
    // Every background picture goes, adjacent ones included.
    if (std::erase_if(list_, [](const CanvasObject& o) { return o.cell.isImage() && o.cell.isBackGround(); }))
        edited();
    if (movingObjectIndex_ >= int(list_.size())) movingObjectIndex_ = -1;
}

// Common end of the two-point shapes. addPath reads the mode and fill from fields, so a received
// shape swaps its own in for the call and the user's settings are put back afterwards.
void CanvasModel::storeShape(int pathType, const CanvasPath& path, WbRect box, int receivedMode) {
    // This has to be read before addPath, which clears the flag.
    const bool local = isBufferDraw_;
    const WbColor color = local ? lineColor_ : remoteColor_;
    const float width = local ? myLineWidth_ : lineWidthParty_;
    const int mode = mPaintMode_, fill = mFillMode_;
    if (!local) {
        // Received shapes carry their own kind and fill; a received line is never filled.
        mPaintMode_ = receivedMode;
        mFillMode_ = pathType == kPathLine ? 0 : remoteFillMode_;
    }
    mPathType_ = pathType;
    addPath(path, color, width);
    mPaintMode_ = mode;
    mFillMode_ = fill;
    // The outline runs along the middle of the stroke, so the redrawn area is widened by the full
    // line width.
    redraw(enlarged(box, width));
    if (releaseBuffer_) releaseBuffer_();
}

void CanvasModel::drawLineFromPoint(WbPoint from, WbPoint to) {
    CanvasPath path;
    path.moveTo({from.x, from.y});
    path.lineTo({to.x, to.y});
    // The list keeps one decimal while the path drawn now keeps the exact coordinates;
    // checkConsistency allows for that difference. It must be filled before storeShape, because
    // addPath puts it into the object.
    mPointArray_ = {fmt1(from.x), fmt1(from.y), fmt1(to.x), fmt1(to.y)};
    storeShape(kPathLine, path, path.boundingBox(), kModeLine);
}

void CanvasModel::drawRectFromPoint(WbPoint from, WbPoint to) {
    const CanvasPath path = newPathForRoundedRect(rectFromPoints(from, to), 0);
    mPointArray_ = {fmt1(from.x), fmt1(from.y), fmt1(to.x), fmt1(to.y)};
    storeShape(kPathRect, path, path.boundingBox(), kModeRect);
}

void CanvasModel::drawEllipseFromPoint(WbPoint from, WbPoint to) {
    const CanvasPath path = newPathForEllipse(rectFromPoints(from, to));
    mPointArray_ = {fmt1(from.x), fmt1(from.y), fmt1(to.x), fmt1(to.y)};
    storeShape(kPathEllipse, path, path.boundingBox(), kModeEllipse);
}

// Takes the centre and a point on the rim and stores an ellipse in the enclosing square. Centre
// 50, 50 and rim 53, 54 give radius 5 and the corners 55, 55 and 45, 45.
void CanvasModel::drawCircleFromPoint(WbPoint c, WbPoint e) {
    const double r = distance(c, e);
    drawEllipseFromPoint({c.x + r, c.y + r}, {c.x - r, c.y - r});
}

// Stores one brush or eraser stroke from separate x and y lists. The paint mode is switched for
// the addPath call and restored afterwards, so a received stroke does not change the user's tool.
void CanvasModel::brushArrayX(std::vector<std::string> xs, std::vector<std::string> ys, int mode) {
    // Pairs only: an x without its y (or a y without its x) is dropped.
    const size_t n = std::min(xs.size(), ys.size());
    xs.resize(n);
    ys.resize(n);
    if (n == 0) {
        // No first point to start from: nothing to store.
        isBufferDraw_ = false;
        return;
    }
    // freeHandPath needs three points to draw a curve, so the second of two is repeated.
    if (n == 2) {
        xs.push_back(xs.back());
        ys.push_back(ys.back());
    }
    std::vector<WbPoint> pts;
    mPointArray_.clear();
    for (size_t i = 0; i < xs.size(); ++i) {
        pts.push_back({leadingNumber(xs[i]), leadingNumber(ys[i])});
        mPointArray_.push_back(fmt1(pts.back().x));
        mPointArray_.push_back(fmt1(pts.back().y));
    }
    mPathType_ = kPathStroke;
    const CanvasPath path = freeHandPath(pts);
    const WbRect box = path.boundingBox();
    const int paintMode = mPaintMode_;
    // Noted now because addPath clears the flag.
    const bool local = isBufferDraw_;
    double by;
    if (mode == kModeEraser) {
        mPaintMode_ = kModeEraser;
        // Set for received erasers as well as local ones, so addPath marks both as clearing paths
        // with width 50.
        isLocalERASE_ = true;
        addPath(path, WbColor::grey(1), lineWidthParty_);
        by = 50;
    } else {
        mPaintMode_ = kModeBrush;
        const float width = local ? myLineWidth_ : lineWidthParty_;
        addPath(path, local ? lineColor_ : remoteColor_, width);
        by = width;
    }
    mPaintMode_ = paintMode;
    redraw(enlarged(box, by));
    if (releaseBuffer_) releaseBuffer_();
}

// Reads two points from the first four entries and ignores the rest. A shorter list returns false
// and leaves a and b untouched.
static bool fourPoints(const std::vector<std::string>& list, WbPoint& a, WbPoint& b) {
    if (list.size() < 4) return false;
    const auto v = readValues(list);
    a = {v[0], v[1]};
    b = {v[2], v[3]};
    return true;
}

// Draws a line of the local user, then reports it. The delegate gets the list as it was passed in,
// not the one-decimal copy that is stored.
void CanvasModel::lineFromPoint(const std::vector<std::string>& list) {
    WbPoint a, b;
    if (!fourPoints(list, a, b)) return;
    isBufferDraw_ = true;
    drawLineFromPoint(a, b);
    isBufferDraw_ = false;
    if (delegate_) delegate_->synDrawLine(list, lineColor_, myLineWidth_, mPaintStyle_);
}

void CanvasModel::rectangleFromPoint(const std::vector<std::string>& list) {
    WbPoint a, b;
    if (!fourPoints(list, a, b)) return;
    isBufferDraw_ = true;
    drawRectFromPoint(a, b);
    isBufferDraw_ = false;
    if (delegate_) delegate_->synDrawRect(list, lineColor_, myLineWidth_, mPaintStyle_, mFillMode_);
}

void CanvasModel::ellipseFromPoint(const std::vector<std::string>& list) {
    WbPoint a, b;
    if (!fourPoints(list, a, b)) return;
    isBufferDraw_ = true;
    drawEllipseFromPoint(a, b);
    isBufferDraw_ = false;
    if (delegate_) delegate_->synDrawEllipse(list, lineColor_, myLineWidth_, mPaintStyle_, mFillMode_);
}

void CanvasModel::circleFromPoint(WbPoint c, WbPoint e) {
    isBufferDraw_ = true;
    drawCircleFromPoint(c, e);
    isBufferDraw_ = false;
    // The delegate receives centre and rim point with six decimals, not the square's corners that
    // are stored.
    const std::vector<std::string> list{formatFixed(c.x, 6), formatFixed(c.y, 6), formatFixed(e.x, 6),
                                        formatFixed(e.y, 6)};
    if (delegate_) delegate_->synDrawCircle(list, lineColor_, myLineWidth_, mPaintStyle_, mFillMode_);
}

// Splits an x, y, x, y list, stores the stroke and reports it if an object was really added. A
// last x without its y is dropped by brushArrayX.
void CanvasModel::brushWithArrayX(const std::vector<std::string>& list, int mode) {
    std::vector<std::string> xs, ys;
    for (size_t i = 0; i < list.size(); ++i)
        (i % 2 ? ys : xs).push_back(fmt1(leadingNumber(list[i])));
    const int before = getTrackCount();
    const int cursor = drawIndex_;
    isBufferDraw_ = true;
    brushArrayX(xs, ys, mode);
    isBufferDraw_ = false;
    // The count alone is not enough: with 5 objects and cursor 4, one is erased and one added, so
    // the count remains 5 while the cursor goes to 5.
    const bool stored = getTrackCount() != before || drawIndex_ != cursor;
    if (!stored || !delegate_) return;
    if (mode == kModeEraser)
        delegate_->synERASE(list);
    else
        delegate_->synBrush(list, lineColor_, myLineWidth_, mPaintStyle_);
}

// Sends the request and shows the cursor position expected after it; the cursor itself is moved by
// receiveUndo. Without a delegate nothing happens.
void CanvasModel::undo() {
    if (!delegate_) return;
    delegate_->synUndoControl();
    delegate_->updateUndoUI(getTrackCount(), drawIndex_ - 1);
}

// The counterpart of undo: receiveRedo moves the cursor, and the value passed on here is the
// expected one.
void CanvasModel::redo() {
    if (!delegate_) return;
    delegate_->synRedoControl();
    delegate_->updateUndoUI(getTrackCount(), drawIndex_ + 1);
}

// Takes the last object in force out of force but keeps it in the list for a redo. From -1 the
// cursor first becomes the count, so with 5 objects the first undo leaves it at 4. At 0 it stays.
void CanvasModel::receiveUndo() {
    if (drawIndex_ < 0) drawIndex_ = getTrackCount();
    if (drawIndex_ > 0) {
        const bool aboveOne = drawIndex_ > 1;
        --drawIndex_;
        // A start index that the lowered cursor has reached goes back to 0: with cursor 3 going to
        // 2, a start index of 2 is reset. The step from 1 to 0 leaves it alone.
        if (aboveOne && startIndex_ >= drawIndex_) startIndex_ = 0;
    }
    redraw(std::nullopt);
}

// Puts the next undone object back in force. The cursor stops at the count and does not return to
// -1; at -1 nothing has been undone, so there is nothing to redo.
void CanvasModel::receiveRedo() {
    if (drawIndex_ >= 0 && drawIndex_ < getTrackCount()) {
        // Before the increment the cursor is the index of the first object not in force, the one
        // coming back.
        const PathCell& c = list_[size_t(drawIndex_)].cell;
        if (c.isImage()) {
            if (c.isBackGround()) {
                if (delegate_) delegate_->redoBackground();
            } else {
                redraw(c.imageFrame());
            }
        }
        ++drawIndex_;
    }
    redraw(std::nullopt);
}

void CanvasModel::clear() {
    list_.clear();
    // Every object drawn after a clear is in force and the next undo takes the last one off, on every
    // member's page and on that of a member who joins after it; a cursor kept above the emptied list
    // made undos do nothing there, and no command can tell it to a joiner.
    drawIndex_ = -1;
    ++clearCount_;
    edited();
    movingObjectIndex_ = -1;
    redraw(std::nullopt);
}

// The cursor can be larger than the list, for instance after takeTrackPath, so it is capped:
// cursor 7 over 4 objects gives 4.
int CanvasModel::inForce() const {
    const int n = getTrackCount();
    return drawIndex_ < 0 ? n : std::min(drawIndex_, n);
}

// Text gets its measured size plus 5 points each way, the same box movingObject redraws. A path's
// box leaves out the line width.
WbRect CanvasModel::boundsOf(const CanvasObject& o) const {
    const WbRect box = o.path.boundingBox();
    if (o.cell.isText()) {
        const WbPoint m = measureText(o.cell.mText(), "Helvetica-Bold", o.cell.textSize());
        return {o.cell.textX(), o.cell.textY(), m.x + 5, m.y + 5};
    }
    if (o.cell.isImage()) return o.cell.imageFrame();
    return box;
}

// One object's candidate rectangles in the order the hit tests try them.
static bool hit(const CanvasModel& m, const CanvasObject& o, WbPoint p, WbRect& out) {
    const WbRect box = o.path.boundingBox();
    if (!o.path.isEmpty() && contains(box, p)) {
        out = box;
        return true;
    }
    if (o.cell.isText() || o.cell.isImage()) {
        const WbRect r = m.boundsOf(o);
        if (contains(r, p)) {
            out = r;
            return true;
        }
    }
    return false;
}

// Searches from the oldest object up, so the lowest of overlapping ones wins, and makes it the
// selection. A miss clears the selection and returns a zero rectangle.
WbRect CanvasModel::getObjectBounds(WbPoint p) {
    if (list_.empty()) return {};
    for (size_t i = 0; i < list_.size(); ++i) {
        WbRect r;
        if (hit(*this, list_[i], p, r)) {
            movingObjectIndex_ = int(i);
            return r;
        }
    }
    movingObjectIndex_ = -1;
    return {};
}

// Searches from the newest object down and, unlike getObjectBounds, does not touch the selection.
int CanvasModel::pickNewestAt(WbPoint p, WbRect* bounds) const {
    // The test comes before the decrement, so the body sees the last index first and the unsigned
    // counter ends the loop after 0.
    for (size_t i = list_.size(); i-- > 0;) {
        WbRect r;
        if (hit(*this, list_[i], p, r)) {
            if (bounds) *bounds = r;
            return int(i);
        }
    }
    if (bounds) *bounds = {};
    return -1;
}

void CanvasModel::selectForEdit(WbPoint p) {
    // getObjectBounds replaces the selection, so the old frame is saved first and can still be
    // redrawn.
    const WbRect before = objectBounds_;
    objectBounds_ = getObjectBounds(p);
    // The frame of the object selected before goes too, now that a redraw may be a rectangle's.
    if (before.width != 0 || before.height != 0) redraw(before);
    redraw(objectBounds_);
    if (movingObjectIndex_ >= 0 && delegate_) delegate_->wb_edit(movingObjectIndex_);
}

// For text and pictures x and y are the new position. For a path they are an offset subtracted
// from its point list: a point at 100 with x 30 is drawn at 70. The list itself stays, so repeated
// calls replace the offset instead of adding to it.
void CanvasModel::movingObject(int index, float x, float y) {
    if (index < 0 || index >= getTrackCount()) return;
    CanvasObject& o = list_[size_t(index)];
    edited();
    PathCell& c = o.cell;
    if (c.isText()) {
        const WbPoint m = measureText(c.mText(), "Helvetica-Bold", c.textSize());
        // Text is redrawn at the old place before the change and at the new one after it, with the
        // same size.
        redraw(WbRect{c.textX(), c.textY(), m.x + 5, m.y + 5});
        c.setTextX(x);
        c.setTextY(y);
        redraw(WbRect{x, y, m.x + 5, m.y + 5});
        return;
    }
    if (c.isImage()) {
        const WbRect f = c.imageFrame();
        c.setImageFrame({x, y, f.width, f.height});
        if (c.isBackGround() && delegate_) delegate_->movingBacground(wholeNumber(x), wholeNumber(y));
        redraw(std::nullopt);
        return;
    }
    const int type = c.mPathType();
    if (type != kPathLine && type != kPathStroke && type != kPathEllipse && type != kPathRect) return;
    // The old box must be taken before the path is rebuilt, or the area left behind would not be
    // redrawn.
    const WbRect old = o.path.boundingBox();
    o.applied = {x, y};
    o.path = pathForType(type, readValues(c.mPointArray()), o.applied);
    const double lw = c.getLineWidth();
    redraw(enlarged(old, lw));
    redraw(enlarged(o.path.boundingBox(), lw));
}

// Writes the offset into the last object's list and also sets it as applied, so the two cancel
// when the outline is built: a value of 10 with x 3 is stored as 13 and drawn at 13 - 3 = 10.
void CanvasModel::keepMoveOfLast(float x, float y) {
    if (list_.empty()) return;
    CanvasObject& o = list_.back();
    const int type = o.cell.mPathType();
    if (type != kPathLine && type != kPathStroke && type != kPathEllipse && type != kPathRect) return;
    std::vector<std::string> made;
    // The values are read before the new list replaces them.
    const std::vector<double> values = readValues(o.cell.mPointArray());
    for (size_t i = 0; i < values.size(); ++i)
        made.push_back(fmt1(values[i] + (i % 2 ? y : x)));
    edited();
    o.cell.setMPointArray(std::move(made));
    o.applied = {x, y};
    o.path = pathForType(type, readValues(o.cell.mPointArray()), o.applied);
}

// Records the offsets in the object; the outline and the applied offset do not change, and nothing
// is redrawn.
void CanvasModel::setMovingOffsets(int index, float x, float y) {
    if (index < 0 || index >= getTrackCount()) return;
    edited();
    list_[size_t(index)].cell.setMovingX(x);
    list_[size_t(index)].cell.setMovingY(y);
}

// Recolours the selected object and reports it with its present width, as the delegate call
// carries both. The selection frame is dropped and the page redrawn even if nothing is selected.
void CanvasModel::editWithColor(const WbColor& color) {
    objectBounds_ = {};
    if (movingObjectIndex_ >= 0 && movingObjectIndex_ < getTrackCount()) {
        PathCell& c = list_[size_t(movingObjectIndex_)].cell;
        edited();
        c.setPathColor(color);
        if (delegate_) delegate_->synEditProperties(color, float(c.getLineWidth()), movingObjectIndex_);
    }
    redraw(std::nullopt);
}

// The mirror of editWithColor: the width changes and the present colour is sent along. Here the
// frame is dropped only when an object is selected.
void CanvasModel::editLineWidth(float width) {
    if (movingObjectIndex_ >= 0 && movingObjectIndex_ < getTrackCount()) {
        PathCell& c = list_[size_t(movingObjectIndex_)].cell;
        edited();
        c.setLineWidth(double(width));
        objectBounds_ = {};
        if (delegate_) delegate_->synEditProperties(c.getPathColor(), width, movingObjectIndex_);
    }
    redraw(std::nullopt);
}

// Removes the frame but keeps the selected index, so a later colour or width edit still reaches
// that object.
void CanvasModel::cancelEdit() {
    objectBounds_ = {};
    redraw(std::nullopt);
}

// Changes an object by index without telling the delegate, unlike the two edit methods above. An
// index outside the list is ignored.
void CanvasModel::changeObjectProperties(int index, const WbColor& color, float width, int fill, int style) {
    if (index < 0 || index >= getTrackCount()) return;
    PathCell& c = list_[size_t(index)].cell;
    edited();
    c.setPathColor(color);
    c.setLineWidth(double(width));
    c.setFillMode(fill);
    c.setMLineMode(style);
    redraw(std::nullopt);
}

// A width of 0 stands for no mark. The old area is redrawn before the field is overwritten, then
// the new one, each with 10 points to spare.
void CanvasModel::regionMark(const WbRect& r) {
    if (markRect_.width != 0) redraw(enlarged(markRect_, 10));
    markRect_ = r;
    if (r.width != 0) redraw(enlarged(r, 10));
}

void CanvasModel::markStart(const WbRect& r) {
    regionMark(r);
    std::vector<std::string> list{fmt1(r.x), fmt1(r.y)};
    // A mark larger than 2 both ways is sent as two corners, a smaller one as a single point. A
    // mark at 10, 20 of size 30 x 40 sends 10, 20, 40, 60.
    if (r.width > 2 && r.height > 2) {
        list.push_back(fmt1(r.x + r.width));
        list.push_back(fmt1(r.y + r.height));
    }
    if (delegate_) delegate_->synMarker(list);
}

// Repeated calls are harmless: the flag lets the delegate hear of the end once. It is cleared
// after that call, so the delegate still finds the mode on.
void CanvasModel::endImageEdit() {
    if (!isEditImageMode_) return;
    if (delegate_) delegate_->endImageEdit();
    isEditImageMode_ = false;
}

// Returns an empty string if the list keeps its rules, otherwise the first breach found. A cursor
// above the count is not reported, since inForce caps it.
std::string CanvasModel::checkConsistency() const {
    const int n = getTrackCount();
    if (drawIndex_ < -1) return "cursor " + std::to_string(drawIndex_) + " below -1";
    if (movingObjectIndex_ < -1 || movingObjectIndex_ >= n)
        return "selection " + std::to_string(movingObjectIndex_) + " outside " + std::to_string(n) +
               " objects";
    for (int i = 0; i < n; ++i) {
        const CanvasObject& o = list_[size_t(i)];
        const std::string at = "object " + std::to_string(i) + ": ";
        if (o.cell.isImage() && o.cell.isBackGround()) return at + "background picture stored";
        if (o.cell.isText() && o.cell.isImage()) return at + "both text and picture";
        if (!isPathObject(o.cell) || o.cell.mPointArray().empty()) continue;
        const int t = o.cell.mPathType();
        if (t != kPathLine && t != kPathStroke && t != kPathEllipse && t != kPathRect) continue;
        const CanvasPath expected = pathForType(t, readValues(o.cell.mPointArray()), o.applied);
        const auto& a = o.path.elements();
        const auto& b = expected.elements();
        // The list keeps one decimal; a box cut to whole points from it may land one point off.
        const double tolerance = (t == kPathEllipse || t == kPathRect) ? 1.051 : 0.051;
        bool same = a.size() == b.size();
        for (size_t k = 0; same && k < a.size(); ++k) {
            same = a[k].op == b[k].op;
            // Comparing all three points is fine for shorter operations, because their unused
            // entries are set to the same empty value on both sides.
            for (int j = 0; same && j < 3; ++j)
                same = std::abs(a[k].p[j].x - b[k].p[j].x) <= tolerance &&
                       std::abs(a[k].p[j].y - b[k].p[j].y) <= tolerance;
        }
        if (!same) return at + "outline differs from its points";
    }
    return {};
}

// Describes the whole list as one line of text, undone objects included, and ends with the cursor.
// With 3 objects and cursor 2 the end reads "2 of 3 in force, cursor 2".
std::string CanvasModel::summary() const {
    std::string out;
    for (const CanvasObject& o : list_) {
        const PathCell& c = o.cell;
        if (!out.empty()) out += "; ";
        if (c.isText()) {
            out += "text \"" + c.mText() + "\" " + FileUtils::hexStringFromUIColor(c.getPathColor()) +
                   " at " + fmt1(c.textX()) + "," + fmt1(c.textY()) + " size " + fmt1(c.textSize()) +
                   " font " + std::to_string(c.textFont());
            continue;
        }
        if (c.isImage()) {
            const WbRect f = c.imageFrame();
            out += "image " + fmt1(f.x) + "," + fmt1(f.y) + " " + fmt1(f.width) + "x" + fmt1(f.height);
            continue;
        }
        // This word remains for a path type outside the four known ones; the type number printed
        // after it tells such paths apart.
        const char* kind = "path";
        switch (c.mPathType()) {
        case kPathLine:
            kind = "line";
            break;
        case kPathStroke:
            kind = c.isClearPath() ? "eraser" : "stroke";
            break;
        case kPathEllipse:
            kind = "ellipse";
            break;
        case kPathRect:
            kind = "rect";
            break;
        }
        out += std::string(kind) + "/" + std::to_string(c.mPathType()) + " " +
               FileUtils::hexStringFromUIColor(c.getPathColor()) + " w" + std::to_string(c.getLineWidth()) +
               " m" + std::to_string(c.mode()) + " f" + std::to_string(c.fillMode()) + " s" +
               std::to_string(c.mLineMode());
    }
    // Tested before the tail is added, since from then on the text is never empty.
    if (out.empty()) out = "empty";
    out += " | " + std::to_string(inForce()) + " of " + std::to_string(getTrackCount()) +
           " in force, cursor " + std::to_string(drawIndex_);
    return out;
}

} // namespace zavrel::whiteboard
