// The whiteboard's tool settings, shared by its screen, tool bar and page view, and the mark the
// application leaves when the user logs out. One instance at a time; a new whiteboard screen starts
// from a fresh one. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "whiteboard/command/FileUtils.h"

namespace zavrel::whiteboard {

class WBData {
public:
    // The instance, made on first use with every field zero or empty.
    static WBData& getInstance();
    // Forgets the instance: the next getInstance makes a fresh one.
    static void resetInstance();

    std::optional<WbColor> lineColor; // none until a tool sets one
    float lineWith = 0;
    int paintMode = 0;
    bool isLogOut = false;

    void setIsLogOut(bool v) { isLogOut = v; }
};

} // namespace zavrel::whiteboard
