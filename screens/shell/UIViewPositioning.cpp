/*
 * Thin wrappers over the anchor point that the view itself keeps.
 */
#include "screens/shell/UIViewPositioning.h"

namespace zavrel::screens {

ui::Point anchorPoint(const ui::View& view) {
    return view.anchorPoint();
}

void setOrigin(ui::View& view, double x, double y) {
    view.setAnchorPoint({x, y});
}

} // namespace zavrel::screens
