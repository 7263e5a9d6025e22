/*
 * Plans how a video file is cut and builds the text around each part of it. The parts are planned
 * first, because their number goes into the shared values and so into every part's head. A body is
 * then the head, exactly partLength bytes of the file, and the tail, with the same boundary in
 * both texts and in the content type.
 */
#include "screens/sharing/VideoUploadRequest.h"

#include <cstdio>
#include <random>

namespace zavrel::sharing {

std::vector<VideoPartPlan> planVideoParts(int64_t fileLength) {
    std::vector<VideoPartPlan> parts;
    if (fileLength < 0) return parts;
    // One byte short of 5 MiB is the longest file that gives the single part numbered 1; at 5 MiB
    // the numbering from 0 starts.
    if (fileLength < kVideoPartBytes) {
        parts.push_back({1, 0, fileLength});
        return parts;
    }
    const int64_t n = fileLength / kVideoPartBytes;
    for (int64_t i = 0; i < n; ++i)
        parts.push_back({int(i), i * kVideoPartBytes, kVideoPartBytes});
    // Added even when empty: 5242880 bytes give n = 1 and the parts {0, 0, 5242880} and {1,
    // 5242880, 0}, so the count is 2.
    parts.push_back({int(n), n * kVideoPartBytes, fileLength - n * kVideoPartBytes});
    return parts;
}

std::string videoPartFileName(const VideoUploadValues& values, int index) {
    return std::to_string(index) + "_" + values.user + "_" + std::to_string(values.begin) + "_" +
           std::to_string(values.end) + "." + values.extension;
}

std::string videoUploadUrl(const std::string& server) {
    return server + "/index.php";
}

std::string videoUploadContentType() {
    // Appended in place, as below: GCC 12 misreads a moved temporary of '+' (stringop-overread).
    std::string type = "multipart/form-data;boundary=";
    return type += kVideoUploadBoundary;
}

std::string formatCoordinate(double degrees) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", degrees);
    return text;
}

std::string videoPartBodyHead(const VideoUploadValues& values, int index, int64_t partLength) {
    const std::string boundary = kVideoUploadBoundary;
    // file_size is two more than the part's bytes: the tail starts with two line breaks, of which
    // multipart gives only the second to the boundary, so the first counts as content.
    const std::pair<const char*, std::string> fields[] = {
        {"x", values.passcode},
        {"user_id", values.user},
        {"begin_time", std::to_string(values.begin)},
        {"end_time", std::to_string(values.end)},
        {"gps_longitude", formatCoordinate(values.longitude)},
        {"gps_latitude", formatCoordinate(values.latitude)},
        {"file_index", std::to_string(index)},
        {"file_size", std::to_string(partLength + 2)},
        {"file_num", std::to_string(values.count)},
        {"serial_num", values.serial},
        {"description", values.description},
    };
    std::string head = "--" + boundary + "\r\n";
    for (const auto& [name, value] : fields)
        head += std::string("Content-Disposition:\"form-data\";name=\"") + name + "\"\r\n\r\n" + value +
                "\r\n--" + boundary + "\r\n";
    head += "Content-Disposition:\"form-data\";name=\"video_file\";filename=\"" +
            videoPartFileName(values, index) + "\"\r\n\r\n";
    return head;
}

std::string videoPartBodyTail() {
    std::string tail = "\r\n\r\n--";
    tail += kVideoUploadBoundary;
    return tail += "--\r\n";
}

int uploadPercent(int64_t sent, int64_t total) {
    if (total <= 0) return 0;
    if (sent <= 0) return 0;
    if (sent >= total) return 100;
    // Rounds down, 2 of 3 gives 66, so 100 appears only when everything is sent.
    return int(sent * 100 / total);
}

std::string generateUuidString() {
    // One generator per thread, seeded on its first use, so concurrent calls need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    uint64_t a = random(), b = random();
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull; // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull; // variant 1
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xFFFF), unsigned(a & 0xFFFF), unsigned(b >> 48),
                  (unsigned long long)(b & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace zavrel::sharing
