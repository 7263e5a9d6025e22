// The canvas of one whiteboard page (900 x 750 points): paints its CanvasModel, shows the live stroke
// overlay in the drawing, select and mark modes and takes the touches itself in the others (edit
// mode's selection, ending a picture's placement). Main thread only.
#pragma once

#include <functional>

#include <memory>

#include "platform/ui/View.h"
#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/canvas/CanvasPainter.h"
#include "whiteboard/canvas/DrawBuffer.h"

namespace zavrel::whiteboard {

class DrawingPad : public ui::View, public BufferDelegate {
public:
    explicit DrawingPad(const ui::Rect& frame = ui::Rect(0, 0, 900, 750));
    ~DrawingPad() override;

    CanvasModel& model() { return model_; }
    // After each change of the page's objects or its undo cursor (every redraw the model asks for).
    std::function<void()> onCanvasChanged;
    // What the last redraw did to the page's kept layer.
    const CanvasPainter& painter() const { return painter_; }
    DrawBuffer& bufferContext() { return *buffer_; }
    void setDrawingDelegate(DrawingDelegate* d) { model_.setDrawingDelegate(d); }

    void setPaintMode(int mode);
    int mPaintMode() const { return model_.mPaintMode(); }
    void setLineWidth(float w);
    void setMLineColor(const WbColor& c);
    void setPaintStyle(int s);
    void setFillMode(int f);
    void setEditImageMode(bool on);
    void hideBuffer() { buffer_->setHidden(true); }
    void showBuffer() { buffer_->setHidden(false); }

    // The marker: shown on the canvas while the overlay is hidden, on the overlay otherwise.
    void regionMark(const WbRect& r);
    void fingerMark(WbPoint p) { regionMark({p.x, p.y, 2, 2}); }
    // The blink step (every second, from the screen's timer).
    void markBlind();

    // BufferDelegate: the overlay's finished gestures.
    void lineFromPoint(const std::vector<std::string>& list) override { model_.lineFromPoint(list); }
    void rectangleFromPoint(const std::vector<std::string>& list) override {
        model_.rectangleFromPoint(list);
    }
    void ellipseFromPoint(const std::vector<std::string>& list) override { model_.ellipseFromPoint(list); }
    void markStart(const WbRect& rect) override;
    void circleFromPoint(WbPoint c, WbPoint e) override { model_.circleFromPoint(c, e); }
    void brushWithArrayX(const std::vector<std::string>& list, int mode) override {
        model_.brushWithArrayX(list, mode);
    }
    void synMoving(int index, float x, float y) override;
    void endImageEdit() override { model_.endImageEdit(); }

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;

    // A delegate that hears the canvas's reports and passes synMoving on (the model only stores).
    void setMovingDelegate(DrawingDelegate* d) { movingDelegate_ = d; }

protected:
    void drawRect(ui::GraphicsContext& g, const ui::Rect& rect) override;

private:
    CanvasModel model_;
    CanvasPainter painter_;
    std::shared_ptr<DrawBuffer> buffer_;
    DrawingDelegate* movingDelegate_ = nullptr;
    WbPoint currentPoint_;
};

} // namespace zavrel::whiteboard
