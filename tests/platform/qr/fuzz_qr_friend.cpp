// Reads arbitrary bytes as a scanned code. A friend id is never empty and never holds a line break or
// ">"; a friend code's id comes from its text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/qr/FriendCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::qr;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto code = readScannedCode(text);
    if (code.friendId) {
        const auto& id = *code.friendId;
        if (id.empty() || id.find_first_of("\n>") != std::string::npos) std::abort();
        if (text.find(id) == std::string_view::npos) std::abort();
    }
    if (code.kind == ScannedCode::Kind::Friend && !code.friendId) std::abort();
    if (code.firstLine.find('\n') != std::string::npos) std::abort();
    return 0;
}
