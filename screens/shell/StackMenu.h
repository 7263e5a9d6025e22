// A pop-up menu of titled icons over the whole screen, in a dimmed window of its own. The rows start
// stacked at one point and fan out, one row height apart and each turned 2 degrees further, in one of
// four directions. Touching a row closes the menu and reports the row's index to the parent;
// touching anywhere else closes it without a choice.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ClosesOnTapOutside.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {
class Window;
}

namespace zavrel::screens {

class StackMenuItem;

class EVentTouch : public virtual ui::Object {
public:
    virtual ~EVentTouch() = default;
    virtual void touchEvent(int index) = 0;
};

class StackMenu : public ui::View, public ui::ClosesOnTapOutside {
public:
    using Block = std::function<void(int)>;

    // Directions: 1 left and up, 2 right and down, 3 right and up, 4 left and down of the start point.
    static std::shared_ptr<StackMenu> create(const std::vector<std::string>& titles,
                                             const std::vector<ui::Image>& images, ui::Point startPoint,
                                             ui::View* inView, double itemHeight, int menuDirection);
    // The pointer returned is the menu's only outside owner: once every copy is dropped, the menu
    // closes and its window goes (the window holding the menu does not keep it alive).
    // Creates a menu and shows it. The block is kept, never called: the choice goes to the parent.
    static std::shared_ptr<StackMenu> showStackMenu(const std::vector<std::string>& titles,
                                                    const std::vector<ui::Image>& images,
                                                    ui::Point startPoint, ui::View* inView, double itemHeight,
                                                    int menuDirection, Block onSelectMenu);
    ~StackMenu() override;

    const std::vector<std::shared_ptr<StackMenuItem>>& items() const { return items_; }
    int menuDirection() const { return menuDirection_; }
    EVentTouch* parentID() const { return parentID_.get(); }
    void setParentID(EVentTouch* parent) { parentID_ = parent; }
    ui::Window* overlayWindow() const { return overlayWindow_.get(); }
    bool hasBlock() const { return bool(block_); }

    void show(Block block);
    void dismissWithSelect(StackMenuItem* item);
    void dismiss();
    void releaseMenu();
    void clearHighlightWithExcept(StackMenuItem* item);
    ui::Point centerPointForRotation(const StackMenuItem& item) const;
    // The rectangle a row covers on screen now, turned: the one touches are matched against.
    static ui::Rect coveredFrame(const ui::View& view);

    static double getStatusBarHeight();
    // Orientation 0 portrait, 1 upside down, 2 landscape left, 3 landscape right.
    static ui::Rect rectInWindowBounds(const ui::Rect& windowBounds, int statusBarOrientation,
                                       double statusBarHeight);
    void setIfNotEqualTransform(const ui::AffineTransform& transform, const ui::Rect& frame);
    // The turn by `radians` about a point, as an affine transform.
    static ui::AffineTransform rotateAroundPoint(double radians, ui::Point point);

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;
    // Closes without a choice (Escape too).
    void tapOutside() override { dismiss(); }

    StackMenu(); // use create()

private:
    void createOverlayWindow();
    void adjustToStatusBar();
    StackMenuItem* itemAt(ui::Point p) const;
    void closeAll(const ui::Rect& target, double alpha, std::function<void()> then,
                  const StackMenuItem* except);

    std::vector<std::shared_ptr<StackMenuItem>> items_;
    int menuDirection_ = 4;
    ui::Weak<EVentTouch> parentID_;
    Block block_;
    std::shared_ptr<ui::Window> overlayWindow_;
    bool observing_ = false;
};

} // namespace zavrel::screens
