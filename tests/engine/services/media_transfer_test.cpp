// Chat media upload and download against the fake upload and download server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/services/DownloadService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnSMS.h"
#include "platform/foundation/FileLocations.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;

namespace {

// The url goes into the src attribute without any escaping, so the raw "&filename=" in the link of
// SuggestedFileNameIsWrittenOnce reaches the parser as it stands. The event starts with status 1,
// the value the stop and cancel checks later expect to find untouched.
std::shared_ptr<NgnHistorySMSEvent> videoEvent(int64_t id, const std::string& url) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<video src=\"" + url + "\" />";
    auto event = std::dynamic_pointer_cast<NgnHistorySMSEvent>(
        NgnHistoryEvent::createSMSEventWithStatus(1, "p", std::vector<uint8_t>(body.begin(), body.end())));
    // The services know a transfer by this id: uploading, stop and cancelUpload take it, and the
    // download's temporary file carries it, as in 301_download.tmp. Events that are in one service
    // together therefore need different ids.
    event->setId(id);
    return event;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// compare with the expected content or size, or assert that the result is not empty.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One log can serve several uploads at once, so the begin and end entries carry the event id, as
// in "done 101". Progress is left out of calls, which keeps calls.back() an end entry once a lone
// upload has finished.
struct UploadLog : UploadServiceListener {
    std::vector<std::string> calls;
    std::optional<std::string> content;
    int lastSent = 0, lastTotal = 0;
    void beginUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>& e) override {
        calls.push_back("begin " + std::to_string(e->id()));
    }
    // The pair is overwritten on every call. With several uploads on one log it belongs to
    // whichever reported last, so sent and total may be compared with each other but not with the
    // size of a chosen file.
    void uploader(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int sent, int total) override {
        lastSent = sent;
        lastTotal = total;
    }
    void finishUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>& e, bool result,
                      const std::optional<std::string>& reply) override {
        calls.push_back(std::string(result ? "done " : "failed ") + std::to_string(e->id()));
        content = reply;
    }
    // Searches the whole list because entries of parallel uploads interleave: the end of 101 may
    // be followed by the end of 103 before the test looks.
    bool ended(int64_t id) const {
        for (const auto& c : calls)
            if (c == "done " + std::to_string(id) || c == "failed " + std::to_string(id)) return true;
        return false;
    }
};

// Entries carry no id here, so each log must follow a single download. The tests create a new one
// for every call to download.
struct DownloadLog : DownloadServiceListener {
    std::vector<std::string> calls;
    int progressCalls = 0, lastReceived = 0, lastTotal = 0;
    void beginDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&) override {
        calls.push_back("begin");
    }
    void downloader(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int received,
                    int total) override {
        ++progressCalls;
        lastReceived = received;
        lastTotal = total;
    }
    void finishDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool result) override {
        calls.push_back(result ? "done" : "failed");
    }
    // Only the last entry counts. A log reused for a second download would still answer true from
    // the first one, and a wait on it could return before the second had begun.
    bool ended() const { return !calls.empty() && (calls.back() == "done" || calls.back() == "failed"); }
};

class TransferTest : public ::testing::Test {
protected:
    // The folder has to exist before a test writes into it, since an ofstream on a missing folder
    // fails without an exception and the test would then run without its local file.
    void SetUp() override {
        NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::mediaDirectoryName());
        media_ = zavrel::foundation::documentsDirectory() + "/" + NgnEngine::mediaDirectoryName() + "/";
    }
    // Both services are shared instances that outlive the fixture, so a transfer left over from a
    // failed test would run on into the next one. Cancelling happens here, while setup_ still
    // exists, and the short event run lets ends already on their way arrive.
    void TearDown() override {
        UploadService::sharedInstance().cancelAll();
        DownloadService::sharedInstance().cancelAll();
        zavrel::test::processEventsFor(20);
    }
    // The local file and the last part of the link share one name, for example clip203.mp4 for id
    // 203, which is how an upload finds its bytes. The temporary stream is destroyed at the end of
    // its statement, so the file is flushed and closed before the event is returned.
    std::shared_ptr<NgnHistorySMSEvent> outgoing(int64_t id, const std::string& content) {
        const std::string name = "clip" + std::to_string(id) + ".mp4";
        std::ofstream(media_ + name, std::ios::binary) << content;
        return videoEvent(id, setup_.fake().base() + "/m/" + name);
    }
    web_test::FakeOperatorSetup setup_;
    std::string media_;
};

} // namespace

