/*
 * Asks an HTTP endpoint for an address and turns the first result into a placemark. The request is
 * built on the caller's thread, sent and parsed on a detached one, and its outcome is posted to
 * the main thread. The worker holds its own request and callback and no pointer to the Geocoder,
 * so the object may go away during a lookup. Building the URL and parsing the reply are free
 * functions without shared state.
 */
#include "platform/location/Geocoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::location {

namespace {

// A JSON number or a text holding only one; none otherwise.
std::optional<double> numberOf(const nlohmann::json& v) {
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v.is_string()) return std::nullopt;
    const std::string text = v.get<std::string>();
    if (text.empty() || text.size() > 64) return std::nullopt;
    size_t used = 0;
    try {
        const double d = std::stod(text, &used);
        // stod stops at the first character it cannot use, so "50.1abc" uses 4 of 7 and is
        // refused. It also accepts "inf" and "nan", which the finite test keeps out.
        if (used != text.size() || !std::isfinite(d)) return std::nullopt;
        return d;
    } catch (...) {
        // stod throws when there are no digits or the value overflows; both count as no number.
        return std::nullopt;
    }
}

// Haversine great-circle distance on a sphere: one degree of latitude comes to about 111.2 km.
double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double earthKm = 6371.0, rad = M_PI / 180;
    const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push a slightly past 1, where asin would give NaN.
    return 2 * earthKm * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

} // namespace

std::optional<Placemark> parseGeocoderReply(const std::string& json) {
    nlohmann::json reply;
    // The empty test must come before front(), which is undefined on an empty array.
    if (!foundation::parseJson(json, reply) || !reply.is_array() || reply.empty()) return std::nullopt;
    const nlohmann::json& first = reply.front();
    if (!first.is_object() || !first.contains("lat") || !first.contains("lon")) return std::nullopt;
    const auto lat = numberOf(first["lat"]), lon = numberOf(first["lon"]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
    Placemark place;
    place.latitude = *lat;
    place.longitude = *lon;
    if (first.contains("display_name") && first["display_name"].is_string())
        place.name = first["display_name"].get<std::string>();
    // The box is optional: without a usable one the place is still returned, with radiusKm left at
    // 0.
    if (first.contains("boundingbox") && first["boundingbox"].is_array() &&
        first["boundingbox"].size() == 4) {
        const auto& box = first["boundingbox"];
        const auto south = numberOf(box[0]), north = numberOf(box[1]), west = numberOf(box[2]),
                   east = numberOf(box[3]);
        // All four sides must be in range, though only north and east enter the distance.
        if (south && north && west && east && std::fabs(*south) <= 90 && std::fabs(*north) <= 90 &&
            std::fabs(*west) <= 180 && std::fabs(*east) <= 180)
            place.radiusKm = distanceKm(place.latitude, place.longitude, *north, *east);
    }
    return place;
}

std::string geocoderRequestUrl(const std::string& endpoint, const std::string& text) {
    return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") +
           "q=" + foundation::urlEncode(text) + "&format=json&limit=1";
}

void Geocoder::geocodeAddressString(const std::string& text,
                                    std::function<void(std::optional<Placemark>)> done) {
    // An empty endpoint also returns here without calling done, so a caller must not wait for it.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos || endpoint_.empty()) return;
    foundation::URLRequest request;
    request.url = geocoderRequestUrl(endpoint_, text);
    std::thread([request, done = std::move(done)] {
        const auto response = foundation::sendSynchronousRequest(request);
        std::optional<Placemark> place;
        // A failed request, a status from 400 up and an unusable reply all leave place empty, and
        // done cannot tell them apart.
        if (response.ok() && response.status < 400) place = parseGeocoderReply(response.body);
        foundation::dispatchMain([done, place] {
            if (done) done(place);
        });
    }).detach();
}

} // namespace zavrel::location
