/*
 * Clears both the background colour and the bar tint, from either constructor, so that a new
 * toolbar starts out transparent.
 */
#include "screens/shell/TransparentToolbar.h"

namespace zavrel::screens {

TransparentToolbar::TransparentToolbar() {
    applyTranslucentBackground();
}
TransparentToolbar::TransparentToolbar(const ui::Rect& frame) : ui::Toolbar(frame) {
    applyTranslucentBackground();
}

void TransparentToolbar::applyTranslucentBackground() {
    setBackgroundColor(ui::Color::clear());
    setBarTintColor(ui::Color::clear());
}

} // namespace zavrel::screens
