/*
 * Checks, converts and generates the short strings that MSRP syntax is made of. The checks and the
 * number parser read views without allocating and accept a string only as a whole, so one bad
 * character fails it. Characters are compared with explicit ASCII ranges and lists, which keeps
 * the results independent of the C locale.
 */
#include "kit/msrp/tmsrp_text_p.h"

#include <cstring>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_token.h"

namespace tmsrp_text {

bool is_ident(std::string_view s) {
    if (s.size() < 4 || s.size() > 32 || !is_alnum(s[0])) return false;
    for (char c : s) {
        if (!is_alnum(c) && c != '.' && c != '-' && c != '+' && c != '%' && c != '=') return false;
    }
    return true;
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_alnum(c) && !std::strchr("-.!%*_+`'~", c)) return false;
    }
    return true;
}

// *value is written only on success, so a default preset by the caller survives a failure. "42" is
// built as 4, then 4 * 10 + 2.
bool parse_u63(std::string_view s, int64_t* value) {
    if (s.empty() || s.size() > 18) return false; // 18 digits always fit; no real size needs more
    int64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool append(tsk_buffer_t* output, std::string_view s) {
    return s.empty() || tsk_buffer_append(output, s.data(), s.size()) == 0;
}

std::string random_ident(size_t size) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out(size, 'a');
    unsigned char bytes[64];
    if (size > sizeof(bytes)) size = sizeof(bytes);
    if (tsk_random_bytes(bytes, size) != 0) {
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (unsigned char)tsk_random_u32();
    }
    // sizeof counts the terminating NUL, hence the - 1: the index runs from 0 to 61.
    for (size_t i = 0; i < size; ++i)
        out[i] = alphabet[bytes[i] % (sizeof(alphabet) - 1)];
    return out;
}

// s must not point into the old *field, which is freed before the copy is made.
void assign(char** field, std::string_view s) {
    tsk_free((void**)field);
    *field = tsk_strndup(s.data(), s.size());
}

} // namespace tmsrp_text
