/*
 * Turns pointer gestures into a live preview over the canvas and reports the finished shape to the
 * delegate. The touch callbacks reduce to began, moved and ended, which act by paint mode: moved
 * rebuilds or extends the preview path, ended sends the collected points. A drag in select mode
 * moves only a frame until the drop updates the model. Repaints go through a kept layer, and a
 * generation number shared by the path-changing methods and drawRect tells whether that layer can
 * be added to or must be cleared.
 */
#include "whiteboard/canvas/DrawBuffer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Gesture.h"
#include "whiteboard/canvas/CanvasPainter.h"
#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

using namespace canvas_geometry;

namespace {

WbPoint fromUi(ui::Point p) {
    return {p.x, p.y};
}

// Redraws the view later on the main run loop, unless it is gone by then.
void redrawLater(ui::View& view, double seconds) {
    std::weak_ptr<ui::View> weak = view.sharedFromThis();
    foundation::performAfterDelay(seconds, [weak] {
        if (auto v = weak.lock()) v->setNeedsDisplay();
    });
}

} // namespace

DrawBuffer::DrawBuffer(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>([](ui::GestureRecognizer& r) {
        if (r.state() == ui::GestureState::Began) TSK_DEBUG_INFO("whiteboard overlay: long press");
    });
    // Only a log line: the pointer held still mid-stroke goes on drawing.
    longPress->setCancelsTouchesInView(false);
    addGestureRecognizer(longPress);
}

// Drops the preview; the new generation makes drawRect clear its layer. The later second redraw,
// asked for only while the view is in a window, also flips the marker's blink phase once more.
void DrawBuffer::releaseBuffer() {
    tempPath1_.reset();
    ++generation_;
    if (window()) redrawLater(*this, 0.5);
    setNeedsDisplay();
}

// Points are kept as text with one decimal, x before y, so a size of 4 means two whole points. The
// size checks in ended and markerStep rely on this.
void DrawBuffer::append(WbPoint p) {
    mPointArray_.push_back(formatFixed(p.x, 1));
    mPointArray_.push_back(formatFixed(p.y, 1));
}

// For shapes that are replaced as a whole on each move. Raising the generation tells drawRect that
// the path is no continuation of what its layer holds.
void DrawBuffer::setPreview(CanvasPath p) {
    tempPath1_ = std::move(p);
    ++generation_;
    setNeedsDisplay();
}

// Only the first touch counts; an empty list gives a default point.
static WbPoint touchAt(const ui::View* v, const std::vector<ui::Touch>& t, bool previous) {
    if (t.empty()) return {};
    return fromUi(previous ? t.front().previousLocationInView(v) : t.front().locationInView(v));
}

void DrawBuffer::touchesBegan(const std::vector<ui::Touch>& t) {
    began(touchAt(this, t, false), touchAt(this, t, true));
}
void DrawBuffer::touchesMoved(const std::vector<ui::Touch>& t) {
    moved(touchAt(this, t, false), touchAt(this, t, true));
}
void DrawBuffer::touchesEnded(const std::vector<ui::Touch>& t) {
    ended(touchAt(this, t, false), touchAt(this, t, true));
}
void DrawBuffer::touchesCancelled(const std::vector<ui::Touch>&) {
    cancelGesture();
}

// Does nothing unless a gesture is running. The cancelled flag outlives the call so that the moves
// and the lift-off still to come draw and report nothing; the lift-off or the next touch clears
// it.
void DrawBuffer::cancelGesture() {
    if (!touchesBegan_) return;
    cancelled_ = true;
    touchesBegan_ = false;
    isTouchMove_ = false;
    beginBrush_ = false;
    mPointArray_.clear();
    objectBounds_ = {};
    movingObjectIndex_ = -1;
    tempPath1_.reset();
    ++generation_;
    setNeedsDisplay();
}

