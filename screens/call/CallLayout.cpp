/*
 * Places the call buttons horizontally from the bar width and the margin taken at load; y and
 * height are carried over from the button's present frame. The functions keep no state, so
 * repeating a call with the same input gives the same frames.
 */
#include "screens/call/CallLayout.h"

#include "screens/call/CallScreenStyle.h"

namespace zavrel::call {

AudioBottomFrames audioBottomFrames(AudioBottomMode mode, double W, double p, const ui::Rect& now) {
    AudioBottomFrames f;
    const double y = now.y(), h = now.height();
    switch (mode) {
    case AudioBottomMode::Incoming: {
        // With W 320 and p 20 each button is 140 wide: End spans 10 to 150, Accept 160 to 300.
        const double w = W / 2 - p;
        f.hangUp = {p / 2, y, w, h};
        f.accept = {W / 2, y, w, h};
        break;
    }
    case AudioBottomMode::HangUpKeepX:
        f.hangUp = {now.x(), y, W - 2 * p, h};
        break;
    case AudioBottomMode::KeypadClosed:
        f.hangUp = {p, y, W - 2 * p, h};
        break;
    case AudioBottomMode::KeypadOpen: {
        // With W 320 and p 20 the width is 145: End spans 10 to 155, the hide button 162 to 307.
        const double w = W / 2 - 0.75 * p;
        f.hangUp = {p / 2, y, w, h};
        f.hideNumpad = {0.75 * p + w + 2, y, w, h};
        break;
    }
    }
    return f;
}

VideoPickFrames videoIncomingFrames(double W, double x0, const ui::Rect& now) {
    const double w = W / 2 - x0;
    return {{x0 / 2, now.y(), w, now.height()}, {W / 2 + 2, now.y(), w, now.height()}};
}

ui::Rect videoEndOnlyFrame(double W, double x0, const ui::Rect& now) {
    return {x0, now.y(), W - 2 * x0, now.height()};
}

ToolbarSlots videoToolbarSlots(bool meeting, bool whiteboardVisible, bool documentVisible,
                               bool optionVisible) {
    ToolbarSlots s;
    if (meeting) {
        s.inviteShown = true;
        s.inviteX = 0;
        s.chatX = style::kToolSlot;
        s.chatShown = false;
    } else {
        s.chatShown = true;
        s.chatX = 0;
    }
    // Slot 0 belongs to invite or chat. With all three visible, whiteboard, document and option
    // take slots 1, 2 and 3; a hidden one leaves no gap.
    int slot = 1;
    if (whiteboardVisible) {
        s.whiteboardX = style::kToolSlot;
        slot = 2;
    }
    if (documentVisible) s.documentX = slot++ * style::kToolSlot;
    if (optionVisible) s.optionX = slot * style::kToolSlot;
    return s;
}

} // namespace zavrel::call
