// Private: small text helpers shared by the SIP parser, headers and URIs.
#pragma once

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline bool tsip_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

inline bool tsip_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string_view tsip_trim(std::string_view s) {
    while (!s.empty() && tsip_is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && tsip_is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline int tsip_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Reads a quoted string starting at text[0] == '"', with backslash escapes. On success *end is the index
// just after the closing quote and *value the unescaped content. False when unterminated.
bool tsip_parse_quoted(std::string_view text, size_t* end, std::string* value);
// A display name: a quoted string or a sequence of tokens (blanks kept between them), or nothing.
bool tsip_parse_display_name(std::string_view text, std::string* value);
// Appends value as a quoted string, escaping '"' and '\\'.
void tsip_append_quoted(std::string_view value, std::string* out);
// Bytes that may stand in a token (RFC 3261 25.1), as a table built at compile time.
struct tsip_token_table_t {
    bool ok[256]{};
    constexpr tsip_token_table_t() {
        for (int c = 0; c < 256; ++c)
            ok[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '!' || c == '%' || c == '*' || c == '_' || c == '+' || c == '`' ||
                    c == '\'' || c == '~';
    }
};
inline constexpr tsip_token_table_t tsip_token_table{};
inline bool tsip_is_token_char(char c) {
    return tsip_token_table.ok[(unsigned char)c];
}

// True when text may hold a byte below 0x20 (tabs included): eight bytes per step, so that clean header
// values, the common case, are passed over quickly. Callers look at the bytes one by one when it is true.
inline bool tsip_may_have_control(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t x;
        memcpy(&x, text.data() + i, 8);
        if ((x - kOnes * 0x20) & ~x & kHigh) return true;
    }
    for (; i < text.size(); ++i)
        if ((unsigned char)text[i] < 0x20) return true;
    return false;
}

// Position of the first `separator` outside quoted strings and angle brackets, from `from`; npos when there
// is none. *broken is set when a quote or bracket is left open.
size_t tsip_find_outside(std::string_view value, char separator, size_t from = 0, bool* broken = nullptr);

// Splits a header value on commas that are outside quotes and angle brackets. Returns false on an
// unterminated quote or bracket, or when `each` refuses an item.
template <typename F> bool tsip_split_commas(std::string_view value, F&& each) {
    size_t start = 0;
    for (;;) {
        bool broken = false;
        size_t comma = tsip_find_outside(value, ',', start, &broken);
        if (broken) return false;
        if (!each(value.substr(start,
                               comma == std::string_view::npos ? std::string_view::npos : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Adds name: value to a list of header settings, replacing one of the same name (any case).
void tsip_headers_set(std::vector<std::pair<std::string, std::string>>* headers, const char* name,
                      const char* value);
void tsip_headers_unset(std::vector<std::pair<std::string, std::string>>* headers, const char* name);

// Non-negative decimal that fits `max`; false on anything else.
bool tsip_parse_uint(std::string_view text, uint64_t max, uint64_t* value);