void DrawBuffer::began(WbPoint at, WbPoint previous) {
    if (isEditImageMode_) {
        // This touch only ends the box's placement, whatever ending it does to the mode: its moves
        // and lift-off draw nothing and report nothing.
        endsPlacement_ = true;
        if (bufferDelegate_) bufferDelegate_->endImageEdit();
        return;
    }
    cancelled_ = false;
    endsPlacement_ = false; // a placement touch whose lift-off never came
    if (touchesBegan_) {
        // The previous gesture's lift-off never came: this touch closes it.
        ended(at, previous);
        return;
    }
    touchesBegan_ = true;
    isTouchMove_ = true;
    // Both earlier points start out equal, so the first curve in brush begins exactly at this
    // point and not at a midpoint with the last stroke.
    previousPoint1_ = previousPoint2_ = previous;
    currentPoint_ = at;
    mPointArray_.clear();
    switch (mPaintMode_) {
    case kModeLine:
    case kModeRect:
    case kModeCircle:
    case kModeEllipse:
    case kModeMark:
        append(currentPoint_);
        break;
    case kModeBrush:
        if (beginBrush_) return;
        beginBrush_ = true;
        append(currentPoint_);
        break;
    case kModeSelect:
        objectBounds_ = {};
        // Without a model the index is -1, which dropStep takes as nothing to move.
        movingObjectIndex_ = model_ ? model_->pickNewestAt(currentPoint_, &objectBounds_) : -1;
        selectPoint_ = currentPoint_;
        setNeedsDisplay();
        break;
    default:
        break;
    }
    // The press counts as a first move, so a brush or eraser tap still gets a piece of path. An
    // unmoved brush tap records three points (press, this move, lift-off), an eraser tap two, as
    // the eraser records none above.
    moved(at, previous);
}

void DrawBuffer::moved(WbPoint at, WbPoint previous) {
    if (isEditImageMode_ || cancelled_ || endsPlacement_) return;
    switch (mPaintMode_) {
    case kModeLine:
        lineTo(at);
        break;
    case kModeBrush:
        if (beginBrush_) brush(at, previous);
        break;
    case kModeEraser:
        brush(at, previous);
        break;
    case kModeRect:
    case kModeMark:
        brushRect(at, false);
        break;
    case kModeCircle:
        brushCircle(at);
        break;
    case kModeEllipse:
        brushRect(at, true);
        break;
    case kModeSelect:
        // Only the frame follows the pointer, by the step since the last move. The model is
        // untouched and currentPoint_ stays at the press, because dropStep measures the whole drag
        // from it.
        objectBounds_.x += at.x - selectPoint_.x;
        objectBounds_.y += at.y - selectPoint_.y;
        selectPoint_ = at;
        setNeedsDisplay();
        break;
    default:
        break;
    }
}

