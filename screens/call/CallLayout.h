// The arithmetic of the call pages' buttons and toolbar slots, as pure functions returning frames.
#pragma once

#include "platform/ui/Geometry.h"

namespace zavrel::call {

// Audio page bottom bar: the hang-up button beside accept (incoming), alone, or beside the button that
// closes the keypad. W is the bar's width, p the hang-up button's x when the page loaded.
enum class AudioBottomMode {
    Incoming,     // "End" on the left half, "Accept" on the right half
    HangUpKeepX,  // states 2, 3, 5 without keypad: width W - 2p at the x it had
    KeypadClosed, // keypad just closed: x p, width W - 2p
    KeypadOpen,   // half-width "End" and the hide-keypad button beside it
};
struct AudioBottomFrames {
    ui::Rect hangUp;
    ui::Rect accept;     // Incoming only
    ui::Rect hideNumpad; // KeypadOpen only
};
AudioBottomFrames audioBottomFrames(AudioBottomMode mode, double W, double p, const ui::Rect& hangUpNow);

// Video page pick-up bar: "Deny" and "Accept" side by side while incoming, "End" alone while the call
// is set up. x0 is the hang-up button's x when the page loaded (not its x of the moment: the incoming
// layout runs at every event of a ringing call and would halve it each time).
struct VideoPickFrames {
    ui::Rect hangUp;
    ui::Rect pick;
};
VideoPickFrames videoIncomingFrames(double W, double x0, const ui::Rect& hangUpNow);
ui::Rect videoEndOnlyFrame(double W, double x0, const ui::Rect& hangUpNow);

// Video toolbar: the first slots of 44 points. A meeting shows the invite button first and hides
// the chat button; a one-to-one call shows the chat button first.
struct ToolbarSlots {
    bool inviteShown = false;
    double inviteX = 0;
    bool chatShown = false;
    double chatX = 0;
    double whiteboardX = -1; // -1: the button is not moved
    double documentX = -1;
    double optionX = -1;
};
ToolbarSlots videoToolbarSlots(bool meeting, bool whiteboardVisible, bool documentVisible,
                               bool optionVisible);

} // namespace zavrel::call
