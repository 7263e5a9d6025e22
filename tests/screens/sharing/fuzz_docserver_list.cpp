// Reads arbitrary bytes as the group document list. A reply is either read (every entry it gives is
// kept, sizes finite) or refused with a reason and no entries.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "screens/sharing/DocumentServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::sharing;
    const auto reply = readDocumentList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply.ok() && !reply.documents.empty()) std::abort();
    for (const auto& document : reply.documents)
        if (!std::isfinite(document.fileSize)) std::abort();
    return 0;
}