void DrawBuffer::ended(WbPoint e, WbPoint previous) {
    if (isEditImageMode_ || endsPlacement_) {
        isEditImageMode_ = false;
        endsPlacement_ = false;
        return;
    }
    if (cancelled_) {
        cancelled_ = false;
        return;
    }
    touchesBegan_ = false;
    isTouchMove_ = false;
    const bool four = mPointArray_.size() >= 4;
    // Adds the lift-off as the second point and sends only if there are two. A line from (10, 20)
    // to (50.5, 60) goes out as 10.0, 20.0, 50.5, 60.0. The distance checks in lineTo and
    // brushRect hold back the preview only, not this report.
    auto report = [&](auto&& send) {
        append(e);
        if (mPointArray_.size() >= 4 && bufferDelegate_) send();
    };
    (void)four;
    switch (mPaintMode_) {
    case kModeLine:
        lineTo(e);
        report([&] { bufferDelegate_->lineFromPoint(mPointArray_); });
        break;
    case kModeRect:
        brushRect(e, false);
        report([&] { bufferDelegate_->rectangleFromPoint(mPointArray_); });
        break;
    case kModeEllipse:
        brushRect(e, true);
        report([&] { bufferDelegate_->ellipseFromPoint(mPointArray_); });
        break;
    case kModeCircle:
        brushCircle(e);
        report([&] {
            // The first pair is the press and the second the lift-off, which the preview treats as
            // centre and a point on the rim.
            const auto v = readValues(mPointArray_);
            bufferDelegate_->circleFromPoint({v[0], v[1]}, {v[2], v[3]});
        });
        break;
    case kModeBrush:
        // An empty path under a new generation wipes the stroke from the layer at the next draw.
        tempPath1_ = CanvasPath();
        ++generation_;
        append(e);
        if (bufferDelegate_) bufferDelegate_->brushWithArrayX(mPointArray_, kModeBrush);
        beginBrush_ = false;
        break;
    case kModeEraser:
        append(e);
        if (bufferDelegate_) bufferDelegate_->brushWithArrayX(mPointArray_, kModeEraser);
        break;
    case kModeMark:
        brushRect(e, false);
        append(e);
        markerStep();
        break;
    case kModeSelect:
        dropStep(e);
        break;
    default:
        break;
    }
    (void)previous;
}

// Drags under 5 points leave the preview as it was: (3, 3) gives 18 and is skipped, (3, 4) gives
// 25 and is drawn.
void DrawBuffer::lineTo(WbPoint l) {
    const double dx = l.x - currentPoint_.x, dy = l.y - currentPoint_.y;
    if (dx * dx + dy * dy < 25) return;
    CanvasPath p;
    p.moveTo({double(wholeNumber(l.x)), double(wholeNumber(l.y))});
    p.lineTo({double(wholeNumber(currentPoint_.x)), double(wholeNumber(currentPoint_.y))});
    setPreview(std::move(p));
}

// Needs a diagonal of at least 10 and both sides at least 5: a drag of (20, 4) is long enough but
// too flat. Taking the smaller coordinates as origin lets the drag run in any direction.
void DrawBuffer::brushRect(WbPoint l, bool ellipse) {
    const double dx = l.x - currentPoint_.x, dy = l.y - currentPoint_.y;
    const int w = std::abs(wholeNumber(dx)), h = std::abs(wholeNumber(dy));
    if (dx * dx + dy * dy < 100 || w < 5 || h < 5) return;
    const WbRect r{double(wholeNumber(std::min(l.x, currentPoint_.x))),
                   double(wholeNumber(std::min(l.y, currentPoint_.y))), double(w), double(h)};
    setPreview(ellipse ? newPathForEllipse(r) : newPathForRoundedRect(r, 0));
}

// The press is the centre. From (100, 100) to (103, 104) the radius is 5 and the box is (95, 95,
// 10, 10).
void DrawBuffer::brushCircle(WbPoint l) {
    const double r = distance(currentPoint_, l);
    const double side = wholeNumber(2 * r);
    setPreview(newPathForEllipse({currentPoint_.x - r, currentPoint_.y - r, side, side}));
}

