/*
 * Names, stores, finds and lists the recorded videos in the two video folders, and formats their
 * sizes and lengths as text. A finished recording gets a name from the clock, then a suffix if
 * that name is taken in either folder, and is moved into the local folder. Paths relative to the
 * documents folder are made full before files are tested or moved.
 */
#include "screens/sharing/VideoFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/services/NgnFileUtils.h"
#include "kit/base/tsk_debug.h"

namespace fs = std::filesystem;
using zavrel::engine::NgnFileUtils;

namespace zavrel::sharing {

// 15:04:09 on 7 March 2024 gives "03-07-2024-30409.mov", and hour 0 is written as 12. Twelve hours
// apart the same name comes out again, which unusedVideoFileName settles.
std::string videoFileNameForTime(const std::tm& local) {
    int hour = local.tm_hour % 12;
    if (hour == 0) hour = 12;
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%02d-%04d-%d%02d%02d.mov", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour, local.tm_min, local.tm_sec);
    return name;
}

// Both folders count, because an uploaded file keeps its name when it moves and must not meet
// another one there.
static bool nameTaken(const std::string& name) {
    return NgnFileUtils::isFileExist(
               NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + name)) ||
           NgnFileUtils::isFileExist(
               NgnFileUtils::generateFilePathFromFileOrDirectory(kUploadedFolder + name));
}

std::string unusedVideoFileName(const std::string& name) {
    if (!nameTaken(name)) return name;
    // The suffix goes before the last dot so that the extension survives: "a.mov" becomes
    // "a-2.mov", then "a-3.mov". A name without a dot gets it at the end.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 2;; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (!nameTaken(candidate)) return candidate;
    }
}

std::optional<std::string> storeRecordedVideo(const std::string& recordingPath, const std::tm& local) {
    // Both folders are made before the recording is touched, so a failure here leaves it at its
    // old path.
    if (!NgnFileUtils::createDirectoryAndSubDirectory(kVideoFolder) ||
        !NgnFileUtils::createDirectory(kUploadedFolder)) {
        TSK_DEBUG_ERROR("cannot create the video folders");
        return std::nullopt;
    }
    const std::string name = unusedVideoFileName(videoFileNameForTime(local));
    const std::string target = NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + name);
    if (!NgnFileUtils::moveFileFromSoure(recordingPath, target)) return std::nullopt;
    return name;
}

// The local folder wins. A file in neither folder also gives the uploaded path and sets the flag
// to true, so the result does not prove that the file exists.
std::string videoPathForName(const std::string& name, bool* uploaded) {
    const std::string local = NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + name);
    const bool inLocal = NgnFileUtils::isFileExist(local);
    if (uploaded) *uploaded = !inLocal;
    return inLocal ? local : NgnFileUtils::generateFilePathFromFileOrDirectory(kUploadedFolder + name);
}

bool moveVideoFileFromPath(const std::string& from, const std::string& to) {
    const std::string source = NgnFileUtils::generateFilePathFromFileOrDirectory(from);
    const std::string destination = NgnFileUtils::generateFilePathFromFileOrDirectory(to);
    const bool moved = NgnFileUtils::moveFileFromSoure(source, destination);
    TSK_DEBUG_INFO("move %s to %s: %s", source.c_str(), destination.c_str(), moved ? "done" : "failed");
    return moved;
}

std::vector<std::string> listVideoFolder(const std::string& folder) {
    auto names = NgnFileUtils::listFileInDirectory(folder, false);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    return *names;
}

// Both parts are cut, not rounded: 1572864 bytes give "1.500". A negative size counts as 0.
std::string videoSizeText(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    constexpr int64_t MiB = 1048576;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(bytes / MiB),
                  int((bytes % MiB) * 1000 / MiB));
    return text;
}

std::string videoDurationText(double seconds) {
    // A container may claim any length, NaN or centuries included; such a length is unknown.
    constexpr double longest = 24.0 * 3600 * 366;
    // The range is tested before the conversion to int, which is undefined for values that do not
    // fit; NaN fails both comparisons and becomes 0. Minutes are not split into hours, so 3725.9
    // seconds show as "62:05".
    const float single = seconds > 0 && seconds < longest ? float(seconds) : 0.0f;
    const int whole = int(single);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

} // namespace zavrel::sharing
