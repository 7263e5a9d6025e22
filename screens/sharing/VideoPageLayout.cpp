/*
 * Computes the positions, page numbers and texts of the video page, and builds, searches and
 * steers the loading of its video lists. The layout functions work from plain numbers and keep no
 * state, while the lists share their MVideoInfo objects, so a change to a video shows in each list
 * that holds it.
 */
#include "screens/sharing/VideoPageLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "screens/sharing/VideoFiles.h"

namespace zavrel::sharing {

// Two columns, rows 160 apart: index 3 is the right cell of the second row, with x 170, y 170, tag
// 5003 and its button at (180, 170).
VideoGridCell videoGridCell(int index) {
    const double x = index % 2 == 0 ? 10 : 170;
    const double y = (index / 2) * 160 + 10;
    VideoGridCell cell;
    cell.tag = 5000 + index;
    cell.button = ui::Rect(x + 10, y, 120, 105);
    cell.playMark = ui::Rect(x + 55, y + 37, 30, 30);
    cell.name = ui::Rect(x, y + 110, 140, 15);
    cell.info = ui::Rect(x, y + 125, 140, 15);
    return cell;
}

// An odd count still needs a whole row: 3 videos give 2 rows and 330. None, or a negative count,
// leaves the margin of 10.
double videoGridContentHeight(int count) {
    const int rows = (std::max(0, count) + 1) / 2;
    return rows * 160 + 10;
}

// The page changes once half of the next one is in view: at width 320, offset 159 gives page 0 and
// offset 160 gives page 1.
int videoPageWhileDragging(double offsetX, double pageWidth) {
    if (pageWidth <= 0) return 0;
    return int(std::floor((offsetX - pageWidth / 2) / pageWidth)) + 1;
}

// Snaps to one of three pages 320 wide: 160 goes back to 0, 479 to 320, and 480 on to 640.
double videoPageSnapOffset(double offsetX) {
    if (offsetX <= 160) return 0;
    if (offsetX < 480) return 320;
    return 640;
}

double videoTableY(bool hasVideos) {
    return hasVideos ? 180 : 130;
}

std::string videoInfoText(const VideoDetails& details) {
    return details._duration + "  " + details._size + " MB";
}

static std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Matches the text anywhere in the name, ignoring case and keeping the order; an empty text finds
// every video.
std::vector<std::shared_ptr<MVideoInfo>> searchVideos(const std::vector<std::shared_ptr<MVideoInfo>>& videos,
                                                      const std::string& text) {
    std::vector<std::shared_ptr<MVideoInfo>> found;
    const std::string wanted = lowered(text);
    for (const auto& video : videos)
        if (lowered(video->name()).find(wanted) != std::string::npos) found.push_back(video);
    return found;
}

VideoLists buildVideoLists(const std::vector<std::string>& localNames,
                           const std::vector<std::string>& uploadedNames) {
    VideoLists lists;
    for (const auto& name : localNames) {
        // One object goes into both lists, so a pending video is loaded once for both.
        auto video = MVideoInfo::initWithName(name);
        lists.videoInfo.push_back(video);
        lists.pending.push_back(video);
    }
    for (const auto& name : uploadedNames)
        lists.videoInfo.push_back(MVideoInfo::initWithName(name));
    return lists;
}

VideoLists loadVideoLists() {
    return buildVideoLists(listVideoFolder(kVideoFolder), listVideoFolder(kUploadedFolder));
}

// A true answer obliges the caller to start the load. A loaded video without a picture gets
// another try only if takePictureRetry() grants it, and that is asked last, so other videos do not
// use up a retry.
bool shouldStartLoading(MVideoInfo& video) {
    if (video.status() == MVideoInfo::NotLoaded) return true;
    if (video.status() == MVideoInfo::Loaded && video.details()._thumb.empty() && video.takePictureRetry()) {
        video.setStatusForRetry();
        return true;
    }
    return false;
}

namespace {
std::string minutesAndSeconds(long total) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
} // namespace

// The elapsed time is cut and the limit rounded: 65.9 of 180 gives "1:05 / 3:00". Negative or
// non-finite values show as 0:00.
std::string recordingTimeText(double seconds, double limit) {
    const long done = std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0;
    const long most = std::isfinite(limit) && limit > 0 ? std::lround(limit) : 0;
    return minutesAndSeconds(done) + " / " + minutesAndSeconds(most);
}

} // namespace zavrel::sharing
