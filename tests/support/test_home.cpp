#include "tests/support/test_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace zavrel::test {

namespace {
std::string g_home;
}

std::string makeFreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zavrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary ZAVREL_HOME");
    g_home = pattern;
    setenv("ZAVREL_HOME", g_home.c_str(), 1);
    return g_home;
}

const std::string& testHome() {
    if (g_home.empty()) makeFreshHome();
    return g_home;
}

std::string makeTempDir(const std::string& prefix) {
    std::string pattern = testHome() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string resourcesDir() {
    if (const char* env = std::getenv("ZAVREL_RESOURCES")) return env;
    if (const char* src = std::getenv("ZAVREL_SOURCE_DIR")) return std::string(src) + "/resources";
    return "resources";
}

} // namespace zavrel::test
