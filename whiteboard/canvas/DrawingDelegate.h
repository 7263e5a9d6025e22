// What the canvas reports to its page view, which hands it on to the screen's command builders. Every
// report has an empty default, so a receiver overrides only what it needs.
#pragma once

#include <string>
#include <vector>

#include "whiteboard/command/FileUtils.h"

namespace zavrel::whiteboard {

class DrawingDelegate {
public:
    virtual ~DrawingDelegate() = default;
    using Values = std::vector<std::string>;

    virtual void synDrawLine(const Values&, const WbColor&, float /*width*/, int /*style*/) {}
    virtual void synDrawRect(const Values&, const WbColor&, float, int, int /*fill*/) {}
    virtual void synDrawCircle(const Values&, const WbColor&, float, int, int) {}
    virtual void synDrawEllipse(const Values&, const WbColor&, float, int, int) {}
    virtual void synBrush(const Values&, const WbColor&, float, int) {}
    virtual void synERASE(const Values&) {}
    virtual void synUndoControl() {}
    virtual void synRedoControl() {}
    virtual void updateUndoUI(int /*count*/, int /*atIndex*/) {}
    virtual void redoBackground() {}
    virtual void wb_edit(int /*index*/) {}
    virtual void synEditProperties(const WbColor&, float /*width*/, int /*index*/) {}
    virtual void synMoving(int /*index*/, float, float) {}
    virtual void movingBacground(int, int) {}
    virtual void synMarker(const Values&) {}
    virtual void textInput() {}
    virtual void endImageEdit() {}
};

} // namespace zavrel::whiteboard
