/*
 * Builds the stored name of a chat media file from a uuid and its source, the address made from
 * that name, and the size texts and progress fraction of a transfer. These are free functions that
 * keep no state, so they can be called in any order. Only pictures and movies look at the picked
 * path; the other sources have a fixed extension.
 */
#include "screens/chat/ChatMediaFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zavrel::screens::chat {

namespace {

std::string lowered(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

std::string pathExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Cutting at the slash first keeps a dot in a folder name out of the result: "/a.b/clip" gives
    // "", "/a.b/clip.tar.gz" gives "gz".
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = last.find_last_of('.');
    // A leading dot marks a hidden file, not an extension, so ".mov" gives "".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

std::string chatMediaFileName(const std::string& uuid, ChatMediaSource source,
                              const std::string& pickedPath) {
    switch (source) {
    case ChatMediaSource::VoiceNote:
        return uuid + ".m4a";
    case ChatMediaSource::ContactCard:
        return uuid + ".vcf";
    case ChatMediaSource::MapSnapshot:
        return uuid + ".png";
    case ChatMediaSource::Movie: {
        const std::string ext = pathExtensionOf(pickedPath);
        if (ext.empty() || lowered(ext) == "mov") return uuid + ".mp4";
        return uuid + "." + ext;
    }
    case ChatMediaSource::Picture:
        break;
    }
    const std::string ext = pathExtensionOf(pickedPath);
    return uuid + (ext.empty() ? std::string(".png") : "." + ext);
}

std::string chatMediaAddress(const std::string& webBase, const std::string& fileName) {
    return webBase + "/m/" + fileName;
}

int64_t promptKilobytes(int64_t bytes) {
    // Dividing before rounding up avoids the overflow that adding 999 first could cause: 1000
    // gives 1, 1001 gives 2.
    return bytes <= 0 ? 0 : bytes / 1000 + (bytes % 1000 ? 1 : 0);
}

std::string compressionPromptText(int64_t bytes) {
    return "File size is " + std::to_string(promptKilobytes(bytes)) +
           "K after commpression. Want to send it?";
}

std::string transferSizeWord(int64_t bytes) {
    // The switch comes at 1000 KB, not 1024, so 1,024,000 bytes reads "0.98 MB".
    if (bytes < 1024000) return format("%.1f KB", double(bytes) / 1024);
    return format("%.2f MB", double(bytes) / 1048576);
}

std::string transferSizeText(int64_t done, int64_t total) {
    return transferSizeWord(done) + "/" + transferSizeWord(total);
}

float transferFraction(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 1;
    return float(double(done) / double(total));
}

} // namespace zavrel::screens::chat
