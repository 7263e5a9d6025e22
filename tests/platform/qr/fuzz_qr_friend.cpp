// Reads arbitrary bytes as a scanned code: friend codes, links and plain texts. A friend id is never
// empty and never holds a line break or ">"; a friend code's id comes from its text; the kind follows
// the first line alone (the text up to the first line break, less a carriage return).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/qr/FriendCode.h"

namespace {

bool hasScheme(const std::string& line, const std::string& scheme) {
    if (line.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != scheme[i]) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::qr;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto code = readScannedCode(text);
    if (code.friendId) {
        const auto& id = *code.friendId;
        if (id.empty() || id.find_first_of("\n>") != std::string::npos) std::abort();
        if (text.find(id) == std::string_view::npos) std::abort();
    }
    const std::string& first = code.firstLine;
    if (first.find('\n') != std::string::npos) std::abort();
    if (text.substr(0, first.size()) != first) std::abort();
    const bool friendLine = first.rfind("Friend", 0) == 0;
    const bool link = !friendLine && (hasScheme(first, "http://") || hasScheme(first, "https://"));
    const auto expected = friendLine ? ScannedCode::Kind::Friend
                          : link     ? ScannedCode::Kind::Link
                                     : ScannedCode::Kind::Text;
    if (code.kind != expected) std::abort();
    return 0;
}
