// The upload list against the fake video server: one video at a time, the queue, cancel, delete,
// failures, and the move to "uploaded/" once every part of a video answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "engine/services/DataApp.h"
#include "engine/services/NgnFileUtils.h"
#include "screens/sharing/UploadTableViewController.h"
#include "screens/sharing/VideoFiles.h"
#include "tests/fixtures/video_server.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnFileUtils;
using zavrel::test::FakeVideoServer;
using zavrel::test::HttpReply;
using zavrel::test::waitUntil;

namespace upload_list_test {

// NgnFileUtils gets two kinds of path here: its create calls take names relative to the documents
// folder, while isFileExist, deleteFileWithPath, removeTree and the std streams are given the full
// path this returns.
std::string documents(const std::string& relative) {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
}

// A body of one repeated letter shows by its content which video the server received, and a lost
// or mixed-up part breaks the comparison.
std::string bytesOf(char c, size_t n) {
    return std::string(n, c);
}

// Holds the server's answers until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // The predicate lets a late caller pass at once when the gate is already open, and guards
    // against spurious wakeups. The 60 s limit is longer than one 30 s waitUntil in the tests, yet
    // keeps a server thread from being held forever.
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    }
    // The flag changes under the mutex, so a waiter between its check and its sleep cannot miss
    // it. Several parts may be held together, hence notify_all. The gate never closes again, so a
    // second call, such as the one from TearDown, changes nothing.
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

// The page's part: rebuilds the rows from "app/video/" as the video page does.
class UploadListTest : public ::testing::Test, public VideoDelegate {
protected:
    // The tests share one documents folder, so both trees are removed and made again; a file left
    // by an earlier test would show up as an extra row and shift the row numbers.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        zavrel::test::removeTree(documents("app"));
        zavrel::test::removeTree(documents("uploaded"));
        ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
        ASSERT_TRUE(NgnFileUtils::createDirectory("uploaded/"));
        zavrel::engine::DataApp::getInstance().setUsername("user1");
        // The fixture takes the video page's place as delegate, so a videoRecordComplete call from
        // the upload side rebuilds the rows from what is on disk.
        utils.setVideoDelegate(this);
        utils.setAlertPresenter([this](const VideoAlert& alert) { alerts.push_back(alert); });
        list.setServerAddress(server.address());
        list.setManager(&utils);
        // Short, so most tests lose little time before a video is sent. Tests that must act inside
        // this wait set 0.2 or 0.3 themselves.
        list.setStartDelay(0.05);
    }
    // Opens the gate first, so that a server thread still held in an answer is let go before the
    // fixture is destroyed; a test that failed early may not have reached its own release.
    void TearDown() override {
        gate.release();
        utils.cancelUpload();
    }

    // Only writes the file; the row appears with the next videoRecordComplete. The temporary
    // stream closes at the end of the statement, so the whole file is on disk on return.
    void addVideo(const std::string& name, const std::string& bytes) {
        std::ofstream(documents("app/video/" + name), std::ios::binary) << bytes;
    }
    // Each rebuild makes new MVideoInfo objects, so the list can recognise the current and queued
    // videos only by name, not by pointer or row number.
    void videoRecordComplete() override {
        std::vector<std::shared_ptr<MVideoInfo>> rows;
        for (const auto& name : listVideoFolder("app/video/"))
            rows.push_back(MVideoInfo::initWithName(name));
        list.setData(rows);
        ++rebuilds;
    }
    // Rows move whenever a video is deleted, sent or added, so tests look the row up again by name
    // just before using it. The result is -1 when no row has the name.
    int rowOf(const std::string& name) {
        for (int i = 0; i < list.numberOfRows(); ++i)
            if (list.rowState(i).name == name) return i;
        return -1;
    }
    // Asks for both halves of the move: a copy in "uploaded/" with the original still in
    // "app/video/" does not count.
    bool uploaded(const std::string& name) {
        return NgnFileUtils::isFileExist(documents("uploaded/" + name)) &&
               !NgnFileUtils::isFileExist(documents("app/video/" + name));
    }
    // The bytes the server got for the parts whose file names carry no index of another video.
    std::vector<std::string> videosReceived() {
        // Collects each serial number once, in the order its first part stands in server.parts(),
        // then joins the parts of each. Parts a0, a1, b0 give two videos, a before b. A set would
        // lose that order, which the queue tests compare.
        std::vector<std::string> serials, videos;
        for (const auto& part : server.parts())
            if (std::find(serials.begin(), serials.end(), part.field("serial_num")) == serials.end())
                serials.push_back(part.field("serial_num"));
        for (const auto& serial : serials)
            videos.push_back(server.assembled(serial));
        return videos;
    }

    FakeVideoServer server;
    Gate gate;
    // Declared before the list, which is given its address, so that it is destroyed after the
    // list.
    VideoManagerUtil utils;
    UploadTableViewController list;
    std::vector<VideoAlert> alerts;
    int rebuilds = 0;
};

