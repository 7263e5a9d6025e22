// A position as text: "<latitude>,<longitude>" as "%f,%f" writes it (a location message's body, the
// configured position of the location services). Read strictly: anything else (a missing part, a
// word, a number out of range) is no position.
#pragma once

#include <optional>
#include <string>

namespace zavrel::location {

struct LocationCoordinate {
    double latitude = 0, longitude = 0;
};

std::optional<LocationCoordinate> parseLocationText(const std::string& text);
std::string locationText(const LocationCoordinate& coordinate);

} // namespace zavrel::location
