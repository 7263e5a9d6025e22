// Private: small text helpers shared by the SIP parser, headers and URIs.
#pragma once

#include <strings.h>

#include <cstdint>
#include <string>
#include <string_view>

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
// Splits a header value on commas that are outside quotes and angle brackets. Returns false on an
// unterminated quote or bracket.
template <typename F> bool tsip_split_commas(std::string_view value, F&& each) {
    size_t start = 0;
    bool quoted = false, angle = false;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angle = true;
        } else if (c == '>') {
            angle = false;
        } else if (c == ',' && !angle) {
            if (!each(value.substr(start, i - start))) return false;
            start = i + 1;
        }
    }
    if (quoted || angle) return false;
    return each(value.substr(start));
}
// Non-negative decimal that fits `max`; false on anything else.
bool tsip_parse_uint(std::string_view text, uint64_t max, uint64_t* value);
