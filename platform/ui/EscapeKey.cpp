// The Escape key: Cancel or Back on the screen in front, as a person would tap it.
#include "platform/ui/Alert.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool isCancel(const BarButtonItemPtr& item) {
    if (!item || !item->isEnabled()) return false;
    if (item->isSystemItem()) return item->systemItem() == BarButtonSystemItem::Cancel;
    return item->title() == localized("Cancel");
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
    if (!window || !window->rootViewController()) return false;
    NavigationController* nav = nullptr;
    ViewController* front = frontController(window->rootViewController().get(), &nav);
    if (!front) return false;
    if (front->escapeKeyPressed()) return true;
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
    if (nav && (nav->viewControllers().size() > 1 || !nav->rootBackTitle().empty()) &&
        !nav->isNavigationBarHidden() && !item.hidesBackButton() && item.leftBarButtonItems().empty())
        return nav->goBack(true);
    return false;
}

} // namespace ui
