// A location message's text: "<latitude>,<longitude>" as "%f,%f" writes it. Read strictly: anything
// else (a missing part, a word, a number out of range) is no position, so it opens nothing.
#pragma once

#include <optional>
#include <string>

namespace zavrel::screens::chat {

struct LocationCoordinate {
    double latitude = 0, longitude = 0;
};

std::optional<LocationCoordinate> parseLocationText(const std::string& text);

// Where the chat map's pieces come from.
struct MapSettings {
    std::string standardTiles, satelliteTiles, hybridTiles; // tile URL templates by map type
    std::string geocoderEndpoint;                           // the address search
    std::string directionsUrl;                              // the web map that gives directions
};
std::string locationText(const LocationCoordinate& coordinate);

} // namespace zavrel::screens::chat
