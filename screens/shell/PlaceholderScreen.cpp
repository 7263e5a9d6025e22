/*
 * Builds an empty titled screen inside a navigation controller that its own Done button dismisses.
 */
#include "screens/shell/PlaceholderScreen.h"

#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

std::shared_ptr<ui::ViewController> makePlaceholderScreen(const std::string& title) {
    auto screen = std::make_shared<ui::ViewController>();
    screen->setTitle(ui::localized(title));
    auto nav = std::make_shared<ui::NavigationController>(screen);
    // A strong capture would form a cycle, nav to screen to button to nav, and keep all three
    // alive.
    std::weak_ptr<ui::ViewController> weak = nav;
    screen->navigationItem().setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::localized("Done"), ui::BarButtonItemStyle::Done, [weak] {
            if (auto n = weak.lock()) n->dismissViewController(true);
        }));
    return nav;
}

} // namespace zavrel::screens
