// The copy of a call's sound: the two sides summed as they pair up, a silent side taken as silence
// once the other runs a fifth of a second ahead, loud sums clipped, nothing without a listener.
#include <gtest/gtest.h>

#include <vector>

#include "platform/av/CallSoundTap.h"

using zavrel::av::CallSoundTap;

namespace {

struct Heard {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
};

struct Listening {
    Heard heard;
    Listening() {
        CallSoundTap::setListener([this](const int16_t* s, size_t n, uint32_t rate) {
            heard.samples.insert(heard.samples.end(), s, s + n);
            heard.rate = rate;
        });
    }
    ~Listening() { CallSoundTap::setListener(nullptr); }
};

std::vector<int16_t> constant(size_t n, int16_t v) {
    return std::vector<int16_t>(n, v);
}

} // namespace

TEST(CallSoundTap, SidesAreSummedAsTheyPairUp) {
    struct Case {
        const char* name;
        size_t captured, played;
        int16_t capturedValue, playedValue;
        size_t heard;
        int16_t heardValue;
    };
    const Case cases[] = {
        {"both sides alike", 160, 160, 1000, 2000, 160, 3000},
        {"the shorter side decides", 160, 100, 1000, 2000, 100, 3000},
        {"a loud sum is clipped", 160, 160, 30000, 10000, 160, 32767},
        {"a loud negative sum too", 160, 160, -30000, -10000, 160, -32768},
        // 8000 Hz: a fifth of a second is 1600 samples; beyond it the silent side counts as silence.
        {"a silent side within the lead", 1600, 0, 500, 0, 0, 0},
        {"a silent side past the lead", 2000, 0, 500, 0, 400, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listening listening;
        const auto a = constant(c.captured, c.capturedValue), b = constant(c.played, c.playedValue);
        if (!a.empty()) CallSoundTap::captured(a.data(), a.size(), 8000);
        if (!b.empty()) CallSoundTap::played(b.data(), b.size(), 8000);
        ASSERT_EQ(listening.heard.samples.size(), c.heard);
        for (int16_t v : listening.heard.samples)
            ASSERT_EQ(v, c.heardValue);
        if (c.heard) {
            EXPECT_EQ(listening.heard.rate, 8000u);
        }
    }
}

TEST(CallSoundTap, NothingIsKeptWithoutAListenerAndANewDeviceStartsAfresh) {
    const auto tone = constant(160, 100);
    EXPECT_FALSE(CallSoundTap::active());
    CallSoundTap::captured(tone.data(), tone.size(), 8000); // no listener: dropped
    Listening listening;
    EXPECT_TRUE(CallSoundTap::active());
    CallSoundTap::played(tone.data(), tone.size(), 8000);
    EXPECT_TRUE(listening.heard.samples.empty()) << "the capture before the listener was not kept";
    // The device changes rate: what waited at the old rate is dropped, the new one pairs afresh.
    CallSoundTap::captured(tone.data(), tone.size(), 16000);
    EXPECT_TRUE(listening.heard.samples.empty());
    CallSoundTap::played(tone.data(), tone.size(), 16000);
    ASSERT_EQ(listening.heard.samples.size(), 160u);
    EXPECT_EQ(listening.heard.samples.front(), 200);
    EXPECT_EQ(listening.heard.rate, 16000u);
}
