// Reads arbitrary bytes as a location message's "lat,lon" text: either no position, or one within
// range that writes back as text reading as the same position (to the six places "%f" keeps).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screens/chat/LocationText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::screens::chat;
    const auto position = parseLocationText(std::string(reinterpret_cast<const char*>(data), size));
    if (!position) return 0;
    if (!std::isfinite(position->latitude) || !std::isfinite(position->longitude) ||
        std::fabs(position->latitude) > 90 || std::fabs(position->longitude) > 180)
        std::abort();
    const auto again = parseLocationText(locationText(*position));
    if (!again || std::fabs(again->latitude - position->latitude) > 1e-6 ||
        std::fabs(again->longitude - position->longitude) > 1e-6)
        std::abort();
    return 0;
}
