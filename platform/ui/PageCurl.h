// The page curl: one view turned up like a sheet of paper from its bottom-right corner, showing
// another under it, or a curled sheet laid back down over another.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// Shows a page curled up by `progress` (0: flat, 1: gone) over what lies under it. The transition
// below uses one; a screen may drive one itself (a finger turning the page).
class PageCurlView : public View {
public:
    PageCurlView(const Rect& frame, Image page, Image under);
    double progress() const { return progress_; }
    // Inside View::animate the curl moves there over the animation's time.
    void setProgress(double progress);

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    Image page_, under_;
    double progress_ = 0;
};

enum class PageCurlDirection { Up, Down };

// Up: `from` curls away revealing `to`. Down: `to` comes down curled and lays flat over `from`. `to`
// takes from's place and frame in its superview; from leaves it. At once in test mode.
void pageCurlTransition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                        PageCurlDirection direction, double duration, std::function<void()> completion = {});

} // namespace ui
