#include "whiteboard/canvas/DrawingPad.h"

#include "platform/ui/Font.h"
#include "platform/ui/Graphics.h"

namespace zavrel::whiteboard {

DrawingPad::DrawingPad(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    model_.setTextMeasure([](const std::string& text, const std::string& font, double size) {
        const ui::Size s = ui::measureText(text, ui::Font::named(font, size));
        return WbPoint{s.width, s.height};
    });
    // A rectangle request redraws that rectangle, out by the reach of an emboss shadow and smoothing.
    model_.setInvalidate([this](const std::optional<WbRect>& r) {
        if (onCanvasChanged) onCanvasChanged();
        if (!r) return setNeedsDisplay();
        constexpr double kMargin = 8;
        setNeedsDisplayInRect(
            {r->x - kMargin, r->y - kMargin, r->width + 2 * kMargin, r->height + 2 * kMargin});
    });
    model_.setReleaseBuffer([this] { buffer_->releaseBuffer(); });
    buffer_ = std::make_shared<DrawBuffer>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    buffer_->setBufferDelegate(this);
    buffer_->setModel(&model_);
    addSubview(buffer_);
    setPaintMode(kModeBrush);
}

DrawingPad::~DrawingPad() {
    buffer_->setBufferDelegate(nullptr);
    buffer_->setModel(nullptr);
}

void DrawingPad::setPaintMode(int mode) {
    const bool shown = (unsigned(mode) < 6) || mode == kModeSelect || mode == kModeMark;
    if (mode == kModeMark) {
        model_.regionMark({});
        buffer_->regionMark({});
        setNeedsDisplay();
    }
    buffer_->setHidden(!shown);
    model_.setPaintMode(mode);
    buffer_->setMPaintMode(mode);
    if (mode == kModeZoom) setNeedsDisplay();
}

void DrawingPad::setLineWidth(float w) {
    model_.setLineWidth(w);
    buffer_->setMyLineWidth(w);
}

void DrawingPad::setMLineColor(const WbColor& c) {
    model_.setMLineColor(c);
    buffer_->setLineColor(c);
}

void DrawingPad::setPaintStyle(int s) {
    model_.setPaintStyle(s);
    buffer_->setPaintStyle(s);
}

void DrawingPad::setFillMode(int f) {
    model_.setFillMode(f);
    buffer_->setFillMode(f);
}

void DrawingPad::setEditImageMode(bool on) {
    model_.setEditImageMode(on);
    buffer_->setIsEditImageMode(on);
}

void DrawingPad::regionMark(const WbRect& r) {
    model_.regionMark(r);
    buffer_->regionMark(r);
    buffer_->setNeedsDisplay();
    setNeedsDisplay();
}

void DrawingPad::markStart(const WbRect& rect) {
    buffer_->regionMark(rect);
    buffer_->setNeedsDisplay();
    model_.markStart(rect);
}

void DrawingPad::markBlind() {
    if (buffer_->isHidden()) {
        const WbRect m = model_.markRect();
        if (m.width != 0 && m.height != 0) setNeedsDisplay();
        return;
    }
    const WbRect m = buffer_->markRect();
    if (m.width == 0 || m.height == 0) return;
    buffer_->setNeedsDisplay();
}

void DrawingPad::synMoving(int index, float x, float y) {
    if (movingDelegate_) movingDelegate_->synMoving(index, x, y);
}

void DrawingPad::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (model_.isEditImageMode()) {
        model_.endImageEdit();
        setNeedsDisplay();
        return;
    }
    if (touches.size() != 1) return;
    const ui::Point p = touches.front().locationInView(this);
    currentPoint_ = {p.x, p.y};
    model_.setMLineMode(0);
    if (model_.mPaintMode() == kModeEdit) model_.selectForEdit(currentPoint_);
}

void DrawingPad::touchesMoved(const std::vector<ui::Touch>&) {}

void DrawingPad::touchesEnded(const std::vector<ui::Touch>&) {
    if (model_.isEditImageMode()) setEditImageMode(false);
}

void DrawingPad::drawRect(ui::GraphicsContext& target, const ui::Rect& rect) {
    // The canvas is a layer of its own over the page's background, kept between redraws: the
    // eraser's clear blend makes it transparent there instead of wiping the background picture, and
    // a new stroke is drawn onto it alone.
    painter_.paintKept(model_, target, frame().size, rect, buffer_->isHidden());
}

} // namespace zavrel::whiteboard
