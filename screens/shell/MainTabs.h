// The main tab bar: the main interface file's tab entries, each with its title and glyph, and the
// filter that says which of them the application keeps.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}
namespace zavrel::screens {

// The main interface file's nine tab entries in order, each a navigation controller whose tab item has
// its localized title and its glyph; `settings` is the root screen of the Settings tab, `roots` those of
// other tabs by their title key; the rest are empty screens with their title (their screens come later).
std::vector<std::shared_ptr<ui::ViewController>>
makeMainTabs(std::shared_ptr<ui::ViewController> settings,
             std::map<std::string, std::shared_ptr<ui::ViewController>> roots = {});

// The desktop icon theme's symbolic glyph of a tab entry by its title key ("" when it has none).
std::string mainTabIconName(const std::string& title);

// Keeps every entry except the 5th, 6th and 8th (1-based), in order.
std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs);

} // namespace zavrel::screens