TEST_F(TransferTest, UploadSendsTheExactBodyAndQueuesTheFourth) {
    auto& service = UploadService::sharedInstance();
    auto log = std::make_shared<UploadLog>();
    std::vector<std::shared_ptr<NgnHistorySMSEvent>> events;
    // Each file has its own size and letter: event 101 gets 200000 times 'b' and event 104 gets
    // 800000 times 'e'. A body sent for the wrong message cannot pass for the right one.
    for (int i = 1; i <= 4; ++i)
        events.push_back(outgoing(100 + i, std::string(200000 * i, char('a' + i))));
    // With the answers held, none of the first three uploads can finish, so the fourst call is
    // sure to find all slots taken. Otherwise a fast upload could free a slot and the fourth would
    // return 0.
    setup_.fake().holdUploadAnswers(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service.upload(events[size_t(i)], log), 0);
    // The return value tells the two outcomes apart: 0 for an upload that started, -1 for one that
    // was put in the queue.
    EXPECT_EQ(service.upload(events[3], log), -1);
    // uploading uses -1 for an event that waits and -2 for an id the service does not hold.
    EXPECT_EQ(service.uploading(104), -1);
    EXPECT_EQ(service.uploading(999), -2);
    // The same listener twice for one transfer is called once.
    service.setUploadDelegate(101, log);
    // Nothing calls upload for 104 again. Its end can only come if the service takes it from the
    // queue by itself once one of the first three has finished.
    setup_.fake().holdUploadAnswers(false);
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return log->ended(101) && log->ended(102) && log->ended(103) && log->ended(104); }, 20000));
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "done 101"), 1);
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "done 104"), 1);
    // The content is the reply of whichever upload ended last. Dereferencing it relies on a
    // successful end carrying a reply.
    EXPECT_NE(log->content->find("\"i\":\"Done\""), std::string::npos);
    EXPECT_EQ(log->lastSent, log->lastTotal);
    const auto uploads = setup_.fake().uploads();
    // Exactly four: an upload that was sent twice would appear as a fifth entry even though the
    // listener counts above were right.
    ASSERT_EQ(uploads.size(), 4u);
    for (const auto& upload : uploads) {
        EXPECT_TRUE(upload.valid) << upload.problem;
        EXPECT_EQ(upload.fields.at("u"), setup_.fake().accountId);
        EXPECT_EQ(upload.fields.at("c").size(), 36u);
    }
    // Looked up by name because parallel uploads may reach the server in any order.
    const auto& first = *std::find_if(uploads.begin(), uploads.end(),
                                      [](const auto& u) { return u.fileName == "clip101.mp4"; });
    // The letter is 'b' and not 'a' because the loop above starts at 1: 'a' + 1, repeated 200000 *
    // 1 times.
    EXPECT_EQ(first.file, std::string(200000, 'b'));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return service.inFlightCount() == 0; }));
}

// An upload's end is handled on the main thread (the message manager sends the message there); until
// then the upload stays in the service, so a bubble drawn meanwhile joins it instead of finding none
// and uploading the picture again.
TEST_F(TransferTest, AnUploadStaysInTheServiceUntilItsEndHasBeenHandled) {
    // Asks the service from inside finishUpload, the only moment at which "still held while being
    // handled" can be seen. An empty vector also tells the waiting test that the end has not come
    // yet.
    struct Handler : UploadServiceListener {
        std::vector<float> progressWhenHandled;
        void finishUpload(UploadService& service, const std::shared_ptr<NgnHistorySMSEvent>& e, bool,
                          const std::optional<std::string>&) override {
            progressWhenHandled.push_back(service.uploading(e->id()));
        }
    };
    auto& service = UploadService::sharedInstance();
    // Both kinds of end are tried: 0 lets the server answer normally, 500 makes it answer with an
    // error page.
    for (const int httpFailure : {0, 500}) {
        setup_.fake().setHttpFailure(httpFailure);
        auto handler = std::make_shared<Handler>();
        // The ids become 600 and 1100, so the second round cannot meet an entry or a file of the
        // first.
        auto event = outgoing(600 + httpFailure, std::string(100000, 'p'));
        ASSERT_EQ(service.upload(event, handler), 0);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !handler->progressWhenHandled.empty(); }, 20000))
            << httpFailure;
        // Only -2 is ruled out, as it would mean the service had already forgotten the upload.
        // Which progress value it reports at this point is left open.
        EXPECT_NE(handler->progressWhenHandled[0], -2) << "answered " << httpFailure;
        // The removal follows the handler, so it is polled for and not expected at once.
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return service.uploading(event->id()) == -2; }))
            << httpFailure;
    }
    setup_.fake().setHttpFailure(0);
}

