// The video page's arithmetic and list rules as pure functions: the grid of pictures, the paging of
// the three pages, the video table's place, the info texts, the search, the choices of page 0 and the
// rebuilding of the lists from the two folders. The page applies them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "screens/sharing/MVideoInfo.h"

namespace zavrel::sharing {

// One cell of the grid, in the grid's coordinates.
struct VideoGridCell {
    int tag = 0;       // of the picture button: 5000 + index
    ui::Rect button;   // the picture, touched to play
    ui::Rect playMark; // "gtk_media_play_ltr.png"
    ui::Rect name;
    ui::Rect info;
};

VideoGridCell videoGridCell(int index);
// Two cells to a row, 160 points a row, 10 below.
double videoGridContentHeight(int count);

// The page under the content offset while the user drags (floor((x - w / 2) / w) + 1).
int videoPageWhileDragging(double offsetX, double pageWidth);
// Where a scroll that came to rest snaps: 0 up to 160, 320 up to 479, else 640.
double videoPageSnapOffset(double offsetX);
// The video table's top on page 1: 180 with videos, 130 without.
double videoTableY(bool hasVideos);

// The recorder's time: seconds recorded and the limit as "m:ss / m:ss" (whole seconds, the limit's
// rounded); a negative or unknown time shows 0:00.
std::string recordingTimeText(double seconds, double limit);

// "<duration>  <size> MB"
std::string videoInfoText(const VideoDetails& details);
// The videos whose names contain the text, letters of any case, in list order.
std::vector<std::shared_ptr<MVideoInfo>> searchVideos(const std::vector<std::shared_ptr<MVideoInfo>>& videos,
                                                      const std::string& text);

// The action sheet's options of page 0 and what each sets.
struct VideoQualityOption {
    const char* title;
    int quality; // the camera's: 0 high, 1 medium, 2 low
};
inline constexpr VideoQualityOption kVideoQualityOptions[3] = {{"Low", 2}, {"Medium", 1}, {"High", 0}};
inline constexpr const char* kVideoColourOptions[3] = {"Default", "White", "Select a color"};

// Every video of both folders: first "app/video/", then "uploaded/", each a new record not loaded;
// pending holds those of "app/video/" (the upload list's rows).
struct VideoLists {
    std::vector<std::shared_ptr<MVideoInfo>> videoInfo;
    std::vector<std::shared_ptr<MVideoInfo>> pending;
};
VideoLists buildVideoLists(const std::vector<std::string>& localNames,
                           const std::vector<std::string>& uploadedNames);
// Reads the two folders.
VideoLists loadVideoLists();

// Whether a screen showing the record should start its loader now: a record not loaded, or one
// loaded without a picture, once per rebuild. Under the record's lock.
bool shouldStartLoading(MVideoInfo& video);

} // namespace zavrel::sharing
