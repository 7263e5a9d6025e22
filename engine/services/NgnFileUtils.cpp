/*
 * Maps relative paths into the documents folder and does file work through error codes instead of
 * exceptions. Creating and listing folders takes paths relative to that folder, whereas the
 * existence, delete, move, date and writability calls use the path exactly as given. No state is
 * kept between calls.
 */
#include "engine/services/NgnFileUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"

namespace zavrel::engine {

namespace fs = std::filesystem;
using zavrel::foundation::Date;

std::string NgnFileUtils::getDocumentDirectory() {
    return zavrel::foundation::documentsDirectory();
}

std::string NgnFileUtils::generateFilePathFromFileOrDirectory(const std::string& relativePath) {
    // Appending as a path component: exactly one "/" between the two.
    std::string base = getDocumentDirectory();
    // Slashes at both ends are dropped: "/a/b/" becomes "a/b", while "" and "/" give the documents
    // folder itself.
    size_t start = relativePath.find_first_not_of('/');
    std::string rest = start == std::string::npos ? std::string() : relativePath.substr(start);
    if (rest.empty()) return base;
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return base + "/" + rest;
}

bool NgnFileUtils::isFileExist(const std::string& path) {
    std::error_code ec;
    // Looks at a link itself, not its target, so a dangling link exists: deleteFileWithPath()
    // removes it and moveFileFromSoure() will not move onto it.
    return fs::exists(fs::symlink_status(path, ec));
}

bool NgnFileUtils::createDirectory(const std::string& relativePath) {
    const std::string path = generateFilePathFromFileOrDirectory(relativePath);
    if (isFileExist(path)) return true;
    std::error_code ec;
    if (!fs::create_directory(path, ec)) {
        // A directory that appeared since the check above makes create_directory return false with
        // ec clear, hence the fallback text.
        tsk_system_warn("Create directory error: %s\n", ec ? ec.message().c_str() : "not created");
        return false;
    }
    return true;
}

bool NgnFileUtils::createDirectoryAndSubDirectory(const std::string& relativePath) {
    std::string sofar;
    bool ok = true;
    size_t pos = 0;
    while (pos <= relativePath.size()) {
        size_t slash = relativePath.find('/', pos);
        // The end of the string stands in for the last slash; pos then becomes size() + 1 and ends
        // the loop. "a//b" splits into "a", "" and "b", and the empty part is skipped.
        if (slash == std::string::npos) slash = relativePath.size();
        std::string part = relativePath.substr(pos, slash - pos);
        if (!part.empty()) {
            sofar += sofar.empty() ? part : "/" + part;
            // The call stands before && so that deeper levels are still tried after a failure.
            ok = createDirectory(sofar) && ok;
        }
        pos = slash + 1;
    }
    return ok;
}

std::optional<std::vector<std::string>> NgnFileUtils::listFileInDirectory(const std::string& relativePath,
                                                                          bool) {
    const std::string path = generateFilePathFromFileOrDirectory(relativePath);
    tsk_system_log("listFileInDirectory %s\n", path.c_str());
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool NgnFileUtils::deleteFileWithPath(const std::string& path) {
    if (!isFileExist(path)) return true;
    tsk_system_log("deleteFileWithPath %s\n", path.c_str());
    std::error_code ec;
    fs::remove_all(path, ec);
    const bool ok = !ec;
    tsk_system_log("deleteFileWithPath %i\n", ok ? 1 : 0);
    return ok;
}

bool NgnFileUtils::deleteAllFilesInDirectory(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return true;
    // Names are gathered first, because it is unspecified what a directory_iterator returns for
    // entries removed while it walks.
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    for (const auto& name : names)
        deleteFileWithPath(path + "/" + name);
    return true;
}

bool NgnFileUtils::moveFileFromSoure(const std::string& source, const std::string& destination) {
    std::error_code ec;
    if (!isFileExist(source)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (isFileExist(destination)) {
        // Moving never replaces an existing item silently.
        ec = std::make_error_code(std::errc::file_exists);
    } else {
        fs::rename(source, destination, ec);
        // A rename cannot cross file systems, so there the item is copied, folders with their
        // contents, and the source is removed only after the copy succeeded.
        if (ec == std::errc::cross_device_link) {
            ec.clear();
            fs::copy(source, destination, fs::copy_options::recursive, ec);
            if (!ec) fs::remove_all(source, ec);
        }
    }
    if (ec) {
        tsk_system_warn("Unable to move file: %s\n", ec.message().c_str());
        return false;
    }
    tsk_system_log("Move File successfully\n");
    return true;
}

Date NgnFileUtils::getFileLastModified(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Date::now();
    // Nanoseconds become the fraction: 10 s and 500000000 ns give 10.5.
    return Date{double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

bool NgnFileUtils::isDirectoryWritable(const std::string& path) {
    std::string why;
    return isDirectoryWritable(path, why);
}

bool NgnFileUtils::isDirectoryWritable(const std::string& path, std::string& why) {
    std::error_code ec;
    // This error is not consulted: when the folder cannot be made, the open below fails and errno
    // holds the reason.
    std::filesystem::create_directories(path, ec);
    const std::string probe = path + "/.write-check-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        TSK_DEBUG_WARN("NgnFileUtils: %s cannot be written: %s", path.c_str(), why.c_str());
        return false;
    }
    // A full disk can let a file be created and still refuse its data, so one byte is written too.
    const bool written = ::write(fd, "x", 1) == 1;
    // Read before close and unlink, which may change errno.
    if (!written) why = std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return written;
}

} // namespace zavrel::engine
