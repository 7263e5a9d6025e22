// Stateless string helpers used across the engine and the screens.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zavrel::engine {

// An opaque colour; components in 0..1.
struct NgnColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const NgnColor&) const = default;
};

class NgnStringUtils {
public:
    NgnStringUtils() = delete;

    static const std::string& emptyValue();
    static const std::string& nullValue(); // "(null)"

    // True for none, the null value, or the empty string (a blank is not empty).
    static bool isNullOrEmpty(const std::string& s) { return s.empty(); }
    static bool isNullOrEmpty(const char* s) { return !s || !*s; }
    static bool isNullOrEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }
    static bool isNullOrEmpty(const zavrel::foundation::Value& v);
    // True when nothing is left after trimming white space and line breaks at both ends.
    static bool isEmptyOrSpaceAndNewline(const std::string& s);
    // An absent string counts as containing any substring.
    static bool contains(const std::optional<std::string>& s, const std::string& subString);
    static bool contains(const std::string& s, const std::string& subString);

    static std::optional<std::string> toNSString(const char* text);
    // The UTF-8 bytes with a terminating zero, valid while s lives unchanged.
    static const char* toCString(const std::string& s) { return s.c_str(); }
    // "" for null, the string itself for a string, else its textual description.
    static std::string objectToNSString(const zavrel::foundation::Value& v);

    static NgnColor colorFromRGBValue(int rgb);
    // The text between the first start and the first end after it; none when either is missing.
    static std::optional<std::string> stringBetweenString(const std::string& text, const std::string& start,
                                                          const std::string& end);
    static std::string generateUuidString();
    // n characters of [a-zA-Z0-9] drawn with rand() % 62; "" for n <= 0.
    static std::string genRandStringLength(int n);
    static std::string urlEncodedString(const std::string& s);
    static std::string hexString(const zavrel::foundation::Data& data);
    // Lower-case hexadecimal digests of the UTF-8 bytes; "" for none.
    static std::string md5(const std::optional<std::string>& s);
    static std::string sha1(const std::optional<std::string>& s);
    // Characters at positions 0, 2, 4, ... (whole UTF-8 characters).
    static std::string oddString(const std::string& s);
    // Entries of the resource string tables "countrycode" and "agent" (else the default table).
    static std::string getTelephoneArea(const std::string& countryCode);
    static std::string getAgentString(const std::string& key);

    static std::string base64Encoding(const zavrel::foundation::Data& data);
    // Lines of lineLength characters rounded up to a multiple of four, each ended by "\n"; 0: one line.
    static std::string base64EncodingWithLineLength(const zavrel::foundation::Data& data, int lineLength);
    // Skips characters outside the alphabet; the first "=" ends the decoding. None for none.
    static std::optional<zavrel::foundation::Data> base64Decoding(const std::optional<std::string>& s);
};

} // namespace zavrel::engine
