// QR pictures: the reader against qrencode's own pictures and zbarimg's reading of ours, camera frames
// with padded rows, and a real capture run of the synthetic camera.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "platform/av/Camera.h"
#include "platform/qr/FriendCode.h"
#include "platform/qr/QrCode.h"
#include "tests/support/loaded_library.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::qr {
namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

QImage greyImage(const GreyPicture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.pixels.data() + size_t(y) * size_t(picture.width), picture.width,
                    image.scanLine(y));
    return image;
}

// An NV12 frame of the picture centred on a grey background, rows padded to 64 bytes.
struct Nv12Frame {
    std::vector<uint8_t> luma, chroma;
    av::CameraFrame frame;
    Nv12Frame(const GreyPicture& picture, int width, int height) {
        const int stride = (width + 63) / 64 * 64;
        luma.assign(size_t(stride) * size_t(height), 128);
        chroma.assign(size_t(stride) * size_t(height / 2), 128);
        const int x0 = (width - picture.width) / 2, y0 = (height - picture.height) / 2;
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(picture.pixels.data() + size_t(y) * size_t(picture.width), picture.width,
                        luma.data() + size_t(y0 + y) * size_t(stride) + size_t(x0));
        frame.width = width;
        frame.height = height;
        frame.layout = av::PixelLayout::NV12;
        frame.planes[0] = luma.data();
        frame.planes[1] = chroma.data();
        frame.strides[0] = frame.strides[1] = stride;
    }
};

// libqrencode comes into the process with the first picture, and zbar with the first scan, which reads
// that picture. First in the file, so that nothing was drawn or scanned before it.
TEST(QrCodeTest, QrencodeLoadsWithTheFirstPictureAndZbarWithTheFirstScan) {
    EXPECT_FALSE(zavrel::test::isLibraryLoaded("libqrencode"));
    const auto picture = encodeQrPicture("Friend>01002");
    ASSERT_GT(picture.width, 0);
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("libqrencode"));
    EXPECT_FALSE(zavrel::test::isLibraryLoaded("libzbar"));
    EXPECT_EQ(decodeQrCodes(picture.pixels.data(), picture.width, picture.height, picture.width),
              std::vector<std::string>{"Friend>01002"});
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("libzbar"));
}

TEST(QrCodeTest, ReadsQrencodesPicturesAndZbarimgReadsOurs) {
    const std::string dir = zavrel::test::makeTempDir("qr");
    const std::string texts[] = {"Friend>01002", "Friend>01002>Bob Brown\nZavrel",
                                 "https://example.com/x?y=1", "Přítel Čeněk"};
    int n = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // qrencode's picture, read by our reader.
        const std::string theirs = dir + "/theirs" + std::to_string(n) + ".png";
        std::ofstream(dir + "/text") << text;
        run("qrencode -s 6 -m 4 -o " + theirs + " < " + dir + "/text");
        QImage image = QImage(QString::fromStdString(theirs)).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(decodeQrCodes(image.constBits(), image.width(), image.height(), int(image.bytesPerLine())),
                  std::vector<std::string>{text});
        // Our picture, read by zbarimg.
        const auto picture = encodeQrPicture(text);
        ASSERT_GT(picture.width, 0);
        const std::string ours = dir + "/ours" + std::to_string(n++) + ".png";
        ASSERT_TRUE(greyImage(picture).save(QString::fromStdString(ours)));
        EXPECT_EQ(run("zbarimg --quiet --raw -Sbinary " + ours), text); // binary: no line added
    }
}

TEST(QrCodeTest, PicturesWithoutACodeAndBadArgumentsGiveNothing) {
    std::vector<uint8_t> noise(200 * 100);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 7919) % 251);
    EXPECT_TRUE(decodeQrCodes(noise.data(), 200, 100, 200).empty());
    EXPECT_TRUE(decodeQrCodes(nullptr, 200, 100, 200).empty());
    EXPECT_TRUE(decodeQrCodes(noise.data(), 200, 100, 100).empty()); // stride shorter than a row
    EXPECT_TRUE(decodeQrCodes(noise.data(), 0, 100, 200).empty());
    EXPECT_EQ(encodeQrPicture("x", 0).width, 0);
}

