// Splits arbitrary text: the pieces put together give the text back, codes are table codes, and the
// placed view has a row for every line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screens/chat/EmoticonText.h"

namespace chat = zavrel::screens::chat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const chat::EmoticonTable table = {
        {":)", "a"}, {":))", "b"}, {"<3", "c"}, {"", "d"}, {"\xF0\x9F", "e"}};
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string joined;
    for (const chat::TextPiece& p : chat::getImageRange(text, table)) {
        if (p.emoticon >= 0 && table[static_cast<size_t>(p.emoticon)].code != p.text) std::abort();
        if (p.text.empty()) std::abort();
        joined += p.text;
    }
    if (joined != text) std::abort();
    const auto layout = chat::assembleMessage(text, table, [](const std::string&) {
        return ui::Size{7, 17};
    });
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (layout.frame.height() < 19.0 * static_cast<double>(lines) || layout.frame.width() > 270 + 18)
        std::abort();
    return 0;
}
