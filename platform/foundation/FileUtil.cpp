/*
 * Loads whole files and replaces them by way of a temporary file that is renamed over the target.
 * Reading and writing return false on failure and fill *error when the caller passed one. The
 * writer first makes the parent folder. The sweep for leftovers knows the writer's temporary files
 * by their names alone, so the name pattern must change in both places together.
 */
#include "platform/foundation/FileUtil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zavrel::foundation {

bool readFile(const std::string& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    out = ss.str();
    return true;
}

bool ensureDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Asks again instead of using the result of create_directories, which is false for a folder
    // that was already there.
    return std::filesystem::is_directory(path, ec);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error, unsigned mode,
                         bool durable) {
    // Reads errno at the moment of the call, so clean-up done before it has to put errno back.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + " " + path + ": " + std::strerror(errno);
        return false;
    };
    const std::filesystem::path target(path);
    if (target.has_parent_path() && !ensureDirectory(target.parent_path().string()))
        return fail("cannot create the folder of");
    // In the target's own folder, since rename cannot cross file systems.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create a temporary file for");
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may take fewer bytes than offered: of 10 it may take 4, and the next round offers the
    // other 6.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            return fail("cannot write");
        }
        p += n;
        left -= size_t(n);
    }
    // close runs even after a failed fsync, or the descriptor would leak.
    const bool synced = !durable || ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot flush");
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot replace");
    }
    return true;
}

int removeAtomicWriteLeftovers(const std::string& path) {
    const std::filesystem::path target(path);
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    // Collected first and removed after the walk, so the folder does not change under the
    // iterator.
    std::vector<std::filesystem::path> leftovers;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // For "a.plist" the prefix is "a.plist." (8 characters), so only names of 14 characters
        // can match.
        const std::string name = it->path().filename().string();
        // The name mkostemp made of "<name>.XXXXXX": six letters or digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + long(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c); }))
            continue;
        if (it->is_regular_file(ec)) leftovers.push_back(it->path());
    }
    int removed = 0;
    for (const auto& p : leftovers)
        removed += std::filesystem::remove(p, ec) ? 1 : 0;
    return removed;
}

} // namespace zavrel::foundation
