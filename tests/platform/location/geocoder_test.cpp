// The geocoder against a fake search endpoint on loopback: an address finds its place and the
// region's radius; an unknown one, a malformed reply or a blank text gives none.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/location/Geocoder.h"
#include "tests/fixtures/geocoder_fake.h"
#include "tests/support/wait_until.h"

namespace loc = zavrel::location;

TEST(GeocoderReply, FirstResultWithItsRegion) {
    const auto place = loc::parseGeocoderReply(
        R"([{"lat":"50.0874654","lon":"14.4212535","display_name":"Old Town Square, Prague",)"
        R"("boundingbox":["50.0860","50.0889","14.4190","14.4235"]},{"lat":"1","lon":"1"}])");
    ASSERT_TRUE(place);
    EXPECT_DOUBLE_EQ(place->latitude, 50.0874654);
    EXPECT_DOUBLE_EQ(place->longitude, 14.4212535);
    EXPECT_EQ(place->name, "Old Town Square, Prague");
    EXPECT_NEAR(place->radiusKm, 0.2, 0.05);
    const struct {
        const char* reply;
    } none[] = {{"[]"},
                {"{}"},
                {"not json"},
                {R"([{"lat":"north","lon":"1"}])"},
                {R"([{"lat":"95","lon":"1"}])"},
                {R"([{"lat":"1"}])"},
                {R"([{"lat":"1e400","lon":"1"}])"},
                {R"([3])"}};
    for (const auto& c : none)
        EXPECT_FALSE(loc::parseGeocoderReply(c.reply)) << c.reply;
    // Numbers as numbers, no box: radius 0.
    const auto bare = loc::parseGeocoderReply(R"([{"lat":-33.86,"lon":151.2}])");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->radiusKm, 0);
    EXPECT_EQ(loc::geocoderRequestUrl("http://h/search", "Old Town Square, Praha 1"),
              "http://h/search?q=Old%20Town%20Square%2C%20Praha%201&format=json&limit=1");
    EXPECT_EQ(loc::geocoderRequestUrl("http://h/search?key=k", "x"),
              "http://h/search?key=k&q=x&format=json&limit=1");
}

TEST(Geocoder, AsksTheConfiguredEndpoint) {
    zavrel::test::GeocoderFake fake;
    fake.addPlace("Karlův most", R"([{"lat":"50.0865","lon":"14.4114","display_name":"Charles Bridge",)"
                                 R"("boundingbox":["50.0855","50.0875","14.4080","14.4150"]}])");
    loc::Geocoder geocoder(fake.endpoint());
    std::vector<std::optional<loc::Placemark>> answers;
    geocoder.geocodeAddressString("Karlův most",
                                  [&](std::optional<loc::Placemark> p) { answers.push_back(p); });
    geocoder.geocodeAddressString("Nowhere 9",
                                  [&](std::optional<loc::Placemark> p) { answers.push_back(p); });
    geocoder.geocodeAddressString("   ", [&](std::optional<loc::Placemark> p) { answers.push_back(p); });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return answers.size() == 2; }, 10000));
    zavrel::test::processEventsFor(50);
    EXPECT_EQ(answers.size(), 2u) << "a blank text asks nothing";
    int found = 0;
    for (const auto& a : answers)
        if (a) {
            ++found;
            EXPECT_EQ(a->name, "Charles Bridge");
            EXPECT_NEAR(a->latitude, 50.0865, 1e-9);
        }
    EXPECT_EQ(found, 1);
    auto queries = fake.queries();
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"Karlův most", "Nowhere 9"}));

    loc::Geocoder offline("http://127.0.0.1:1/search");
    std::optional<std::optional<loc::Placemark>> answer;
    offline.geocodeAddressString("Karlův most", [&](std::optional<loc::Placemark> p) { answer = p; });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_FALSE(*answer);
}
