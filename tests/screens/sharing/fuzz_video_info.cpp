// Reads arbitrary bytes as a recorded video through the details loader. Whatever the bytes, the
// details must be whole: a length text "m:ss", the size of the file, a picture either empty or of
// matching pixels, and a recording start no later than the file's time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/services/NgnFileUtils.h"
#include "screens/sharing/MVideoInfo.h"
#include "screens/sharing/VideoFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool home = [] {
        char folder[] = "/tmp/zavrel-fuzz-video-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        setenv("ZAVREL_HOME", folder, 1);
        return zavrel::engine::NgnFileUtils::createDirectoryAndSubDirectory("app/video/");
    }();
    if (!home) std::abort();
    const std::string path =
        zavrel::engine::NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/f.mov");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const auto details = zavrel::sharing::MVideoInfo::getVideoInfomation("f.mov");
    if (details.isUploaded) std::abort();
    if (details._size != zavrel::sharing::videoSizeText(int64_t(size))) std::abort();
    if (details._duration.find(':') == std::string::npos) std::abort();
    const auto& thumb = details._thumb;
    if (!thumb.empty() && thumb.pixels.size() != size_t(thumb.width) * size_t(thumb.height) * 4) std::abort();
    if (details._recordTime > details._lastTime) std::abort();
    return 0;
}
