// A box the user drags across the page and, unless it only moves, resizes by its edges and corners.
// It holds one content view (a picture or a typed text waiting to become a page object) and shows a
// frame with grips once it is touched.
#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace zavrel::whiteboard {

class JXGripViewBorderView;
class MovingEditTextView;

// How a drag changes x, y, height and width: each -1, 0 or 1; all 0 moves the box.
struct JXTarvickAnchorPoint {
    float adjustsX = 0;
    float adjustsY = 0;
    float adjustsH = 0;
    float adjustsW = 0;
    bool operator==(const JXTarvickAnchorPoint&) const = default;
};

class JXTarvickDelegate : public virtual ui::Object {
public:
    virtual ~JXTarvickDelegate() = default;
    virtual void tarvickDidBeginEditing(MovingEditTextView&) {}
    virtual void tarvickDidEndEditing(MovingEditTextView&) {}
};

class MovingEditTextView : public ui::View {
public:
    explicit MovingEditTextView(const ui::Rect& frame);
    ~MovingEditTextView() override;

    ui::View* contentView() const { return contentView_.lock().get(); }
    // Replaces the content; it sits 10 points inside the box and takes no touches of its own.
    void setContentView(std::shared_ptr<ui::View> view);
    ui::Image imageContent() const { return imageContent_; }
    // Takes effect at the next setFrame.
    void setImageContent(const ui::Image& image) { imageContent_ = image; }
    void setFrame(const ui::Rect& frame) override;
    void showEditingHandles();

    double minWidth() const { return minWidth_; }
    void setMinWidth(double w) { minWidth_ = float(w); }
    double minHeight() const { return minHeight_; }
    void setMinHeight(double h) { minHeight_ = float(h); }
    bool preventsPositionOutsideSuperview() const { return preventsPositionOutsideSuperview_; }
    void setPreventsPositionOutsideSuperview(bool on) { preventsPositionOutsideSuperview_ = on; }
    bool movingModeOnly() const { return movingModeOnly_; }
    void setMovingModeOnly(bool on) { movingModeOnly_ = on; }
    JXTarvickDelegate* delegate() const { return delegate_; }
    void setDelegate(JXTarvickDelegate* d) { delegate_ = d; }

    JXGripViewBorderView* borderView() const { return borderView_.get(); }
    JXTarvickAnchorPoint anchorPoint() const { return anchorPoint_; }
    ui::Point touchStart() const { return touchStart_; }
    bool isResizing() const;
    JXTarvickAnchorPoint anchorPointForTouchLocation(ui::Point inBox) const;
    void resizeUsingTouchLocation(ui::Point inSuperview);
    void translateUsingTouchLocation(ui::Point inBox);

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;

private:
    void endEditing();

    std::shared_ptr<JXGripViewBorderView> borderView_;
    std::weak_ptr<ui::View> contentView_;
    ui::Image imageContent_;
    ui::Point touchStart_;
    float minWidth_ = 48;
    float minHeight_ = 48;
    JXTarvickAnchorPoint anchorPoint_;
    ui::Weak<JXTarvickDelegate> delegate_; // read as null once the delegate is gone
    bool preventsPositionOutsideSuperview_ = true;
    bool movingModeOnly_ = false;
};

} // namespace zavrel::whiteboard
