// The anchor point of a view: the point of its rectangle (in fractions of its size) that stays where
// it is when the anchor changes, and about which it turns. Views start anchored at their centre.
#pragma once

#include "platform/ui/View.h"

namespace zavrel::screens {

// Sets the anchor point to (x, y); the view moves so that its position (the anchor's place in the
// superview) stays, as the phone's layers do.
void setOrigin(ui::View& view, double x, double y);
ui::Point anchorPoint(const ui::View& view);

} // namespace zavrel::screens
