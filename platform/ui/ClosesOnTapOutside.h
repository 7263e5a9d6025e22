// An overlay that a tap outside its content closes (a fan-out menu in a dimmed window of its own, a
// pop-up over a dimmed background). Escape does to the topmost one shown in the key window what that
// tap does: the key, like the tap, never reaches the screen beneath.
#pragma once

namespace ui {

class ClosesOnTapOutside {
public:
    virtual ~ClosesOnTapOutside() = default;
    // What a tap outside the content does (closing, or nothing for an overlay that stays).
    virtual void tapOutside() = 0;
};

} // namespace ui
