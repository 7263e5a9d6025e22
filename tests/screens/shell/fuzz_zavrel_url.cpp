// Any bytes as a link: parsed or refused; a parsed link never carries control characters in the user
// or the password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "screens/shell/ZavrelUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto url = zavrel::screens::parseZavrelUrl(text);
    if (url)
        for (const std::string* s : {&url->user, &url->password})
            for (unsigned char c : *s)
                if (c < 0x20) __builtin_trap();
    zavrel::screens::partyOfCallTarget(text);
    return 0;
}
