/*
 * Converts text to and from percent-encoded form. Both directions size the output for the worst
 * case, then fill it in one pass, so the write pointer needs no bounds check. The result is a
 * fresh allocation, or null when the allocation fails.
 */
#include "kit/base/tsk_url.h"

#include <cctype>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

bool is_unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

char* tsk_url_encode(const char* url) {
    if (!url) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    static const char digits[] = "0123456789ABCDEF";
    size_t len = std::strlen(url);
    // Three bytes per input byte covers text where everything is escaped. "a b" reserves 10 bytes
    // and uses 6 for "a%20b" and its terminator.
    auto* out = static_cast<char*>(tsk_malloc(len * 3 + 1));
    if (!out) return nullptr;
    char* w = out;
    for (const unsigned char* r = reinterpret_cast<const unsigned char*>(url); *r; ++r) {
        if (is_unreserved(*r)) {
            *w++ = static_cast<char>(*r);
        } else {
            *w++ = '%';
            *w++ = digits[*r >> 4];
            *w++ = digits[*r & 0x0F];
        }
    }
    *w = '\0';
    return out;
}

char* tsk_url_decode(const char* url) {
    if (!url) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    size_t len = std::strlen(url);
    auto* out = static_cast<char*>(tsk_malloc(len + 1));
    if (!out) return nullptr;
    char* w = out;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        int hi, lo;
        // The length test keeps both digits inside the text, so the last "%" of "100%" is copied
        // as is. Output is not rescanned: "%2541" becomes "%41".
        if (c == '%' && i + 2 < len && (hi = hex_value(url[i + 1])) >= 0 &&
            (lo = hex_value(url[i + 2])) >= 0) {
            *w++ = static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            *w++ = c == '+' ? ' ' : static_cast<char>(c);
        }
    }
    *w = '\0';
    return out;
}
