// spandsp comes into the process only when the G.722 codec first calls it, and then works as if
// linked: this binary links it only through the product's loader (zavrel::spandsp).
#include <gtest/gtest.h>

#include <spandsp.h>

#include <cmath>
#include <vector>

#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(SpandspOnFirstUse, LoadedByTheFirstCallAndCodingThen) {
    EXPECT_FALSE(isLibraryLoaded("libspandsp.so"));
    g722_encode_state_t* encoder = g722_encode_init(nullptr, 64000, 0);
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libspandsp.so"));
    g722_decode_state_t* decoder = g722_decode_init(nullptr, 64000, 0);
    ASSERT_NE(decoder, nullptr);

    // 100 ms of a 1 kHz tone at 16 kHz: 4 bits a sample pair, then back to a tone of the same power.
    std::vector<int16_t> tone(1600), back(1600);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / 16000));
    std::vector<uint8_t> coded(tone.size() / 2);
    ASSERT_EQ(g722_encode(encoder, coded.data(), tone.data(), int(tone.size())), int(coded.size()));
    ASSERT_EQ(g722_decode(decoder, back.data(), coded.data(), int(coded.size())), int(back.size()));
    double in = 0, out = 0;
    for (size_t i = 800; i < tone.size(); ++i) { // past the codec's settling
        in += double(tone[i]) * tone[i];
        out += double(back[i]) * back[i];
    }
    EXPECT_NEAR(out / in, 1.0, 0.2);

    EXPECT_EQ(g722_encode_free(encoder), 0);
    EXPECT_EQ(g722_decode_free(decoder), 0);
}

} // namespace
