// PortAudio comes into the process only when the product first calls it, and then works as if linked:
// this binary links it only through the product's loader (zavrel::portaudio).
#include <gtest/gtest.h>

#include <portaudio.h>

#include <string>

#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(PortAudioOnFirstUse, LoadedByTheFirstCallAndAnsweringThen) {
    EXPECT_FALSE(isLibraryLoaded("libportaudio.so"));
    EXPECT_EQ(std::string(Pa_GetErrorText(paInvalidDevice)), "Invalid device");
    EXPECT_TRUE(isLibraryLoaded("libportaudio.so"));

    // Whatever sound devices this machine has (maybe none), the library starts and lists them.
    ASSERT_EQ(Pa_Initialize(), paNoError);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    EXPECT_GE(count, 0);
    for (PaDeviceIndex i = 0; i < count; ++i)
        EXPECT_NE(Pa_GetDeviceInfo(i), nullptr);
    EXPECT_EQ(Pa_GetDeviceInfo(count), nullptr);
    const PaDeviceIndex output = Pa_GetDefaultOutputDevice();
    EXPECT_TRUE(output == paNoDevice || (output >= 0 && output < count));
    EXPECT_EQ(Pa_Terminate(), paNoError);
}

} // namespace
