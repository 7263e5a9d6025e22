/*
 * Converts, tests and encodes strings for the rest of the engine. The functions share no mutable
 * class state: the static strings and tables are constant, and the only changing state is the
 * per-thread generator behind the UUIDs and the C library's rand() sequence. Both digests run
 * through one OpenSSL helper and then the same hex writer that callers use directly. The two
 * Base64 directions must agree on one alphabet, which the encoder reads as a table and the decoder
 * as ranges.
 */
#include "engine/services/NgnStringUtils.h"

#include <cstdlib>
#include <openssl/evp.h>
#include <random>

#include "platform/foundation/Json.h"
#include "platform/foundation/StringsTable.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::engine {

using zavrel::foundation::Data;
using zavrel::foundation::Value;

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet, so the two must change together: 'a' gives 26, '0' gives 52.
// Anything else, '=' included, gives -1.
int base64Index(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One-shot digest; len receives the real size, so MD5's 16 bytes become 32 hex digits and SHA-1's
// 20 become 40. A failure in OpenSSL yields "", which callers cannot tell from the result for an
// absent string.
std::string digestHex(const EVP_MD* md, const std::string& s) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(s.data(), s.size(), out, &len, md, nullptr)) return {};
    return NgnStringUtils::hexString(Data(out, out + len));
}