TEST_F(TransferTest, UploadErrorsAndStops) {
    auto& service = UploadService::sharedInstance();
    auto log = std::make_shared<UploadLog>();
    // An HTTP error page is a failure: status 8, listeners hear NO.
    setup_.fake().setHttpFailure(500);
    auto event = outgoing(201, "data");
    service.upload(event, log);
    // The wait is asserted because calls.back() below needs an entry to look at; a timeout must
    // end the test here.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(201); }));
    EXPECT_EQ(log->calls.back(), "failed 201");
    EXPECT_EQ(event->status(), HistoryEventStatus_Failed);
    // The server answers normally again before the next upload, so the missing file is the only
    // thing left that can make it fail.
    setup_.fake().setHttpFailure(0);
    // A missing file fails too.
    auto missing = videoEvent(202, setup_.fake().base() + "/m/none.mp4");
    service.upload(missing, log);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(202); }));
    EXPECT_EQ(log->calls.back(), "failed 202");

    // stop: of a waiting event is silent; of a running one reports NO. The ended uploads leave the
    // service once the main thread has had their end, which may come after the listeners heard it.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return service.inFlightCount() == 0; }));
    // With a single slot 203 runs and 204 has to wait. The service must be empty first, or 203
    // might itself be queued and the assertion on 0 would fail.
    service.setMax_Uploads(1);
    setup_.fake().holdUploadAnswers(true);
    // The size and the held answer together keep 203 running until it is stopped.
    auto running = outgoing(203, std::string(3000000, 'r'));
    auto waiting = outgoing(204, "w");
    ASSERT_EQ(service.upload(running, log), 0);
    EXPECT_EQ(service.upload(waiting, log), -1);
    // The waiting event is stopped first. If 203 went first, its freed slot could start 204, and
    // this would no longer be the stop of a waiting event.
    service.stop(204);
    EXPECT_EQ(service.uploading(204), -2);
    // Still the status videoEvent gave it: an upload that never started leaves no failure mark on
    // the message.
    EXPECT_EQ(waiting->status(), 1);
    service.stop(203);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(203); }));
    EXPECT_EQ(log->calls.back(), "failed 203");
    EXPECT_EQ(running->status(), HistoryEventStatus_Failed);
    // Checked only after the end of 203 has arrived, so a wrong report for 204 had time to show
    // up.
    EXPECT_FALSE(log->ended(204));
    setup_.fake().holdUploadAnswers(false);
    // The limit belongs to the shared service and not to this fixture.
    // UploadSendsTheExactBodyAndQueuesTheFourth relies on three slots.
    service.setMax_Uploads(3);
}

TEST_F(TransferTest, DownloadStreamsInBatchesAndReplacesTheOldFile) {
    auto& service = DownloadService::sharedInstance();
    auto log = std::make_shared<DownloadLog>();
    const std::string id = setup_.fake().addPatternMedia(2500000);
    // Pieces of 100000 bytes without a pause between them, which cut the 2500000 bytes into 25
    // pieces.
    setup_.fake().setDownloadPacing(100000, 0);
    auto event = videoEvent(301, setup_.fake().mediaUrl(id, "movie301.mov"));
    std::ofstream(media_ + "movie301.mov") << "old";
    // A temporary file from an earlier run is not appended to.
    std::ofstream(zavrel::foundation::documentsDirectory() + "/301_download.tmp") << "stale";
    EXPECT_EQ(service.download(event, log), 0);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(); }, 20000));
    EXPECT_EQ(log->calls.front(), "begin");
    EXPECT_EQ(log->calls.back(), "done");
    EXPECT_EQ(log->lastReceived, 2500000);
    EXPECT_EQ(log->lastTotal, 2500000);
    // At least one call for each of the 25 pieces. More are allowed, because a piece may arrive
    // split.
    EXPECT_GE(log->progressCalls, 25);
    const std::string file = readAll(media_ + "movie301.mov");
    // Had the five bytes of "stale" been kept, the size would be 2500005. The exact size also
    // keeps the sampling below inside the expected pattern.
    ASSERT_EQ(file.size(), 2500000u);
    // Samples 26 bytes, the last at 2499775. The step is a little less than the piece size, so the
    // samples fall at a different place in each piece, and lost or swapped data would shift the
    // pattern.
    for (size_t i = 0; i < file.size(); i += 99991)
        ASSERT_EQ(uint8_t(file[i]), zavrel::test::HttpServer::patternByte(int64_t(i)));
    EXPECT_FALSE(std::filesystem::exists(zavrel::foundation::documentsDirectory() + "/301_download.tmp"));
}

