/*
 * Stacks hidden rows at a start point in an overlay window, fans them out by animation and folds
 * them back on a touch. create() has to come before show(), because it makes the window, the rows
 * and the direction that the later steps read. When a finger lifts, itemAt() finds the row and
 * either dismissWithSelect() or dismiss() runs; both fold through closeAll() and end in
 * releaseMenu(), which lets the window go. The lambdas that finish a fold hold the menu, so it
 * lives until they have run.
 */
#include "screens/shell/StackMenu.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/shell/StackMenuItem.h"

namespace zavrel::screens {

namespace {

constexpr double kFanSeconds = 0.2;
constexpr double kCloseSeconds = 0.2;
constexpr double kDegreesPerItem = 2;
const char* const kWillChangeStatusBarFrame = "UIApplicationWillChangeStatusBarFrameNotification";
const char* const kDidChangeStatusBarFrame = "UIApplicationDidChangeStatusBarFrameNotification";

bool fansUpwards(int direction) {
    return direction == 1 || direction == 3;
}
bool startsLeft(int direction) {
    return direction == 1 || direction == 4;
}

} // namespace

StackMenu::StackMenu() : ui::View(ui::screenBounds()) {
    setBackgroundColor(ui::Color::clear());
    // Sees every finger, so that touches of more than one finger can be told apart and ignored.
    setMultipleTouchEnabled(true);
}

std::shared_ptr<StackMenu> StackMenu::create(const std::vector<std::string>& titles,
                                             const std::vector<ui::Image>& images, ui::Point start,
                                             ui::View* inView, double h, int direction) {
    auto menu = std::make_shared<StackMenu>();
    // Outside owners hold this handle; the window holds the menu itself. When the last handle goes
    // the menu lets its window go, so the window and the menu do not keep each other alive.
    struct Owner {
        std::shared_ptr<StackMenu> menu;
        ~Owner() {
            // The member is destroyed only after this body, so the menu is still alive while
            // releaseMenu() runs.
            if (menu) menu->releaseMenu();
        }
    };
    auto owner = std::shared_ptr<Owner>(new Owner{menu});
    // Comes before the rows because it also sets the menu's frame: the size read below already
    // leaves out the status bar.
    menu->createOverlayWindow();
    menu->menuDirection_ = direction;
    const ui::Size size = menu->bounds().size;
    // The longer list sets the number of rows: three titles and two images give three rows, the
    // last with an empty image.
    const size_t count = std::max(titles.size(), images.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string title = i < titles.size() ? titles[i] : std::string();
        const ui::Image image = i < images.size() ? images[i] : ui::Image();
        ui::Rect r;
        // The start point is a corner of the first row. With start (300, 400) and h 40, direction
        // 1 gives x 0, y 360, width 300, height 40, so the row's lower right corner lies on the
        // point.
        switch (direction) {
        case 1:
            r = ui::Rect(0, start.y - h, start.x, h);
            break;
        case 2:
            r = ui::Rect(start.x, start.y, size.width - start.x, h);
            break;
        case 3:
            r = ui::Rect(start.x, start.y - h, size.width - start.x, h);
            break;
        default:
            r = ui::Rect(0, start.y, start.x, h);
            break;
        }
        // With inView given, start is in that view's coordinates and is converted to the menu's;
        // without it, start is taken as the menu's own.
        if (inView) r = menu->convertRectFrom(inView->convertRect(r, nullptr), nullptr);
        auto item = std::make_shared<StackMenuItem>(r, title, image, startsLeft(direction) ? 2 : 0);
        // The margin on the side the rows spread to may stretch, so a row keeps its distance from
        // the opposite edge when the menu is resized.
        unsigned mask = fansUpwards(direction) ? ui::FlexibleTopMargin : ui::FlexibleBottomMargin;
        mask |= startsLeft(direction) ? ui::FlexibleLeftMargin : ui::FlexibleRightMargin;
        item->setAutoresizingMask(mask);
        item->setHidden(true);
        // The fade in show() starts from this value.
        item->setAlpha(0.5);
        // Touches on a row are the menu's.
        item->setUserInteractionEnabled(false);
        menu->addSubview(item);
        menu->items_.push_back(item);
    }
    // This pointer shares the count of owner but points at the menu, so dropping its last copy
    // runs ~Owner() even while the window still holds the menu.
    return std::shared_ptr<StackMenu>(owner, menu.get());
}

std::shared_ptr<StackMenu> StackMenu::showStackMenu(const std::vector<std::string>& titles,
                                                    const std::vector<ui::Image>& images, ui::Point start,
                                                    ui::View* inView, double h, int direction,
                                                    Block onSelectMenu) {
    // No parent is set yet: the caller has to pass one to setParentID() on the result to hear of
    // the choice.
    auto menu = create(titles, images, start, inView, h, direction);
    menu->show(std::move(onSelectMenu));
    return menu;
}

StackMenu::~StackMenu() {
    // The observers capture a bare this and must not outlive the menu. After releaseMenu() the
    // flag is already false.
    if (observing_) zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void StackMenu::createOverlayWindow() {
    overlayWindow_ = std::make_shared<ui::Window>(ui::screenBounds());
    overlayWindow_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    overlayWindow_->setBackgroundColor(ui::Color::black());
    overlayWindow_->setAlpha(0.8);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    overlayWindow_->makeKeyAndVisible();
    // Needs the menu to be held by a shared pointer already, so this cannot run from the
    // constructor.
    overlayWindow_->addSubview(sharedFromThis());
    adjustToStatusBar();
    auto& nc = zavrel::foundation::NotificationCenter::defaultCenter();
    for (const char* name : {kWillChangeStatusBarFrame, kDidChangeStatusBarFrame})
        nc.addObserver(this, name, [this](const zavrel::foundation::Notification&) { adjustToStatusBar(); });
    observing_ = true;
}

double StackMenu::getStatusBarHeight() {
    return ui::Application::sharedApplication().statusBarFrame().height();
}

// Cuts the status bar off the edge where it lies. Bounds of 320 by 480 and h 20 give (0, 20, 320,
// 460) for orientation 0 and (20, 0, 300, 480) for 3; for 1 and 2 only the size shrinks, as the
// bar is at the far edge.
ui::Rect StackMenu::rectInWindowBounds(const ui::Rect& b, int orientation, double h) {
    ui::Rect r = b;
    const bool landscape = orientation == 2 || orientation == 3;
    if (orientation == 3) r.origin.x += h;
    if (orientation == 0) r.origin.y += h;
    if (landscape)
        r.size.width -= h;
    else
        r.size.height -= h;
    return r;
}

// Writes only what differs, so a notification that changes nothing leaves the view untouched.
void StackMenu::setIfNotEqualTransform(const ui::AffineTransform& t, const ui::Rect& f) {
    if (!(transform() == t)) setTransform(t);
    if (!(frame() == f)) setFrame(f);
}

void StackMenu::adjustToStatusBar() {
    if (!overlayWindow_) return;
    // The desktop screen is always upright.
    const int orientation = 0;
    setIfNotEqualTransform(ui::AffineTransform::makeRotation(0),
                           rectInWindowBounds(overlayWindow_->bounds(), orientation, getStatusBarHeight()));
}

// The last two terms shift the turned plane so that p stays in place. A quarter turn about (10, 0)
// takes (20, 0) to (10, 10), clockwise on screen as y grows downwards.
ui::AffineTransform StackMenu::rotateAroundPoint(double th, ui::Point p) {
    const double c = std::cos(th), s = std::sin(th);
    return {c, s, -s, c, p.x - p.x * c + p.y * s, p.y - p.x * s - p.y * c};
}

// The pivot lies one menu width to the side, and its height is counted from the row's own y. In a
// menu 460 high, a row at y 300 gets 160 when the fan goes up and -300 when it goes down.
ui::Point StackMenu::centerPointForRotation(const StackMenuItem& item) const {
    const ui::Size size = bounds().size;
    const double y = item.frame().y();
    const double px = startsLeft(menuDirection_) ? size.width : -size.width;
    const double py = (menuDirection_ == 2 || menuDirection_ == 4) ? -y : size.height - y;
    return {px, py};
}

void StackMenu::show(Block block) {
    block_ = std::move(block);
    for (auto& item : items_)
        item->setHidden(false);
    const double step = fansUpwards(menuDirection_) ? -1 : 1;
    // The sign makes each turn carry the row further the way the fan already goes.
    const double sign = (menuDirection_ == 1 || menuDirection_ == 2) ? 1 : -1;
    ui::View::animate(kFanSeconds, [&] {
        for (size_t i = 0; i < items_.size(); ++i) {
            StackMenuItem& item = *items_[i];
            const ui::Rect f = item.frame();
            // The offset is added to the current frame, so the rows must still be stacked when
            // show() runs. In direction 4 with height 40, row 3 moves 120 down and turns by -6
            // degrees; row 0 stays put.
            item.setFrame(f.offsetBy(0, step * double(i) * f.height()));
            const double angle = double(i) * sign * kDegreesPerItem * M_PI / 180;
            // Follows setFrame() because the pivot is worked out from the row's y.
            item.setTransform(rotateAroundPoint(angle, centerPointForRotation(item)));
            item.setAlpha(1.0);
        }
    });
}

// Turns the four corners about the centre and takes the box around them. A 100 by 40 frame at the
// origin, turned a quarter, gives (30, -30, 40, 100).
ui::Rect StackMenu::coveredFrame(const ui::View& v) {
    const ui::Rect f = v.frame();
    const ui::AffineTransform t = v.transform();
    if (t.isIdentity()) return f;
    const ui::Point c = f.center();
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (ui::Point corner : {ui::Point{f.minX(), f.minY()}, ui::Point{f.maxX(), f.minY()},
                             ui::Point{f.minX(), f.maxY()}, ui::Point{f.maxX(), f.maxY()}}) {
        const ui::Point q = t.apply(corner - c);
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    return {c.x + x0, c.y + y0, x1 - x0, y1 - y0};
}

// Each test is made in the row's own coordinates, and where turned rows overlap the earlier one
// wins.
StackMenuItem* StackMenu::itemAt(ui::Point p) const {
    // Rows turn with their transforms; a row takes the points it covers as drawn.
    for (auto& item : items_)
        if (!item->isHidden() && item->pointInside(item->convertPointFrom(p, this))) return item.get();
    return nullptr;
}

// Null matches no row and so clears them all, as when a finger is between rows.
void StackMenu::clearHighlightWithExcept(StackMenuItem* except) {
    for (auto& item : items_)
        item->setHighlight(item.get() == except);
}

void StackMenu::closeAll(const ui::Rect& target, double alpha, std::function<void()> then,
                         const StackMenuItem* except) {
    auto keep = std::static_pointer_cast<StackMenu>(sharedFromThis());
    ui::View::animate(
        kCloseSeconds,
        [&] {
            for (auto& item : items_) {
                // The chosen row keeps its place here; dismissWithSelect() moves it in a second
                // animation.
                if (item.get() == except) continue;
                item->setFrame(target);
                item->setTransform(ui::AffineTransform::identity());
                item->setAlpha(alpha);
            }
        },
        [keep, then = std::move(then)](bool) { then(); });
}

void StackMenu::dismissWithSelect(StackMenuItem* selected) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& i) { return i.get() == selected; });
    // A null or foreign row closes the menu without a choice, and an empty list never reaches
    // front() below.
    if (it == items_.end() || items_.empty()) return dismiss();
    const int index = int(it - items_.begin());
    selected->setHighlight(true);
    const ui::Rect first = items_.front()->frame();
    // Keeps items_ alive, and with it the bare pointer selected, through both animations.
    auto keep = std::static_pointer_cast<StackMenu>(sharedFromThis());
    // The other rows fold first and the chosen one follows alone, so the parent hears of the
    // choice after two animations of 0.2 seconds.
    closeAll(
        first, 0.2,
        [keep, selected, first, index] {
            for (auto& item : keep->items_)
                if (item.get() != selected) item->setHidden(true);
            ui::View::animate(
                kCloseSeconds,
                [&] {
                    selected->setFrame(first);
                    selected->setTransform(ui::AffineTransform::identity());
                    selected->setAlpha(0.5);
                },
                [keep, index](bool) {
                    // The window is released before the parent is told, so whatever touchEvent()
                    // opens does not meet this overlay.
                    keep->releaseMenu();
                    if (keep->parentID_) keep->parentID_->touchEvent(index);
                });
        },
        selected);
}

