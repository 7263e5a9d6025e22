// The thin frame with eight round grips that a movable box shows while it is being worked on.
#pragma once

#include "platform/ui/View.h"

namespace zavrel::whiteboard {

class JXGripViewBorderView : public ui::View {
public:
    JXGripViewBorderView();
    explicit JXGripViewBorderView(const ui::Rect& frame);

    // Upper left corners of the eight 10 x 10 grips, in drawing order.
    static std::vector<ui::Point> gripOrigins(ui::Size size);

protected:
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
};

} // namespace zavrel::whiteboard
