// A location message's text and where the chat map's pieces come from.
#pragma once

#include <string>

#include "platform/location/LocationText.h"

namespace zavrel::screens::chat {

using location::LocationCoordinate;
using location::locationText;
using location::parseLocationText;

// Where the chat map's pieces come from.
struct MapSettings {
    std::string standardTiles, satelliteTiles, hybridTiles; // tile URL templates by map type
    std::string geocoderEndpoint;                           // the address search
    std::string directionsUrl;                              // the web map that gives directions
};

} // namespace zavrel::screens::chat
