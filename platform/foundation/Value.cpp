/*
 * Reads property-list values as other types, and checks or repairs UTF-8 text. The conversions
 * switch on type(), which is the index of the variant v_, so the Type enum and the variant must
 * list their alternatives in the same order. Both UTF-8 functions walk the text with
 * validSequence.
 */
#include "platform/foundation/Value.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zavrel::foundation {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

namespace {
// Length of the valid UTF-8 sequence at the start of t, or 0 when it is not one.
size_t validSequence(std::string_view t) {
    // t must not be empty, as its first byte is read unchecked. The lead byte gives the length and
    // the top bits: C3 A9 gives n = 2 and cp = 3, then (3 << 6) | 0x29 = 0xE9.
    const auto b0 = uint8_t(t[0]);
    if (b0 < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if ((b0 & 0xE0) == 0xC0)
        n = 2, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0)
        n = 3, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0)
        n = 4, cp = b0 & 0x07;
    else
        return 0;
    if (t.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto b = uint8_t(t[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by length, to catch overlong forms: C0 80 decodes to 0, below 0x80.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
} // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = validSequence(text.substr(i));
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = validSequence(text.substr(i));
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte keeps valid text that follows a bad one: E2 82 41 becomes two
            // replacement characters and "A".
            ++i;
        }
    }
    return out;
}

const Value& Value::null() {
    static const Value v;
    return v;
}

namespace {
// Leading number of a string as strtod reads it, like NSString's doubleValue; 0 when none.
double leadingNumber(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}
} // namespace

bool Value::toBool(bool fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_);
    case Type::Integer:
        return std::get<int64_t>(v_) != 0;
    case Type::Real:
        return std::get<double>(v_) != 0;
    case Type::String: {
        const std::string& s = std::get<std::string>(v_);
        const char* p = s.c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        // Other words fall through to the number test: "no" gives false, "0.5" gives true.
        if (*p == 'Y' || *p == 'y' || *p == 'T' || *p == 't') return true;
        return leadingNumber(s) != 0;
    }
    default:
        return fallback;
    }
}

int64_t Value::toInt(int64_t fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
        return std::get<int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        // The limits lie just inside the int64_t range, since casting a double outside it is
        // undefined. Between them the cast cuts toward zero, -2.7 to -2.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return int64_t(d);
    }
    case Type::String:
        // Stops at the first non-digit, so "3.9" gives 3; a number too large is clamped to the
        // int64_t range.
        return std::strtoll(std::get<std::string>(v_).c_str(), nullptr, 10);
    default:
        return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
        return double(std::get<int64_t>(v_));
    case Type::Real:
        return std::get<double>(v_);
    case Type::String:
        return leadingNumber(std::get<std::string>(v_));
    default:
        return fallback;
    }
}

std::string Value::toString(const std::string& fallback) const {
    switch (type()) {
    case Type::String:
        return std::get<std::string>(v_);
    case Type::Bool:
        return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer:
        return std::to_string(std::get<int64_t>(v_));
    case Type::Real: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
        // The shortest form that reads back the same.
        for (int prec = 1; prec <= 17; ++prec) {
            char shortBuf[64];
            std::snprintf(shortBuf, sizeof shortBuf, "%.*g", prec, std::get<double>(v_));
            // 0.1 stops at precision 1; NaN equals nothing, itself included, so it ends up in buf.
            if (std::strtod(shortBuf, nullptr) == std::get<double>(v_)) return shortBuf;
        }
        return buf;
    }
    default:
        return fallback;
    }
}

const Value& Value::get(const std::string& key) const {
    if (const Dictionary* d = dictionary()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    // A stored null looks the same as a missing key here; contains() tells them apart.
    return null();
}

bool Value::contains(const std::string& key) const {
    const Dictionary* d = dictionary();
    return d && d->count(key);
}

Value& Value::operator[](const std::string& key) {
    // A value of any other type, not just null, is dropped here. The lookup below then adds a null
    // entry for a missing key.
    if (!isDictionary()) v_ = Dictionary{};
    return std::get<Dictionary>(v_)[key];
}

} // namespace zavrel::foundation