// Smooths the stroke by curving between midpoints with the touched point as control. For touches
// at x = 0, 10, 20 the last piece runs from 5 to 15 around 10, starting where the piece before it
// ended. The recorded points are the raw ones.
void DrawBuffer::brush(WbPoint l, WbPoint previous) {
    isTouchMove_ = false;
    previousPoint2_ = previousPoint1_;
    previousPoint1_ = previous;
    currentPoint_ = l;
    // The generation rises only when the path is created, not for later pieces; that lets drawRect
    // stroke just what was added.
    if (!tempPath1_) {
        tempPath1_ = CanvasPath();
        ++generation_;
    }
    const WbPoint m1{(previousPoint1_.x + previousPoint2_.x) / 2,
                     (previousPoint1_.y + previousPoint2_.y) / 2};
    const WbPoint m2{(currentPoint_.x + previousPoint1_.x) / 2, (currentPoint_.y + previousPoint1_.y) / 2};
    // Each piece opens with its own moveTo, so a slice of the path can be stroked without the
    // pieces before it.
    tempPath1_->moveTo(m1);
    tempPath1_->quadTo({previousPoint1_.x, previousPoint1_.y}, m2);
    append(currentPoint_);
    // Only the new piece changes on screen: its box, out by half the widest preview stroke (the
    // eraser's 50), the emboss shadow and smoothing.
    const double reach = std::max<double>(myLineWidth_ + 2, mPaintMode_ == kModeEraser ? 50 : 0) / 2 + 8;
    // A quadratic curve stays within the triangle of its ends and control point, so the box of
    // these three holds it. For a line width of 4 it is widened by 11 on each side, for the eraser
    // by 33.
    const double x0 = std::min({m1.x, m2.x, previousPoint1_.x}),
                 x1 = std::max({m1.x, m2.x, previousPoint1_.x});
    const double y0 = std::min({m1.y, m2.y, previousPoint1_.y}),
                 y1 = std::max({m1.y, m2.y, previousPoint1_.y});
    setNeedsDisplayInRect({x0 - reach, y0 - reach, x1 - x0 + 2 * reach, y1 - y0 + 2 * reach});
}

void DrawBuffer::markerStep() {
    if (mPointArray_.size() < 4) return;
    const auto v = readValues(mPointArray_);
    const double x = std::min(v[0], v[2]), y = std::min(v[1], v[3]);
    const int w = wholeNumber(std::max(v[0], v[2]) - x), h = wholeNumber(std::max(v[1], v[3]) - y);
    TSK_DEBUG_INFO("endX - startX %d,%d", w, h);
    // A mark under 6 both ways becomes 2 by 2, which paintMarker shows as a dot: (10, 10) to (13,
    // 14) is a dot, while 30 by 2 keeps its size.
    const bool point = w < 6 && h < 6;
    markRect_ = {x, y, point ? 2.0 : double(w), point ? 2.0 : double(h)};
    if (bufferDelegate_) bufferDelegate_->markStart(markRect_);
}

void DrawBuffer::dropStep(WbPoint e) {
    objectBounds_ = {};
    setNeedsDisplay();
    // The index dates from the press, and fewer objects may be in force by now, so it is checked
    // again before use.
    if (movingObjectIndex_ < 0 || !model_ || movingObjectIndex_ >= model_->getTrackCount()) return;
    const int index = movingObjectIndex_;
    const PathCell& o = model_->objects()[size_t(index)].cell;
    // A text is reported by its lift-off point, and its offsets are not changed here.
    if (o.isText()) {
        if (bufferDelegate_) bufferDelegate_->synMoving(index, float(e.x), float(e.y));
        return;
    }
    // Start minus end, so offsets count against the movement: a drag from x = 100 to 130 adds -30
    // to the offset, and an image frame at 40 is reported at 70.
    const double dx = currentPoint_.x - e.x, dy = currentPoint_.y - e.y;
    const float mx = float(o.movingX() + dx), my = float(o.movingY() + dy);
    model_->setMovingOffsets(index, mx, my);
    if (!bufferDelegate_) return;
    if (o.isImage()) {
        // The new origin: every member's canvas sets the frame there.
        const WbRect f = o.imageFrame();
        bufferDelegate_->synMoving(index, float(f.x - dx), float(f.y - dy));
    } else {
        bufferDelegate_->synMoving(index, mx, my);
    }
}

