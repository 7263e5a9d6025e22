/*
 * Maps a movie that may still be growing and finds the SPS and PPS in it. A mapping keeps the size
 * the file had at that moment, so a caller that wants later samples has to map again. Positions
 * are checked against the mapped size or the end of the moov box before bytes are read, because a
 * file can end in the middle of a box or a list.
 */
#include "hwvid/hwvid/MovieFile.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zavrel::hwvid {

std::shared_ptr<MappedFile> MappedFile::map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st = {};
    void* mapped = MAP_FAILED;
    // mmap refuses a length of zero, so an empty file ends as null. The mapping stays valid after
    // the descriptor is closed.
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        mapped = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    return std::shared_ptr<MappedFile>(new MappedFile((const uint8_t*)mapped, (size_t)st.st_size));
}

MappedFile::~MappedFile() {
    munmap(const_cast<uint8_t*>(data_), size_);
}

bool readLength(const uint8_t* data, size_t size, size_t pos, uint32_t* value) {
    // pos > size is tested first, since size - pos would wrap around otherwise.
    if (!data || pos > size || size - pos < 4) return false;
    *value = (uint32_t)data[pos] << 24 | (uint32_t)data[pos + 1] << 16 | (uint32_t)data[pos + 2] << 8 |
             (uint32_t)data[pos + 3];
    return true;
}

bool hasBoxType(const uint8_t* data, size_t size, size_t pos, const char type[4]) {
    return data && pos <= size && size - pos >= 4 && std::memcmp(data + pos, type, 4) == 0;
}

namespace {

// One list of the avcC record at p: a count byte (low five bits), then entries of a 16-bit length and a
// NAL unit. Returns the position after the list, or 0 when it is cut short.
size_t readNalList(const uint8_t* data, size_t end, size_t p, std::vector<uint8_t>* sps,
                   std::vector<uint8_t>* pps) {
    if (p >= end) return 0;
    const unsigned count = data[p++] & 0x1F;
    for (unsigned i = 0; i < count; ++i) {
        if (end - p < 2) return 0;
        const size_t n = (size_t)data[p] << 8 | data[p + 1];
        p += 2;
        if (end - p < n) return 0;
        // An empty entry has no header byte to take a type from.
        if (n) {
            const uint8_t type = data[p] & 0x1F;
            if (type == 7) sps->assign(data + p, data + p + n);
            if (type == 8) pps->assign(data + p, data + p + n);
        }
        p += n;
    }
    // The count byte at least has been passed, so a good position is never 0 and 0 can stand for
    // failure.
    return p;
}

} // namespace

bool readParameterSets(const uint8_t* data, size_t size, size_t moovPos, std::vector<uint8_t>* sps,
                       std::vector<uint8_t>* pps, std::string* error) {
    uint32_t moovSize = 0;
    if (!readLength(data, size, moovPos, &moovSize) || !hasBoxType(data, size, moovPos + 4, "moov") ||
        moovSize < 8) {
        if (error) *error = "moov not found";
        return false;
    }
    const size_t end = std::min(size, moovPos + (size_t)moovSize);
    size_t at = 0;
    // Scans byte by byte for the type instead of walking the nested boxes; the record starts right
    // behind the four letters.
    for (size_t p = moovPos + 8; p + 4 <= end; ++p) {
        if (std::memcmp(data + p, "avcC", 4) == 0) {
            at = p + 4;
            break;
        }
    }
    if (!at) {
        if (error) *error = "avcC not found";
        return false;
    }
    // configurationVersion, profile, compatibility, level, length size; then the SPS and PPS lists.
    size_t p = at + 5;
    if (p > end || !(p = readNalList(data, end, p, sps, pps)) || !readNalList(data, end, p, sps, pps)) {
        if (error) *error = "avcC record cut short";
        return false;
    }
    return true;
}

} // namespace zavrel::hwvid
