// The participant screens' foot: two rounded buttons side by side along the bottom of the screen, the
// list above ending where they start.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace zavrel::meetings {

inline constexpr double kFootButtonsHeight = 52;

struct FootButtons {
    std::shared_ptr<ui::Button> left, right;
};

// Adds the two buttons (untitled) to the bottom of root; they keep to the bottom as root resizes.
FootButtons addFootButtons(ui::View& root);

} // namespace zavrel::meetings
