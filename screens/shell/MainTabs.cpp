/*
 * Builds the tab bar's navigation controllers from one fixed table, which also answers the icon
 * lookup by title key. The table's order carries through to the result, and the filter then drops
 * entries by position alone, so moving a row in the table changes which tabs survive.
 */
#include "screens/shell/MainTabs.h"

#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

namespace {

struct MainTab {
    const char* title; // the text key
    const char* icon;  // Adwaita's symbolic glyph
};

// The nine entries of the main interface file, in its order.
constexpr MainTab kMainTabs[] = {
    {"Messages", "mail-unread-symbolic"},
    {"Contacts", "x-office-address-book-symbolic"},
    {"Keypad", "input-dialpad-symbolic"},
    {"Meetings", "camera-web-symbolic"},
    {"Recents", "document-open-recent-symbolic"},
    {"Favorites", "starred-symbolic"},
    {"Push to Talk", "audio-input-microphone-symbolic"},
    {"Documents", "folder-documents-symbolic"},
    {"Settings", "emblem-system-symbolic"},
};

// The size the tab bar draws its glyphs at.
constexpr double kTabIconPoints = 28;

} // namespace

std::string mainTabIconName(const std::string& title) {
    for (const MainTab& t : kMainTabs)
        if (title == t.title) return t.icon;
    return "";
}

std::vector<std::shared_ptr<ui::ViewController>>
makeMainTabs(std::shared_ptr<ui::ViewController> settings,
             std::map<std::string, std::shared_ptr<ui::ViewController>> roots) {
    // A given settings screen replaces any "Settings" entry in `roots`; a null one leaves that
    // entry in force.
    if (settings) roots["Settings"] = std::move(settings);
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const MainTab& t : kMainTabs) {
        // A key without a screen yields null here and gets the titled empty screen below. The map
        // is this function's own copy, so the caller's stays as it was.
        std::shared_ptr<ui::ViewController> root = roots[t.title];
        if (!root) {
            root = std::make_shared<ui::ViewController>();
            root->setTitle(ui::localized(t.title));
        }
        auto nav = std::make_shared<ui::NavigationController>(root);
        nav->setTitle(ui::localized(t.title));
        nav->tabBarItem().setTitle(ui::localized(t.title));
        nav->tabBarItem().setImage(ui::Image::icon(t.icon, kTabIconPoints));
        tabs.push_back(nav);
    }
    return tabs;
}

std::vector<std::shared_ptr<ui::ViewController>>
filterTabs(const std::vector<std::shared_ptr<ui::ViewController>>& tabs) {
    std::vector<std::shared_ptr<ui::ViewController>> kept;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const size_t position = i + 1;
        // Applied to the full list from makeMainTabs, this drops Recents, Favorites and Documents
        // and leaves six of the nine.
        if (position == 5 || position == 6 || position == 8) continue;
        kept.push_back(tabs[i]);
    }
    return kept;
}

} // namespace zavrel::screens