void DrawBuffer::drawRect(ui::GraphicsContext& target, const ui::Rect&) {
    // The preview is drawn on the overlay's own layer: clear and lighten act there, not on the
    // canvas under it.
    const ui::Rect all{0, 0, frame().size.width, frame().size.height};
    if (!layer_) layer_ = std::make_unique<ui::ImageContext>(all.size);
    // Pieces are added to the layer only for a plain brush or eraser stroke of the same
    // generation. A shadow or half-transparent stroke laid down in pieces would show where they
    // overlap, so those styles are drawn whole each time.
    const bool growing = tempPath1_ && layerGeneration_ == generation_ && mPaintStyle_ == 0 &&
                         (mPaintMode_ == kModeBrush || mPaintMode_ == kModeEraser) &&
                         tempPath1_->elements().size() >= layerElements_ && layerElements_ > 0;
    ui::GraphicsContext& g = layer_->context();
    if (growing) {
        paintPreview(g, tempPath1_->slice(layerElements_));
    } else {
        g.clearRect(all);
        if (tempPath1_) paintPreview(g, *tempPath1_);
    }
    // Marks how far the layer has got; the next growing draw starts its slice here. Zero forces a
    // full draw.
    layerElements_ = tempPath1_ ? tempPath1_->elements().size() : 0;
    layerGeneration_ = generation_;
    layer_->drawInto(target, all); // the kept pixels, not a copy
    paintFrameAndMarker(target);
}

void DrawBuffer::paintPreview(ui::GraphicsContext& g, const CanvasPath& path) {
    // The layer's context lives on between draws, so the settings made here must not leak into the
    // next one.
    g.save();
    const ui::Color color = toUiColor(lineColor_);
    g.setBlendMode(mPaintMode_ == kModeEraser ? ui::BlendMode::Lighten : ui::BlendMode::Normal);
    g.setLineWidth(myLineWidth_);
    if (mPaintMode_ == kModeMark) {
        g.setStrokeColor(ui::Color::red());
        g.setLineWidth(5);
    } else {
        g.setStrokeColor(color);
    }
    if (mPaintStyle_ == 2) {
        g.setLineWidth(myLineWidth_ + 2);
        g.setStrokeColor({color.r, color.g, color.b, 0.5});
    } else if (mPaintStyle_ == 1) {
        g.setShadow({-2, -2}, 3);
    } else {
        g.clearShadow();
    }
    // Comes after the style settings so that the eraser's width and white colour win over them.
    if (mPaintMode_ == kModeEraser) {
        g.setLineWidth(50);
        g.setStrokeColor(ui::Color::white());
    }
    g.setLineCap(ui::LineCap::Round);
    g.strokePath(toUiPath(path));
    // The fill is opaque and goes over the stroke, covering its inner half. Only rectangles,
    // circles and ellipses are filled.
    if (mFillMode_ != 0) {
        g.setFillColor({color.r, color.g, color.b, 1});
        const WbRect b = path.boundingBox();
        const ui::Rect box{b.x, b.y, b.width, b.height};
        if (mPaintMode_ == kModeRect)
            g.fillRect(box);
        else if (mPaintMode_ == kModeCircle || mPaintMode_ == kModeEllipse)
            g.fillEllipse(box);
    }
    g.restore();
}

// Draws on the target and not on the kept layer, so a moved frame or a blinked-out marker leaves
// no trace there.
void DrawBuffer::paintFrameAndMarker(ui::GraphicsContext& g) {
    g.save();
    if (mPaintMode_ == kModeSelect && objectBounds_.width != 0) {
        g.setBlendMode(ui::BlendMode::Normal);
        g.setLineWidth(3);
        g.setStrokeColor(ui::Color::green());
        g.setLineCap(ui::LineCap::Round);
        g.strokeRect({objectBounds_.x, objectBounds_.y, objectBounds_.width, objectBounds_.height});
    }
    // The phase flips on every draw, so blinking depends on repeated redraws. The marker shows in
    // phase 0, and a zero width means there is none.
    markCount_ = 1 - markCount_;
    if (markCount_ == 0 && !isTouchMove_ && markRect_.width != 0) paintMarker(g, markRect_);
    g.restore();
}

} // namespace zavrel::whiteboard
