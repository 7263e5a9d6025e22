// Decorating a photo: the sepia tone by intensity, a frame over the photo, the JPEG round trip that
// keeps the photo, the frames fetched from the web server off the main thread (those that fail left
// out), and the compose screen driven by its buttons, strip and slider.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cmath>
#include <optional>

#include "platform/ui/Ui.h"
#include "screens/chat/media/PhotoCompose.h"
#include "tests/fixtures/http_server.h"
#include "tests/fixtures/photo_frames.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace chat = zavrel::screens::chat;

namespace {

// Fills four bytes per pixel in the order red, green, blue, alpha. The values are cut to a byte,
// so they must lie between 0 and 255.
ui::Image solid(int w, int h, int r, int g, int b, int a = 255) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = uint8_t(r), rgba[i + 1] = uint8_t(g), rgba[i + 2] = uint8_t(b), rgba[i + 3] = uint8_t(a);
    return ui::Image::fromRgba(w, h, rgba);
}

// Encodes in memory. The string is used as a run of bytes: it keeps the zero bytes a PNG contains,
// because its length comes from the array.
std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A frame: a coloured border of 20 pixels, clear inside.
QImage frameImage(const QColor& colour) {
    QImage frame(200, 200, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the clear middle has to be filled in; the format
    // with alpha is what lets it be clear.
    frame.fill(Qt::transparent);
    // Columns and rows 0 to 19 and 180 to 199 are coloured, leaving a clear square of 160 pixels.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 20 || y < 20 || x >= 180 || y >= 180) frame.setPixelColor(x, y, colour);
    return frame;
}

} // namespace

TEST(PhotoFilters, SepiaByIntensity) {
    const ui::Image blue = solid(4, 4, 0, 0, 255);
    // Full sepia turns pure blue into 48, 43, 33. Half the intensity lies midway: blue is (255 +
    // 33) / 2 = 144 and red 48 / 2 = 24. The cases 7 and -1 show that intensities outside 0 to 1
    // count as the nearer end.
    const struct {
        double intensity;
        int r, g, b;
    } cases[] = {{0, 0, 0, 255}, {1, 48, 43, 33}, {0.5, 24, 21, 144}, {7, 48, 43, 33}, {-1, 0, 0, 255}};
    for (const auto& c : cases) {
        // Channels come back between 0 and 1, so they are scaled to 255; the tolerance of 1.5
        // leaves room for rounding.
        const ui::Color p = chat::sepiaTone(blue, c.intensity).pixel(1, 1);
        EXPECT_NEAR(p.r * 255, c.r, 1.5) << c.intensity;
        EXPECT_NEAR(p.g * 255, c.g, 1.5) << c.intensity;
        EXPECT_NEAR(p.b * 255, c.b, 1.5) << c.intensity;
    }
    EXPECT_TRUE(chat::sepiaTone(ui::Image(), 1).isNull());
}

TEST(PhotoFilters, FrameOverThePhotoAndAJpegThatKeepsIt) {
    const ui::Image photo = solid(100, 100, 200, 200, 200);
    const QImage border = frameImage(QColor(255, 0, 0));
    const std::string bytes = png(border);
    const ui::Image frame = ui::Image::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Photo and frame are both brought to 50 by 50. The border shrinks from 20 of 200 pixels to 5
    // of 50, so (1, 1) lies on it and (25, 25) shows the photo through the clear middle.
    const ui::Image out = chat::framedPhoto(photo, frame, ui::Size{50, 50});
    EXPECT_EQ(out.size(), (ui::Size{50, 50}));
    EXPECT_GT(out.pixel(1, 1).r, 0.9);
    EXPECT_LT(out.pixel(1, 1).g, 0.1);
    EXPECT_NEAR(out.pixel(25, 25).g, 200 / 255.0, 0.02);
    // A gradient survives the JPEG round trip closely.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Red rises by column and green by row; the largest value is 63 * 4 = 252, which still
            // fits a byte.
            uint8_t* p = &rgba[size_t(y * 64 + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = 128, p[3] = 255;
        }
    const ui::Image gradient = ui::Image::fromRgba(64, 64, rgba);
    const ui::Image reduced = chat::reducedImage(gradient);
    double worst = 0;
    // Steps of 7 fall on different places within JPEG's blocks of 8 by 8. The limit of 0.08 is
    // about 20 of 255 levels.
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 7)
            worst = std::max(worst, std::abs(reduced.pixel(x, y).r - gradient.pixel(x, y).r));
    EXPECT_LT(worst, 0.08);
}

