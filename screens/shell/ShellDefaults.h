// Start-up helpers of the application delegate: the default settings and the tab filter.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}
namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

// Registers "DefaultSetting.plist" of the resources as configuration defaults; without it, the
// built-in realm, P-CSCF port 5088, web server, transport "tcp" and STUN host.
void applyDefaultSettings(engine::NgnConfigurationService& config);

// Keeps every entry except the 5th, 6th and 8th (1-based), in order.
std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs);

} // namespace zavrel::screens
