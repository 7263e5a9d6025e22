/*
 * Encodes camera frames through an iOSAssetReader and passes the RTP payloads it makes to a
 * callback. setFormat builds the reader, pushFrame feeds it one frame at a time and stop drops it.
 * The mutex covers only the choice of reader and its settings. The encoding itself runs on a
 * shared pointer taken under it, so a replaced reader lives until its last frame returns.
 */
#include "hwvid/hwvid/HWVideoProducer.h"

#include <cstdlib>
#include <filesystem>

#include "hwvid/hwvid/iOSAssetReader.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::hwvid {

namespace {

// The name of the profile and level the encoder is expected to run at, for the log.
std::string expectedProfileLevel(int profile, int height) {
    if (profile == 100) return "H264_High_4_0";
    const std::string name = profile == 77 ? "H264_Main_" : "H264_Baseline_";
    // Serves the log only, as the reader picks its level from its own candidate list. Profile 77
    // at height 720 gives H264_Main_3_1.
    return name + (height <= 480 ? "3_0" : height <= 720 ? "3_1" : "4_1");
}

} // namespace

iOSHWVideoProducer::iOSHWVideoProducer(PushEncoded producer)
    : mProducer(std::move(producer)), mTempDirectory(defaultTempDirectory()) {}

iOSHWVideoProducer::~iOSHWVideoProducer() {
    stop();
}

std::string iOSHWVideoProducer::defaultTempDirectory() {
    namespace fs = std::filesystem;
    if (const char* home = std::getenv("ZAVREL_HOME"); home && *home)
        return (fs::path(home) / "tmp").string();
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return (fs::path(data) / "zavrel" / "tmp").string();
    const char* user = std::getenv("HOME");
    return (fs::path(user && *user ? user : "/tmp") / ".local/share/zavrel/tmp").string();
}

void iOSHWVideoProducer::setTempDirectory(const std::string& directory) {
    std::lock_guard lock(mSenderMutex);
    mTempDirectory = directory;
}

void iOSHWVideoProducer::setFormat(int width, int height, int fps, int bitrate, int profile) {
    TSK_DEBUG_INFO("Profile and level is %s", expectedProfileLevel(profile, height).c_str());
    std::lock_guard lock(mSenderMutex);
    mReader = std::make_shared<iOSAssetReader>(width, height, bitrate, fps, profile, mTempDirectory);
    // A new reader starts at rotation 0, so the last angle has to be handed on.
    mReader->setRotation(mRotation);
}

void iOSHWVideoProducer::setRotation(int degrees) {
    std::lock_guard lock(mSenderMutex);
    if (mReader) mReader->setRotation(degrees);
    mRotation = degrees;
}

long iOSHWVideoProducer::pushFrame(const SampleBuffer& sample) {
    std::shared_ptr<iOSAssetReader> reader;
    {
        std::lock_guard lock(mSenderMutex);
        reader = mReader;
    }
    // No format has been set yet, or stop was called.
    if (!reader) return -1;
    // Encoded outside the lock: a format change meanwhile lets this frame finish on the old reader.
    iOSAssetReader* r = reader.get();
    return reader->encodeFrame(sample,
                               [this, r](const uint8_t* data, size_t size, uint32_t duration, bool marker) {
                                   // forceIFrame only raises a flag, so it can be called from
                                   // inside encodeFrame; the flag is looked at in a later
                                   // pushFrame.
                                   if (mProducer && mProducer(data, size, duration, marker) == 1)
                                       r->forceIFrame();
                               });
}

void iOSHWVideoProducer::stop() {
    std::lock_guard lock(mSenderMutex);
    mReader.reset();
}

} // namespace zavrel::hwvid
