// Helpers for tests that drive views the way a person does: real Qt mouse and touch events on the
// window that shows the view, typed keys, and the alerts, sheets and URLs the layer recorded.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace ui::testing {

// Where the view is drawn now in its superview, in pixels (its untransformed rectangle, or the box
// around it when transformed), edges rounded.
QRect pixelFrame(const View& view);
// The native editor inside a text input, or null.
QWidget* editorOf(const View& view);
// The pixel position of the view's corner in an ancestor.
QPoint pixelOffset(const View& view, const View& ancestor);
// Makes sure the view's host is shown (a view outside any window gets a desktop window of its own).
void ensureShown(const View& view);

// Mouse gestures, in the view's own coordinates (for a scroll view that is content coordinates, so
// drive scrolling through a view that does not scroll, such as its superview). They go through the
// window system path, so the same hit testing and grabbing as a real pointer apply. Every point is
// placed on the screen before the gesture starts.
void tap(const View& view, Point at);
void tap(const View& view); // the centre
void press(const View& view, Point at);
void moveTo(const View& view, Point at);
void release(const View& view, Point at);
// Press, move in `steps` steps and release.
void drag(const View& view, Point from, Point to, int steps = 8);
// Press, wait and release (a long press).
void longPress(const View& view, Point at, int holdMs = 700);
// A right-button click (the desktop's long press).
void rightClick(const View& view, Point at);
void doubleTap(const View& view, Point at);

// Two-finger touches.
void pinch(const View& view, Point centre, double startSpread, double endSpread, int steps = 6);
void twoFingerTap(const View& view, Point at);
// A control-wheel step at a point: the desktop's pinch (positive steps zoom in).
void wheel(const View& view, Point at, int steps, bool control = false);

// Keyboard: the focused widget inside the view (or the view's own widget) gets the keys.
void typeText(const View& view, const std::string& text);
// modifiers: Qt keyboard modifier flags.
void pressKey(const View& view, int qtKey, int modifiers = 0);
void pressReturn(const View& view);
// Escape to the window showing the view (Cancel or Back).
void pressEscape(const View& view);

// An image over pixels a test drew.
Image imageFromPixels(const QImage& pixels, double scale = 1);

// The desktop widget that shows the view (shown first).
QWidget* hostWidget(const View& view);
// What the desktop window showing the view displays now (its scene as composited).
QImage grabHost(const View& view);

// Renders the view as it is drawn now.
QImage grab(const View& view);
// Average colour of the view's pixels in a rectangle (view coordinates) as 0xAARRGGBB: the alpha is
// the mean coverage, the colour is weighted by coverage (0 when nothing is drawn).
unsigned averageColor(const View& view, const Rect& r);

// Compares what the view shows at 2x with a reviewed reference PNG (a path under the source tree,
// "tests/platform/ui/references/toast.png" say). Empty when they match: at most `tolerance` of the
// pixels differ by more than 32 in a channel; else why not. A missing reference, or
// ZAVREL_UPDATE_REFERENCES=1, writes the picture there and fails, for a person to look at it; with
// ZAVREL_UI_SNAPSHOTS set, the picture taken is also saved in that folder.
std::string compareWithReference(const View& view, const std::string& reference, double tolerance = 0.005);

// Runs queued calls and timers for the given time.
void wait(int ms);

// Alerts and sheets on screen now, and answering them the way a person does (a tap on the button).
std::vector<std::shared_ptr<AlertView>> shownAlerts();
std::vector<std::shared_ptr<ActionSheet>> shownActionSheets();
// Taps the button of the newest alert (or sheet) with that title; false when there is none.
bool answerAlert(const std::string& buttonTitle);
bool answerActionSheet(const std::string& buttonTitle);

} // namespace ui::testing
