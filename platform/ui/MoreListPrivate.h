// Private: the list behind a tab bar's "More" item.
#pragma once

#include <memory>

namespace ui {

class TabBarController;
class ViewController;

// Lists the tabs the bar has no room for; a row chosen shows its tab.
std::shared_ptr<ViewController> makeMoreList(TabBarController& tabs);
// The list shows the tabs as they are now.
void reloadMoreList(ViewController& list);

} // namespace ui
