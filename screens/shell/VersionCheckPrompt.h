// "Check Version..." of the settings screens: asks the application's version check off the main
// thread, then says "You are the newest version!" or offers the newer version's download.
#pragma once

#include <functional>
#include <string>

namespace ui {
class ActivityIndicator;
class View;
class Object;
} // namespace ui

namespace zavrel::screens {

// Blocking: returns the newer version, or empty when there is none (or no reply); sets the download
// address of a newer one.
using CheckVersion = std::function<std::string(std::string& updateUrl)>;

// The application's short version ("CFBundleShortVersionString"), as the About rows show it.
std::string bundleShortVersion();

// The screen's view stays inert and the indicator turns while the check runs.
void runVersionCheck(const ui::Object& screen, ui::View* screenView, ui::ActivityIndicator* indicator,
                     const CheckVersion& check);

} // namespace zavrel::screens
