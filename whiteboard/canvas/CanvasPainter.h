// Paints a page's model through the UI layer's graphics context. The graphics state runs on from one
// object to the next (a text after an emboss stroke keeps its shadow), as pages have always looked.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/Graphics.h"
#include "whiteboard/canvas/CanvasModel.h"

namespace zavrel::whiteboard {

ui::Color toUiColor(const WbColor& c);
ui::Path toUiPath(const CanvasPath& p);

class CanvasPainter {
public:
    // Paints the objects in force, the selection frame (in select and edit modes), flips the blink
    // phase and, with the overlay hidden, draws the marker in phase 0 (on an empty page too).
    void paint(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect, bool overlayHidden);

private:
    const ui::Image* picture(const std::shared_ptr<const WbPicture>& p);
    // Decoded pictures, dropped when no object holds them any more.
    std::map<std::shared_ptr<const WbPicture>, ui::Image> pictures_;
};

// The marker: a dot of 10 points from its origin for a 2-wide rectangle, else a red outline.
void paintMarker(ui::GraphicsContext& g, const WbRect& mark);

} // namespace zavrel::whiteboard
