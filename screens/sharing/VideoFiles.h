// The folders of recorded videos and their file names: "app/video/" holds the recordings not yet
// uploaded, "uploaded/" (beside "app") the ones the video server took. A file's name is its key in the
// lists and the upload queue, so a file is never replaced: a name already taken gets a suffix.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::sharing {

inline constexpr char kVideoFolder[] = "app/video/";
inline constexpr char kUploadedFolder[] = "uploaded/";

// "MM-DD-YYYY-hmmss.mov": month, day, year, then the 12-hour clock's hour without a leading zero or
// AM/PM mark, minutes and seconds.
std::string videoFileNameForTime(const std::tm& local);
// The name itself when no file of that name is in either folder, else "<stem>-2.mov", "-3", ...
std::string unusedVideoFileName(const std::string& name);
// Moves a finished recording into "app/video/" under the name for the time (creating the folders);
// the new name, none when it could not be moved. Never replaces a file; may copy when the recording
// lies on another file system, so call it off the main thread.
std::optional<std::string> storeRecordedVideo(const std::string& recordingPath, const std::tm& local);
// Full path of the name in "app/video/", else in "uploaded/" when only there.
std::string videoPathForName(const std::string& name, bool* uploaded = nullptr);
// Moves between two paths relative to the documents folder; the real outcome (false when the source
// is missing or the destination exists).
bool moveVideoFileFromPath(const std::string& from, const std::string& to);
// Names of the files of a folder (relative to the documents folder), sorted; empty when unreadable.
std::vector<std::string> listVideoFolder(const std::string& folder);

// "%d.%03d": whole MiB and thousandths of a MiB.
std::string videoSizeText(int64_t bytes);
// "%d:%02d" of the length truncated to whole seconds (single precision, as shown before).
std::string videoDurationText(double seconds);

} // namespace zavrel::sharing
