// The main tab bar's filter: which of the main interface file's tab entries the application keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}
namespace zavrel::screens {

// Keeps every entry except the 5th, 6th and 8th (1-based), in order.
std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs);

} // namespace zavrel::screens
