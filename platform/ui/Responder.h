// The responder chain: touches, motion (shake) and editing actions that a responder does not handle
// travel to its next responder: view, superview, controller, window, application.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger (or the mouse). Locations are kept in window coordinates.
struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    Point windowLocation;
    Point previousWindowLocation;
    double timestamp = 0; // seconds
    View* view = nullptr; // the view the touch began in

    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

enum class MotionType { None, Shake };

// The editing actions of the edit menu; custom menu items name their own.
namespace action {
inline constexpr const char* copy = "copy:";
inline constexpr const char* cut = "cut:";
inline constexpr const char* paste = "paste:";
inline constexpr const char* remove = "delete:";
inline constexpr const char* select = "select:";
inline constexpr const char* selectAll = "selectAll:";
} // namespace action

class Responder {
public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const { return nullptr; }

    // Touches: by default passed on to the next responder.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);

    // Motion: by default passed on to the next responder.
    virtual void motionBegan(MotionType motion);
    virtual void motionEnded(MotionType motion);
    virtual void motionCancelled(MotionType motion);

    // Editing actions: whether this responder does `name` now, and doing it (true when done).
    virtual bool canPerformAction(const std::string& name) const;
    virtual bool performAction(const std::string& name);
    // The first responder from here up the chain that can do the action, or null.
    Responder* targetForAction(const std::string& name);
    // Sends the action to its target up the chain; false when nobody does it.
    bool sendAction(const std::string& name);
};

} // namespace ui
