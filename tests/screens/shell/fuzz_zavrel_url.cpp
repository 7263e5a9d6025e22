// Any bytes as a link: parsed or refused; a parsed link never carries control characters in the user,
// the password or the party, and a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "screens/shell/ZavrelUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto url = zavrel::screens::parseZavrelUrl(text, &error);
    if (!url && error.empty()) __builtin_trap();
    if (url)
        for (const std::string* s : {&url->user, &url->password, &url->party})
            for (unsigned char c : *s)
                if (c < 0x20) __builtin_trap();
    return 0;
}
