// Each test binary runs with a fresh, private ZAVREL_HOME.
#pragma once

#include <string>

namespace zavrel::test {

// Creates a fresh temporary folder, points ZAVREL_HOME at it and returns its path.
std::string makeFreshHome();
// The ZAVREL_HOME of this test binary.
const std::string& testHome();
// A new empty folder inside the test home, for one test's files.
std::string makeTempDir(const std::string& prefix = "t");
// Removes a folder and all it holds; quiet when it is not there.
void removeTree(const std::string& path);
// Folder of the repository's resources (resources/), from ZAVREL_RESOURCES or the source tree.
std::string resourcesDir();

} // namespace zavrel::test