TEST_F(TransferTest, DownloadWithoutLengthAndFailures) {
    auto& service = DownloadService::sharedInstance();
    // Without X-Content-Length the bytes received decide: a whole reply is a success.
    setup_.fake().setSendContentLength(false);
    auto log = std::make_shared<DownloadLog>();
    auto event = videoEvent(401, setup_.fake().mediaUrl(setup_.fake().addMedia("tiny"), "t401.mov"));
    service.download(event, log);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(); }));
    EXPECT_EQ(log->calls.back(), "done");
    // Zero stands for an unknown size. It is also the log's initial value, so the check holds
    // whether or not a progress call was made.
    EXPECT_EQ(log->lastTotal, 0);
    EXPECT_EQ(readAll(media_ + "t401.mov"), "tiny");
    setup_.fake().setSendContentLength(true);

    // An error page never becomes the media file.
    auto missingLog = std::make_shared<DownloadLog>();
    // The id "nope" was never added to the fake server, so the link is well formed but has no
    // media behind it.
    auto missing = videoEvent(402, setup_.fake().mediaUrl("nope", "t402.mov"));
    service.download(missing, missingLog);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return missingLog->ended(); }));
    EXPECT_EQ(missingLog->calls.back(), "failed");
    EXPECT_EQ(missing->status(), HistoryEventStatus_DownloadFailed);
    EXPECT_FALSE(std::filesystem::exists(media_ + "t402.mov"));

    // stop: during a download the temporary file goes and the older local file stays.
    setup_.fake().setDownloadPacing(20000, 30);
    // At 20000 bytes every 30 ms the 5000000 bytes need 250 pieces, over seven seconds, which
    // leaves ample time to stop the download midway.
    auto stopLog = std::make_shared<DownloadLog>();
    auto slow = videoEvent(403, setup_.fake().mediaUrl(setup_.fake().addPatternMedia(5000000), "t403.mov"));
    std::ofstream(media_ + "t403.mov") << "older";
    service.download(slow, stopLog);
    // Waiting for the first progress call makes sure that stop meets a download that is already
    // receiving bytes, not one that is still connecting.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return stopLog->progressCalls > 0; }));
    service.stop(403);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return stopLog->ended(); }));
    EXPECT_EQ(stopLog->calls.back(), "failed");
    EXPECT_EQ(slow->status(), HistoryEventStatus_DownloadFailed);
    EXPECT_EQ(readAll(media_ + "t403.mov"), "older");
    EXPECT_FALSE(std::filesystem::exists(zavrel::foundation::documentsDirectory() + "/403_download.tmp"));
    // Asked without a wait, unlike in the upload tests: a download is expected to have left the
    // service by the time its listener has heard the end.
    EXPECT_EQ(service.inFlightCount(), 0u);
}

// A photo's link that answers bytes that are no picture: the download fails (not downloaded, Try Again),
// nothing is kept under the picture's name and the message keeps its caption; a real picture is kept.
TEST_F(TransferTest, APhotoThatDoesNotDecodeIsAFailedDownload) {
    auto& service = DownloadService::sharedInstance();
    // The bytes are a PNG while the links below name a .jpg file, so the kept case also shows that
    // the content decides and not the extension.
    const std::string picture = readAll(zavrel::foundation::resourcePath("images/CreatMeeting1@2x.png"));
    // An empty read would make both picture cases meaningless, as the cut one and the whole one
    // would be the same empty reply.
    ASSERT_FALSE(picture.empty());
    // The flag kept decides three expectations at once: the last listener call, the status and
    // whether the file exists. The cut picture starts with a valid header, so looking at the first
    // bytes alone would not be enough to reject it.
    const struct {
        const char* name;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"junk", std::string(300000, '\x5a'), false},
        {"a page", "<html><body>Not found</body></html>", false},
        {"a cut picture", picture.substr(0, picture.size() / 2), false},
        {"a picture", picture, true},
    };
    int64_t id = 501;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "junk" + std::to_string(id) + ".jpg";
        const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=\"" +
                                 setup_.fake().mediaUrl(setup_.fake().addMedia(c.bytes), file) +
                                 "\">the view from here</img>";
        auto event = std::dynamic_pointer_cast<NgnHistorySMSEvent>(NgnHistoryEvent::createSMSEventWithStatus(
            HistoryEventStatus_Incoming, "p", std::vector<uint8_t>(body.begin(), body.end())));
        // The id advances only after the file name was built from it, so event 501 belongs to
        // junk501.jpg.
        event->setId(id++);
        auto log = std::make_shared<DownloadLog>();
        service.download(event, log);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(); }, 20000));
        EXPECT_EQ(log->calls.back(), c.kept ? "done" : "failed");
        EXPECT_EQ(event->status(), c.kept ? HistoryEventStatus_Incoming : HistoryEventStatus_DownloadFailed);
        EXPECT_EQ(std::filesystem::exists(media_ + file), c.kept);
        EXPECT_EQ(event->getSMSParser()->text(), "the view from here");
    }
}