bool isSpaceOrNewline(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// The reference is to a function-local static, so it stays valid after the call, unlike one to a
// temporary.
const std::string& NgnStringUtils::emptyValue() {
    static const std::string empty;
    return empty;
}

const std::string& NgnStringUtils::nullValue() {
    static const std::string null = "(null)";
    return null;
}

bool NgnStringUtils::isNullOrEmpty(const Value& v) {
    return v.isNull() || (v.isString() && v.string()->empty());
}

bool NgnStringUtils::isEmptyOrSpaceAndNewline(const std::string& s) {
    // An empty string never enters the loop and therefore counts as blank.
    for (unsigned char c : s)
        if (!isSpaceOrNewline(c)) return false;
    return true;
}

bool NgnStringUtils::contains(const std::optional<std::string>& s, const std::string& subString) {
    // Dereferencing selects the std::string overload below, so this does not call itself.
    return !s || contains(*s, subString);
}

bool NgnStringUtils::contains(const std::string& s, const std::string& subString) {
    // An empty subString is found at position 0, so the result is then true even for an empty s.
    return s.find(subString) != std::string::npos;
}

std::optional<std::string> NgnStringUtils::toNSString(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

std::string NgnStringUtils::objectToNSString(const Value& v) {
    if (v.isNull()) return {};
    if (v.isString()) return *v.string();
    if (v.isNumber()) return v.toString();
    // Whatever is neither null, string nor number is written out as JSON text.
    return zavrel::foundation::dumpJson(v);
}

// Reads 0xRRGGBB and ignores the bits above it: 0xFF8000 gives red 1.0, green 128/255 (about
// 0.502) and blue 0.
NgnColor NgnStringUtils::colorFromRGBValue(int rgb) {
    return NgnColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

std::optional<std::string> NgnStringUtils::stringBetweenString(const std::string& text,
                                                               const std::string& start,
                                                               const std::string& end) {
    size_t s = text.find(start);
    if (s == std::string::npos) return std::nullopt;
    // Stepping past start keeps its own characters from matching end, which matters when both
    // markers are equal. For "a[b]c" with "[" and "]", s becomes 2 and e is 3, giving "b";
    // adjacent markers give "" rather than none.
    s += start.size();
    size_t e = text.find(end, s);
    if (e == std::string::npos) return std::nullopt;
    return text.substr(s, e - s);
}

std::string NgnStringUtils::generateUuidString() {
    // Each thread seeds its own generator on first use, so concurrent calls need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        uint64_t r = rng();
        for (int j = 0; j < 8; ++j)
            b[i + j] = uint8_t(r >> (8 * j));
    }
    // These two masks must follow the random fill, which would overwrite them. For example 0xA7 in
    // b[6] becomes 0x47, and 0xE5 in b[8] becomes 0xA5.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

std::string NgnStringUtils::genRandStringLength(int n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (int i = 0; i < n; ++i)
        out += letters[std::rand() % 62];
    return out;
}

std::string NgnStringUtils::urlEncodedString(const std::string& s) {
    // Letters, digits and "-_.~" stay; the reserved set "!*'();:@&=+$,/?%#[]", blanks, controls and
    // non-ASCII bytes are escaped, exactly as the foundation's encoder does.
    return zavrel::foundation::urlEncode(s);
}

std::string NgnStringUtils::hexString(const Data& data) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string NgnStringUtils::md5(const std::optional<std::string>& s) {
    return s ? digestHex(EVP_md5(), *s) : "";
}

std::string NgnStringUtils::sha1(const std::optional<std::string>& s) {
    return s ? digestHex(EVP_sha1(), *s) : "";
}

// i advances by bytes while index counts characters, so multi-byte characters are kept or dropped
// whole: "aéb" yields "ab".
std::string NgnStringUtils::oddString(const std::string& s) {
    std::string out;
    size_t index = 0;
    for (size_t i = 0; i < s.size();) {
        // Length of the UTF-8 character starting at i; a stray byte counts as one.
        unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A multi-byte character cut off by the end of the string is clipped to the bytes that
        // remain, so i never passes s.size().
        len = std::min(len, s.size() - i);
        if (index % 2 == 0) out.append(s, i, len);
        i += len;
        ++index;
    }
    return out;
}

std::string NgnStringUtils::getTelephoneArea(const std::string& countryCode) {
    return zavrel::foundation::localizedString(countryCode, "countrycode");
}

std::string NgnStringUtils::getAgentString(const std::string& key) {
    if (auto v = zavrel::foundation::lookupLocalizedString(key, "agent")) return *v;
    return zavrel::foundation::localizedString(key);
}

std::string NgnStringUtils::base64Encoding(const Data& data) {
    return base64EncodingWithLineLength(data, 0);
}

std::string NgnStringUtils::base64EncodingWithLineLength(const Data& data, int lineLength) {
    std::string out;
    int sinceBreak = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        // Three bytes are packed into 24 bits and read back as four 6-bit indexes; absent bytes
        // stay zero and their digits become '='. The single byte 0x4D gives indexes 19 and 16,
        // hence "TQ==".
        uint32_t n = uint32_t(data[i]) << 16;
        if (left > 1) n |= uint32_t(data[i + 1]) << 8;
        if (left > 2) n |= data[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += left > 1 ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += left > 2 ? kBase64Alphabet[n & 63] : '=';
        sinceBreak += 4;
        // sinceBreak grows in fours, so a lineLength of 10 breaks after 12 characters. A shorter
        // last line gets no newline.
        if (lineLength > 0 && sinceBreak >= lineLength) {
            out += '\n';
            sinceBreak = 0;
        }
    }
    return out;
}

std::optional<Data> NgnStringUtils::base64Decoding(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    Data out;
    int group[4];
    int count = 0;
    for (unsigned char c : *s) {
        if (c == '=') break;
        int v = base64Index(c);
        // Skipping unknown characters lets the line breaks written by base64EncodingWithLineLength
        // pass through the decoder.
        if (v < 0) continue;
        group[count++] = v;
        if (count == 4) {
            // The cast to uint8_t drops the bits that belong to the previous byte.
            out.push_back(uint8_t((group[0] << 2) | (group[1] >> 4)));
            out.push_back(uint8_t((group[1] << 4) | (group[2] >> 2)));
            out.push_back(uint8_t((group[2] << 6) | group[3]));
            count = 0;
        }
    }
    // Handles a last group cut short by '=' or by the end of the text: two digits hold one byte,
    // three hold two. A lone digit carries only 6 bits and is dropped.
    if (count >= 2) out.push_back(uint8_t((group[0] << 2) | (group[1] >> 4)));
    if (count == 3) out.push_back(uint8_t((group[1] << 4) | (group[2] >> 2)));
    return out;
}

} // namespace zavrel::engine
