// libyuv comes into the process only when a frame is first converted or scaled, and then works as if
// linked: this binary links it only through the product's loader (zavrel::yuv).
#include <gtest/gtest.h>

#include <libyuv.h>

#include <cstdint>
#include <vector>

#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(YuvOnFirstUse, LoadedByTheFirstConversionAndConvertingThen) {
    EXPECT_FALSE(isLibraryLoaded("libyuv.so"));
    EXPECT_FALSE(isLibraryLoaded("libjpeg.so"));
    // A 4 x 4 grey picture in I420 (Y 128, no colour) turned into ARGB: the same grey, opaque.
    constexpr int kSide = 4;
    std::vector<uint8_t> y(kSide * kSide, 128), u(kSide * kSide / 4, 128), v(kSide * kSide / 4, 128);
    std::vector<uint8_t> argb(kSide * kSide * 4, 0);
    ASSERT_EQ(libyuv::I420ToARGB(y.data(), kSide, u.data(), kSide / 2, v.data(), kSide / 2, argb.data(),
                                 kSide * 4, kSide, kSide),
              0);
    EXPECT_TRUE(isLibraryLoaded("libyuv.so"));
    for (int i = 0; i < kSide * kSide; ++i) {
        EXPECT_EQ(argb[size_t(i) * 4 + 3], 255) << "pixel " << i;
        EXPECT_NEAR(argb[size_t(i) * 4], argb[size_t(i) * 4 + 1], 2) << "pixel " << i;
        EXPECT_NEAR(argb[size_t(i) * 4], 130, 8) << "pixel " << i;
    }

    // Scaled down to 2 x 2 with the library's filter, the grey stays grey; bad sizes are refused.
    std::vector<uint8_t> small(2 * 2 * 4, 0);
    EXPECT_EQ(libyuv::ARGBScale(argb.data(), kSide * 4, kSide, kSide, small.data(), 2 * 4, 2, 2,
                                libyuv::kFilterBox),
              0);
    EXPECT_EQ(small[0], argb[0]);
    EXPECT_NE(
        libyuv::ARGBScale(argb.data(), kSide * 4, 0, kSide, small.data(), 2 * 4, 2, 2, libyuv::kFilterBox),
        0);
}

} // namespace