TEST(QrCameraReaderTest, ReportsTheFirstCodeOnceFromFramesWithPaddedRows) {
    std::vector<std::string> reported;
    QrCameraReader reader([&](const std::string& text) { reported.push_back(text); });
    EXPECT_EQ(reader.latestPicture().width, 0);
    Nv12Frame blank(GreyPicture{}, 352, 288);
    reader.cameraFrame(blank.frame);
    EXPECT_FALSE(reader.result());
    EXPECT_EQ(reader.latestPicture().width, 352);
    Nv12Frame first(encodeQrPicture("Friend>01002", 4), 352, 288);
    Nv12Frame second(encodeQrPicture("Friend>01003", 4), 352, 288);
    reader.cameraFrame(first.frame);
    // The last frame read, without its row padding, for a preview.
    const auto seen = reader.latestPicture();
    ASSERT_EQ(seen.width, 352);
    ASSERT_EQ(seen.height, 288);
    ASSERT_EQ(seen.pixels.size(), 352u * 288u);
    for (int y = 0; y < 288; ++y)
        ASSERT_TRUE(std::equal(seen.pixels.begin() + y * 352, seen.pixels.begin() + (y + 1) * 352,
                               first.luma.begin() + y * first.frame.strides[0]))
            << y;
    reader.cameraFrame(second.frame);
    EXPECT_EQ(reported, std::vector<std::string>{"Friend>01002"});
    EXPECT_EQ(reader.result(), "Friend>01002");
    EXPECT_EQ(readFriendId(*reader.result()), "01002");
    EXPECT_EQ(reader.framesRead(), 2u);
}

TEST(QrCameraReaderTest, RunsOnTheSyntheticCameraWithoutFalseCodes) {
    av::CameraConfiguration config;
    config.kind = av::CameraKind::Synthetic;
    const auto devices = av::cameraDevices(config);
    ASSERT_FALSE(devices.empty());
    std::atomic<int> reports{0};
    QrCameraReader reader([&](const std::string&) { ++reports; });
    ASSERT_TRUE(reader.start(devices.front())) << reader.why();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return reader.framesRead() >= 5; }, 20000));
    reader.stop();
    const auto frames = reader.framesRead();
    reader.stop(); // idempotent; no frame after stop
    EXPECT_EQ(reader.framesRead(), frames);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_FALSE(reader.result());
}

} // namespace
} // namespace zavrel::qr

namespace zavrel::qr {
namespace {

// A code made by qrencode, held up to the camera as a still picture: the reader gets its text, line
// breaks included.
TEST(QrCameraReaderTest, ReadsACodeHeldUpAsAStillPicture) {
    const std::string dir = zavrel::test::makeTempDir("still");
    const std::string png = dir + "/code.png";
    const std::string text = "Friend>01002\nFriend>01003";
    ASSERT_EQ(std::system(("printf 'Friend>01002\\nFriend>01003' | qrencode -s 3 -o '" + png + "'").c_str()),
              0)
        << "qrencode is needed (scripts/install-deps)";
    av::CameraConfiguration config;
    ASSERT_TRUE(av::CameraConfiguration::parse("picture:" + png, config));
    const auto devices = av::cameraDevices(config);
    ASSERT_EQ(devices.size(), 1u);
    QrCameraReader reader({});
    ASSERT_TRUE(reader.start(devices.front(), {640, 480, 15})) << reader.why();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return reader.result().has_value(); }, 20000));
    reader.stop();
    EXPECT_EQ(reader.result(), text);
}

} // namespace
} // namespace zavrel::qr
