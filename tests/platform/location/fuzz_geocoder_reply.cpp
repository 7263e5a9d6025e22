// Reads arbitrary bytes as a geocoder's reply: no place, or one in range with a finite radius of 0 or
// more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/location/Geocoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto place =
        zavrel::location::parseGeocoderReply(std::string(reinterpret_cast<const char*>(data), size));
    if (!place) return 0;
    if (!std::isfinite(place->latitude) || !std::isfinite(place->longitude) ||
        std::fabs(place->latitude) > 90 || std::fabs(place->longitude) > 180 ||
        !std::isfinite(place->radiusKm) || place->radiusKm < 0)
        std::abort();
    return 0;
}
