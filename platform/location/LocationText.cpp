/*
 * Converts between a coordinate and its "latitude,longitude" text. Reading splits at the only
 * comma, passes each half through a character check before strtod, then tests the ranges. Writing
 * keeps six decimals, so a round trip can move a value by up to 0.0000005 degrees.
 */
#include "platform/location/LocationText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zavrel::location {

namespace {

// The whole text as one finite number (blanks around it allowed).
std::optional<double> number(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    const size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const std::string digits = text.substr(b, e - b + 1);
    // Only what "%f" writes: sign, digits, one point.
    bool point = false, digit = false;
    // Bars forms that strtod itself would take, such as "1e5", "0x10" or "inf". "+.5" passes,
    // while "." fails for want of a digit.
    for (size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if ((c == '-' || c == '+') && i == 0) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digit = true;
    }
    if (!digit) return std::nullopt;
    errno = 0;
    const double value = std::strtod(digits.c_str(), nullptr);
    // strtod reports overflow through errno, which is why it is cleared just before the call.
    if (errno != 0 || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<LocationCoordinate> parseLocationText(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
    const auto latitude = number(text.substr(0, comma));
    const auto longitude = number(text.substr(comma + 1));
    if (!latitude || !longitude) return std::nullopt;
    if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
    return LocationCoordinate{*latitude, *longitude};
}

std::string locationText(const LocationCoordinate& c) {
    // The longest pair in range, "-90.000000,-180.000000", takes 22 characters.
    char text[96];
    std::snprintf(text, sizeof text, "%f,%f", c.latitude, c.longitude);
    return text;
}

} // namespace zavrel::location
