/*
 * Turns a text, or a text with picture bytes, into the ordered messages that carry it, and checks
 * UTF-8. A four-byte total length goes in front of the payload, which is then cut into pieces,
 * each carrying a three-byte header and the tag. Tags and identities draw on one atomic counter,
 * so concurrent callers get different numbers.
 */
#include "whiteboard/transport/WbFraming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zavrel::whiteboard {

namespace {

// Most significant byte first: 300 gives 00 00 01 2C.
std::string lengthPrefix(size_t n) {
    std::string out(4, '\0');
    out[0] = char((n >> 24) & 0xFF);
    out[1] = char((n >> 16) & 0xFF);
    out[2] = char((n >> 8) & 0xFF);
    out[3] = char(n & 0xFF);
    return out;
}

// Appends to out, so successive calls keep their order; empty bytes add no message.
void cut(std::vector<std::string>& out, std::string_view bytes, size_t most, const std::string& tag) {
    while (!bytes.empty()) {
        const size_t n = std::min(most, bytes.size());
        std::string message = wbPieceHeader(tag.size(), n);
        message += tag;
        message.append(bytes.data(), n);
        out.push_back(std::move(message));
        bytes.remove_prefix(n);
    }
}

// Milliseconds since 1970, never the same twice in this process.
int64_t uniqueMilliseconds() {
    static std::atomic<int64_t> last{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t prev = last.load();
    int64_t next;
    do {
        // A repeated or backward clock still moves on: last 1000 and now 1000 give 1001. A failed
        // exchange reloads prev, so next is computed again.
        next = now > prev ? now : prev + 1;
    } while (!last.compare_exchange_weak(prev, next));
    return next;
}

} // namespace

std::string wbPieceHeader(size_t tagLength, size_t pieceLength) {
    std::string h(3, '\0');
    // Top bit set, four bits of tag length, then 19 bits of piece length; larger values would be
    // masked. Tag 15 with piece 65536 gives F9 00 00.
    h[0] = char((0x80 | ((tagLength & 0xF) << 3) | ((pieceLength >> 16) & 0x7)) & 0xFF);
    h[1] = char((pieceLength >> 8) & 0xFF);
    h[2] = char(pieceLength & 0xFF);
    return h;
}

std::vector<std::string> wbFrameText(std::string_view text, const std::string& tag) {
    std::string payload = lengthPrefix(text.size());
    payload += text;
    std::vector<std::string> out;
    cut(out, payload, kWbTextPiece, tag);
    return out;
}

std::vector<std::string> wbFrameImage(std::string_view text, std::string_view image, const std::string& tag) {
    // The prefix counts text and image together, though the image starts in a piece of its own.
    std::string head = lengthPrefix(text.size() + image.size());
    head += text;
    std::vector<std::string> out;
    cut(out, head, kWbImagePiece, tag);
    cut(out, image, kWbImagePiece, tag);
    return out;
}

std::string wbMakeTag() {
    return "KT" + std::to_string(uniqueMilliseconds());
}

std::string wbMakeIdentity() {
    return std::to_string(uniqueMilliseconds()) + ".000000";
}

bool wbIsUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = (unsigned char)s[i];
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the sequence's last byte, so a character cut off at the end is refused.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = (unsigned char)s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0), values past 10FFFF and surrogates.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp < 0xE000))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace zavrel::whiteboard
