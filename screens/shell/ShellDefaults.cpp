/*
 * Seeds the configuration with default values and thins out a list of tabs by position; the two
 * functions share no state.
 */
#include "screens/shell/ShellDefaults.h"

#include "engine/services/NgnConfigurationService.h"

namespace zavrel::screens {

void applyDefaultSettings(engine::NgnConfigurationService& config) {
    // A list that loads ends the work here, so the values below are never mixed with it.
    if (config.loadDefaultSettingsList(engine::NgnConfigurationService::defaultSettingsListPath())) return;
    // No deployment is hard-wired: these name the operator's hosts by convention only.
    config.setDefaultStringWithKey("NETWORK_REALM", "sip.zavrel.example");
    config.setDefaultIntWithKey("NETWORK_PCSCF_PORT", 5088);
    config.setDefaultStringWithKey("NETWORK_WEBSERVER", "http://www.zavrel.example");
    config.setDefaultStringWithKey("NETWORK_TRANSPORT", "tcp");
    config.setDefaultStringWithKey("NATT_STUN_SERVER", "stun.zavrel.example");
}

std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs) {
    std::vector<std::shared_ptr<ui::ViewController>> kept;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const size_t position = i + 1;
        // With eight tabs, indices 0 to 3 and 6 stay; a list of four or fewer passes unchanged.
        if (position == 5 || position == 6 || position == 8) continue;
        kept.push_back(tabs[i]);
    }
    return kept;
}

} // namespace zavrel::screens
