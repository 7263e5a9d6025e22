/*
 * Implements a box that is dragged and resized by touch. touchesBegan picks an anchor from the
 * nearest corner, edge middle or centre and stores where the touch started; touchesMoved reads
 * that anchor to choose between resizing and moving. Resizing goes through setFrame, which lays
 * out the content and the grip frame again, while moving shifts the centre. The start point is in
 * the superview's coordinates for a resize and in the box's own for a move, so both depend on
 * touchesBegan having run first.
 */
#include "whiteboard/MovingEditTextView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"
#include "whiteboard/JXGripViewBorderView.h"

namespace zavrel::whiteboard {

namespace {

constexpr double kContentInset = 10;
constexpr double kBorderInset = 5;
constexpr double kEdgeMargin = 10;

ui::Rect localBounds(const ui::View& v) {
    return ui::Rect(0, 0, v.bounds().width(), v.bounds().height());
}

} // namespace

MovingEditTextView::MovingEditTextView(const ui::Rect& frame) : ui::View(frame) {
    borderView_ =
        std::make_shared<JXGripViewBorderView>(localBounds(*this).insetBy(kBorderInset, kBorderInset));
    borderView_->setHidden(true);
    // The frame only shows; touches on it belong to the box.
    borderView_->setUserInteractionEnabled(false);
    addSubview(borderView_);
}

// The content is held weakly and may already be gone; if it still exists it is taken out of the
// box.
MovingEditTextView::~MovingEditTextView() {
    if (auto c = contentView_.lock()) c->removeFromSuperview();
}

// Passing null removes the old content and leaves the box without any.
void MovingEditTextView::setContentView(std::shared_ptr<ui::View> view) {
    if (auto old = contentView_.lock()) old->removeFromSuperview();
    contentView_ = view;
    if (!view) return;
    view->setFrame(localBounds(*this).insetBy(kContentInset, kContentInset));
    view->setUserInteractionEnabled(false);
    addSubview(view);
    // The content was added after the grip frame and would cover it, so the frame goes back on
    // top.
    bringSubviewToFront(borderView_.get());
}

void MovingEditTextView::setFrame(const ui::Rect& frame) {
    // The base call comes first because localBounds below must see the new size.
    ui::View::setFrame(frame);
    auto content = contentView_.lock();
    if (content) {
        content->setFrame(localBounds(*this).insetBy(kContentInset, kContentInset));
        // With a picture set, the content's subviews are replaced by a new image view on each
        // call. A box 120 wide gives content 100 wide and a picture 90 wide.
        if (!imageContent_.isNull()) {
            // The loop runs over a copy of the list, so removing subviews does not disturb it.
            const auto subviews = content->subviews();
            for (const auto& s : subviews)
                s->removeFromSuperview();
            const ui::Rect c = content->bounds();
            auto image = std::make_shared<ui::ImageView>(ui::Rect(5, 5, c.width() - 10, c.height() - 10));
            image->setImage(imageContent_);
            content->addSubview(image);
        }
    }
    if (borderView_) {
        borderView_->setFrame(localBounds(*this).insetBy(kBorderInset, kBorderInset));
        borderView_->setNeedsDisplay();
    }
}

void MovingEditTextView::showEditingHandles() {
    borderView_->setHidden(false);
}

bool MovingEditTextView::isResizing() const {
    const auto& a = anchorPoint_;
    return a.adjustsX != 0 || a.adjustsY != 0 || a.adjustsH != 0 || a.adjustsW != 0;
}

// Picks the candidate nearest to the touch; on a tie the earlier one in the table wins. In a 100 x
// 100 box a touch at 90, 50 is 10 from the middle right and 40 from the centre, so it resizes the
// width.
JXTarvickAnchorPoint MovingEditTextView::anchorPointForTouchLocation(ui::Point p) const {
    const double W = bounds().width(), H = bounds().height();
    struct Candidate {
        ui::Point at;
        JXTarvickAnchorPoint anchor;
    };
    // The signs turn a drag into growth: adjustsW is 1 where dragging left widens and -1 where
    // dragging right does; adjustsH is 1 where dragging down heightens and -1 where dragging up
    // does. An adjustsX or adjustsY of 1 shifts the origin by that growth, so the opposite edge
    // stays put.
    const Candidate candidates[] = {
        {{0, 0}, {1, 1, -1, 1}},        // upper left
        {{W, 0}, {0, 1, -1, -1}},       // upper right
        {{W, H}, {0, 0, 1, -1}},        // lower right
        {{0, H}, {1, 0, 1, 1}},         // lower left
        {{W / 2, 0}, {0, 1, -1, 0}},    // upper middle
        {{W / 2, H}, {0, 0, 1, 0}},     // lower middle
        {{0, H / 2}, {1, 0, 0, 1}},     // middle left
        {{W, H / 2}, {0, 0, 0, -1}},    // middle right
        {{W / 2, H / 2}, {0, 0, 0, 0}}, // centre
    };
    const Candidate* best = &candidates[0];
    double bestDistance = std::hypot(p.x - best->at.x, p.y - best->at.y);
    for (const Candidate& c : candidates) {
        const double d = std::hypot(p.x - c.at.x, p.y - c.at.y);
        if (d < bestDistance) {
            best = &c;
            bestDistance = d;
        }
    }
    return best->anchor;
}

// Applies the step since the last call, not since the touch began: touchStart_ moves on to p at
// the end. The point is first held 10 points inside the superview when the box must stay within
// it.
void MovingEditTextView::resizeUsingTouchLocation(ui::Point p) {
    if (movingModeOnly_) return;
    ui::View* sv = superview();
    if (preventsPositionOutsideSuperview_ && sv) {
        const ui::Size s = sv->bounds().size;
        p.x = std::max(p.x, kEdgeMargin);
        if (p.x > s.width - kEdgeMargin) p.x = s.width - kEdgeMargin;
        p.y = std::max(p.y, kEdgeMargin);
        if (p.y > s.height - kEdgeMargin) p.y = s.height - kEdgeMargin;
    }
    const ui::Rect f = frame();
    const double dW = anchorPoint_.adjustsW * (touchStart_.x - p.x);
    const double dH = anchorPoint_.adjustsH * (p.y - touchStart_.y);
    double x = f.x(), y = f.y(), w = f.width() + dW, h = f.height() + dH;
    // A step that would go below the minimum leaves size and origin of that axis as they were; the
    // other axis may still change.
    if (w < minWidth_)
        w = f.width();
    else
        x = f.x() - anchorPoint_.adjustsX * dW;
    if (h < minHeight_)
        h = f.height();
    else
        y = f.y() - anchorPoint_.adjustsY * dH;
    if (preventsPositionOutsideSuperview_ && sv) {
        const ui::Rect S(0, 0, sv->bounds().width(), sv->bounds().height());
        // Past the left edge the right edge is kept: a box at x 5 and 100 wide, dragged to x -3,
        // becomes x 0 and 105 wide.
        if (x < S.x()) {
            w = f.x() - S.x() + f.width();
            x = S.x();
        }
        if (x + w > S.x() + S.width()) w = S.width() - x;
        if (y < S.y()) {
            h = f.y() - S.y() + f.height();
            y = S.y();
        }
        if (y + h > S.y() + S.height()) h = S.height() - y;
    }
    setFrame(ui::Rect(x, y, w, h));
    touchStart_ = p;
}

// The box's own coordinates travel with it, so after a move the finger is over its starting spot
// again and touchStart_ needs no update.
void MovingEditTextView::translateUsingTouchLocation(ui::Point p) {
    ui::Point c = center();
    c.x += p.x - touchStart_.x;
    c.y += p.y - touchStart_.y;
    if (preventsPositionOutsideSuperview_ && superview()) {
        const ui::Size s = superview()->bounds().size;
        const double hw = bounds().width() / 2, hh = bounds().height() / 2;
        // The lower limit is applied last, so a box wider or taller than its superview rests
        // against the left or top edge.
        if (c.x > s.width - hw) c.x = s.width - hw;
        c.x = std::max(c.x, hw);
        if (c.y > s.height - hh) c.y = s.height - hh;
        c.y = std::max(c.y, hh);
    }
    setCenter(c);
}

void MovingEditTextView::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (touches.empty()) return;
    if (delegate_) delegate_->tarvickDidBeginEditing(*this);
    borderView_->setHidden(false);
    const ui::Touch& t = touches.front();
    anchorPoint_ = anchorPointForTouchLocation(t.locationInView(this));
    touchStart_ = t.locationInView(superview());
    // isResizing reads the anchor chosen just above, so this check has to follow it. A move
    // measures inside the box instead of the superview.
    if (!isResizing()) touchStart_ = t.locationInView(this);
}

void MovingEditTextView::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (touches.empty()) return;
    const ui::Touch& t = touches.front();
    if (isResizing())
        resizeUsingTouchLocation(t.locationInView(superview()));
    else
        translateUsingTouchLocation(t.locationInView(this));
}

// Lifted and cancelled touches both end here; the grips stay visible.
void MovingEditTextView::endEditing() {
    if (delegate_) delegate_->tarvickDidEndEditing(*this);
}

void MovingEditTextView::touchesEnded(const std::vector<ui::Touch>&) {
    endEditing();
}
void MovingEditTextView::touchesCancelled(const std::vector<ui::Touch>&) {
    endEditing();
}

} // namespace zavrel::whiteboard