TEST_F(TransferTest, CancelIsSilentAndCancelAllStopsEverything) {
    auto& service = UploadService::sharedInstance();
    auto log = std::make_shared<UploadLog>();
    // One slot, so that 502 has to wait behind 501.
    service.setMax_Uploads(1);
    setup_.fake().holdUploadAnswers(true);
    auto first = outgoing(501, std::string(4000000, 'x'));
    auto second = outgoing(502, "y");
    service.upload(first, log);
    service.upload(second, log);
    // Cancelling the running one frees the slot silently and starts nothing.
    service.cancelUpload(501);
    // Silence cannot be waited for, so events are processed for a fixed time in which a wrongly
    // sent end would arrive.
    zavrel::test::processEventsFor(100);
    EXPECT_FALSE(log->ended(501));
    EXPECT_EQ(service.inFlightCount(), 0u);
    // The slot is free, yet 502 still waits: cancelUpload does not move the queue on, unlike the
    // normal end of an upload.
    EXPECT_EQ(service.uploading(502), -1);
    // Cancelling leaves the status alone, whereas stop marks a running upload as failed.
    EXPECT_EQ(first->status(), 1);
    // cancelAll: the running transfer reports NO, the waiting one is dropped unstarted.
    auto third = outgoing(503, std::string(4000000, 'z'));
    service.upload(third, log);
    // The one in flight is 503, which was started past the waiting 502. The checks after cancelAll
    // depend on this: 503 reports a failure and 502 just disappears.
    ASSERT_EQ(service.inFlightCount(), 1u);
    service.cancelAll();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(503); }));
    EXPECT_EQ(log->calls.back(), "failed 503");
    EXPECT_EQ(service.uploading(502), -2);
    zavrel::test::processEventsFor(100);
    EXPECT_FALSE(log->ended(502));
    setup_.fake().holdUploadAnswers(false);
    service.setMax_Uploads(3);
}

TEST_F(TransferTest, SuggestedFileNameIsWrittenOnce) {
    auto& service = DownloadService::sharedInstance();
    const std::string id = setup_.fake().addMedia("content");
    // A link without a file name: the reply's name becomes the message's.
    auto event = videoEvent(601, setup_.fake().base() + "/m2/x.php?f=" + id + "&filename=named601.mov");
    auto log = std::make_shared<DownloadLog>();
    service.download(event, log);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(); }));
    EXPECT_EQ(log->calls.back(), "done");
    EXPECT_NE(event->getContentAsString()->find("<filename>named601.mov</filename>"), std::string::npos);
    // A copy taken before the second download, so that the comparison below sees any change, such
    // as a second filename element.
    const std::string body = *event->getContentAsString();
    auto again = std::make_shared<DownloadLog>();
    service.download(event, again);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return again->ended(); }));
    EXPECT_EQ(*event->getContentAsString(), body);
    // Without a name from the server the link's own file ("x.php") is not taken for one.
    auto unnamed = videoEvent(602, setup_.fake().base() + "/m2/x.php?f=" + setup_.fake().addMedia("c2"));
    auto third = std::make_shared<DownloadLog>();
    service.download(unnamed, third);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return third->ended(); }));
    EXPECT_EQ(third->calls.back(), "done");
    EXPECT_EQ(unnamed->getContentAsString()->find("<filename>"), std::string::npos);
}

