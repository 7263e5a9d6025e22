// The live stroke overlay: a transparent view over the canvas that takes the touches in the drawing,
// select and mark modes, shows the stroke or shape growing under the pointer and reports the finished
// gesture to the canvas. A mouse press, drag and release are one touch; Escape and a lost pointer grab
// cancel it (the gesture ends without a report). The long-press recogniser only logs: a mouse user
// pausing mid-stroke keeps drawing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"
#include "platform/ui/View.h"
#include "whiteboard/canvas/CanvasModel.h"

namespace zavrel::whiteboard {

// What the overlay reports to the canvas.
class BufferDelegate {
public:
    virtual ~BufferDelegate() = default;
    virtual void lineFromPoint(const std::vector<std::string>& list) = 0;
    virtual void rectangleFromPoint(const std::vector<std::string>& list) = 0;
    virtual void ellipseFromPoint(const std::vector<std::string>& list) = 0;
    virtual void markStart(const WbRect& rect) = 0;
    virtual void circleFromPoint(WbPoint centre, WbPoint edge) = 0;
    virtual void brushWithArrayX(const std::vector<std::string>& list, int mode) = 0;
    virtual void synMoving(int index, float x, float y) = 0;
    virtual void endImageEdit() = 0;
};

class DrawBuffer : public ui::View {
public:
    explicit DrawBuffer(const ui::Rect& frame);

    void setBufferDelegate(BufferDelegate* d) { bufferDelegate_ = d; }
    // The canvas's model: select mode tests whatever list the canvas shows now.
    void setModel(CanvasModel* model) { model_ = model; }
    void setMPaintMode(int mode) { mPaintMode_ = mode, ++generation_; }
    int mPaintMode() const { return mPaintMode_; }
    void setLineColor(const WbColor& c) { lineColor_ = c, ++generation_; }
    void setMyLineWidth(float w) { myLineWidth_ = w, ++generation_; }
    void setPaintStyle(int s) { mPaintStyle_ = s, ++generation_; }
    void setFillMode(int f) { mFillMode_ = f, ++generation_; }
    void setIsEditImageMode(bool on) { isEditImageMode_ = on; }
    bool isEditImageMode() const { return isEditImageMode_; }
    void regionMark(const WbRect& r) { markRect_ = r; }
    const WbRect& markRect() const { return markRect_; }
    // Drops the preview; the overlay redraws itself half a second later.
    void releaseBuffer();

    // The gesture's points, x and y alternately, "%.1f".
    const std::vector<std::string>& pointArray() const { return mPointArray_; }
    const std::optional<CanvasPath>& preview() const { return tempPath1_; }
    const WbRect& objectBounds() const { return objectBounds_; }
    int movingObjectIndex() const { return movingObjectIndex_; }
    bool gestureOpen() const { return touchesBegan_; }
    int markCount() const { return markCount_; }
    // Draws the overlay as the view does (its layer included).
    void drawInto(ui::GraphicsContext& g) { drawRect(g, {0, 0, frame().size.width, frame().size.height}); }
    // Ends an open gesture without a report (Escape).
    void cancelGesture();

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;

    // The same steps, from points in the overlay (what the touch handlers call).
    void began(WbPoint at, WbPoint previous);
    void moved(WbPoint at, WbPoint previous);
    void ended(WbPoint at, WbPoint previous);

protected:
    void drawRect(ui::GraphicsContext& g, const ui::Rect& rect) override;

private:
    void paintPreview(ui::GraphicsContext& g, const CanvasPath& path);
    void paintFrameAndMarker(ui::GraphicsContext& g);
    void append(WbPoint p);
    void setPreview(CanvasPath p);
    void lineTo(WbPoint l);
    void brushRect(WbPoint l, bool ellipse);
    void brushCircle(WbPoint l);
    void brush(WbPoint l, WbPoint previous);
    void markerStep();
    void dropStep(WbPoint e);

    WbPoint currentPoint_, previousPoint1_, previousPoint2_;
    float myLineWidth_ = 3.0f;
    WbColor lineColor_ = WbColor::rgb(1, 0, 0);
    std::optional<CanvasPath> tempPath1_;
    int mPaintMode_ = 0;
    bool isTouchMove_ = false;
    std::vector<std::string> mPointArray_;
    bool isEditImageMode_ = false;
    WbRect objectBounds_;
    int movingObjectIndex_ = -1;
    WbRect markRect_;
    BufferDelegate* bufferDelegate_ = nullptr;
    int markCount_ = 0;
    CanvasModel* model_ = nullptr;
    WbPoint selectPoint_;
    int mPaintStyle_ = 0;
    bool touchesBegan_ = false;
    int mFillMode_ = 0;
    bool beginBrush_ = false;
    // The preview drawn so far, kept between redraws: a plain brush or eraser stroke only adds its
    // new segments (the picture is the same as drawing the whole stroke again). A new preview path or
    // a changed setting (generation_) draws it afresh.
    std::unique_ptr<ui::ImageContext> layer_;
    size_t layerElements_ = 0;
    unsigned generation_ = 0, layerGeneration_ = ~0u;
    // The touch was cancelled: its remaining moves and lift-off are ignored.
    bool cancelled_ = false;
    // The touch went down while a box was being placed: it only ends the placement.
    bool endsPlacement_ = false;
};

} // namespace zavrel::whiteboard
