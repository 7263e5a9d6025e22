// Screen, application and status-bar rectangles in the current interface orientation, and log
// helpers for rectangles and sizes. Main thread.
#pragma once

#include <functional>
#include <string>

namespace zavrel::engine {

struct NgnRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const NgnRect&) const = default;
};

struct NgnSize {
    float width = 0, height = 0;
    bool operator==(const NgnSize&) const = default;
};

class NgnScreenUtils {
public:
    NgnScreenUtils() = delete;

    // What the user interface reports. Interface orientations 3 and 4 are landscape.
    struct ScreenState {
        double systemVersion = 8;
        bool hasScreen = true;
        int statusBarOrientation = 1;
        NgnRect bounds;           // main screen bounds, in points
        NgnRect nativeBounds;     // the same in pixels
        NgnRect applicationFrame; // bounds less the status bar
        NgnRect statusBarFrame;
    };
    // The user-interface layer installs its own reader; the default one describes the phone-sized
    // screen of 320 x 568 points with a 20-point status bar, at ZAVREL_SCALE pixels per point.
    static void setScreenStateProvider(std::function<ScreenState()> provider);
    static ScreenState defaultScreenState();

    static NgnRect screenBounds();
    static NgnRect nativeScreenBounds();
    static NgnRect applicationFrame();
    static NgnRect statusBarFrame();

    // "<prefix>: [x, y, width, height]" and "<prefix>: [width, height]" with "%f" numbers.
    static void LogRect(const NgnRect& rect, const std::string& prefix);
    static void LogSize(const NgnSize& size, const std::string& prefix);
};

} // namespace zavrel::engine
