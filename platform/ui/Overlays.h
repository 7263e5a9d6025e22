// Ready-made overlays: the progress overlay (status, success and error for a while), toasts and
// banners.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

class View;
class ViewController;

// The progress indicator ("HUD") of a screen's wait. Each screen has its own: a second screen's
// indicator never replaces or takes away another's, and there is none for the whole application. One
// shows only while its screen is in sight (another screen over it hides it until it shows again) and
// goes with the screen, so a screen left while its request is out never leaves a window blocked. It
// lies over the screen and its navigation bar (and moves with them): blockTouches keeps those inert
// (and Escape with them), never the tab bar, another screen or a window above (a call's page, an
// alert). A second show for the same screen replaces that screen's indicator.
class ProgressHUD {
public:
    enum class Kind { None, Activity, Progress, Success, Error, Info };

    // An indeterminate spinner with an optional status.
    static void showFor(const ViewController& screen, const std::string& status = {},
                        bool blockTouches = false);
    static void showProgressFor(const ViewController& screen, double progress,
                                const std::string& status = {});
    // A tick, a cross or an "i" with the status; dismissed after `seconds`.
    static void showSuccessFor(const ViewController& screen, const std::string& status, double seconds = 1.5);
    static void showErrorFor(const ViewController& screen, const std::string& status, double seconds = 1.5);
    static void showInfoFor(const ViewController& screen, const std::string& status, double seconds = 1.5);
    // Takes this screen's indicator away, never another's.
    static void dismissFor(const ViewController& screen);
    // What a tap on this screen's indicator (or on its mask) does, until its next show or dismiss; a tap
    // does nothing without one.
    static void setTapActionFor(const ViewController& screen, std::function<void()> onTap);
    // A number that changes on every show and dismiss of this screen's indicator (0 while it has none):
    // whoever showed it dismisses it only while the number is the one read after its show.
    static unsigned generationFor(const ViewController& screen);
    // This screen's indicator, whether or not it is in sight.
    static bool isShownFor(const ViewController& screen);
    static Kind kindFor(const ViewController& screen);
    static std::string statusFor(const ViewController& screen);

    // Every indicator goes (the program's end; a test's clean-up).
    static void dismissAll();

    // The indicators in sight: whether there is one, and the latest shown of them.
    static bool isVisible();
    static Kind kind();
    static std::string status();
    static double progress();
    static View* view();
    // One in sight keeps its screen from touches.
    static bool blocksTouches();

    // Every indicator shown, in sight or waiting behind its screen, oldest first.
    struct Shown {
        const ViewController* screen = nullptr;
        Kind kind = Kind::None;
        std::string status;
        bool blocking = false;
        bool inSight = false;
        unsigned generation = 0; // as generationFor
    };
    static std::vector<Shown> indicators();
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
