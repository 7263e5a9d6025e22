// Sizes of the file system that holds the home folder, and their text.
#pragma once

#include <cstdint>
#include <string>

namespace zavrel::screens {

class DiskInfo {
public:
    DiskInfo() = delete;
    static float totalDiskSpaceInBytes();
    static float freeDiskSpaceInBytes();
    static float usedDiskSpaceInBytes();
    static std::string totalDiskSpace();
    static std::string freeDiskSpace();
    static std::string usedDiskSpace();
    // "%.2f GB" from 2^30 bytes, "%.2f MB" from 2^20, else "%.2f bytes".
    static std::string memoryFormatter(int64_t bytes);
    // Below 250,000,000 bytes (strictly).
    static bool isLow(double freeBytes) { return freeBytes < 2.5e8; }
};

} // namespace zavrel::screens
