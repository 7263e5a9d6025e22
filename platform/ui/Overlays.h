// Ready-made overlays: the progress overlay (status, success and error for a while), toasts and
// banners.
#pragma once

#include <functional>
#include <string>

namespace ui {

class View;
class ViewController;

// One overlay in the middle of the screen at a time, like the phone's usual progress HUD.
class ProgressHUD {
public:
    enum class Kind { None, Activity, Progress, Success, Error, Info };

    // An indeterminate spinner with an optional status; blockTouches keeps the screen below inert.
    static void show(const std::string& status = {}, bool blockTouches = false);
    // The indicator of one screen: it shows only while that screen is in sight (another screen over
    // it hides it until it shows again) and goes with the screen, so a screen left while its request
    // is out never leaves the window blocked. It lies in the screen's window: blockTouches keeps that
    // screen and its navigation bar inert (and Escape with them), never the tab bar or a window above
    // (a call's page, an alert).
    static void showFor(const ViewController& screen, const std::string& status, bool blockTouches = false);
    static void showProgress(double progress, const std::string& status = {});
    // A tick, a cross or an "i" with the status; dismissed after `seconds`.
    static void showSuccess(const std::string& status, double seconds = 1.5);
    static void showError(const std::string& status, double seconds = 1.5);
    static void showInfo(const std::string& status, double seconds = 1.5);
    static void dismiss();
    // Dismisses the indicator only while it is this screen's: a late answer must not take away an
    // indicator that another screen shows meanwhile.
    static void dismissFor(const ViewController& screen);
    static void dismissAfter(double seconds);
    // What a tap on the indicator (or on the mask that blocks touches) does, until the next show or
    // dismiss; a tap does nothing without one.
    static void setTapAction(std::function<void()> onTap);
    // Does what a tap on the indicator does; false when a tap does nothing.
    static bool tap();
    // Shown and keeping the screens below from touches.
    static bool blocksTouches();
    // A number that changes on every show and dismiss: whoever showed the indicator dismisses it only
    // while the number is the one it read after its show.
    static unsigned generation();

    static bool isVisible();
    static Kind kind();
    static std::string status();
    static double progress();
    static View* view(); // while visible
};

// A short message over a view that fades after a while; a new toast replaces the one shown.
class Toast {
public:
    static void show(View& over, const std::string& text, double seconds = 2.0);
    static bool isVisible();
    static std::string text(); // the toast shown now, or empty
    static void dismiss();
};

// A strip at the top of the screen (an incoming message, say); a tap runs onTap and hides it.
class Banner {
public:
    static void show(const std::string& title, const std::string& message, double seconds = 3.0,
                     std::function<void()> onTap = {});
    static bool isVisible();
    static std::string title();
    static std::string message();
    static View* view(); // while visible
    static void dismiss();
};

} // namespace ui
