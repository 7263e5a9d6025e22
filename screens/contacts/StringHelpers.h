// Small string operations the screens share. Indexes count UTF-16 units, as the toolkit's strings do.
// Out-of-range indexes are clamped and a missing argument is refused (false), so no caller can crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavrel::contacts {

// The characters from a up to, not including, b; both clamped to the string's length, and a start
// past the end gives the empty string.
std::string substringFrom(std::string_view text, long a, long b);
// Without leading and trailing white space and line breaks.
std::string trim(std::string_view text);
// Exact prefix test; false for a missing prefix or a prefix longer than the text.
bool startsWith(std::string_view text, std::optional<std::string_view> prefix);
// Whether the lower-case form of the text contains the lower-case form of the other (locale
// independent); an empty or missing other is not contained.
bool containsIgnoringCase(std::string_view text, std::optional<std::string_view> other);
// Without any "-", " ", "(" or ")".
std::string reformatTelephone(std::string_view text);

} // namespace zavrel::contacts

namespace zavrel::contacts {
// The locale-independent lower-case form.
std::string lowerCase(std::string_view text);
} // namespace zavrel::contacts
