// The video server's upload request: a recorded video goes up in parts of at most 5 MiB, each part in
// a form-upload POST of its own with the video's metadata. Pure builders: the uploader streams the
// part's bytes from the file between the head and the tail built here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavrel::sharing {

inline constexpr int64_t kVideoPartBytes = 5242880;
inline constexpr char kVideoUploadBoundary[] = "*16150514=2p91*";
inline constexpr char kVideoDescription[] = "This is a video description";
// The passcode the video server expects from every client (service configuration).
inline constexpr char kVideoUploadPasscode[] = "6f1d2c9a4b7e8035a1c4d9e2f7b60a3c";

// One part of a file: its number on the wire and its byte range.
struct VideoPartPlan {
    int index = 0;
    int64_t offset = 0;
    int64_t length = 0;
};

// A file under 5 MiB is one part numbered 1; from 5 MiB up the parts are numbered 0 to n (n = L div
// 5 MiB), the last one holding the rest (empty for an exact multiple). An empty list for L < 0.
std::vector<VideoPartPlan> planVideoParts(int64_t fileLength);

// The values shared by every part of one video.
struct VideoUploadValues {
    std::string server; // "http://" + address
    std::string passcode = kVideoUploadPasscode;
    std::string user;
    int64_t begin = 0;
    int64_t end = 0;
    double longitude = 0;
    double latitude = 0;
    std::string serial;
    int count = 0;
    std::string extension = "mov";
    std::string description = kVideoDescription;
};

// "<index>_<user>_<begin>_<end>.<extension>"
std::string videoPartFileName(const VideoUploadValues& values, int index);
// server + "/index.php"
std::string videoUploadUrl(const std::string& server);
// "multipart/form-data;boundary=*16150514=2p91*"
std::string videoUploadContentType();
// Everything of the body before the part's bytes.
std::string videoPartBodyHead(const VideoUploadValues& values, int index, int64_t partLength);
// Everything after them.
std::string videoPartBodyTail();
// "%f": six decimals.
std::string formatCoordinate(double degrees);
// sent * 100 / total, clamped to 0..100; 0 for an empty total.
int uploadPercent(int64_t sent, int64_t total);
// A new random UUID, upper-case hexadecimal groups 8-4-4-4-12.
std::string generateUuidString();

} // namespace zavrel::sharing
