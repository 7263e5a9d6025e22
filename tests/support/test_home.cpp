/*
 * Gives a test binary a data folder of its own and finds the resources it reads. makeFreshHome
 * creates the folder, refuses one inside the user's real data or cache folder, and only then
 * publishes it in g_home and ZAVREL_HOME. The other folders hang below it: makeTempDir asks
 * testHome, which makes the home on first use.
 */
#include "tests/support/test_home.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace zavrel::test {

namespace {
std::string g_home;

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The folders the product writes to when ZAVREL_HOME is not set: a test must never reach them.
bool insideUserFolders(const std::filesystem::path& path) {
    const std::string home = envOr("HOME", "");
    if (home.empty()) return false;
    const std::filesystem::path real[] = {envOr("XDG_DATA_HOME", home + "/.local/share") + "/zavrel",
                                          envOr("XDG_CACHE_HOME", home + "/.cache") + "/zavrel"};
    std::error_code ec;
    const std::string p = std::filesystem::weakly_canonical(path, ec).string() + "/";
    for (const auto& r : real) {
        // The closing slash on both paths compares whole folder names: /d/zavrel-test/ does not
        // begin with /d/zavrel/, while /d/zavrel/ itself and what lies in it do.
        const std::string prefix = std::filesystem::weakly_canonical(r, ec).string() + "/";
        if (p.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}
} // namespace

std::string makeFreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zavrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary ZAVREL_HOME");
    if (insideUserFolders(pattern)) {
        ::rmdir(pattern.c_str());
        std::fprintf(stderr, "refusing to run a test in the user's own data folder (%s)\n", pattern.c_str());
        // _Exit ends the process at once, with no exit handlers or static destructors, so no test
        // gets to run.
        std::_Exit(2);
    }
    g_home = pattern;
    setenv("ZAVREL_HOME", g_home.c_str(), 1);
    return g_home;
}

// The reference is to g_home itself, so a later makeFreshHome changes what its holder reads.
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
