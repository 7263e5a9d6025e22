// A PDF document's file list, stray text after its last "}" included, and the addresses of its files.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "whiteboard/pages/WbFileList.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const WbFileList list = parseFileList(text);
    if (list.ok == list.links.empty()) abort();
    if (!list.ok && list.error.empty()) abort();
    for (const auto& link : list.links) {
        const std::string url = pdfLink(link);
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) abort();
        for (unsigned char c : url)
            if (c <= ' ' || c >= 0x7F) abort(); // escaped: nothing a URL cannot hold
    }
    return 0;
}
