// The video page's arithmetic and list rules: grid cells, paging, the table's place, search, the
// rebuilt lists and how often a record without a picture is loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/services/NgnFileUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/sharing/VideoPageLayout.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;

namespace {
// Exact comparison of doubles works because the expected positions are whole numbers. A failure
// does not name the cell, so the caller sets a SCOPED_TRACE first.
void expectRect(const ui::Rect& r, double x, double y, double w, double h) {
    EXPECT_EQ(r.origin.x, x);
    EXPECT_EQ(r.origin.y, y);
    EXPECT_EQ(r.size.width, w);
    EXPECT_EQ(r.size.height, h);
}

// Makes records from names alone; no file is needed, because nothing here starts loading.
std::vector<std::shared_ptr<MVideoInfo>> records(std::initializer_list<const char*> names) {
    std::vector<std::shared_ptr<MVideoInfo>> videos;
    for (const char* name : names)
        videos.push_back(MVideoInfo::initWithName(name));
    return videos;
}

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<MVideoInfo>>& videos) {
    std::vector<std::string> names;
    for (const auto& video : videos)
        names.push_back(video->name());
    return names;
}
} // namespace

TEST(VideoPageLayout, GridCells) {
    struct Row {
        int index;
        double x, y;
    } rows[] = {{0, 10, 10}, {1, 170, 10}, {2, 10, 170}, {5, 170, 330}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        const VideoGridCell cell = videoGridCell(row.index);
        EXPECT_EQ(cell.tag, 5000 + row.index);
        expectRect(cell.button, row.x + 10, row.y, 120, 105);
        expectRect(cell.playMark, row.x + 55, row.y + 37, 30, 30);
        expectRect(cell.name, row.x, row.y + 110, 140, 15);
        expectRect(cell.info, row.x, row.y + 125, 140, 15);
    }
    // The height is 10 plus 160 for each started row: 3 videos need two rows, 330, and 6 need
    // three, 490. An empty grid keeps the 10.
    const std::pair<int, double> heights[] = {{0, 10}, {1, 170}, {2, 170}, {3, 330}, {6, 490}};
    for (const auto& [count, height] : heights)
        EXPECT_EQ(videoGridContentHeight(count), height) << count;
}

TEST(VideoPageLayout, Paging) {
    // The page changes at the middle of a 320 wide page: 159 is still page 0 and 160 is page 1,
    // then 479 is page 1 and 480 page 2.
    const std::pair<double, int> dragging[] = {{0, 0},   {159, 0}, {160, 1}, {320, 1},
                                               {479, 1}, {480, 2}, {640, 2}};
    for (const auto& [x, page] : dragging)
        EXPECT_EQ(videoPageWhileDragging(x, 320), page) << x;
    // The edges are not the same as while dragging: 160 still snaps back to 0 and 161 goes on to
    // 320, but 480 already goes to 640. Offsets outside the three pages end at 0 or 640.
    const std::pair<double, double> snaps[] = {{0, 0},     {160, 0},   {161, 320}, {170, 320},
                                               {479, 320}, {480, 640}, {700, 640}, {-20, 0}};
    for (const auto& [x, offset] : snaps)
        EXPECT_EQ(videoPageSnapOffset(x), offset) << x;
    EXPECT_EQ(videoTableY(true), 180);
    EXPECT_EQ(videoTableY(false), 130);
}

TEST(VideoPageLayout, SearchByAnyPartOfTheNameInListOrder) {
    const auto videos = records({"12-11-2026-83015.mov", "12-12-2026-10000.mov", "01-11-2027-30000.MOV"});
    // The text may stand anywhere in the name, and case does not matter: ".mov" also finds
    // "30000.MOV". A text found nowhere gives an empty list.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"12-11", {"12-11-2026-83015.mov"}},
        {"2026", {"12-11-2026-83015.mov", "12-12-2026-10000.mov"}},
        {".mov", {"12-11-2026-83015.mov", "12-12-2026-10000.mov", "01-11-2027-30000.MOV"}},
        {"11-2027", {"01-11-2027-30000.MOV"}},
        {"x", {}},
    };
    for (const auto& [text, names] : rows)
        EXPECT_EQ(namesOf(searchVideos(videos, text)), names) << text;
}

TEST(VideoPageLayout, ListsFromBothFoldersAndTheInfoText) {
    const VideoLists lists = buildVideoLists({"a.mov", "b.mov"}, {"c.mov"});
    EXPECT_EQ(namesOf(lists.videoInfo), (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
    EXPECT_EQ(namesOf(lists.pending), (std::vector<std::string>{"a.mov", "b.mov"}));
    // Both lists hold the same object, not two records with one name, so details loaded for one
    // list are there for the other.
    EXPECT_EQ(lists.pending[0].get(), lists.videoInfo[0].get());
    VideoDetails details;
    details._duration = "1:35";
    details._size = "2.500";
    EXPECT_EQ(videoInfoText(details), "1:35  2.500 MB");
    EXPECT_EQ(kVideoQualityOptions[0].quality, 2);
    EXPECT_STREQ(kVideoQualityOptions[1].title, "Medium");
}

TEST(VideoPageLayout, ARecordWithoutAPictureIsLoadedAgainAtMostOnce) {
    ASSERT_TRUE(zavrel::engine::NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    std::ofstream(zavrel::engine::NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/bad.mov"))
        << "not a movie";
    // The file holds plain text, so every load finishes without a picture, the case in which a
    // screen could ask for another load again and again.
    auto video = MVideoInfo::initWithName("bad.mov");
    std::atomic<int> loads{0};
    int observer = 0;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&observer, kFinishThumNail, [&](const zavrel::foundation::Notification& n) {
        if (n.objectAs<MVideoInfo>().get() == video.get()) ++loads;
    });
    // A screen that shows the record after every completed load, as the grid does.
    for (int shown = 0; shown < 5; ++shown) {
        bool start = false;
        {
            // The question is asked under the record's lock, which is released before start(), so
            // the load does not begin with the lock held here.
            std::lock_guard guard(video->lock());
            start = shouldStartLoading(*video);
        }
        if (start) {
            // Waiting for exactly one more post makes each load finish before the record is shown
            // again.
            const int before = loads;
            video->start();
            ASSERT_TRUE(zavrel::test::waitUntil([&] { return loads == before + 1; }, 30000));
        }
    }
    // The first load and one retry. Without the limit, five showings would give five loads.
    EXPECT_EQ(loads, 2);
    center.removeObserver(&observer);
}

TEST(VideoPageLayout, RecordingTimeAgainstTheLimit) {
    // The elapsed time is cut, so 59.99 shows 0:59, but a limit of 2.6 shows as 0:03. Time past
    // the limit is shown as it is, not held back: 4 of 2.6 gives 0:04. Minutes run on beyond 59,
    // so 3725 seconds is 62:05, and negative or NaN times count as 0.
    const struct {
        double seconds, limit;
        const char* text;
    } rows[] = {
        {0, 180, "0:00 / 3:00"},   {7.9, 180, "0:07 / 3:00"}, {59.99, 180, "0:59 / 3:00"},
        {60, 180, "1:00 / 3:00"},  {180, 180, "3:00 / 3:00"}, {-1, 180, "0:00 / 3:00"},
        {NAN, 180, "0:00 / 3:00"}, {4, 2.6, "0:04 / 0:03"},   {3725, 3600, "62:05 / 60:00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(recordingTimeText(row.seconds, row.limit), row.text) << row.seconds << " of " << row.limit;
}
