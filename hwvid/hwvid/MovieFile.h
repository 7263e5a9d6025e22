// Reading a movie file while it is written: its bytes mapped into memory, the box fields the read-back
// needs, and the parameter sets of its avcC record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zavrel::hwvid {

// A file's contents as they were when it was mapped, read-only. Shared so that a NAL unit taken from
// it stays valid after the reader has moved on to another file.
class MappedFile {
public:
    // Null when the file cannot be opened or is empty.
    static std::shared_ptr<MappedFile> map(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    const uint8_t* data_;
    size_t size_;
};

// The 32-bit big-endian number at pos; false when it does not lie wholly inside the data.
bool readLength(const uint8_t* data, size_t size, size_t pos, uint32_t* value);
// Whether the four bytes at pos are the box type (false beyond the end).
bool hasBoxType(const uint8_t* data, size_t size, size_t pos, const char type[4]);

// Reads the parameter sets from the avcC record inside the moov box at moovPos: every SPS (type 7)
// replaces *sps and every PPS (type 8) *pps. False, with the reason in *error, when there is no moov
// box there, no avcC record in it or the record is cut short; entries read before the cut are kept.
bool readParameterSets(const uint8_t* data, size_t size, size_t moovPos, std::vector<uint8_t>* sps,
                       std::vector<uint8_t>* pps, std::string* error);

} // namespace zavrel::hwvid
