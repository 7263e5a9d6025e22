// Addresses to places through a configured HTTP search endpoint that answers as Nominatim does: a
// JSON array of results with "lat", "lon" (texts of numbers), "display_name" and "boundingbox"
// (south, north, west, east). The first result is the place; its region's radius is the distance
// from its centre to the box's corner. Replies that are not such an array give no place.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zavrel::location {

struct Placemark {
    double latitude = 0, longitude = 0;
    double radiusKm = 0; // of its region
    std::string name;
};

std::optional<Placemark> parseGeocoderReply(const std::string& json);
// The endpoint with the query: "<endpoint>?q=<text, percent-encoded>&format=json&limit=1" (a
// "&" joins when the endpoint already has a query).
std::string geocoderRequestUrl(const std::string& endpoint, const std::string& text);

class Geocoder {
public:
    explicit Geocoder(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    // Looks the text up off the main thread; done hears the first place (or none) on the main thread.
    // A text of blanks asks nothing and hears nothing.
    void geocodeAddressString(const std::string& text, std::function<void(std::optional<Placemark>)> done);

private:
    std::string endpoint_;
};

} // namespace zavrel::location
