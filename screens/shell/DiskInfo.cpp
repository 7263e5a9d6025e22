/*
 * Asks statvfs about the documents folder's file system and turns the answer into byte counts and
 * text. The three text methods take the float result of their byte counterparts, so a large size
 * is rounded before it is formatted: near 500 GB a float steps by 32768 bytes, far less than the
 * 0.01 GB shown.
 */
#include "screens/shell/DiskInfo.h"

#include <cstdio>
#include <sys/statvfs.h>

#include "platform/foundation/FileLocations.h"

namespace zavrel::screens {

namespace {

bool stat(int64_t& total, int64_t& free) {
    struct statvfs s {};
    if (statvfs(foundation::documentsDirectory().c_str(), &s) != 0) return false;
    // The block counts are in units of f_frsize, not f_bsize. f_bavail leaves out blocks reserved
    // for privileged users, so usedDiskSpaceInBytes counts those as used.
    total = int64_t(s.f_blocks) * int64_t(s.f_frsize);
    free = int64_t(s.f_bavail) * int64_t(s.f_frsize);
    return true;
}

} // namespace

float DiskInfo::totalDiskSpaceInBytes() {
    int64_t total = 0, free = 0;
    return stat(total, free) ? float(total) : 0.f;
}

float DiskInfo::freeDiskSpaceInBytes() {
    int64_t total = 0, free = 0;
    return stat(total, free) ? float(free) : 0.f;
}

float DiskInfo::usedDiskSpaceInBytes() {
    int64_t total = 0, free = 0;
    return stat(total, free) ? float(int64_t(total - free)) : 0.f;
}

std::string DiskInfo::memoryFormatter(int64_t bytes) {
    char text[64];
    // 1610612736 bytes give 1.5 and "1.50 GB"; 1048575 bytes stay below both limits and give
    // "1048575.00 bytes".
    double gb = double(bytes) / double(1 << 30);
    double mb = double(bytes) / double(1 << 20);
    if (gb >= 1)
        std::snprintf(text, sizeof text, "%.2f GB", gb);
    else if (mb >= 1)
        std::snprintf(text, sizeof text, "%.2f MB", mb);
    else
        std::snprintf(text, sizeof text, "%.2f bytes", double(bytes));
    return text;
}

std::string DiskInfo::totalDiskSpace() {
    return memoryFormatter(int64_t(totalDiskSpaceInBytes()));
}
std::string DiskInfo::freeDiskSpace() {
    return memoryFormatter(int64_t(freeDiskSpaceInBytes()));
}
std::string DiskInfo::usedDiskSpace() {
    return memoryFormatter(int64_t(usedDiskSpaceInBytes()));
}

} // namespace zavrel::screens
