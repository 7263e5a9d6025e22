// Presentation bodies as received: the document's local name must stay a plain base name inside the
// media folder, and a page value must give a page index only for a page number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/sip/NgnSMS.h"
#include "screens/call/PresentationModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zavrel::engine::NgnSMS body(text, "application/presentation+xml");
    for (const std::string* url : {&body.cmdValue(), &text}) {
        const std::string name = zavrel::call::presentationFileName(*url);
        if (name.empty() || name.size() > 128 || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos || name[0] == '.')
            std::abort();
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f) std::abort();
    }
    if (auto index = zavrel::call::presentationPageIndex(body.cmdValue())) {
        // Only digits, read as the page number (leading zeros allowed).
        if (body.cmdValue().find_first_not_of("0123456789") != std::string::npos ||
            std::strtoul(body.cmdValue().c_str(), nullptr, 10) != *index + 1ul)
            std::abort();
        (void)zavrel::call::presentationPageTitle(*index + 1, *index, true, nullptr);
    }
    return 0;
}
