/*
 * Cuts text at a separator, after a number of characters or into pieces of limited size; the UTF-8
 * functions share one test for bytes that do not begin a character.
 */
#include "platform/foundation/TextSplit.h"

#include <algorithm>
#include <string_view>

namespace zavrel::foundation {

std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        // After a trailing separator start equals the size, where substr still gives the empty
        // last part.
        start = at + 1;
    }
}

namespace {
// Later bytes of a UTF-8 character have the form 10xxxxxx: é is C3 A9, and A9 masked with C0 gives
// 80.
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

size_t characterCount(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += !continuation(c);
    return n;
}

std::string firstCharacters(const std::string& text, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!continuation(text[i]) && n++ == count) return text.substr(0, i);
    return text;
}

std::vector<std::string> textPieces(const std::string& text, size_t maxBytes) {
    maxBytes = std::max<size_t>(maxBytes, 4); // room for any one character
    std::vector<std::string> pieces;
    size_t start = 0;
    while (text.size() - start > maxBytes) {
        const std::string_view window(text.data() + start, maxBytes);
        size_t end = window.rfind('\n');
        if (end == std::string_view::npos || end < maxBytes / 2) {
            const size_t space = window.rfind(' ');
            if (space != std::string_view::npos && space >= maxBytes / 2) end = space;
        }
        // Checked again because end may still be a line break in the first half.
        if (end != std::string_view::npos && end >= maxBytes / 2) {
            end += 1; // the break stays with the piece it ends
        } else {
            // More than maxBytes bytes remain, so text[start + end] exists. With maxBytes 4,
            // "abcé" would be cut inside é, so end steps back to 3.
            end = maxBytes;
            while (end > 0 && continuation(text[start + end]))
                --end;
        }
        pieces.push_back(text.substr(start, end));
        start += end;
    }
    // Only an empty text reaches this with nothing left; it gives one empty piece.
    if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace zavrel::foundation