// The server's suggested name goes into the stored body; it can neither add elements there (another
// media link) nor name another folder.
TEST_F(TransferTest, SuggestedFileNameCannotRewriteTheBody) {
    auto& service = DownloadService::sharedInstance();
    struct Case {
        const char* encodedName; // as the link carries it
        const char* stored;      // what the body keeps
    } cases[] = {
        {"%3Cvideo%20src%3D%22https%3Aevil.example%22%20%3E.mov", "_video src=_https:evil.example_ _.mov"},
        {"a%26b%27c.mov", "a_b_c.mov"},
        {"..%5C..%5Cup.mov", "up.mov"},
    };
    int64_t id = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encodedName);
        const std::string url = setup_.fake().mediaUrl(setup_.fake().addMedia("content"), c.encodedName);
        auto event = videoEvent(++id, url);
        auto log = std::make_shared<DownloadLog>();
        service.download(event, log);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return log->ended(); }));
        EXPECT_EQ(log->calls.back(), "done");
        const std::string body = *event->getContentAsString();
        EXPECT_NE(body.find(std::string("<filename>") + c.stored + "</filename>"), std::string::npos) << body;
        // Read back as the history reads it: the media link is still the one the message had.
        NgnSMS reread(body);
        EXPECT_EQ(reread.smsKind(), SMS_KIND_VIDEO);
        // The url still holds the percent-encoded name, so it has to come back letter for letter.
        // A link taken from the stored name would differ here.
        EXPECT_EQ(reread.url(), url);
        EXPECT_EQ(reread.suggestionFileName(), c.stored);
    }
}

// A transfer fails when no byte has moved for the idle limit, not when it has lasted that long: a
// paced download that takes several limits succeeds, a stalled download or upload fails.
TEST_F(TransferTest, TransfersTimeOutWhenIdleNotWhenLong) {
    auto& downloads = DownloadService::sharedInstance();
    auto& uploads = UploadService::sharedInstance();
    // One second keeps the test short. Both limits live in the shared services, which is why they
    // are set again at the end.
    downloads.setIdleTimeoutSeconds(1);
    uploads.setIdleTimeoutSeconds(1);

    // 30 pieces 150 ms apart: at least 4.35 s, over four idle limits.
    setup_.fake().setDownloadPacing(2000, 150);
    auto paced = videoEvent(801, setup_.fake().mediaUrl(setup_.fake().addPatternMedia(60000), "slow801.mov"));
    auto pacedLog = std::make_shared<DownloadLog>();
    downloads.download(paced, pacedLog);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return pacedLog->ended(); }, 30000));
    EXPECT_EQ(pacedLog->calls.back(), "done");
    EXPECT_EQ(readAll(media_ + "slow801.mov").size(), 60000u);

    // One piece, then nothing.
    setup_.fake().setDownloadPacing(2000, 600000);
    // The pause before the second piece is 600000 ms, far beyond the 30000 allowed for the wait,
    // so only the idle limit can end this download in time.
    auto stalled =
        videoEvent(802, setup_.fake().mediaUrl(setup_.fake().addPatternMedia(60000), "stalled802.mov"));
    auto stalledLog = std::make_shared<DownloadLog>();
    downloads.download(stalled, stalledLog);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return stalledLog->ended(); }, 30000));
    EXPECT_EQ(stalledLog->calls.back(), "failed");
    // Exactly one piece arrived, which shows that the download stalled midway and did not fail
    // while connecting.
    EXPECT_EQ(stalledLog->lastReceived, 2000);
    EXPECT_EQ(stalled->status(), HistoryEventStatus_DownloadFailed);
    EXPECT_FALSE(std::filesystem::exists(media_ + "stalled802.mov"));

    // An upload whose answer never comes.
    setup_.fake().holdUploadAnswers(true);
    // Four bytes are sent almost at once, so the idle time passes while waiting for the answer and
    // not while sending the body.
    auto upload = outgoing(803, "held");
    auto uploadLog = std::make_shared<UploadLog>();
    uploads.upload(upload, uploadLog);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return uploadLog->ended(803); }, 30000));
    EXPECT_EQ(uploadLog->calls.back(), "failed 803");
    EXPECT_EQ(upload->status(), HistoryEventStatus_Failed);

    setup_.fake().holdUploadAnswers(false);
    setup_.fake().setDownloadPacing(65536, 0);
    downloads.setIdleTimeoutSeconds(60);
    uploads.setIdleTimeoutSeconds(60);
}