TEST_F(UploadListTest, SecondVideoWaitsWithZeroPercentAndGoesWhenTheFirstIsDone) {
    server.setAnswer([this](size_t n, const FakeVideoServer::Part&) {
        if (n < 2) gate.wait(); // both parts of the first video are held
        return HttpReply{200, {}, "ok"};
    });
    // One part size plus 1000 bytes makes two parts, so requests 0 and 1 belong to this video and
    // request 2 to the next. A part count of 2 below therefore means the whole first video has
    // arrived and is waiting for its answers.
    addVideo("01-01-2026-10000.mov", bytesOf('a', size_t(kVideoPartBytes) + 1000));
    addVideo("01-02-2026-10000.mov", bytesOf('b', 3000));
    videoRecordComplete();
    list.didSelectRow(0);
    EXPECT_TRUE(list.uploading());
    list.didSelectRow(1);
    list.didSelectRow(1); // queued once only
    // The queue counts only waiting videos; the one being sent is not in it.
    EXPECT_EQ(list.queue().getCount(), 1);
    const auto waiting = list.rowState(1);
    EXPECT_EQ(waiting.progress, "0%");
    EXPECT_TRUE(waiting.showsCancel);
    EXPECT_FALSE(waiting.showsUploadImage);
    ASSERT_TRUE(waitUntil([&] { return server.partCount() == 2; }, 30000));
    // The server has all the bytes but has answered no part, and the file may move only after
    // every answer.
    EXPECT_FALSE(uploaded("01-01-2026-10000.mov"));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return uploaded("01-02-2026-10000.mov"); }, 30000));
    EXPECT_TRUE(uploaded("01-01-2026-10000.mov"));
    EXPECT_FALSE(list.uploading());
    // The test does not rebuild the rows after the taps, so an empty list means it was refreshed
    // as the files moved.
    EXPECT_EQ(list.numberOfRows(), 0);
    const auto videos = videosReceived();
    ASSERT_EQ(videos.size(), 2u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print a whole part-sized body, as
    // EXPECT_EQ would.
    EXPECT_TRUE(videos[0] == bytesOf('a', size_t(kVideoPartBytes) + 1000));
    EXPECT_EQ(videos[1], bytesOf('b', 3000));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(UploadListTest, QueuedVideosGoInTheOrderTappedAndACancelledOneStaysBehind) {
    server.setAnswer([this](size_t n, const FakeVideoServer::Part&) {
        // Each video here is 100 bytes, one part, so holding request 0 alone keeps a as the
        // current video while the other rows are tapped and cancelled.
        if (n == 0) gate.wait();
        return HttpReply{200, {}, "ok"};
    });
    for (char c : {'a', 'b', 'c', 'd'})
        addVideo(std::string(1, c) + ".mov", bytesOf(c, 100));
    videoRecordComplete();
    list.didSelectRow(0);
    // Taps d, c, b, against the row order. With c cancelled the queue is d, b, so the server must
    // see a, d, b; sending by row would give a, b, d.
    list.didSelectRow(3);
    list.didSelectRow(2);
    list.didSelectRow(1);
    list.cancelUpload(2); // c leaves the queue and shows its upload image again
    const auto restored = list.rowState(2);
    EXPECT_EQ(restored.progress, "");
    EXPECT_TRUE(restored.showsUploadImage);
    EXPECT_FALSE(restored.showsCancel);
    ASSERT_TRUE(waitUntil([&] { return server.partCount() == 1; }, 30000));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    EXPECT_EQ(videosReceived(),
              (std::vector<std::string>{bytesOf('a', 100), bytesOf('d', 100), bytesOf('b', 100)}));
    EXPECT_FALSE(uploaded("c.mov"));
}

TEST_F(UploadListTest, CancelOfTheCurrentVideoStopsItsPartsAndStartsTheNext) {
    server.setAnswer([this](size_t n, const FakeVideoServer::Part&) {
        // Video a is two full parts plus 10 bytes, three requests, all held. The first request of
        // b is number 3 and is answered at once.
        if (n < 3) gate.wait();
        return HttpReply{200, {}, "ok"};
    });
    addVideo("a.mov", bytesOf('a', size_t(2 * kVideoPartBytes) + 10));
    addVideo("b.mov", bytesOf('b', 500));
    videoRecordComplete();
    list.didSelectRow(0);
    list.didSelectRow(1);
    ASSERT_TRUE(waitUntil([&] { return server.partCount() == 3; }, 30000));
    list.cancelUpload(0);
    // The gate is still closed here, so b can finish only if cancelling a frees the list without
    // waiting for a's answers.
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    // Only now can a's held answers go out, and they must not move the cancelled file.
    gate.release();
    EXPECT_FALSE(uploaded("a.mov"));
    EXPECT_TRUE(NgnFileUtils::isFileExist(documents("app/video/a.mov")));
    EXPECT_FALSE(list.uploading());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(UploadListTest, CancelDuringTheWaitSendsNothingOfThatVideo) {
    list.setStartDelay(0.3);
    addVideo("a.mov", bytesOf('a', 100));
    addVideo("b.mov", bytesOf('b', 200));
    videoRecordComplete();
    list.didSelectRow(0);
    // Comes straight after the tap, well inside the 0.3 s wait. If the wait ran on after the
    // cancel, the 100 bytes of a would show up in videosReceived beside those of b.
    list.cancelUpload(0);
    EXPECT_FALSE(list.uploading());
    list.didSelectRow(1);
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    EXPECT_EQ(videosReceived(), std::vector<std::string>{bytesOf('b', 200)});
}

TEST_F(UploadListTest, TheWaitSendsTheVideoChosenEvenWhenTheRowsMoved) {
    list.setStartDelay(0.3);
    addVideo("b.mov", bytesOf('b', 200));
    addVideo("c.mov", bytesOf('c', 300));
    videoRecordComplete();
    list.didSelectRow(1); // c
    addVideo("a.mov", bytesOf('a', 100));
    // The rows go from b, c to a, b, c while c waits to be sent. A wait that remembered row 1
    // would send b; the current row has to follow the name, from 1 to 2.
    videoRecordComplete(); // row 1 is b now
    EXPECT_EQ(list.currentRow(), 2);
    ASSERT_TRUE(waitUntil([&] { return uploaded("c.mov"); }, 30000));
    EXPECT_EQ(videosReceived(), std::vector<std::string>{bytesOf('c', 300)});
}

TEST_F(UploadListTest, FailuresAlertKeepTheFileAndGoOnWithTheQueue) {
    // In the first case request 1, the second part of a, gets 500, which gives one alert for the
    // video; b then succeeds. In the second case neither video can reach a server, so each gives
    // an alert.
    struct Row {
        const char* what;
        std::function<HttpReply(size_t)> answer;
        bool serverGone;
        size_t alertCount;
    } rows[] = {
        {"one part of the first video refused",
         [](size_t n) {
             return HttpReply{n == 1 ? 500 : 200, {}, "x"};
         },
         false, 1},
        {"no server", [](size_t) { return HttpReply{}; }, true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new server for each case starts the request numbers at 0 again, which the "n == 1"
        // answer depends on.
        FakeVideoServer local;
        local.setAnswer([&row](size_t n, const FakeVideoServer::Part&) { return row.answer(n); });
        list.setServerAddress(local.address());
        // The address was handed to the list before the stop, so the uploads go to a place where
        // nothing answers any more.
        if (row.serverGone) local.stop();
        alerts.clear();
        zavrel::test::removeTree(documents("app"));
        zavrel::test::removeTree(documents("uploaded"));
        ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
        ASSERT_TRUE(NgnFileUtils::createDirectory("uploaded/"));
        addVideo("a.mov", bytesOf('a', size_t(kVideoPartBytes) + 5));
        addVideo("b.mov", bytesOf('b', 10));
        videoRecordComplete();
        list.didSelectRow(0);
        list.didSelectRow(1);
        // Both conditions are needed: in the first case the only alert comes from a, while b has
        // still to be sent.
        ASSERT_TRUE(waitUntil([&] { return alerts.size() == row.alertCount && !list.uploading(); }, 30000));
        for (const auto& alert : alerts) {
            EXPECT_EQ(alert.title, "Warning");
            EXPECT_EQ(alert.message, "Error while uploading,Please check server or network connection");
            EXPECT_EQ(alert.button, "Close");
        }
        EXPECT_TRUE(NgnFileUtils::isFileExist(documents("app/video/a.mov")));
        if (row.serverGone) {
            EXPECT_TRUE(NgnFileUtils::isFileExist(documents("app/video/b.mov")));
        } else {
            EXPECT_TRUE(uploaded("b.mov")) << "b went after a failed";
            // Two parts of a, including the refused one, and one of b: a refused part is not sent
            // again.
            EXPECT_EQ(local.partCount(), 3u);
        }
    }
}

TEST_F(UploadListTest, DeletesKeepTheUploadingVideoAndEmptyTheQueue) {
    server.setAnswer([this](size_t, const FakeVideoServer::Part&) {
        gate.wait();
        return HttpReply{200, {}, "ok"};
    });
    for (char c : {'a', 'b', 'c', 'd'})
        addVideo(std::string(1, c) + ".mov", bytesOf(c, 50));
    videoRecordComplete();
    list.didSelectRow(2); // c
    list.didSelectRow(3); // d waits
    // Removing row 0 moves c from row 2 to row 1, so the current row must move with it. With every
    // answer held, c cannot finish in the meantime.
    list.deleteRow(0);    // a, above the uploading row
    EXPECT_EQ(list.rowState(list.currentRow()).name, "c.mov");
    EXPECT_FALSE(NgnFileUtils::isFileExist(documents("app/video/a.mov")));
    list.deleteRow(rowOf("d.mov")); // queued
    EXPECT_EQ(list.queue().getCount(), 0);
    list.deleteRow(rowOf("c.mov")); // the one sending
    EXPECT_FALSE(list.uploading());
    EXPECT_EQ(list.currentRow(), -1);
    // The answers to c's part come free only after its file was deleted; the last check makes sure
    // they put nothing in "uploaded/".
    gate.release();
    list.didSelectRow(rowOf("b.mov"));
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    EXPECT_FALSE(NgnFileUtils::isFileExist(documents("uploaded/c.mov")));
}

TEST_F(UploadListTest, ProgressTextIsClampedAndRounded) {
    server.setAnswer([this](size_t, const FakeVideoServer::Part&) {
        gate.wait();
        return HttpReply{200, {}, "ok"};
    });
    addVideo("a.mov", bytesOf('a', 10));
    videoRecordComplete();
    list.didSelectRow(0);
    EXPECT_EQ(list.rowState(0).progress, "0%");
    // 37.6 rounds up to 38 and 0.4 down to 0, while 150 and -5 are held to the range 0 to 100.
    // uploadedPercent takes no row, so a video must be current for the text to have a place.
    const std::pair<float, const char*> rows[] = {
        {37.6f, "38%"}, {150.0f, "100%"}, {-5.0f, "0%"}, {0.4f, "0%"}};
    for (const auto& [percent, text] : rows) {
        list.uploadedPercent(percent);
        EXPECT_EQ(list.rowState(0).progress, text) << percent;
    }
}

TEST_F(UploadListTest, AnUnreadableVideoAlertsAndTheListGoesOn) {
    list.setStartDelay(0.2);
    addVideo("a.mov", bytesOf('a', 10));
    addVideo("b.mov", bytesOf('b', 10));
    videoRecordComplete();
    list.didSelectRow(0);
    list.didSelectRow(1);
    // Removed during the 0.2 s wait and without a rebuild, so the list learns of it only when it
    // comes to read the file. That gives one alert, and b still goes.
    std::filesystem::remove(documents("app/video/a.mov"));
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Selected file is not valid !");
    EXPECT_EQ(alerts[0].title, "Warning");
}

TEST_F(UploadListTest, AVideoDeletedOnTheVideoPageLeavesTheQueue) {
    server.setAnswer([this](size_t, const FakeVideoServer::Part&) {
        gate.wait();
        return HttpReply{200, {}, "ok"};
    });
    for (char c : {'a', 'b', 'c'})
        addVideo(std::string(1, c) + ".mov", bytesOf(c, 40));
    videoRecordComplete();
    list.didSelectRow(0);
    list.didSelectRow(1);
    list.didSelectRow(2);
    ASSERT_EQ(list.queue().getCount(), 2);
    // The video page deletes b's file and rebuilds its lists.
    ASSERT_TRUE(NgnFileUtils::deleteFileWithPath(documents("app/video/b.mov")));
    // Handing over the new rows must also drop queued names that are no longer among them: the
    // queue goes from b, c to c, and a stays current.
    videoRecordComplete();
    ASSERT_EQ(list.queue().getCount(), 1);
    EXPECT_TRUE(list.queue().isExist("c.mov"));
    EXPECT_EQ(list.rowState(list.currentRow()).name, "a.mov");
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return uploaded("c.mov"); }, 30000));
    EXPECT_TRUE(uploaded("a.mov"));
    EXPECT_EQ(videosReceived(), (std::vector<std::string>{bytesOf('a', 40), bytesOf('c', 40)}));
}

