#include "screens/shell/MainTabs.h"

namespace zavrel::screens {

std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs) {
    std::vector<std::shared_ptr<ui::ViewController>> kept;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const size_t position = i + 1;
        if (position == 5 || position == 6 || position == 8) continue;
        kept.push_back(tabs[i]);
    }
    return kept;
}

} // namespace zavrel::screens
