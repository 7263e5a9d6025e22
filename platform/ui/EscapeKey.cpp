// The Escape key: Cancel or Back on the screen in front, as a person would tap it; and Return under an alert.
#include "platform/ui/Alert.h"
#include "platform/ui/ClosesOnTapOutside.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool isCancel(const BarButtonItemPtr& item) {
    if (!item || !item->isEnabled()) return false;
    if (item->isSystemItem()) return item->systemItem() == BarButtonSystemItem::Cancel;
    return item->title() == localized("Cancel") || item->title() == localized("Close");
}

// On screen: no hidden or transparent view above it, its middle inside its window (a page scrolled
// away is not).
bool shownOnScreen(const View& v) {
    for (const View* p = &v; p; p = p->superview())
        if (p->isHidden() || p->alpha() < 0.01 || !p->isUserInteractionEnabled()) return false;
    const Window* w = v.window();
    return w && w->bounds().contains(v.convertRect(v.bounds(), nullptr).center());
}

// The first view under `root`, depth first, that the test picks and a person can see.
template <typename Pick> View* findShown(View& root, const Pick& pick) {
    if (root.isHidden()) return nullptr;
    if (pick(root) && shownOnScreen(root)) return &root;
    for (const auto& sub : root.subviews())
        if (View* found = findShown(*sub, pick)) return found;
    return nullptr;
}

// The Cancel of a search being edited on the screen: the search ends before the screen is left.
Button* searchCancel(View& screen) {
    View* bar = findShown(screen, [](View& v) {
        auto* search = dynamic_cast<SearchBar*>(&v);
        return search && search->cancelButton();
    });
    return bar ? static_cast<SearchBar*>(bar)->cancelButton() : nullptr;
}

// A screen's own plain button that closes it (a camera's or a scanner's Cancel, a viewer's Back or
// Close): Cancel first, then Back or Close.
Button* closingButton(View& screen) {
    for (const char* title : {"Cancel", "Back", "Close"})
        if (View* found = findShown(screen, [&](View& v) {
                auto* b = dynamic_cast<Button*>(&v);
                return b && b->isEnabled() && b->currentTitle() == localized(title);
            }))
            return static_cast<Button*>(found);
    return nullptr;
}

// The topmost overlay shown under `root` that a tap outside closes: the last subview first, as drawn.
ClosesOnTapOutside* topmostOverlay(View& root) {
    if (root.isHidden() || root.alpha() < 0.01) return nullptr;
    const auto& subs = root.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto* found = topmostOverlay(**it)) return found;
    return dynamic_cast<ClosesOnTapOutside*>(&root);
}

bool tap(Button* button) {
    if (!button) return false;
    button->sendActionsForControlEvents(TouchUpInside);
    return true;
}

// The controller whose screen is in front: presentations first, then the selected tab and the top of
// a navigation stack, down to the last. The navigation controller it stands in, if any.
ViewController* frontController(ViewController* vc, NavigationController** nav) {
    while (vc) {
        if (ViewController* p = vc->presentedViewController()) {
            vc = p;
            *nav = nullptr;
        } else if (auto* tabs = dynamic_cast<TabBarController*>(vc); tabs && tabs->selectedViewController()) {
            vc = tabs->selectedViewController();
        } else if (auto* n = dynamic_cast<NavigationController*>(vc); n && n->topViewController()) {
            *nav = n;
            vc = n->topViewController();
        } else {
            return vc;
        }
    }
    return nullptr;
}

} // namespace

bool escapeKey() {
    auto alerts = AlertView::visibleAlerts();
    if (!alerts.empty()) return alerts.back()->cancelByUser();
    // The edit menu is above everything: the key closes it and leaves the screen as it is.
    if (MenuController::sharedMenuController().isMenuVisible()) {
        MenuController::sharedMenuController().setMenuVisible(false);
        return true;
    }
    // An indicator that keeps touches from the screens keeps the key from them too: a screen whose
    // request is out stays until its answer. The key does what a tap on the indicator does, if
    // anything ("Click To Cancel"). A window in front of the screen's (a call's page) keeps its key.
    if (indicatorBlocksWindow(Window::keyWindow())) {
        tapIndicatorIn(Window::keyWindow());
        return true;
    }
    auto sheets = ActionSheet::visibleSheets();
    if (!sheets.empty()) return sheets.back()->cancelByUser();
    Window* window = Window::keyWindow();
    // An overlay closed by a tap outside it (a fan-out menu, a pop-up) closes as that tap closes it.
    if (window)
        if (auto* overlay = topmostOverlay(*window)) {
            overlay->tapOutside();
            return true;
        }
    // A pop-over over the screen (the group path's list) closes as a tap outside it would.
    auto popovers = PopoverController::visiblePopovers();
    for (auto it = popovers.rbegin(); it != popovers.rend(); ++it)
        if (View* outside = (*it)->outsideView(); outside && outside->window() == window)
            return (*it)->cancelByUser();
    // A picker sheet over the bottom of the screen (a date, a row) is cancelled, and only that.
    if (auto picker = AbstractSarnel::shownSheet();
        picker && picker->masterView() && picker->masterView()->window() == window) {
        picker->actionPickerCancel();
        return true;
    }
    if (!window || !window->rootViewController()) return false;
    NavigationController* nav = nullptr;
    ViewController* front = frontController(window->rootViewController().get(), &nav);
    if (!front) return false;
    if (front->escapeKeyPressed()) return true;
    if (tap(searchCancel(*front->view()))) return true;
    NavigationItem& item = front->navigationItem();
    for (const auto& candidate : {item.leftBarButtonItem(), item.rightBarButtonItem()})
        if (isCancel(candidate)) {
            candidate->trigger();
            return true;
        }
    // A screen that hides the bar's own back button gives one of its own.
    if (const auto& left = item.leftBarButtonItem();
        left && left->isEnabled() && !left->isSystemItem() && left->title() == localized("Back")) {
        left->trigger();
        return true;
    }
    if (tap(closingButton(*front->view()))) return true;
    if (nav && (nav->viewControllers().size() > 1 || !nav->rootBackTitle().empty()) &&
        !nav->isNavigationBarHidden() && !item.hidesBackButton() && item.leftBarButtonItems().empty())
        return nav->goBack(true);
    return false;
}

bool returnKey() {
    auto alerts = AlertView::visibleAlerts();
    if (alerts.empty()) return false;
    const auto& alert = alerts.back();
    // A field of the alert's own takes its Return.
    if (View* typing = View::firstResponder();
        typing && alert->boxView() && typing->isDescendantOf(alert->boxView()))
        return false;
    alert->returnByUser();
    return true;
}

} // namespace ui
