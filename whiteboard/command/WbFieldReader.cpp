/*
 * Turns text fields from outside into numbers held to a range picked by kind. Each public read
 * parses the start of the field, compares it with the bound, and either returns the value or
 * records a refusal and returns 0. The refusal text is the reader's only state and is not reset
 * here, so a reader serves one command or entry. A returned 0 may be a real zero or a refused
 * value; only ok() tells them apart.
 */
#include "whiteboard/command/WbFieldReader.h"

#include <array>
#include <charconv>
#include <cmath>

#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

namespace {

struct Bound {
    const char* what;
    double low, high;
};

// Both ends are inclusive. The kinds' ranges all lie inside int, which whole() relies on when it
// narrows. A kind without a case falls to 0 .. 0 and would have every value but 0 refused.
Bound boundOf(WbNumber kind) {
    switch (kind) {
    case WbNumber::Coordinate:
        return {"coordinate", -kLargestPageSide, kLargestPageSide};
    case WbNumber::PictureSide:
        return {"picture side", 0, kLargestPageSide};
    case WbNumber::LineWidth:
        return {"line width", 0, 200};
    case WbNumber::TextSize:
        return {"text size", 0, 200};
    case WbNumber::ScrollOffset:
        return {"scroll offset", -kLargestPageSide * kLargestZoom, kLargestPageSide * kLargestZoom};
    case WbNumber::Zoom:
        return {"zoom", 0, kLargestZoom};
    case WbNumber::Page:
        return {"page number", 1, kLargestPageNumber};
    case WbNumber::PageCount:
        return {"page count", 0, kLargestPageNumber};
    case WbNumber::ObjectIndex:
        return {"object index", 0, 1000000};
    case WbNumber::ValueCount:
        return {"value count", 0, 10000000};
    case WbNumber::DrawIndex:
        return {"draw index", -1, 2147483647.0};
    case WbNumber::FillMode:
        return {"fill mode", 0, 2};
    case WbNumber::LineStyle:
        return {"line style", 0, 2};
    }
    return {"number", 0, 0};
}

// The fixed format keeps a bound readable, 10000000 and not 1e+07. The buffer need only hold the
// bounds passed here.
std::string shortText(double v) {
    std::array<char, 32> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), res.ptr);
}

// The leading integer of a field; false when it does not fit 64 bits.
bool leadingWhole(std::string_view field, int64_t& value) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    // from_chars takes a minus sign but not a plus, nor leading spaces, so both are stepped over
    // first.
    if (i < field.size() && field[i] == '+') ++i;
    value = 0;
    auto res = std::from_chars(field.data() + i, field.data() + field.size(), value);
    if (res.ec == std::errc::result_out_of_range) return false;
    if (res.ec != std::errc()) value = 0;
    return true;
}

} // namespace

void WbFieldReader::refuse(std::string_view field, const char* what, double low, double high) {
    // The first refusal stands, so the reason names the field that failed first.
    if (!refusal_.empty()) return;
    // A field of digits is shown by its start, so that it does not fill the log.
    const std::string shown =
        field.size() > 40 ? std::string(field.substr(0, 40)) + "..." : std::string(field);
    refusal_ =
        std::string(what) + " \"" + shown + "\" out of range " + shortText(low) + " .. " + shortText(high);
}

double WbFieldReader::number(std::string_view field, WbNumber kind) {
    const double value = leadingNumber(field);
    const Bound b = boundOf(kind);
    if (value >= b.low && value <= b.high) return value; // false for NaN
    refuse(field, b.what, b.low, b.high);
    return 0;
}

int WbFieldReader::whole(std::string_view field, WbNumber kind) {
    const Bound b = boundOf(kind);
    int64_t value = 0;
    // The range is tested before the narrowing, so int(value) only sees what fits. Reading stops
    // at the first non-digit: "3.7" gives 3.
    if (leadingWhole(field, value) && double(value) >= b.low && double(value) <= b.high) return int(value);
    refuse(field, b.what, b.low, b.high);
    return 0;
}

int32_t WbFieldReader::colour(std::string_view field) {
    int64_t value = 0;
    // Both spellings of the same bits are let in: 4294901760 and -65536 are each 0xFFFF0000 and
    // both return -65536.
    if (leadingWhole(field, value) && value >= INT32_MIN && value <= int64_t(UINT32_MAX))
        return int32_t(uint32_t(uint64_t(value)));
    refuse(field, "colour", double(INT32_MIN), double(UINT32_MAX));
    return 0;
}

} // namespace zavrel::whiteboard
