// Paints a page's model through the UI layer's graphics context. The graphics state runs on from one
// object to the next (a text after an emboss stroke keeps its shadow), as pages have always looked.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Graphics.h"
#include "whiteboard/canvas/CanvasModel.h"

namespace zavrel::whiteboard {

ui::Color toUiColor(const WbColor& c);
ui::Path toUiPath(const CanvasPath& p);

// One object as the painter put it on a layer (the painter's own record).
struct DrawnObject;

class CanvasPainter {
public:
    CanvasPainter();
    ~CanvasPainter();
    CanvasPainter(const CanvasPainter&) = delete;
    CanvasPainter& operator=(const CanvasPainter&) = delete;

    // Paints the objects in force, the selection frame (in select and edit modes), flips the blink
    // phase and, with the overlay hidden, draws the marker in phase 0 (on an empty page too).
    void paint(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect, bool overlayHidden);

    // The same picture, drawn over g within rect from a layer of the page kept between calls: the
    // objects added at the end since the last call are drawn onto the layer (the graphics state running
    // on from the last one drawn). The layers of the last pages shown are kept too. On any other change
    // (the model's edit revision, fewer objects in force, another page) the kept layer that differs
    // least from the objects in force is taken: when they are all alike (a page turned back to,
    // unchanged) it shows without drawing; when a few differ (changed, added, removed, undone) only the
    // rectangles their old and new ink covers are cleared and drawn again, with every object reaching
    // into them, in order; when most differ the layer is painted whole.
    // The selection frame and the marker go over it, not into it.
    void paintKept(CanvasModel& model, ui::GraphicsContext& g, ui::Size page, const ui::Rect& rect,
                   bool overlayHidden);
    // How many objects the last paintKept drew onto its layer (all of them after a repaint; an object
    // reaching into two redrawn rectangles counts twice).
    int lastDrawnObjects() const { return lastDrawn_; }
    // The rectangles the last paintKept redrew on its layer; empty after a whole repaint or none.
    const std::vector<ui::Rect>& lastRedrawnRects() const { return lastRects_; }

private:
    struct Kept;
    // Draws objects [from, to) of the model, skipping those whose ink (in `drawn`) misses rect; returns
    // how many were drawn.
    template <class State>
    int paintObjects(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect, State& state, int from,
                     int to, const std::vector<DrawnObject>& drawn);
    // Clears the rectangles of k's layer and draws the model's first n objects into each again.
    void repaintRects(Kept& k, CanvasModel& model, const std::vector<ui::Rect>& rects, int n,
                      const std::vector<DrawnObject>& drawn);
    void paintFrameAndMarker(CanvasModel& model, ui::GraphicsContext& g, bool overlayHidden);
    std::unique_ptr<Kept> kept_;
    // Layers of the pages shown before, the latest first.
    static constexpr size_t kEarlierLayers = 2;
    std::vector<std::unique_ptr<Kept>> earlier_;
    int lastDrawn_ = 0;
    std::vector<ui::Rect> lastRects_;

    const ui::Image* picture(const std::shared_ptr<const WbPicture>& p);
    // Decoded pictures, dropped when no object holds them any more.
    std::map<std::shared_ptr<const WbPicture>, ui::Image> pictures_;
};

// The marker: a dot of 10 points from its origin for a 2-wide rectangle, else a red outline.
void paintMarker(ui::GraphicsContext& g, const WbRect& mark);

} // namespace zavrel::whiteboard
