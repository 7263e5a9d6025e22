/*
 * Notes the finger's position on every touch event before the base button handles it. Anything the
 * base class triggers while handling an event can therefore already read the current point through
 * lastTouch().
 */
#include "screens/chat/VoiceNoteButton.h"

namespace zavrel::screens::chat {

VoiceNoteButton::VoiceNoteButton(const ui::Rect& frame) : ui::Button(frame, ui::ButtonType::System) {}

void VoiceNoteButton::keep(const std::vector<ui::Touch>& touches) {
    // An event without touches leaves the previous point in place.
    if (!touches.empty()) lastTouch_ = touches.front().locationInView(this);
}

void VoiceNoteButton::touchesBegan(const std::vector<ui::Touch>& touches) {
    keep(touches);
    ui::Button::touchesBegan(touches);
}

void VoiceNoteButton::touchesMoved(const std::vector<ui::Touch>& touches) {
    keep(touches);
    ui::Button::touchesMoved(touches);
}

void VoiceNoteButton::touchesEnded(const std::vector<ui::Touch>& touches) {
    keep(touches);
    ui::Button::touchesEnded(touches);
}

void VoiceNoteButton::touchesCancelled(const std::vector<ui::Touch>& touches) {
    keep(touches);
    ui::Button::touchesCancelled(touches);
}

} // namespace zavrel::screens::chat
