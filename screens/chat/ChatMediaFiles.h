// How a chat's media file is named, where it lives and where it will be downloaded from, and the texts
// shown while it travels. Pure: the screen and its tests share these rules.
#pragma once

#include <cstdint>
#include <string>

namespace zavrel::screens::chat {

// The media folder under the documents folder (with its final slash).
constexpr const char* kChatMediaFolder = "Quillstream/root/media/";

enum class ChatMediaSource { Picture, Movie, VoiceNote, ContactCard, MapSnapshot };

// "<uuid>.<ext>": pictures and map snapshots ".png", voice notes ".m4a", cards ".vcf"; a picked file
// keeps its own extension, except a movie whose extension is empty or "mov" (any case), which is
// stored as ".mp4", and a picture without one, which is ".png".
std::string chatMediaFileName(const std::string& uuid, ChatMediaSource source,
                              const std::string& pickedPath = {});
// The extension of a path's last component, without the dot ("" when none).
std::string pathExtensionOf(const std::string& path);

// The web base, "/m/", the name.
std::string chatMediaAddress(const std::string& webBase, const std::string& fileName);

// The size prompt of a picked movie: kilobytes rounded up, (bytes + 999) / 1000.
int64_t promptKilobytes(int64_t bytes);
std::string compressionPromptText(int64_t bytes);

// A transfer's size label: "<done>/<total>", each "%.1f KB" below 1,024,000 bytes, "%.2f MB" from
// there on.
std::string transferSizeText(int64_t done, int64_t total);
std::string transferSizeWord(int64_t bytes);
// done / total, 0 for a total of 0 (and never outside 0...1).
float transferFraction(int64_t done, int64_t total);

} // namespace zavrel::screens::chat
