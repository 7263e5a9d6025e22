/*
 * Splits the bottom strip of a view into two equal buttons, measured once from the bounds root has
 * at the call.
 */
#include "screens/meetings/FootButtons.h"

namespace zavrel::meetings {

FootButtons addFootButtons(ui::View& root) {
    const double w = root.bounds().width(), h = root.bounds().height();
    auto button = [&](double x) {
        auto b = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
        // At width 320 each button is 145 wide, spanning 10 to 155 and 165 to 310.
        b->setFrame(ui::Rect(x, h - kFootButtonsHeight + 6, w / 2 - 15, kFootButtonsHeight - 12));
        b->setAutoresizingMask(ui::FlexibleTopMargin);
        root.addSubview(b);
        return b;
    };
    FootButtons foot;
    foot.left = button(10);
    foot.right = button(w / 2 + 5);
    return foot;
}

} // namespace zavrel::meetings
