/*
 * Works out the application's folders from the environment, afresh on every call. ZAVREL_HOME
 * outranks the desktop's variables and gathers documents, caches, temporary files and pictures
 * under one folder. The writable folders pass through made(), which creates them, while the
 * pictures and resources lookups only name a place. Resources are searched from an explicit
 * setting outwards to the folders above the binary.
 */
#include "platform/foundation/FileLocations.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/foundation/FileUtil.h"

namespace zavrel::foundation {
namespace {

// An unset variable and an empty one both come back as "", so callers fall through to the next
// choice in either case.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string homeDir() {
    std::string h = env("HOME");
    return h.empty() ? "/tmp" : h;
}

std::string made(const std::string& path) {
    ensureDirectory(path);
    return path;
}

bool isDir(const std::filesystem::path& p) {
    // With an error_code, a missing or unreadable path counts as no folder instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

} // namespace

std::string documentsDirectory() {
    std::string home = env("ZAVREL_HOME");
    if (!home.empty()) return made(home);
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty()) return made(xdg + "/zavrel");
    return made(homeDir() + "/.local/share/zavrel");
}

std::string preferencesDirectory() {
    return made(documentsDirectory() + "/Preferences");
}

std::string cachesDirectory() {
    std::string home = env("ZAVREL_HOME");
    if (!home.empty()) return made(home + "/Caches");
    std::string xdg = env("XDG_CACHE_HOME");
    if (!xdg.empty()) return made(xdg + "/zavrel");
    return made(homeDir() + "/.cache/zavrel");
}

std::string temporaryDirectory() {
    std::string home = env("ZAVREL_HOME");
    if (!home.empty()) return made(home + "/tmp");
    std::string tmp = env("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    // The user id keeps users of a shared /tmp apart: with TMPDIR unset, user 1000 gets
    // /tmp/zavrel-1000.
    return made(tmp + "/zavrel-" + std::to_string(::getuid()));
}

std::string picturesDirectory() {
    std::string home = env("ZAVREL_HOME");
    if (!home.empty()) return home + "/Pictures";
    std::string folder;
    // Without the xdg-user-dir tool the shell prints no line, folder stays empty and ~/Pictures is
    // used.
    if (FILE* out = ::popen("xdg-user-dir PICTURES 2>/dev/null", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, out)) folder = line;
        ::pclose(out);
    }
    // fgets keeps the line's end, which would otherwise become part of the path.
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    return folder.empty() ? homeDir() + "/Pictures" : folder;
}

std::string executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string resourcesDirectory() {
    std::string fromEnv = env("ZAVREL_RESOURCES");
    // A setting that names no existing folder is passed over, and the search goes on beside the
    // binary.
    if (!fromEnv.empty() && isDir(fromEnv)) return fromEnv;
    std::filesystem::path dir = executableDirectory();
    if (dir.empty()) return {};
    if (isDir(dir / "resources")) return (dir / "resources").string();
    // A build folder inside the source tree: walk up to the folder that holds resources/ and the
    // top-level CMakeLists.txt.
    for (auto p = dir; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
        // Both must be there, so that an unrelated resources/ folder higher up is not taken for
        // the source tree's.
        if (isDir(p / "resources") && fileExists((p / "CMakeLists.txt").string()))
            return (p / "resources").string();
    }
    return {};
}

std::string resourcePath(const std::string& name) {
    std::string dir = resourcesDirectory();
    // An empty name would otherwise ask for the resources folder itself.
    if (dir.empty() || name.empty()) return {};
    std::string path = dir + "/" + name;
    return fileExists(path) ? path : std::string();
}

} // namespace zavrel::foundation
