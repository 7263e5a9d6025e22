// Reads arbitrary bytes as a files-insert reply: either an error with no file, or a file whose id is
// not empty; never both, never neither.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cloud/GoogleDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = zavrel::cloud::readDriveFileReply(body);
    if (result.ok() != result.file.has_value()) std::abort();
    if (result.file && result.file->id.empty()) std::abort();
    if (!result.ok() && result.error.empty()) std::abort();
    return 0;
}