// The video page deletes the video that waits its 3 s: the list gives it up, the queued one goes, and
// a later tap sends at once instead of only showing "0%".
TEST_F(UploadListTest, TheWaitingVideoDeletedOnTheVideoPageLetsTheOthersGo) {
    list.setStartDelay(0.3);
    for (char c : {'a', 'b', 'c'})
        addVideo(std::string(1, c) + ".mov", bytesOf(c, 60));
    videoRecordComplete();
    list.didSelectRow(rowOf("a.mov"));
    list.didSelectRow(rowOf("b.mov"));
    ASSERT_TRUE(NgnFileUtils::deleteFileWithPath(documents("app/video/a.mov")));
    // Here the rebuild tells the list that a is gone before its wait ends, so b becomes current at
    // once and no alert appears, unlike a file that vanishes without a rebuild.
    videoRecordComplete();
    EXPECT_EQ(list.rowState(list.currentRow()).name, "b.mov");
    ASSERT_TRUE(waitUntil([&] { return uploaded("b.mov"); }, 30000));
    // The moved file can be seen before the list has finished with b; a tap on c in that moment
    // would join the queue instead of starting at once.
    ASSERT_TRUE(waitUntil([&] { return !list.uploading(); }, 30000));
    list.didSelectRow(rowOf("c.mov"));
    // A queued video shows "0%" too, so this alone does not prove that c was started; the wait for
    // the uploaded file does.
    EXPECT_EQ(list.rowState(rowOf("c.mov")).progress, "0%");
    ASSERT_TRUE(waitUntil([&] { return uploaded("c.mov"); }, 30000));
    EXPECT_EQ(videosReceived(), (std::vector<std::string>{bytesOf('b', 60), bytesOf('c', 60)}));
    EXPECT_TRUE(alerts.empty());
}

} // namespace upload_list_test
