// Dropbox's JSON replies as received: a listing's entries always have a name and a path, a listing
// with more always has a cursor, and a link is never empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cloud/Dropbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto listing = zavrel::cloud::readDropboxListing(text, &error)) {
        for (const auto& e : listing->entries)
            if (e.filename.empty() || e.path.empty()) std::abort();
        if (listing->hasMore && listing->cursor.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    error.clear();
    if (auto link = zavrel::cloud::readDropboxSharedLink(text, &error)) {
        if (link->empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