// The frames the local operator serves are all read: fourteen pictures, clear in the middle.
TEST(PhotoFrames, TheLocalOperatorsFramesAreAllRead) {
    zavrel::test::HttpServer web;
    zavrel::test::servePhotoFrames(web);
    // Empty until the callback has run, which tells an answer still to come from an answer without
    // frames.
    std::optional<std::vector<ui::Image>> frames;
    chat::FrameOB::getInstance().getframe_items_(
        web.base(), [&](std::vector<ui::Image> got) { frames = std::move(got); });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return frames.has_value(); }, 20000));
    ASSERT_EQ(frames->size(), chat::FrameOB::frameFiles().size());
    for (const auto& frame : *frames) {
        // Clear in the middle and opaque near the corner: together these rule out a blank picture
        // and one that would cover the photo.
        EXPECT_EQ(frame.pixel(int(frame.size().width / 2), int(frame.size().height / 2)).a, 0);
        EXPECT_EQ(frame.pixel(2, 2).a, 1);
    }
}

class PhotoComposeTest : public uitest::UiTest {};

TEST_F(PhotoComposeTest, FramesToneAndAccept) {
    zavrel::test::HttpServer web;
    const auto& files = chat::FrameOB::frameFiles();
    ASSERT_EQ(files.size(), 14u);
    // Three of the fourteen frames are there; one of them is no picture.
    const std::string red = png(frameImage(QColor(220, 30, 30))),
                      green = png(frameImage(QColor(30, 160, 60)));
    web.route("/frames/frames/" + files[0], [&](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = red;
        return r;
    });
    // This request is answered, but with bytes that can't be decoded, a different failure from the
    // frames that have no route.
    web.route("/frames/frames/" + files[3], [&](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = "not a picture";
        return r;
    });
    web.route("/frames/frames/" + files[13], [&](const zavrel::test::HttpRequest&) {
        zavrel::test::HttpReply r;
        r.body = green;
        return r;
    });
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    const std::string photoPng = png(photo);
    std::vector<ui::Image> sent;
    auto compose = std::make_shared<chat::PhotoComposeController>(
        ui::Image::fromData(std::vector<uint8_t>(photoPng.begin(), photoPng.end())), web.base(),
        [&](const ui::Image& picture) { sent.push_back(picture); });
    // The Frames button has to be offered explicitly; the second screen below shows it without
    // this call.
    compose->setIsShowBtFrame(true);
    root->addSubview(compose->viewPtr());
    QApplication::processEvents();
    EXPECT_TRUE(compose->frameButton()->isEnabled());
    // The photo at the view's size, with the starting tone of 0.1.
    const ui::Color start = compose->imageView()->image().pixel(150, 150);
    EXPECT_LT(std::abs(start.b - 200 / 255.0), 0.12);

    ut::tap(*compose->frameButton());
    // The frames are fetched in the background, so the strip opens some time after the tap.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return compose->isShowFrames(); }, 10000));
    // Of fourteen files eleven have no route and one is no picture, which leaves two.
    EXPECT_EQ(compose->frameCount(), 2u) << "the failed and the undecodable ones are left out";
    // Index 0 is the first frame that was read, the red one: its border has red 220 / 255, about
    // 0.86, where the green one has only 30 / 255.
    compose->applyFilter(0);
    EXPECT_FALSE(compose->isShowFrames());
    EXPECT_EQ(chat::FrameOB::getInstance()._index_(), 0);
    const ui::Image framed = compose->imageView()->image();
    EXPECT_GT(framed.pixel(2, 2).r, 0.8) << "the frame's border over the photo";

    ut::tap(*compose->filterButton());
    EXPECT_TRUE(compose->isShowFilter());
    EXPECT_FALSE(compose->amountSlider()->isHidden());
    compose->amountSlider()->setValue(1.0);
    // The slider was moved from code, so the test hands its value on itself.
    compose->changeValue(compose->amountSlider()->value());
    const ui::Color toned = compose->imageView()->image().pixel(150, 150);
    // The photo has more blue than red, 200 against 90, so red above blue can only come from the
    // tone.
    EXPECT_GT(toned.r, toned.b) << "full sepia";
    const std::string snapshot = zavrel::test::makeTempDir("compose") + "/chat_photo_compose@2x.png";
    EXPECT_TRUE(ui::snapshot(*compose->viewPtr(), snapshot, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot, "chat_photo_compose"));

    ut::tap(*compose->acceptButton());
    ASSERT_EQ(sent.size(), 1u);
    // The picture handed over carries the tone that was on show, compared at the same pixel.
    EXPECT_EQ(sent[0].pixel(150, 150), toned);
    compose->viewPtr()->removeFromSuperview();

    // Without the Frames button offered: blanks, not tappable.
    auto plain = std::make_shared<chat::PhotoComposeController>(solid(10, 10, 1, 2, 3), web.base(), nullptr);
    root->addSubview(plain->viewPtr());
    EXPECT_FALSE(plain->frameButton()->isEnabled());
    EXPECT_EQ(plain->frameButton()->currentTitle(), "         ");
    plain->viewPtr()->removeFromSuperview();
    // The route handlers refer to red and green, which are destroyed before the server object, so
    // serving ends first.
    web.stop();
}
