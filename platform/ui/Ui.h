// Settings of the whole layer, the localisation table and snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;

// Test mode: animations finish at once (completions run inside the call) and alerts, sheets and
// opened URLs are recorded for the test to read. Off by default; tests turn it on.
void setTestMode(bool on);
bool isTestMode();

// Pixels per point: ZAVREL_SCALE (0.5 to 4) or 1. Set it before the first view is made.
double scale();
void setScale(double pixelsPerPoint);

// The phone-sized screen every window fills: 320 x 568 points, or 568 x 320 while a landscape-only
// screen shows (the desktop window takes that shape; nothing is drawn turned).
Rect screenBounds();
// Turns the screen to its landscape shape or back: the desktop window and every window that filled
// the screen take the new shape (their views follow their autoresizing). Main thread.
void setScreenLandscape(bool landscape);
bool isScreenLandscape();

// The text for an English key from resources/Localizable.strings; the key itself when the table or
// the entry is missing.
std::string localized(const std::string& key);

// Saves the view as it is drawn now to a PNG file; pixelScale <= 0 uses ui::scale(). False when the
// file cannot be written. The file is whole or absent: it is written beside and renamed.
bool snapshot(const View& view, const std::string& path, double pixelScale = 0);
// The same over an opaque background, as the view shows over what lies under it on screen.
bool snapshot(const View& view, const Color& background, const std::string& path, double pixelScale = 0);

// The view as it is drawn now, as 8-bit B, G, R, A bytes, rows of 4 x width bytes, over black; empty
// when it cannot be drawn. Main thread. For recorders that encode what a view shows.
struct SnapshotPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};
SnapshotPixels snapshotPixels(const View& view, double pixelScale = 0);

} // namespace ui