void StackMenu::dismiss() {
    auto keep = std::static_pointer_cast<StackMenu>(sharedFromThis());
    // A menu without rows still passes through closeAll(), so its window is released the same way.
    const ui::Rect first = items_.empty() ? ui::Rect() : items_.front()->frame();
    closeAll(
        first, 0.2, [keep] { keep->releaseMenu(); }, nullptr);
}

// May run twice, at the end of a fold and again from ~Owner(): the second call finds the flag
// false and the window null, and does nothing more.
void StackMenu::releaseMenu() {
    block_ = nullptr;
    if (observing_) {
        zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
        observing_ = false;
    }
    if (!overlayWindow_) return;
    // The window goes now; its widgets may be delivering the touch that closed the menu, so they
    // are freed on the next turn of the main loop.
    auto window = std::move(overlayWindow_);
    // Hidden, it hands the keys back to the window below now.
    window->setHidden(true);
    zavrel::foundation::dispatchMain([window] { window->removeFromSuperview(); });
}

void StackMenu::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (touches.size() != 1) return;
    clearHighlightWithExcept(itemAt(touches.front().locationInView(this)));
}

void StackMenu::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (touches.size() != 1) return;
    clearHighlightWithExcept(itemAt(touches.front().locationInView(this)));
}

void StackMenu::touchesEnded(const std::vector<ui::Touch>& touches) {
    if (touches.size() != 1) return;
    // The place where the finger lifts decides, not where it went down, so sliding off the rows
    // closes the menu without a choice.
    StackMenuItem* item = itemAt(touches.front().locationInView(this));
    clearHighlightWithExcept(item);
    if (item)
        dismissWithSelect(item);
    else
        dismiss();
}

// Leaves the menu open, only without a highlight.
void StackMenu::touchesCancelled(const std::vector<ui::Touch>&) {
    clearHighlightWithExcept(nullptr);
}

} // namespace zavrel::screens
