// Chat media and avatars fetched from a loopback HTTP server.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "tests/fixtures/http_server.h"

namespace {

using namespace zavrel::engine;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;

// Checks that chat pictures and avatars are fetched over HTTP, stored on disk and then read from
// there, and that a failed fetch leaves no file. The fixture serves one 300 x 600 PNG built in
// memory; a chat event fetches it through getImage(), a contact through downloadAvatar(). The
// stored files outlive the fixture, so a test that counts fetches must first remove its own.
std::string pngBytes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        // Both folders are made before any test fetches, because the downloads are stored in them.
        NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::mediaDirectoryName());
        NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::avatarDirectoryName());
        server.route("/pic.png", [](const HttpRequest&) {
            return HttpReply{200, {{"Content-Type", "image/png"}}, pngBytes(300, 600)};
        });
    }
    std::shared_ptr<NgnHistorySMSEvent> imageEvent(const std::string& url) {
        const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=\"" + url + "\" />";
        // The factory returns the base event type, so the cast is needed to reach the image and
        // local file methods.
        return std::dynamic_pointer_cast<NgnHistorySMSEvent>(NgnHistoryEvent::createSMSEventWithStatus(
            2, "p", std::vector<uint8_t>(body.begin(), body.end())));
    }
    zavrel::test::HttpServer server;
};

TEST_F(DownloadTest, MissingChatImageIsFetchedOnceAndThumbnailed) {
    auto e = imageEvent(server.url("/pic.png"));
    // Files left by an earlier run in the same home (--gtest_repeat) would be read instead of fetched.
    std::filesystem::remove(*e->getLocalMediaFile());
    // remove() returns false for a file that isn't there and doesn't throw, so a first run passes
    // here too.
    std::filesystem::remove(*e->getLocalThumbnailsMediaFile());
    const NgnImage image = e->getImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 600);
    EXPECT_TRUE(std::filesystem::exists(*e->getLocalMediaFile()));
    EXPECT_FALSE(e->getImage().isNull());
    EXPECT_EQ(server.requestCount(), 1u); // the second read comes from the file
    e->keepLocalFileExist();
    // The thumbnail was removed at the start, so finding it now proves that one of the calls since
    // then wrote it.
    const NgnImage thumb = NgnImage::fromFile(*e->getLocalThumbnailsMediaFile());
    ASSERT_FALSE(thumb.isNull());
    // 600 is scaled to 120, a fifth, and the width follows from 300 to 60.
    EXPECT_EQ(thumb.height(), 120);
    EXPECT_EQ(thumb.width(), 60);
}

TEST_F(DownloadTest, FailedFetchWritesNothing) {
    auto e = imageEvent(server.url("/missing.png"));
    EXPECT_TRUE(e->getImage().isNull());
    EXPECT_FALSE(std::filesystem::exists(*e->getLocalMediaFile()));
}

TEST_F(DownloadTest, AvatarIsCachedUnderTheCookie) {
    auto c = NgnContact::createWithXTARNUser(std::string("88"), "", "Ava", "",
                                             server.url("/pic.png") + "?cookie=K1");
    const std::string file = c->getLocalAvatarFile();
    // The file name is the number with a leading 0, then the cookie value as the extension: 88 and
    // K1 give 088.K1.
    EXPECT_EQ(std::filesystem::path(file).filename(), "088.K1");
    c->downloadAvatar(); // what the engine's work thread runs
    ASSERT_TRUE(std::filesystem::exists(file));
    const NgnImage avatar = c->getLocalAvatar();
    ASSERT_FALSE(avatar.isNull());
    EXPECT_EQ(avatar.width(), 300);
    // A new cookie drops the old file.
    c->setRemotePictureUrl(server.url("/pic.png") + "?cookie=K2");
    // The path was taken before the URL changed, so this looks at the K1 file and not at one named
    // after K2.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DownloadTest, AnAvatarThatIsNotFoundLeavesNoFile) {
    // Number and cookie differ from those of the other avatar test, so a file stored there can't
    // be found here.
    auto c = NgnContact::createWithXTARNUser(std::string("89"), "", "Ava", "",
                                             server.url("/missing.png") + "?cookie=K3");
    c->downloadAvatar();
    EXPECT_FALSE(std::filesystem::exists(c->getLocalAvatarFile()));
    EXPECT_TRUE(c->getLocalAvatar().isNull());
}

} // namespace
