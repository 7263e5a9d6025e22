// Where the application keeps its files. Folders are created on first use.
#pragma once

#include <string>

namespace zavrel::foundation {

// $ZAVREL_HOME, else $XDG_DATA_HOME/zavrel, else ~/.local/share/zavrel.
std::string documentsDirectory();
// documents/Preferences: the files of user defaults and preference domains.
std::string preferencesDirectory();
// With ZAVREL_HOME: $ZAVREL_HOME/Caches; else $XDG_CACHE_HOME/zavrel, else ~/.cache/zavrel.
std::string cachesDirectory();
// With ZAVREL_HOME: $ZAVREL_HOME/tmp; else $TMPDIR (or /tmp)/zavrel-<uid>.
std::string temporaryDirectory();
// The pictures folder where saved pictures go: with ZAVREL_HOME, $ZAVREL_HOME/Pictures (tests and
// second windows write nothing outside their data folder); else the desktop's (xdg-user-dir
// PICTURES), else ~/Pictures. Not created here.
std::string picturesDirectory();
// $ZAVREL_RESOURCES, else resources/ beside the binary, else the source tree's resources/ found by
// walking up from the binary's folder. Empty when none exists.
std::string resourcesDirectory();
// Full path of a resource file, or empty when it is not there.
std::string resourcePath(const std::string& name);
// The folder that holds the running binary.
std::string executableDirectory();

} // namespace zavrel::foundation
