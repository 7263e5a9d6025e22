// Private text helpers shared by the MSRP parsers and serialisers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/base/tsk_buffer.h"

namespace tmsrp_text {

inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_alnum(char c) {
    return is_alpha(c) || is_digit(c);
}

// RFC 4975 ident: ALPHANUM 3*31ident-char, ident-char = alphanum / "." / "-" / "+" / "%" / "=".
bool is_ident(std::string_view s);
// RFC 3261 token characters.
bool is_token(std::string_view s);
// Decimal digits only, at most 19 of them so the value fits int64_t; false otherwise.
bool parse_u63(std::string_view s, int64_t* value);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
// Appends to a kit buffer; false when it could not grow.
bool append(tsk_buffer_t* output, std::string_view s);
// A random ident of `size` alphanumerics for transaction and message ids.
std::string random_ident(size_t size);
// *field = new copy of s (freed first).
void assign(char** field, std::string_view s);

} // namespace tmsrp_text
